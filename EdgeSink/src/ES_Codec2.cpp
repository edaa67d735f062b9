// Kept apart from ES_Encoder: codecs write plane sets, with parameter records and tag tables.
#include "EdgeSink/src/ES_Codec2.h"

#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Encoder.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Encoder.h"
#include "EdgeSink2/Codec2/src/ES_Null2Encoder.h"
#include "devices/src/SIF_ES_Registry.h"

namespace {

// Indexed by codec id - 0x2000.
constexpr ES_StageCaps CODEC2_CAPS[] = {
    {7, 0, 0, 0, 0, 0, 1, 1},   // 0x2000 ES_Null2Encoder
    {1, 0, 1, 0, 32, 3, 1, 1},  // 0x2001 ES_Omba2Encoder
    {1, 0, 1, 0, 32, 3, 1, 1},  // 0x2002 ES_QSEG2Encoder
};
// The number of built-in rows, 3. GetCaps uses it to bound the table index.
constexpr int32_t CODEC2_IDS = static_cast<int32_t>(sizeof(CODEC2_CAPS) / sizeof(CODEC2_CAPS[0]));

}  // namespace

ES_Encoder* ES_Codec2_Create(int32_t codecId, int32_t codecParameter, int32_t lineKind,
                             int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                             const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
                             const ES_PixelFormat* pixelFormat0,
                             const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                             ES_PlaneSet* planeWriteSet, ES_Stream* secondStream,
                             const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                             SIF_Services* services) {
  // Each built-in id passes its own row of CODEC2_CAPS to its factory. The device factory is given
  // no row from this table.
  switch (codecId) {
    case ES_CODEC2_NULL:
      return ES_Null2Encoder_Create(codecParameter, &CODEC2_CAPS[0], lineKind, bits1, tagMode1,
                                    pixelFormat1, parameter1, bits0, tagMode0, pixelFormat0,
                                    parameter0, pool, planeWriteSet, secondStream, tagTable,
                                    inverseTagTable, services);
    case ES_CODEC2_OMBA2:
      return ES_Omba2Encoder_Create(codecParameter, &CODEC2_CAPS[1], lineKind, bits1, tagMode1,
                                    pixelFormat1, parameter1, bits0, tagMode0, pixelFormat0,
                                    parameter0, pool, planeWriteSet, secondStream, tagTable,
                                    inverseTagTable, services);
    case ES_CODEC2_QSEG2:
      return ES_QSEG2Encoder_Create(codecParameter, &CODEC2_CAPS[2], lineKind, bits1, tagMode1,
                                    pixelFormat1, parameter1, bits0, tagMode0, pixelFormat0,
                                    parameter0, pool, planeWriteSet, secondStream, tagTable,
                                    inverseTagTable, services);
    default:
      // Ids from 0x2003 up to 0x20FF match no case and fall below this test, so they give nullptr.
      // Ids from 0x2100 go to the device registry.
      if (codecId >= ES_CODEC2_DEVICE)
        return SIF_ES2_CreateCodec(codecId, codecParameter, lineKind, bits1, tagMode1,
                                   pixelFormat1, parameter1, bits0, tagMode0, pixelFormat0,
                                   parameter0, pool, planeWriteSet, secondStream, tagTable,
                                   inverseTagTable, services);
      return nullptr;
  }
}

int32_t ES_Codec2_Attach(ES_Encoder* codec, const ES_SinkSpec* spec) {
  // A missing codec or spec gives 0 and leaves the codec's table as it was.
  if (codec == nullptr || spec == nullptr) return 0;
  // The table is chosen by the spec's codec id, not by anything stored in the codec.
  switch (spec->codecId) {
    case ES_CODEC2_NULL:
      ES_Null2Encoder_Attach(codec);
      return 1;
    case ES_CODEC2_OMBA2:
      ES_Omba2Encoder_Attach(codec);
      return 1;
    case ES_CODEC2_QSEG2:
      ES_QSEG2Encoder_Attach(codec);
      return 1;
    default:
      // For a device id, the registry's result is returned as it stands.
      return spec->codecId >= ES_CODEC2_DEVICE ? SIF_ES2_AttachCodec(codec, spec) : 0;
  }
}

const ES_StageCaps* ES_Codec2_GetCaps(int32_t codecId) {
  // The index is negative for ids below 0x2000, and the first test excludes them. For example,
  // 0x2002 gives index 2, which is row 2. 0x2003 gives index 3, which is not below 3, and 0x2003
  // is below 0x2100, so the result is nullptr.
  int32_t index = codecId - ES_CODEC2_NULL;
  if (codecId >= ES_CODEC2_NULL && index < CODEC2_IDS) return &CODEC2_CAPS[index];
  return codecId >= ES_CODEC2_DEVICE ? SIF_ES2_GetCodecCaps(codecId) : nullptr;
}
