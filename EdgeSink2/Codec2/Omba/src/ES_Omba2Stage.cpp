/*
 * Builds and drives the entropy stage of Omba2. Create picks one of three layout creates by the
 * parameter records, and each of those calls ES_Omba2Stage_New with its layout. New allocates a
 * zeroed record, prepares the streams, stores both descriptors and the code tables, and fills the
 * operations, with no-op placeholders for Put operations the layout leaves open. A Reset such as
 * ES_Omba2Stage_ResetComponents then selects a descriptor by flag, installs the real coders and
 * opens the planes. Those coders write through the bit writer, with order codes taken from the
 * table picked by orderIndex. EndImage terminates, pads and closes the streams.
 */
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Stage.h"

#include <cstring>

#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPixelInterleave.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPlaneInterleave.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanSymbolSeparation.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "services/SIF_Services.h"

namespace {

// The tag-mode word is split into fields. For example, a word whose low byte is 3 gives tagBits 3
// and tagMask 0xFF >> 5 = 7. The top byte becomes tagOrder only when tagBits is non-zero, and a
// tagBits above 8 leaves the mask 0.
ES_Omba2Descriptor describe(int32_t bits, int32_t tagMode, const ES_PixelFormat* pixelFormat,
                            const ES_Codec2Parameter* parameter) {
  ES_Omba2Descriptor d{};
  d.parameter = parameter;
  d.bits = bits;
  d.tagBits = tagMode & 0xFF;
  d.tagOrder = d.tagBits != 0 ? static_cast<int32_t>((static_cast<uint32_t>(tagMode) >> 24) & 0xFF)
                              : 0;
  d.tagMask = d.tagBits >= 1 && d.tagBits <= 8 ? 0xFF >> (8 - d.tagBits) : 0;
  d.pixelFormat = pixelFormat;
  return d;
}

// Until Reset installs the coders of a pass, the Put operations do nothing.
int32_t noSwitch(ES_Omba2Stage*) { return 0; }
int32_t noMatch(ES_Omba2Stage*, int32_t, int32_t) { return 0; }
int32_t noLiteral(ES_Omba2Stage*, const ES_MatchContext*) { return 0; }

// Puts the end-of-image code (escape, 111) on stream k.
void putEnd(ES_Omba2Stage* stage, int32_t k) {
  ES_Omba2Stage_PutCode(stage, k, ES_Omba2Stage_Order(stage, ES_OMBA2_ORDER_ESCAPE));
  ES_Omba2Stage_Put(stage, k, 0b111, 3);
}

// The end of the image of every layout: the end code on each stream of order
// codes, then each active stream padded to its byte boundary with 1-bits and
// written, then the planes closed.
int32_t endImage(ES_Omba2Stage* stage) {
  // A stage that was never opened, or whose open failed, has no active streams and reports -1
  // without writing.
  const int32_t active = stage->streams.active;
  if (active < 1) return -1;  // nothing open
  // The end code goes only on the streams that carry order codes, not on the other active streams.
  for (int32_t k = 0; k < stage->symbolStreams; ++k) putEnd(stage, k);
  for (int32_t k = 0; k < active; ++k) {
    const ES_Omba2Pending& w = stage->pending[k];
    // Pending bits are between 0 and 7. With 3 pending, 5 one-bits (value 31) complete the byte;
    // with 0 pending, nothing is added.
    if (w.count > 0) ES_Omba2Stage_Put(stage, k, (1u << (8 - w.count)) - 1, 8 - w.count);
    ES_Codec2Streams_WriteRest(&stage->streams, k);
  }
  return ES_Codec2Streams_Close(&stage->streams);
}

int32_t destroy(ES_Omba2Stage* stage) {
  ES_Codec2Streams_Destroy(&stage->streams, stage);
  return 0;
}

}  // namespace

ES_Omba2Stage* ES_Omba2Stage_Create(int32_t bits1, int32_t tagMode1,
                                    const ES_PixelFormat* pixelFormat1,
                                    const ES_Codec2Parameter* parameter1, int32_t bits0,
                                    int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                    const ES_Codec2Parameter* parameter0,
                                    ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable,
                                    SIF_Services* services) {
  // ES_Codec2_StageOfLayout returns one of the three layout creates, or NULL, and NULL is passed
  // straight back.
  const auto create = ES_Codec2_StageOfLayout(parameter1, parameter0,
                                              ES_Omba2EncodeHuffmanPixelInterleave_Create,
                                              ES_Omba2EncodeHuffmanPlaneInterleave_Create,
                                              ES_Omba2EncodeHuffmanSymbolSeparation_Create);
  if (create == nullptr) return nullptr;
  return create(bits1, tagMode1, pixelFormat1, parameter1, bits0, tagMode0, pixelFormat0,
                parameter0, planeWriteSet, tagTable, services);
}

