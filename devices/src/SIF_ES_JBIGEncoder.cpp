// Apart on purpose: lines coded by the JBIG core, cut into raster records in a plane file.
#include "devices/src/SIF_ES_JBIGEncoder.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "devices/src/SIF_CommandStream.h"
#include "devices/src/SIF_ES_Registry.h"
#include "interface/HB_JobContext.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "devices/src/SIF_ES_JBIGEncoder";
// Pixel format type, bytes per pixel, words 2 and 3, then the pass.
constexpr SIF_CodecHeadLines LINES = {183, 189, 196, 262};

using Codec = SIF_ES_JBIGEncoderObject;

// The stage pointer is the codec record itself, since base is the record's first member.
Codec* self(ES_Encoder* stage) { return reinterpret_cast<Codec*>(stage); }

int32_t selectDescriptor(ES_Encoder* stage, int32_t flag, const void* jobContext) {
  Codec* c = self(stage);
  SIF_CodecHead_Select(&c->head, flag);
  // startCore reads this context when the next pass begins, so the descriptor must be selected
  // before beginPass for a fax job to get its stripes.
  c->jobContext = static_cast<HB_JobContext*>(const_cast<void*>(jobContext));
  return 0;
}

int32_t releaseDescriptor(ES_Encoder* stage, int32_t) {
  SIF_CodecHead_Release(&self(stage)->head);
  return 0;
}

// Plane 0 of the write set as the target of the command-stream writers.
int32_t planeWrite(void* target, const uint8_t* bytes, int32_t count) {
  auto* set = static_cast<ES_PlaneSet*>(target);
  // TransferOne reports success as 0; any other status becomes -1 for the command-stream writers.
  return set->ops.TransferOne(set, 0, const_cast<uint8_t*>(bytes), count) == 0 ? 0 : -1;
}

// 'R', the data attribute with the length element, the bytes. 0, or -1.
int32_t writeRecord(Codec* c, const uint8_t* bytes, int32_t count) {
  const SIF_CommandStream cs{planeWrite, c->planes};
  // The raster header goes to plane 0 ahead of the bytes, so a record is its header followed
  // directly by count bytes.
  if (SIF_CommandStream_RasterHeader(&cs, -1, static_cast<uint32_t>(count)) != 0) return -1;
  return planeWrite(c->planes, bytes, count);
}

// The pending bytes as one record; the total counts them. 0, or -1.
int32_t writePending(Codec* c) {
  if (c->pending == 0) return 0;
  const int32_t count = c->pending;
  // pending is cleared before the write, so a failed record drops its bytes rather than resending
  // them, and total counts only bytes that went out.
  c->pending = 0;
  if (writeRecord(c, c->buffer, count) != 0) return -1;
  c->total += count;
  return 0;
}

// The core's byte output: a full buffer goes out as a record of its own.
void takeByte(JBIG_Encoder*, uint8_t byte, void* user) {
  Codec* c = static_cast<Codec*>(user);
  if (c->buffer == nullptr) {
    c->failed = 1;
    return;
  }
  // writePending empties the buffer even when its write fails, so the byte is still kept; the
  // failure stays in failed until putPlanarLine reports it.
  if (c->pending == SIF_JBIG_BUFFER_BYTES && writePending(c) != 0) c->failed = 1;
  if (c->pending < SIF_JBIG_BUFFER_BYTES) c->buffer[c->pending++] = byte;
}

void freeBuffer(Codec* c) {
  if (c->buffer == nullptr) return;
  SIF_Services_Free(c->pool->services, c->buffer);
  c->buffer = nullptr;
}

// With no job context, as after Create's zeroing, the page is coded as one stripe.
bool faxJob(const Codec* c) { return c->jobContext != nullptr && c->jobContext->faxFlag != 0; }

// The core set up for the page, its header in the buffer. 0, or the core's error.
int32_t startCore(Codec* c) {
  JBIG_Encoder* s = &c->state;
  if (JBIG_Encoder_Init(s, 0, JBIG_VERSION_MAJOR, JBIG_VERSION_MINOR, JBIG_ENCODER_RECORD_BYTES) !=
      0)
    return JBIG_Encoder_GetError(s);
  const SIF_CodecHead& h = c->head;
  JBIG_Encoder_SetImageSize(s, static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height));
  // A fax page of 1000 lines is coded in 128-line stripes (eight stripes, the last of 104 lines);
  // any other page is one stripe of its full height.
  if (faxJob(c)) {
    JBIG_Encoder_SetStripeLines(s, SIF_JBIG_FAX_STRIPE_LINES);
    JBIG_Encoder_SetOptions(s, JBIG_OPTION_VLENGTH);
  } else {
    JBIG_Encoder_SetStripeLines(s, static_cast<uint32_t>(h.height));
  }
  JBIG_Encoder_SetOutput(s, takeByte, c);
  JBIG_Encoder_Start(s);
  // Bytes the core puts out while starting reach takeByte and wait in the buffer until the first
  // planar line flushes them.
  return JBIG_Encoder_StartData(s);
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Codec* c = self(stage);
  if (!SIF_CodecHead_BeginPass(&c->head, c->services, MODULE, LINES, width, height, pixelFormat))
    return -1;
  // A pass that was never ended leaves its buffer: it goes now.
  freeBuffer(c);
  c->buffer = static_cast<uint8_t*>(SIF_Services_Alloc(c->pool->services, SIF_JBIG_BUFFER_BYTES));
  // A buffer that cannot be had returns 1, apart from the -1 of the other failures.
  if (c->buffer == nullptr) return 1;
  c->total = 0;
  c->lines = 0;
  c->pending = 0;
  c->failed = 0;
  // The core is started first, then one plane is made active and opened; a failure at any step
  // gives the buffer back.
  if (startCore(c) != 0 || c->planes->ops.SetActive(c->planes, 1) != 0 ||
      c->planes->ops.OpenAll(c->planes) != 0) {
    freeBuffer(c);
    return -1;
  }
  return 0;
}

