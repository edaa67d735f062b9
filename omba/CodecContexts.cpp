/*
 * Builds encoder and decoder contexts and drives their cores through the caller's line and byte
 * callbacks. Creation allocates each context with the caller's allocation functions and points its
 * parameter block at the context's own allocator and status. Each Start binds the callbacks,
 * creates the core on the first call and only resets and rebinds it later. EncodeLine and
 * DecodeLine store the line pointer that the callbacks copy from or into, and Terminate ends the
 * band or chunk. Calls therefore run Create, Start, the lines, Terminate, a new Start for each
 * further band or chunk, and finally Destroy.
 */
#include "omba/CodecContexts.h"

#include <cstring>
#include <new>

namespace {

// The context's own allocator cannot exist before its memory is taken, so a temporary one
// allocates the block. Placement new value-initializes every field before the parameter block is
// wired to the context's allocator and status.
template <class Context>
Context* make_context(omba::AllocateFunction allocate, void* allocate_user,
                      omba::FreeFunction release, void* release_user) {
  omba::Allocator heap;
  heap.set(allocate, allocate_user, release, release_user);
  void* memory = heap.allocate(sizeof(Context));
  if (memory == nullptr) return nullptr;
  auto* c = new (memory) Context{};
  c->core = nullptr;
  c->allocator.set(allocate, allocate_user, release, release_user);
  c->status.clear();
  c->allocate = allocate;
  c->allocate_user = allocate_user;
  c->release = release;
  c->release_user = release_user;
  c->info.set_allocator(&c->allocator);
  c->info.set_status(&c->status);
  c->info.set_tables(1, 1, 5);
  return c;
}

template <class Context>
int destroy_context(Context* c) {
  if (c == nullptr) return 0;
  // The allocator is copied out first because the destructor ends the context's own copy and the
  // block is then freed through it.
  const omba::Allocator allocator = c->allocator;
  omba::destroy_with(&allocator, c->core);
  c->~Context();
  allocator.free(c);
  return 0;
}

void set_references(omba::Info* info, int fifth) {
  // The first four reference codes are fixed and only the fifth varies: the encoder passes 131 or
  // REF_EMPTY, the decoder 8 or 131, and the shared page parameters 131.
  const int codes[omba::REFERER_COUNT + 1] = {1, 129, 128, 130, fifth, omba::REF_EMPTY};
  info->set_referers(codes);
}

// Outside the page the core sees its initial value: 0xFF for 32-bit pixels,
// as the pages these contexts recompress were stored with.
int initial_value(int bits) { return bits == 32 ? 0xFF : 0; }

int encoder_line_in(uint8_t* buffer, int count, void* user) {
  // Copies count bytes from the line that EncodeLine stored just before calling the core, so that
  // line must hold at least count bytes.
  auto* e = static_cast<Omba_EncoderContext*>(user);
  std::memcpy(buffer, e->line, static_cast<size_t>(count));
  return count;
}

int decoder_bytes_in(uint8_t* buffer, int count, void* user) {
  // Forwards a byte request to the caller's read function, passing a local cell that holds the
  // destination together with this stream's own context, and returns the count that function
  // reports.
  auto* s = static_cast<Omba_DecoderStream*>(user);
  uint8_t* cell = buffer;
  return s->decoder->read(&cell, count, s->context);
}

int decoder_line_out(const uint8_t* buffer, int count, void* user) {
  // Copies the decoded bytes into the line that DecodeLine stored before asking the core for it.
  auto* d = static_cast<Omba_DecoderContext*>(user);
  std::memcpy(d->line, buffer, static_cast<size_t>(count));
  return count;
}

Omba_EncoderContext* create_encoder(int width, int height, int bits, int fifth_reference,
                                    bool separated, omba::AllocateFunction allocate,
                                    void* allocate_user, omba::FreeFunction release,
                                    void* release_user) {
  auto* e = make_context<Omba_EncoderContext>(allocate, allocate_user, release, release_user);
  if (e == nullptr) return nullptr;
  e->info.set_image(width, height, bits);
  e->info.set_initial_value(initial_value(bits));
  // A nonzero fifth_reference makes 131 the fifth reference; zero leaves that slot empty.
  set_references(&e->info, fifth_reference ? 131 : omba::REF_EMPTY);
  e->info.set_differ(0);
  if (separated) e->info.set_separated();
  e->line_address = &e->line;
  // A setter that failed leaves its mark in the context's status, so a context whose status is not
  // clear is torn down instead of being returned.
  if (!e->status.is_clear()) {
    destroy_context(e);
    return nullptr;
  }
  return e;
}

Omba_DecoderContext* create_decoder(bool separated, omba::AllocateFunction allocate,
                                    void* allocate_user, omba::FreeFunction release,
                                    void* release_user) {
  auto* d = make_context<Omba_DecoderContext>(allocate, allocate_user, release, release_user);
  if (d == nullptr) return nullptr;
  if (separated) d->info.set_separated();
  d->line_address = &d->line;
  // Each stream record keeps its owner and index; its read context stays null until Start supplies
  // one.
  for (int j = 0; j < omba::STREAM_COUNT; ++j) d->streams[j] = Omba_DecoderStream{d, j, nullptr};
  return d;
}

}  // namespace

