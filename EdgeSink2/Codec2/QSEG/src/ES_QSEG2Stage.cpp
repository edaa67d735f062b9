#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Stage.h"

#include <cstring>

#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPixelInterleave.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPlaneInterleave.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanSymbolSeparation.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Planes.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "services/SIF_Services.h"

namespace {

// Until Reset installs the coders of a pass, the Put operations do nothing.
int32_t noRun(ES_QSEG2Stage*, int32_t, int32_t, const uint8_t*) { return 0; }
int32_t noPair(ES_QSEG2Stage*, int32_t, int32_t, const uint8_t*, int32_t, int32_t,
               const uint8_t*) {
  return 0;
}
int32_t noPattern(ES_QSEG2Stage*, int32_t, int32_t) { return 0; }
int32_t noLiterals(ES_QSEG2Stage*, int32_t, const uint8_t*) { return 0; }

}  // namespace

ES_QSEG2Stage* ES_QSEG2Stage_Create(int32_t bits1, int32_t tagMode1,
                                    const ES_PixelFormat* pixelFormat1,
                                    const ES_Codec2Parameter* parameter1, int32_t bits0,
                                    int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                    const ES_Codec2Parameter* parameter0,
                                    ES_PlaneSet* planeWriteSet, const void* reserved,
                                    SIF_Services* services) {
  if (parameter1 == nullptr || parameter0 == nullptr || parameter1->layout != parameter0->layout)
    return nullptr;
  switch (parameter1->layout) {
    case ES_CODEC2_LAYOUT_PIXEL:
      return ES_QSEG2EncodeHuffmanPixelInterleave_Create(bits1, tagMode1, pixelFormat1, parameter1,
                                                         bits0, tagMode0, pixelFormat0, parameter0,
                                                         planeWriteSet, reserved, services);
    case ES_CODEC2_LAYOUT_PLANE:
      return ES_QSEG2EncodeHuffmanPlaneInterleave_Create(bits1, tagMode1, pixelFormat1, parameter1,
                                                         bits0, tagMode0, pixelFormat0, parameter0,
                                                         planeWriteSet, reserved, services);
    case ES_CODEC2_LAYOUT_SYMBOL:
      return ES_QSEG2EncodeHuffmanSymbolSeparation_Create(
          bits1, tagMode1, pixelFormat1, parameter1, bits0, tagMode0, pixelFormat0, parameter0,
          planeWriteSet, reserved, services);
    default:
      return nullptr;
  }
}

ES_QSEG2Stage* ES_QSEG2Stage_New(int32_t bufferCount, const char* module, int32_t tagMode1,
                                 const ES_PixelFormat* pixelFormat1, int32_t tagMode0,
                                 const ES_PixelFormat* pixelFormat0, ES_PlaneSet* planeWriteSet,
                                 SIF_Services* services) {
  if (pixelFormat1 == nullptr || pixelFormat0 == nullptr || planeWriteSet == nullptr ||
      bufferCount < 1 || bufferCount > ES_QSEG2_MAX_STREAMS)
    return nullptr;
  auto* stage = static_cast<ES_QSEG2Stage*>(SIF_Services_Alloc(services, sizeof(ES_QSEG2Stage)));
  if (stage == nullptr) return nullptr;
  std::memset(static_cast<void*>(stage), 0, sizeof(ES_QSEG2Stage));
  stage->ops.PutRun = noRun;
  stage->ops.PutRunPair = noPair;
  stage->ops.PutPattern = noPattern;
  stage->ops.PutLiterals = noLiterals;
  stage->ops.Destroy = ES_QSEG2Stage_Free;
  stage->descriptors[0] = {tagMode1 & 0xFF, pixelFormat1};
  stage->descriptors[1] = {tagMode0 & 0xFF, pixelFormat0};
  stage->planes = planeWriteSet;
  stage->services = services;
  stage->module = module;
  stage->bufferCount = bufferCount;
  for (int32_t k = 0; k < bufferCount; ++k) {
    stage->streams[k].buffer =
        static_cast<uint8_t*>(SIF_Services_Alloc(services, ES_QSEG2_BLOCK_BYTES));
    if (stage->streams[k].buffer == nullptr) {
      ES_QSEG2Stage_Free(stage);
      return nullptr;
    }
  }
  return stage;
}

int32_t ES_QSEG2Stage_Free(ES_QSEG2Stage* stage) {
  for (int32_t k = stage->bufferCount - 1; k >= 0; --k)
    SIF_Services_Free(stage->services, stage->streams[k].buffer);
  SIF_Services_Free(stage->services, stage);
  return 0;
}

void ES_QSEG2Stage_Select(ES_QSEG2Stage* stage, int32_t flag) {
  stage->current = stage->descriptors[flag != 0 ? 0 : 1];
}

int32_t ES_QSEG2Stage_Open(ES_QSEG2Stage* stage, int32_t active) {
  stage->failed = 0;
  for (int32_t k = 0; k < stage->bufferCount; ++k) stage->streams[k].fill = 0;
  if (ES_Codec2_OpenPlanes(stage->planes, active) != 0) {
    stage->activeStreams = 0;
    return -1;
  }
  stage->activeStreams = active;
  return 0;
}

int32_t ES_QSEG2Stage_Finish(ES_QSEG2Stage* stage) {
  if (stage->activeStreams < 1) return -1;  // nothing open
  for (int32_t k = 0; k < stage->activeStreams; ++k) {
    ES_QSEG2Stream& s = stage->streams[k];
    if (s.fill > 0 && stage->planes->ops.TransferOne(stage->planes, k, s.buffer, s.fill) != 0) {
      ES_ReportFatalError(stage->services, stage->module, s.endLine);
      stage->failed = 1;
    }
  }
  const int32_t closed = ES_Codec2_ClosePlanes(stage->planes);
  stage->activeStreams = 0;
  return closed != 0 || stage->failed != 0 ? -1 : 0;
}

void ES_QSEG2Stage_WriteBlock(ES_QSEG2Stage* stage, int32_t k) {
  ES_QSEG2Stream& s = stage->streams[k];
  if (stage->planes->ops.TransferOne(stage->planes, k, s.buffer, ES_QSEG2_BLOCK_BYTES) != 0) {
    // The block is lost: the page is spoilt, which EndImage reports.
    ES_ReportFatalError(stage->services, stage->module, s.blockLine);
    stage->failed = 1;
  }
  s.fill = 0;
}
