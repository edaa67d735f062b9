// Kept apart from ES_Codec2: encoders write one stream, made with other arguments and ids.
#include "EdgeSink/src/ES_Encoder.h"

#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"
#include "EdgeSink/Codec/src/ES_NullEncoder.h"
#include "EdgeSink/Codec/src/ES_VOLMIRAEncoder.h"
#include "devices/src/SIF_ES_Registry.h"

namespace {

// Indexed by encoder type.
constexpr ES_StageCaps ENCODER_CAPS[] = {
    {7, 0, 0, 0, 0, 0, 1, 1},      // 0 ES_NullEncoder
    {1, 0, 1, 0, 32, 3, 1, 1},     // 1 ES_OmbaEncoder
    {1, 0, 2, 0, 32, 3, 1, 1},     // 2 ES_TN21Encoder
    {0, 0, -1, -1, -1, -1, 1, 1},  // 3 none
    {1, 0, 2, 0, 0, 0, 1, 1},      // 4 delta-row encoder
};
// Five rows; type 3 has a row but no encoder in the switch below.
constexpr int32_t ENCODER_TYPES =
    static_cast<int32_t>(sizeof(ENCODER_CAPS) / sizeof(ENCODER_CAPS[0]));

}  // namespace

ES_Encoder* ES_Encoder_Create(int32_t type, int32_t codecParameter, int32_t lineKind, int32_t bits1,
                              int32_t tagMode1, const ES_PixelFormat* pixelFormat1, int32_t bits0,
                              int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                              ES_LinePool* pool, ES_Stream* stream, ES_Stream* secondStream,
                              SIF_Services* services) {
  // Types 3 and 5 to 0xFFF, and any negative type, fall through to nullptr.
  switch (type) {
    case ES_ENCODER_NULL:
      return ES_NullEncoder_Create(codecParameter, lineKind, bits1, tagMode1, pixelFormat1, bits0,
                                   tagMode0, pixelFormat0, pool, stream, secondStream, services);
    case ES_ENCODER_OMBA:
      return ES_OmbaEncoder_Create(codecParameter, bits1, tagMode1, pixelFormat1, bits0, tagMode0,
                                   pixelFormat0, pool, stream, secondStream, services);
    case ES_ENCODER_TN21:
      return ES_TN21Encoder_Create(codecParameter, bits1, tagMode1, pixelFormat1, bits0, tagMode0,
                                   pixelFormat0, pool, stream, secondStream, services);
    case ES_ENCODER_DELTAROW:
      // The delta-row encoder takes only the pool and the streams; the parameter, line kind and
      // descriptors are not passed.
      return ES_VOLMIRAEncoder_Create(pool, stream, secondStream, services);
    default:
      if (type >= ES_ENCODER_DEVICE)
        return SIF_ES_CreateEncoder(type, codecParameter, lineKind, bits1, tagMode1, pixelFormat1,
                                    bits0, tagMode0, pixelFormat0, pool, stream, secondStream,
                                    services);
      return nullptr;
  }
}

// The table is chosen by the spec's codec id, not by anything stored in the encoder, so the spec
// must match how the encoder was made.
int32_t ES_Encoder_Attach(ES_Encoder* encoder, const ES_SinkSpec* spec) {
  if (encoder == nullptr || spec == nullptr) return 0;
  switch (spec->codecId) {
    case ES_ENCODER_NULL:
      ES_NullEncoder_Attach(encoder);
      return 1;
    case ES_ENCODER_OMBA:
      ES_OmbaEncoder_Attach(encoder);
      return 1;
    case ES_ENCODER_TN21:
      ES_TN21Encoder_Attach(encoder);
      return 1;
    case ES_ENCODER_DELTAROW:
      ES_VOLMIRAEncoder_Attach(encoder);
      return 1;
    default:
      return spec->codecId >= ES_ENCODER_DEVICE ? SIF_ES_AttachEncoder(encoder, spec) : 0;
  }
}

const ES_StageCaps* ES_Encoder_GetCaps(int32_t type) {
  // Bounds check for the local table; type 3 still gets its row.
  if (type >= 0 && type < ENCODER_TYPES) return &ENCODER_CAPS[type];
  return type >= ES_ENCODER_DEVICE ? SIF_ES_GetCodecCaps(type) : nullptr;
}

const ES_StageCaps* ES_Encoder_GetBaseCaps(int32_t type) {
  // Only the Omba type has a base record here.
  return type == ES_ENCODER_OMBA ? &ENCODER_CAPS[ES_ENCODER_OMBA] : nullptr;
}

// Type 4 and every other type below 0x1000 except 0 to 2 give -1, which makes a formatter's stream
// size negative.
int32_t ES_Encoder_GetBufferFactor(int32_t type) {
  if (type == ES_ENCODER_NULL) return 1;
  if (type == ES_ENCODER_OMBA || type == ES_ENCODER_TN21) return 2;
  if (type >= ES_ENCODER_DEVICE) return SIF_ES_GetBufferFactor(type);
  return -1;
}

int32_t ES_Encoder_GetLinesHeld(const ES_SinkSpec* spec) {
  if (spec == nullptr) return -1;
  const ES_StageCaps* caps = ES_Encoder_GetCaps(spec->codecId);
  // A codec id with no record gives -1 rather than 0.
  return caps != nullptr ? caps->spanLinesHeld : -1;
}

// Defaults for unused slots; the descriptor defaults answer -1 even though the interface describes
// ReleaseDescriptor as returning 0.
int32_t ES_Default_SelectDescriptor(ES_Encoder*, int32_t, const void*) { return -1; }
int32_t ES_Default_ReleaseDescriptor(ES_Encoder*, int32_t) { return -1; }
ES_SpanLine* ES_Default_NoLine(ES_Encoder*) { return nullptr; }
int32_t ES_Default_Reserved(ES_Encoder*) { return 0; }
int64_t ES_Default_Unsupported(ES_Encoder*, ES_PlanarLine*) { return -1; }
