/*
 * Merges stage capability records into one set of needs, failing without change when a sum or
 * combined alignment leaves 32-bit range.
 */
#include "EdgeSink/src/ES_StageCaps.h"

#include <algorithm>
#include <numeric>

int32_t ES_StageCaps_CombineAlignment(int32_t a, int32_t b) {
  if (a < 1 || b < 1) return -1;
  // Dividing before multiplying keeps the intermediate small: alignments 4 and 6 give 4 / 2 * 6 =
  // 12.
  int64_t multiple = static_cast<int64_t>(a) / std::gcd(a, b) * b;
  if (multiple > INT32_MAX) return -1;
  return static_cast<int32_t>(multiple);
}

int32_t ES_StageCaps_Add(ES_StageCaps* needs, const ES_StageCaps* record) {
  if (needs == nullptr || record == nullptr) return 0;
  int64_t span = static_cast<int64_t>(needs->spanLinesHeld) + record->spanLinesHeld;
  int64_t planar = static_cast<int64_t>(needs->planarLinesHeld) + record->planarLinesHeld;
  int32_t marginAlignment =
      ES_StageCaps_CombineAlignment(needs->marginAlignment, record->marginAlignment);
  int32_t widthAlignment =
      ES_StageCaps_CombineAlignment(needs->widthAlignment, record->widthAlignment);
  // Every result is checked before anything is stored, so a failed Add leaves needs as it was;
  // margins, a plain maximum, cannot overflow.
  if (span < INT32_MIN || span > INT32_MAX || planar < INT32_MIN || planar > INT32_MAX) return 0;
  if (marginAlignment < 0 || widthAlignment < 0) return 0;
  needs->spanLinesHeld = static_cast<int32_t>(span);
  needs->planarLinesHeld = static_cast<int32_t>(planar);
  needs->leftMargin = std::max(needs->leftMargin, record->leftMargin);
  needs->rightMargin = std::max(needs->rightMargin, record->rightMargin);
  needs->marginAlignment = marginAlignment;
  needs->widthAlignment = widthAlignment;
  return 1;
}
