/*
 * Implements the codec operations that touch only the shared head of the Omba2 and QSEG2 records.
 * ES_Codec2Head_Accepts checks the creation arguments, and ES_Codec2Head_Init then copies them
 * into a zeroed record. SelectDescriptor and ReleaseDescriptor set and clear the parameter record
 * and pixel format that the pass reads. ES_Codec2Head_CheckPass needs a selected descriptor, so it
 * only succeeds after SelectDescriptor. The line operations pass straight through to the line
 * pool.
 */
#include "EdgeSink2/Codec2/src/ES_Codec2Head.h"

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_StageCaps.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Lines.h"

namespace {

// Works because base is the first member of ES_Codec2Head, so the encoder pointer the operations
// receive is the start of the codec record.
ES_Codec2Head* headOf(ES_Encoder* stage) { return reinterpret_cast<ES_Codec2Head*>(stage); }

}  // namespace

bool ES_Codec2Head_Accepts(const ES_StageCaps* caps, const ES_PixelFormat* pixelFormat1,
                           const ES_Codec2Parameter* parameter1,
                           const ES_PixelFormat* pixelFormat0,
                           const ES_Codec2Parameter* parameter0, const ES_LinePool* pool,
                           const ES_TagTable* inverseTagTable) {
  // The inverse tag table must hold at least 256 entries; the tag table and the plane set are not
  // checked here.
  return caps != nullptr && pixelFormat1 != nullptr && pixelFormat0 != nullptr &&
         parameter1 != nullptr && parameter0 != nullptr && pool != nullptr &&
         inverseTagTable != nullptr && inverseTagTable->length >= 256;
}

void ES_Codec2Head_Init(ES_Codec2Head* head, int32_t codecParameter, const ES_StageCaps* caps,
                        int32_t bits1, const ES_PixelFormat* pixelFormat1,
                        const ES_Codec2Parameter* parameter1, int32_t bits0,
                        const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
                        ES_LinePool* pool, ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable,
                        const ES_TagTable* inverseTagTable, SIF_Services* services) {
  head->codecParameter = codecParameter;
  head->caps = caps;
  head->pool = pool;
  head->services = services;
  head->planes = planeWriteSet;
  head->tagTable = tagTable;
  head->inverseTagTable = inverseTagTable;
  // Own copies, so the codec does not depend on the caller's records after creation.
  head->parameters[0] = *parameter1;
  head->parameters[1] = *parameter0;
  // A non-zero codec parameter overrides the layout in both copies; 0 keeps each record's own
  // layout.
  if (codecParameter != 0) {
    head->parameters[0].layout = codecParameter;
    head->parameters[1].layout = codecParameter;
  }
  head->bits[0] = bits1;
  head->bits[1] = bits0;
  head->pixelFormats[0] = *pixelFormat1;
  head->pixelFormats[1] = *pixelFormat0;
  head->flag = ES_CODEC2_NO_DESCRIPTOR;
}

bool ES_Codec2Head_CheckPass(const ES_Codec2Head* head, int32_t width, int32_t height,
                             const ES_PixelFormat* pixelFormat, int32_t* unitBytes, uint8_t* fill) {
  // The parameter and pixel format are null until a descriptor is selected, and again after a
  // release. Height 0 passes, but width must be at least 1.
  if (head->pixelFormat == nullptr || pixelFormat == nullptr ||
      !ES_PixelFormat_Equal(*pixelFormat, *head->pixelFormat) || width < 1 || height < 0)
    return false;
  const int32_t far = head->parameter->farDistance;
  // A far distance of 1 is always allowed; otherwise it must lie from 2 to leftMargin, so with a
  // margin of 8 both 0 and 9 fail and 5 passes.
  if (far != 1 && (far < 2 || far > head->caps->leftMargin)) return false;
  switch (head->pixelFormat->type) {
    case 0:
    case 1:
      *unitBytes = 1;
      *fill = 0;
      break;
    case 2:
    case 3:
    case 4: {
      const int32_t byLayout = ES_Codec2_FourByteFill(head->parameter->layout);
      if (byLayout < 0) return false;
      *unitBytes = 4;
      *fill = static_cast<uint8_t>(byLayout);
      break;
    }
    default:
      return false;
  }
  // The unit size and fill are already written when this fails; for example, type 4 with 3 bytes
  // per pixel fails.
  return head->pixelFormat->bytesPerPixel == *unitBytes;
}

int32_t ES_Codec2Head_SelectDescriptor(ES_Encoder* stage, int32_t flag, const void*) {
  ES_Codec2Head* head = headOf(stage);
  // The flag is stored as given, so flag 7 is recorded as 7 while selecting index 0.
  const int32_t which = flag != 0 ? 0 : 1;
  head->flag = flag;
  head->parameter = &head->parameters[which];
  head->selectedBits = head->bits[which];
  head->pixelFormat = &head->pixelFormats[which];
  return 0;
}

int32_t ES_Codec2Head_ReleaseDescriptor(ES_Encoder* stage, int32_t) {
  ES_Codec2Head* head = headOf(stage);
  // selectedBits keeps its last value.
  head->flag = ES_CODEC2_NO_DESCRIPTOR;
  head->parameter = nullptr;
  head->pixelFormat = nullptr;
  return 0;
}

ES_SpanLine* ES_Codec2Head_GetLine(ES_Encoder* stage) {
  return ES_LinePool_GetLine(headOf(stage)->pool);
}

int64_t ES_Codec2Head_PutPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  // Returns -1 whether or not a line was given back.
  if (line != nullptr) ES_LinePool_PutPlanarLine(headOf(stage)->pool, line);
  return -1;
}