int64_t endPass(ES_Encoder* stage) {
  Codec* c = self(stage);
  const int32_t finished = JBIG_Encoder_Finish(&c->state);
  freeBuffer(c);
  const int32_t closed = c->planes->ops.CloseAll(c->planes);
  // Planes are closed even when the core fails to finish; a finish failure is -1, a close failure
  // -2.
  if (finished != 0) return -1;
  return closed != 0 ? -2 : 0;
}

ES_SpanLine* getLine(ES_Encoder* stage) { return ES_LinePool_GetLine(self(stage)->pool); }

// Span lines go out uncoded: the expanded line's bytes, with no record around them.
int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Codec* c = self(stage);
  if (line == nullptr) return -1;
  int64_t result = -1;
  const SIF_CodecHead& h = c->head;
  // lineBytes is capped at INT32_MAX because planeWrite takes an int32_t count; the line goes back
  // to the pool whether or not it was written.
  if (SIF_CodecHead_Expand(&h, line) && h.lineBytes <= INT32_MAX &&
      planeWrite(c->planes, line->pixels, static_cast<int32_t>(h.lineBytes)) == 0) {
    c->total += h.lineBytes;
    result = 0;
  }
  ES_LinePool_PutLine(c->pool, line);
  return result;
}

int64_t putPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  Codec* c = self(stage);
  if (line == nullptr) return -1;
  int64_t result = -1;
  // The first flush writes bytes left by startCore or earlier lines. The second writes this line's
  // bytes. For example, a line giving 20000 bytes sends 14336 from takeByte and the remaining 5664
  // here.
  if (c->buffer != nullptr && line->planes[0] != nullptr && writePending(c) == 0 &&
      JBIG_Encoder_EncodeLine(&c->state, line->planes[0]) == 0) {
    ++c->lines;
    if (writePending(c) == 0 && c->failed == 0) result = 0;
  }
  ES_LinePool_PutPlanarLine(c->pool, line);
  return result;
}

int32_t destroy(ES_Encoder* stage) {
  Codec* c = self(stage);
  // The pool pointer is read before the record is freed, and the pool is released only after the
  // record is gone.
  ES_LinePool* pool = c->pool;
  freeBuffer(c);
  SIF_Services_Free(c->services, c);
  ES_LinePool_Release(pool);
  return 0;
}

}  // namespace

ES_Encoder* SIF_ES_JBIGEncoder_Create(int32_t codecParameter, int32_t layout, int32_t bits1,
                                      int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                                      int32_t bits0, int32_t tagMode0,
                                      const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
                                      ES_PlaneSet* planeWriteSet, const void* secondStream,
                                      const ES_TagTable* tagTable,
                                      const ES_TagTable* inverseTagTable, SIF_Services* services) {
  // services is not checked here; a NULL record from the allocation is reported as NULL.
  if (pool == nullptr || planeWriteSet == nullptr || pixelFormat1 == nullptr ||
      pixelFormat0 == nullptr)
    return nullptr;
  auto* c = static_cast<Codec*>(SIF_Services_Alloc(services, sizeof(Codec)));
  if (c == nullptr) return nullptr;
  // Zeroing leaves buffer and jobContext NULL, so the first beginPass frees nothing.
  std::memset(static_cast<void*>(c), 0, sizeof(Codec));
  c->caps = SIF_ES2_GetCodecCaps(SIF_JBIG_CODEC_TYPE);
  c->pool = pool;
  c->services = services;
  c->planes = planeWriteSet;
  c->kept[0] = secondStream;
  c->kept[1] = tagTable;
  c->kept[2] = inverseTagTable;
  c->codecParameter = codecParameter;
  SIF_CodecHead_Init(&c->head, layout, bits1, tagMode1, pixelFormat1, bits0, tagMode0,
                     pixelFormat0);
  SIF_ES_JBIGEncoder_Attach(&c->base);
  return &c->base;
}

void SIF_ES_JBIGEncoder_Attach(ES_Encoder* codec) {
  // Slot order: descriptor select and release, pass begin and end, line get, a reserved slot, span
  // and planar line input, destroy.
  codec->ops = {selectDescriptor,    releaseDescriptor, beginPass,     endPass, getLine,
                ES_Default_Reserved, putLine,           putPlanarLine, destroy};
}
