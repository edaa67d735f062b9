/*
 * Codes Omba commands into a single bit stream written at the output stream's buffer cursor,
 * asking the stream's Ensure for room. Create fills the operation table, and Init binds the bit
 * writer and must come before any command. Finish completes the last partial byte and reports the
 * bytes written. Unlike the plane form, a literal's tag is coded with the residual table, before
 * or after all components.
 */
#include "EdgeSink/Codec/Omba/src/ES_OmbaStreamWriter.h"

#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

ES_OmbaStreamWriter* self(ES_OmbaWriter* writer) {
  return reinterpret_cast<ES_OmbaStreamWriter*>(writer);
}

int64_t makeRoom(void* owner, int64_t wanted) {
  auto* stream = static_cast<ES_Stream*>(owner);
  if (stream->ops.Ensure == nullptr) return 0;
  return stream->ops.Ensure(stream, wanted);
}

// Every operation returns through here, copying a bit-writer failure into the base flag, which
// stays set until the next Init.
int32_t result(ES_OmbaStreamWriter* w) {
  if (w->bits.failed != 0) w->base.failed = 1;
  return w->base.failed != 0 ? -1 : 0;
}

int32_t init(ES_OmbaWriter* writer, ES_Stream* stream, int32_t components, int32_t tagFlag,
             int32_t tagFirst) {
  ES_OmbaStreamWriter* w = self(writer);
  w->base.row = 0;
  w->base.failed = 0;
  w->stream = stream;
  const int32_t values = components + (tagFlag != 0 ? 1 : 0);
  // Checked before binding, so a rejected shape leaves the earlier binding and component count in
  // place.
  if (stream == nullptr || components < 1 || components > 4 || values > 5) return 1;
  w->components = components;
  w->tagFlag = tagFlag != 0 ? 1 : 0;
  w->tagFirst = tagFirst != 0 ? 1 : 0;
  ES_OmbaBitWriter_Bind(&w->bits, &stream->buffer.cursor, &stream->buffer.end, makeRoom, stream);
  return 0;
}

int64_t finish(ES_OmbaWriter* writer) {
  ES_OmbaStreamWriter* w = self(writer);
  // Codes end on a byte boundary after the end of page; a partial byte left by a
  // page that ended otherwise is stored with 1-bits after its codes.
  ES_OmbaBitWriter_AlignWithOnes(&w->bits);
  if (result(w) != 0) return -1;
  return w->bits.bytes;
}

int32_t literal(ES_OmbaWriter* writer, const ES_OmbaLiteral* values) {
  ES_OmbaStreamWriter* w = self(writer);
  ES_OmbaBitWriter_PutSymbol(&w->bits, w->base.row, 0);
  if (w->tagFlag != 0 && w->tagFirst != 0) ES_OmbaBitWriter_PutResidual(&w->bits, values->tag);
  for (int32_t i = 0; i < w->components; ++i)
    ES_OmbaBitWriter_PutResidual(&w->bits, values->components[i]);
  if (w->tagFlag != 0 && w->tagFirst == 0) ES_OmbaBitWriter_PutResidual(&w->bits, values->tag);
  return result(w);
}

int32_t run(ES_OmbaWriter* writer, int32_t symbol, int64_t length) {
  ES_OmbaStreamWriter* w = self(writer);
  if (length > 0 && symbol >= 1 && symbol <= 5)
    ES_OmbaBitWriter_PutRun(&w->bits, w->base.row, symbol, length);
  return result(w);
}

int32_t tableSwitch(ES_OmbaWriter* writer) {
  ES_OmbaStreamWriter* w = self(writer);
  ES_OmbaBitWriter_PutTableSwitch(&w->bits, w->base.row);
  // Flipped after the switch code, which is written in the old row.
  w->base.row ^= 1;
  return result(w);
}

int32_t endOfPage(ES_OmbaWriter* writer) {
  ES_OmbaStreamWriter* w = self(writer);
  // Adds no padding after the code; alignment is left to Align and Finish.
  ES_OmbaBitWriter_PutEndOfPage(&w->bits, w->base.row);
  return result(w);
}

// The multiple is ignored: only the partial byte is filled with 1-bits.
int32_t align(ES_OmbaWriter* writer, int32_t) {
  ES_OmbaStreamWriter* w = self(writer);
  ES_OmbaBitWriter_AlignWithOnes(&w->bits);
  return result(w);
}

int32_t unsupported(ES_OmbaWriter*) { return -1; }

int32_t destroy(ES_OmbaWriter* writer) {
  ES_OmbaStreamWriter* w = self(writer);
  SIF_Services_Free(w->services, w);
  return 0;
}

}  // namespace

// Fields start zeroed, so a writer used before Init has no stream and no components.
ES_OmbaWriter* ES_OmbaStreamWriter_Create(SIF_Services* services) {
  auto* w =
      static_cast<ES_OmbaStreamWriter*>(SIF_Services_Alloc(services, sizeof(ES_OmbaStreamWriter)));
  if (w == nullptr) return nullptr;
  w->base.ops = {init, finish, literal, run, tableSwitch, endOfPage, align, unsupported, destroy};
  w->base.row = 0;
  w->base.failed = 0;
  w->stream = nullptr;
  w->services = services;
  w->components = 0;
  w->tagFlag = 0;
  w->tagFirst = 0;
  w->bits = {};
  return &w->base;
}
