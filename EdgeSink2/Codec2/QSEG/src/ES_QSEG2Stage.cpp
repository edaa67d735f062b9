/*
 * Builds the QSEG2 output stage and gives the three layouts their shared steps.
 * ES_QSEG2Stage_Create asks the two parameter records which layout create to call.
 * ES_QSEG2Stage_New fills a zeroed record whose Put operations do nothing, until a Reset installs
 * coders through ES_QSEG2Stage_Install. ES_QSEG2Stage_ResetComponents is the Reset for one- and
 * four-component formats: it selects a descriptor by flag, picks coders by pixel type and opens
 * the streams. EndImage writes out and closes the streams that the last Install opened; Destroy
 * hands the record to the streams to free.
 */
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Stage.h"

#include <cstring>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPixelInterleave.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPlaneInterleave.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanSymbolSeparation.h"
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

// The end of the image of every layout: the rest of each active stream
// written, then the planes closed.
int32_t endImage(ES_QSEG2Stage* stage) {
  const int32_t active = stage->streams.active;
  // The active count comes from the last ES_Codec2Streams_Open; when no Install has opened a
  // stream there is nothing to write or close.
  if (active < 1) return -1;  // nothing open
  // Every active stream has its remaining bytes written before any plane is closed; only the
  // close's result is returned.
  for (int32_t k = 0; k < active; ++k) ES_Codec2Streams_WriteRest(&stage->streams, k);
  return ES_Codec2Streams_Close(&stage->streams);
}

int32_t destroy(ES_QSEG2Stage* stage) {
  // Always reports 0.
  ES_Codec2Streams_Destroy(&stage->streams, stage);
  return 0;
}

}  // namespace

ES_QSEG2Stage* ES_QSEG2Stage_Create(int32_t bits1, int32_t tagMode1,
                                    const ES_PixelFormat* pixelFormat1,
                                    const ES_Codec2Parameter* parameter1, int32_t bits0,
                                    int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                    const ES_Codec2Parameter* parameter0,
                                    ES_PlaneSet* planeWriteSet, const void* reserved,
                                    SIF_Services* services) {
  // One of the three layout creates, chosen from both parameter records; null when the records
  // name no single QSEG2 layout.
  const auto create = ES_Codec2_StageOfLayout(parameter1, parameter0,
                                              ES_QSEG2EncodeHuffmanPixelInterleave_Create,
                                              ES_QSEG2EncodeHuffmanPlaneInterleave_Create,
                                              ES_QSEG2EncodeHuffmanSymbolSeparation_Create);
  if (create == nullptr) return nullptr;
  return create(bits1, tagMode1, pixelFormat1, parameter1, bits0, tagMode0, pixelFormat0,
                parameter0, planeWriteSet, reserved, services);
}

ES_QSEG2Stage* ES_QSEG2Stage_New(const ES_QSEG2Layout* layout, int32_t tagMode1,
                                 const ES_PixelFormat* pixelFormat1, int32_t tagMode0,
                                 const ES_PixelFormat* pixelFormat0, ES_PlaneSet* planeWriteSet,
                                 SIF_Services* services) {
  // Checked before allocating, so these failures leave nothing to free.
  if (pixelFormat1 == nullptr || pixelFormat0 == nullptr || planeWriteSet == nullptr)
    return nullptr;
  auto* stage = static_cast<ES_QSEG2Stage*>(SIF_Services_Alloc(services, sizeof(ES_QSEG2Stage)));
  if (stage == nullptr) return nullptr;
  std::memset(static_cast<void*>(stage), 0, sizeof(ES_QSEG2Stage));
  // If the streams cannot be set up, the record is freed, so the caller gets NULL and nothing is
  // kept.
  if (!ES_Codec2Streams_Init(&stage->streams, &layout->streams, planeWriteSet, services)) {
    SIF_Services_Free(services, stage);
    return nullptr;
  }
  stage->layout = layout;
  stage->ops.Reset = layout->Reset;
  stage->ops.EndImage = endImage;
  stage->ops.PutRun = noRun;
  stage->ops.PutRunPair = noPair;
  // The layout's own PutPattern if it has one; otherwise a no-op until an Install supplies one.
  stage->ops.PutPattern = layout->PutPattern != nullptr ? layout->PutPattern : noPattern;
  stage->ops.PutLiterals = noLiterals;
  stage->ops.Destroy = destroy;
  // Only the low byte of each tag-mode word is kept; ResetComponents refuses any descriptor whose
  // byte is non-zero.
  stage->descriptors[0] = {tagMode1 & 0xFF, pixelFormat1};
  stage->descriptors[1] = {tagMode0 & 0xFF, pixelFormat0};
  return stage;
}

void ES_QSEG2Stage_Select(ES_QSEG2Stage* stage, int32_t flag) {
  // Any non-zero flag picks index 0, so flag 2 selects descriptors[0] and flag 0 selects
  // descriptors[1].
  stage->current = stage->descriptors[flag != 0 ? 0 : 1];
}

int32_t ES_QSEG2Stage_Install(ES_QSEG2Stage* stage, const ES_QSEG2Coders& coders) {
  stage->ops.PutRun = coders.PutRun;
  stage->ops.PutRunPair = coders.PutRunPair;
  // A null PutPattern leaves whatever New or an earlier Install set.
  if (coders.PutPattern != nullptr) stage->ops.PutPattern = coders.PutPattern;
  stage->ops.PutLiterals = coders.PutLiterals;
  // The coders are in place before the streams open, and the open's result is the Install's
  // result.
  return ES_Codec2Streams_Open(&stage->streams, coders.activeStreams);
}

int32_t ES_QSEG2Stage_ResetComponents(ES_QSEG2Stage* stage, int32_t flag) {
  ES_QSEG2Stage_Select(stage, flag);
  // The selection happens before the checks, so current changes even when -1 follows.
  const int32_t type = stage->current.pixelFormat->type;
  // Types 0 and 1 take the one-byte coders and type 4 the four-byte ones; types 2 and 3, and any
  // other type, give -1.
  const ES_QSEG2Coders* coders = type == 0 || type == 1 ? stage->layout->oneByte
                                 : type == 4            ? stage->layout->fourBytes
                                                        : nullptr;
  if (coders == nullptr || stage->current.tagBits != 0) return -1;
  return ES_QSEG2Stage_Install(stage, *coders);
}