// Unlike an encoder context, this shared block always takes 131 as the fifth reference and also
// sets operators 1 and 2.
void Omba_SetPageParameters(omba::Info* info, int width, int height, int bits, bool separated) {
  info->set_tables(1, 1, 5);
  info->set_image(width, height, bits);
  info->set_initial_value(initial_value(bits));
  set_references(info, 131);
  info->set_differ(0);
  info->set_operators(1, 2);
  if (separated) info->set_separated();
}

Omba_EncoderContext* Omba_EncoderContext_Create(int width, int height, int bits, int fifth_reference,
                                                int, int, omba::AllocateFunction allocate,
                                                void* allocate_user, omba::FreeFunction release,
                                                void* release_user) {
  return create_encoder(width, height, bits, fifth_reference, false, allocate, allocate_user,
                        release, release_user);
}

Omba_EncoderContext* Omba_EncoderContext_CreateSeparated(int width, int height, int bits,
                                                         int fifth_reference, int, int,
                                                         omba::AllocateFunction allocate,
                                                         void* allocate_user,
                                                         omba::FreeFunction release,
                                                         void* release_user) {
  return create_encoder(width, height, bits, fifth_reference, true, allocate, allocate_user,
                        release, release_user);
}

int Omba_EncoderContext_Destroy(Omba_EncoderContext* e) { return destroy_context(e); }
int Omba_EncoderContext_Check(Omba_EncoderContext*) { return 0; }

int Omba_EncoderContext_Start(Omba_EncoderContext* e, Omba_Write write, void* const* contexts,
                              int band_lines, int) {
  void* users[omba::STREAM_COUNT] = {};
  void* in_users[omba::STREAM_COUNT] = {};
  // In the one-stream form every stream slot receives contexts[0], so only that one write context
  // has to be valid.
  const int streams = e->info.separated ? omba::STREAM_COUNT : 1;
  for (int j = 0; j < omba::STREAM_COUNT; ++j) {
    users[j] = contexts[j < streams ? j : 0];
    in_users[j] = e;
  }
  if (e->info.separated)
    e->info.set_stream_callbacks(encoder_line_in, in_users, write, users);
  else
    e->info.set_callbacks(encoder_line_in, e, write, users[0]);
  // The band's line count replaces the image height, so a core created below takes the band as its
  // image.
  e->info.height = band_lines;
  if (e->core == nullptr) {
    // The first Start builds the core from the block; each later Start resets it and rebinds only
    // the output callback.
    e->core = omba::create_with<omba::CoreEnc>(&e->allocator, e->info);
    if (e->core == nullptr || !e->core->ready()) return -1;
    e->core->reset();
  } else {
    e->core->reset();
    e->core->set_callback_out(write, users);
  }
  return e->status.is_clear() ? 0 : -1;
}

int Omba_EncoderContext_EncodeLine(Omba_EncoderContext* e, const uint8_t* line) {
  // The line is stored before anything else because encoder_line_in copies from it; without a core
  // the call then fails with -2.
  e->line = line;
  if (e->core == nullptr) return -2;
  const int64_t r = e->core->encode_line(omba::MARKER_PLAIN, line);
  return r >= 0 && e->status.is_clear() ? 0 : -2;
}

int Omba_EncoderContext_Terminate(Omba_EncoderContext* e) {
  if (e->core == nullptr) return -2;
  // A negative result from the core or an error recorded in the status gives -2.
  const int64_t r = e->core->terminate(omba::MARKER_EOI, false);
  return r >= 0 && e->status.is_clear() ? 0 : -2;
}

int64_t Omba_EncoderContext_StreamBytes(const Omba_EncoderContext* e, int j) {
  // Without a core nothing has been written, so every count reads zero.
  return e->core == nullptr ? 0 : e->core->stream_bytes(j);
}

int64_t Omba_EncoderContext_TotalBytes(const Omba_EncoderContext* e) {
  int64_t total = 0;
  for (int j = 0; j < omba::STREAM_COUNT; ++j) total += Omba_EncoderContext_StreamBytes(e, j);
  return total;
}