ES_Omba2Stage* ES_Omba2Stage_New(const ES_Omba2Layout* layout, int32_t bits1, int32_t tagMode1,
                                 const ES_PixelFormat* pixelFormat1,
                                 const ES_Codec2Parameter* parameter1, int32_t bits0,
                                 int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                 const ES_Codec2Parameter* parameter0, ES_PlaneSet* planeWriteSet,
                                 const ES_TagTable* tagTable, SIF_Services* services) {
  // Inputs are checked before anything is allocated, so a rejected call leaves nothing behind.
  if (pixelFormat1 == nullptr || pixelFormat0 == nullptr || planeWriteSet == nullptr ||
      tagTable == nullptr)
    return nullptr;
  auto* stage = static_cast<ES_Omba2Stage*>(SIF_Services_Alloc(services, sizeof(ES_Omba2Stage)));
  if (stage == nullptr) return nullptr;
  // Zeroing starts every writer empty, orderIndex at 0 and symbolStreams at 0 before any Open.
  std::memset(static_cast<void*>(stage), 0, sizeof(ES_Omba2Stage));
  // If the streams cannot be prepared, the record is freed again, so a NULL return holds nothing.
  if (!ES_Codec2Streams_Init(&stage->streams, &layout->streams, planeWriteSet, services)) {
    SIF_Services_Free(services, stage);
    return nullptr;
  }
  stage->layout = layout;
  stage->ops.Reset = layout->Reset;
  stage->ops.EndImage = endImage;
  // Where the layout gives no switch or match coder, a no-op stands in until its Reset installs
  // one.
  stage->ops.SwitchTables = layout->SwitchTables != nullptr ? layout->SwitchTables : noSwitch;
  stage->ops.PutMatch = layout->PutMatch != nullptr ? layout->PutMatch : noMatch;
  // Literals are installed only by a Reset, once the descriptor's pixel type and tag width are
  // known.
  stage->ops.PutLiteral = noLiteral;
  stage->ops.Destroy = destroy;
  // Index 0 holds the flag-1 descriptor and index 1 the flag-0 one, matching ES_Omba2Stage_Select.
  stage->descriptors[0] = describe(bits1, tagMode1, pixelFormat1, parameter1);
  stage->descriptors[1] = describe(bits0, tagMode0, pixelFormat0, parameter0);
  stage->tagTable = tagTable;
  stage->orderCodes[0] = ES_Omba2OrderCodes1();
  stage->orderCodes[1] = ES_Omba2OrderCodes2();
  stage->runBases = ES_Omba2RunBases();
  stage->runExtraBits = ES_Omba2RunExtraBits();
  stage->runCodes = ES_Omba2RunCodes();
  stage->errorCodes = ES_Omba2ErrorCodes();
  stage->tagCodes2 = ES_Omba2TagCodes2();
  stage->tagCodes3 = ES_Omba2TagCodes3();
  return stage;
}

// A non-zero flag selects descriptors[0]. The descriptor is copied into current, so later code
// reads current, not the array.
void ES_Omba2Stage_Select(ES_Omba2Stage* stage, int32_t flag) {
  stage->flag = flag;
  stage->current = stage->descriptors[flag != 0 ? 0 : 1];
}

int32_t ES_Omba2Stage_Open(ES_Omba2Stage* stage, int32_t active, int32_t symbolStreams) {
  // Every opened pass starts on order table 0 with empty writers, so no bits or table choice carry
  // over from an earlier pass.
  stage->orderIndex = 0;
  stage->symbolStreams = symbolStreams;
  for (ES_Omba2Pending& w : stage->pending) w = {};
  return ES_Codec2Streams_Open(&stage->streams, active);
}

// Both flags are masked to their tag bits and mapped through the tag table. The difference wraps
// by the mask: with tagMask 7, current 2 and left 5, (2 - 5) & 7 gives 5.
int32_t ES_Omba2Stage_TagDifference(const ES_Omba2Stage* stage, const ES_MatchContext* context) {
  const uint8_t* tags = stage->tagTable->entries;
  const int32_t current = tags[context->currentFlags & ES_SPAN_TAG_MASK];
  const int32_t left = tags[context->leftFlags & ES_SPAN_TAG_MASK];
  return (current - left) & stage->current.tagMask;
}

int32_t ES_Omba2Stage_ResetComponents(ES_Omba2Stage* stage, int32_t flag) {
  ES_Omba2Stage_Select(stage, flag);
  const ES_Omba2Descriptor& d = stage->current;
  const int32_t type = d.pixelFormat->type;
  // Pixel types 0 and 1 use the one-component coders and type 4 the four-component ones; every
  // other type is refused.
  const ES_Omba2Coders* coders = type == 0 || type == 1 ? stage->layout->oneByte
                                 : type == 4            ? stage->layout->fourBytes
                                                        : nullptr;
  // Tag widths 0, 2 and 3 select literal coders 0, 1 and 2; any other width is refused.
  const int32_t tagIndex = d.tagBits == 0 ? 0 : d.tagBits == 2 ? 1 : d.tagBits == 3 ? 2 : -1;
  // On refusal nothing is opened or installed, but the descriptor selected above stays current.
  if (coders == nullptr || tagIndex < 0 || (d.tagBits != 0 && d.tagOrder != 0)) return -1;
  stage->ops.PutLiteral = coders->literal[tagIndex];
  // NULL entries keep the match and switch coders that ES_Omba2Stage_New filled.
  if (coders->PutMatch != nullptr) stage->ops.PutMatch = coders->PutMatch;
  if (coders->SwitchTables != nullptr) stage->ops.SwitchTables = coders->SwitchTables;
  return ES_Omba2Stage_Open(stage, coders->activeStreams, coders->symbolStreams);
}

int32_t ES_Omba2Stage_SwitchTablesOnFirst(ES_Omba2Stage* stage) {
  // orderIndex flips before the escape is written, so the escape itself comes from the new table.
  // It is followed by one 0 bit, where the end of the image follows the escape with 111.
  stage->orderIndex ^= 1;
  ES_Omba2Stage_PutCode(stage, 0, ES_Omba2Stage_Order(stage, ES_OMBA2_ORDER_ESCAPE));
  ES_Omba2Stage_Put(stage, 0, 0, 1);
  return 0;
}

int32_t ES_Omba2Stage_PutMatchOnFirst(ES_Omba2Stage* stage, int32_t code, int32_t length) {
  // The order symbol comes from the current table, and the run length follows on the same stream
  // 0.
  ES_Omba2Stage_PutCode(stage, 0, ES_Omba2Stage_Order(stage, code));
  ES_Omba2Stage_PutRun(stage, 0, length);
  return 0;
}
