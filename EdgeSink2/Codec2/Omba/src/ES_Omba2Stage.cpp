#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Stage.h"

#include <cstring>

#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPixelInterleave.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPlaneInterleave.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanSymbolSeparation.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Planes.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "services/SIF_Services.h"

namespace {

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

}  // namespace

ES_Omba2Stage* ES_Omba2Stage_Create(int32_t bits1, int32_t tagMode1,
                                    const ES_PixelFormat* pixelFormat1,
                                    const ES_Codec2Parameter* parameter1, int32_t bits0,
                                    int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                    const ES_Codec2Parameter* parameter0,
                                    ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable,
                                    SIF_Services* services) {
  if (parameter1 == nullptr || parameter0 == nullptr || parameter1->layout != parameter0->layout)
    return nullptr;
  switch (parameter1->layout) {
    case ES_CODEC2_LAYOUT_PIXEL:
      return ES_Omba2EncodeHuffmanPixelInterleave_Create(bits1, tagMode1, pixelFormat1, parameter1,
                                                         bits0, tagMode0, pixelFormat0, parameter0,
                                                         planeWriteSet, tagTable, services);
    case ES_CODEC2_LAYOUT_PLANE:
      return ES_Omba2EncodeHuffmanPlaneInterleave_Create(bits1, tagMode1, pixelFormat1, parameter1,
                                                         bits0, tagMode0, pixelFormat0, parameter0,
                                                         planeWriteSet, tagTable, services);
    case ES_CODEC2_LAYOUT_SYMBOL:
      return ES_Omba2EncodeHuffmanSymbolSeparation_Create(
          bits1, tagMode1, pixelFormat1, parameter1, bits0, tagMode0, pixelFormat0, parameter0,
          planeWriteSet, tagTable, services);
    default:
      return nullptr;
  }
}

ES_Omba2Stage* ES_Omba2Stage_New(int32_t streamCount, const char* module, int32_t bits1,
                                 int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                                 const ES_Codec2Parameter* parameter1, int32_t bits0,
                                 int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                 const ES_Codec2Parameter* parameter0, ES_PlaneSet* planeWriteSet,
                                 const ES_TagTable* tagTable, SIF_Services* services) {
  if (pixelFormat1 == nullptr || pixelFormat0 == nullptr || planeWriteSet == nullptr ||
      tagTable == nullptr || streamCount < 1 || streamCount > ES_OMBA2_MAX_STREAMS)
    return nullptr;
  auto* stage = static_cast<ES_Omba2Stage*>(SIF_Services_Alloc(services, sizeof(ES_Omba2Stage)));
  if (stage == nullptr) return nullptr;
  std::memset(static_cast<void*>(stage), 0, sizeof(ES_Omba2Stage));
  stage->ops.SwitchTables = noSwitch;
  stage->ops.PutMatch = noMatch;
  stage->ops.PutLiteral = noLiteral;
  stage->ops.Destroy = ES_Omba2Stage_Free;
  stage->descriptors[0] = describe(bits1, tagMode1, pixelFormat1, parameter1);
  stage->descriptors[1] = describe(bits0, tagMode0, pixelFormat0, parameter0);
  stage->planes = planeWriteSet;
  stage->tagTable = tagTable;
  stage->services = services;
  stage->module = module;
  stage->orderCodes[0] = ES_Omba2OrderCodes1();
  stage->orderCodes[1] = ES_Omba2OrderCodes2();
  stage->runBases = ES_Omba2RunBases();
  stage->runExtraBits = ES_Omba2RunExtraBits();
  stage->runCodes = ES_Omba2RunCodes();
  stage->errorCodes = ES_Omba2ErrorCodes();
  stage->tagCodes2 = ES_Omba2TagCodes2();
  stage->tagCodes3 = ES_Omba2TagCodes3();
  stage->streamCount = streamCount;
  for (int32_t k = 0; k < streamCount; ++k) {
    stage->writers[k].buffer =
        static_cast<uint8_t*>(SIF_Services_Alloc(services, ES_OMBA2_BLOCK_BYTES));
    if (stage->writers[k].buffer == nullptr) {
      ES_Omba2Stage_Free(stage);
      return nullptr;
    }
  }
  return stage;
}

int32_t ES_Omba2Stage_Free(ES_Omba2Stage* stage) {
  for (int32_t k = 0; k < stage->streamCount; ++k)
    SIF_Services_Free(stage->services, stage->writers[k].buffer);
  SIF_Services_Free(stage->services, stage);
  return 0;
}

void ES_Omba2Stage_Select(ES_Omba2Stage* stage, int32_t flag) {
  stage->flag = flag;
  stage->current = stage->descriptors[flag != 0 ? 0 : 1];
}