Omba_DecoderContext* Omba_DecoderContext_Create(int, omba::AllocateFunction allocate,
                                                void* allocate_user, omba::FreeFunction release,
                                                void* release_user) {
  return create_decoder(false, allocate, allocate_user, release, release_user);
}

Omba_DecoderContext* Omba_DecoderContext_CreateSeparated(int, omba::AllocateFunction allocate,
                                                         void* allocate_user,
                                                         omba::FreeFunction release,
                                                         void* release_user) {
  return create_decoder(true, allocate, allocate_user, release, release_user);
}

int Omba_DecoderContext_Destroy(Omba_DecoderContext* d) { return destroy_context(d); }
int Omba_DecoderContext_Check(Omba_DecoderContext*) { return 0; }

int Omba_DecoderContext_Start(Omba_DecoderContext* d, Omba_Read read, void* const* contexts) {
  d->read = read;
  const int streams = d->info.separated ? omba::STREAM_COUNT : 1;
  void* in_users[omba::STREAM_COUNT];
  void* out_users[omba::STREAM_COUNT];
  for (int j = 0; j < omba::STREAM_COUNT; ++j) {
    d->streams[j].context = contexts[j < streams ? j : 0];
    in_users[j] = &d->streams[j];
    out_users[j] = d;
  }
  d->info.set_stream_callbacks(decoder_bytes_in, in_users, decoder_line_out, out_users);
  // Each Start takes the next chunk: with height 100 and 60 chunk lines, the first Start sets 60
  // lines and leaves 40, the second sets 40 and leaves 0, and any later Start sets 0 until
  // SetGeometry restores the count.
  const int lines = d->chunk_lines < d->remaining ? d->chunk_lines : d->remaining;
  d->info.set_image(d->width, lines, d->bits);
  d->remaining -= lines;
  d->info.set_operators(1, 2);
  d->info.set_tag(0, 0);
  if (d->core == nullptr) {
    // Initial value and references are set only before the core is built; an 8-bit page with
    // eight_bit_reference set uses 8 as the fifth reference instead of 131.
    d->info.set_initial_value(initial_value(d->bits));
    set_references(&d->info, d->bits == 8 && d->eight_bit_reference ? 8 : 131);
    d->info.set_differ(0);
    d->core = omba::create_with<omba::CoreDec>(&d->allocator, d->info);
    if (d->core == nullptr || !d->core->ready()) return -1;
    d->core->reset();
  } else {
    d->core->reset();
    // A later chunk resets the core and rebinds the per-stream input callbacks to the new read
    // contexts.
    d->core->set_callback_in(decoder_bytes_in, in_users);
  }
  return d->status.is_clear() ? 0 : -1;
}

int Omba_DecoderContext_DecodeLine(Omba_DecoderContext* d, uint8_t* line) {
  d->line = line;
  if (d->core == nullptr) return -3;
  // A line not handed out (an error, or an image that ended early) fails.
  const int64_t r = d->core->decode_line();
  return r > 0 && d->status.is_clear() ? 0 : -3;
}

int Omba_DecoderContext_Terminate(Omba_DecoderContext* d) {
  if (d->core == nullptr) return -2;
  const int64_t r = d->core->terminate();
  return r >= 0 && d->status.is_clear() ? 0 : -2;
}

// Start set the block's height to the chunk's line count, so this reports the lines of the current
// chunk.
int Omba_DecoderContext_ChunkLines(const Omba_DecoderContext* d) { return d->info.height; }

void Omba_DecoderContext_SetGeometry(Omba_DecoderContext* d, int width, int height, int bits) {
  d->width = width;
  d->height = height;
  d->bits = bits;
  // Resetting remaining restarts the chunk counting at the top of the page.
  d->remaining = height;
}

void Omba_DecoderContext_SetChunkLines(Omba_DecoderContext* d, int lines) {
  d->chunk_lines = lines;
}

int64_t Omba_DecoderContext_Consumed(const Omba_DecoderContext* d, int j) {
  // Both per-stream counts read zero until a Start has built the core.
  return d->core == nullptr ? 0 : d->core->stream_consumed_bytes(j);
}

int64_t Omba_DecoderContext_Pending(const Omba_DecoderContext* d, int j) {
  return d->core == nullptr ? 0 : d->core->stream_remaining_bytes(j);
}

int64_t Omba_DecoderContext_TotalConsumed(const Omba_DecoderContext* d) {
  int64_t total = 0;
  for (int j = 0; j < omba::STREAM_COUNT; ++j) total += Omba_DecoderContext_Consumed(d, j);
  return total;
}
