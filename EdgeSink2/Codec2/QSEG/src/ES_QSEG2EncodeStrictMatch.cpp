/*
 * Builds the QSEG2 strict-match stage from the Omba2 one. The identity array is passed as both the
 * move-to-front list and its inverse, so the predictor order never changes. The stage's module
 * name and bad-format line are then replaced so its reports name QSEG2.
 */
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeStrictMatch.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeStrictMatch";
constexpr int32_t LINE_BAD_FORMAT = 349;

// Each predictor stands at its own number, and ties go to the lower one.
constexpr int32_t FIXED_ORDER[ES_PREDICTORS] = {0, 1, 2, 3, 4};

}  // namespace

ES_QSEG2EncodeStrictMatch* ES_QSEG2EncodeStrictMatch_Create(
    const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter* parameter1,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    const ES_StageCaps* caps, const ES_TagTable* inverseTagTable, SIF_Services* services) {
  // A NULL from the Omba2 create is passed back unchanged, before any field is set.
  ES_QSEG2EncodeStrictMatch* stage =
      ES_Omba2EncodeStrictMatch_Create(FIXED_ORDER, FIXED_ORDER, pixelFormat1, parameter1,
                                       pixelFormat0, parameter0, caps, inverseTagTable, services);
  if (stage == nullptr) return nullptr;
  stage->module = MODULE;
  stage->badFormatLine = LINE_BAD_FORMAT;
  return stage;
}