int32_t ES_Omba2Stage_Open(ES_Omba2Stage* stage, int32_t active) {
  stage->activeStreams = active;
  stage->orderIndex = 0;
  stage->failed = 0;
  for (int32_t k = 0; k < stage->streamCount; ++k) {
    stage->writers[k].fill = 0;
    stage->writers[k].bits = 0;
    stage->writers[k].count = 0;
  }
  if (ES_Codec2_OpenPlanes(stage->planes, active) != 0) {
    stage->activeStreams = 0;
    return -1;
  }
  return 0;
}

void ES_Omba2Stage_PutEnd(ES_Omba2Stage* stage, int32_t k) {
  ES_Omba2Stage_PutCode(stage, k, ES_Omba2Stage_Order(stage, ES_OMBA2_ORDER_ESCAPE));
  ES_Omba2Stage_Put(stage, k, 0b111, 3);
}

void ES_Omba2Stage_FlushStream(ES_Omba2Stage* stage, int32_t k) {
  ES_Omba2BitWriter& w = stage->writers[k];
  if (w.count > 0) ES_Omba2Stage_Put(stage, k, (1u << (8 - w.count)) - 1, 8 - w.count);
  if (w.fill > 0 && stage->planes->ops.TransferOne(stage->planes, k, w.buffer, w.fill) != 0) {
    ES_ReportFatalError(stage->services, stage->module, w.endLine);
    stage->failed = 1;
  }
}

int32_t ES_Omba2Stage_Close(ES_Omba2Stage* stage) {
  const int32_t closed = ES_Codec2_ClosePlanes(stage->planes);
  stage->activeStreams = 0;
  return closed != 0 || stage->failed != 0 ? -1 : 0;
}

void ES_Omba2Stage_WriteBlock(ES_Omba2Stage* stage, int32_t k) {
  ES_Omba2BitWriter& w = stage->writers[k];
  if (stage->planes->ops.TransferOne(stage->planes, k, w.buffer, ES_OMBA2_BLOCK_BYTES) != 0) {
    // The block is lost: the page is spoilt, which EndImage reports.
    ES_ReportFatalError(stage->services, stage->module, w.blockLine);
    stage->failed = 1;
  }
  w.fill = 0;
}

int32_t ES_Omba2Stage_TagDifference(const ES_Omba2Stage* stage, const ES_MatchContext* context) {
  const uint8_t* tags = stage->tagTable->entries;
  const int32_t current = tags[context->currentFlags & ES_SPAN_TAG_MASK];
  const int32_t left = tags[context->leftFlags & ES_SPAN_TAG_MASK];
  return (current - left) & stage->current.tagMask;
}

int32_t ES_Omba2Stage_ResetComponents(ES_Omba2Stage* stage, int32_t flag,
                                      const ES_Omba2Coders& oneByte,
                                      const ES_Omba2Coders& fourBytes) {
  ES_Omba2Stage_Select(stage, flag);
  const ES_Omba2Descriptor& d = stage->current;
  const int32_t type = d.pixelFormat->type;
  const ES_Omba2Coders* coders = type == 0 || type == 1 ? &oneByte : type == 4 ? &fourBytes : nullptr;
  const int32_t tagIndex = d.tagBits == 0 ? 0 : d.tagBits == 2 ? 1 : d.tagBits == 3 ? 2 : -1;
  if (coders == nullptr || tagIndex < 0 || (d.tagBits != 0 && d.tagOrder != 0)) return -1;
  stage->ops.PutLiteral = coders->literal[tagIndex];
  if (coders->PutMatch != nullptr) stage->ops.PutMatch = coders->PutMatch;
  if (coders->SwitchTables != nullptr) stage->ops.SwitchTables = coders->SwitchTables;
  return ES_Omba2Stage_Open(stage, coders->activeStreams);
}

int32_t ES_Omba2Stage_SwitchTablesOnFirst(ES_Omba2Stage* stage) {
  stage->orderIndex ^= 1;
  ES_Omba2Stage_PutCode(stage, 0, ES_Omba2Stage_Order(stage, ES_OMBA2_ORDER_ESCAPE));
  ES_Omba2Stage_Put(stage, 0, 0, 1);
  return 0;
}

int32_t ES_Omba2Stage_PutMatchOnFirst(ES_Omba2Stage* stage, int32_t code, int32_t length) {
  ES_Omba2Stage_PutCode(stage, 0, ES_Omba2Stage_Order(stage, code));
  ES_Omba2Stage_PutRun(stage, 0, length);
  return 0;
}
