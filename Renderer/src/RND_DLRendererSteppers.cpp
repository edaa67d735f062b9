// Stepping of the display-list objects, one line at a time, and the span
// steppers that offer their runs to the span merger.
#include <cstring>

#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_DLRendererShared.h"
#include "Renderer/src/RND_DLRendererSteppers.h"
#include "Renderer/src/RND_SpanMerger.h"

using namespace rnd_dl;

// Offers one run of an object on the span path: images and solid colours go
// into the span merger, patterns of one-byte cells through their cells.
int32_t rnd_dl::offerSpanRun(RND_DLRenderer* s, PM_DLObject* object, int32_t y, int32_t x0,
                             int32_t x1, void*) {
  uint32_t cls = object->flags & PM_DLOBJ_CLASS_MASK;
  RND_SpanValue value;
  uint32_t flags = cls;
  if (object->flags & PM_DLOBJ_RASTER) {
    auto* record = static_cast<uint8_t*>(recordOf(s, object));
    if (record == nullptr) {
      report(s, ERR_RASTER_RECORD);
      return 1;
    }
    // Every raster object, pattern or image, marks the line for the choice of
    // its image painter.
    if (s->spanTarget != nullptr) s->spanTarget->pixelData = ES_PIXELS_SOME;
    if (record[0] == PM_DLRASTER_PATTERN) {
      return RND_DLRenderer_PatternSpans(s, reinterpret_cast<PM_DLPatternRaster*>(record), y, x0,
                                         x1, static_cast<int32_t>(cls));
    }
    value.record = record;
    flags |= PM_DLOBJ_RASTER;
  } else {
    value.word = object->value;
  }
  return insertRun(s, value, flags, x0, x1);
}

int32_t RND_DLRenderer_StepObject(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                  RND_RunSink sink, void* argument, int32_t* done) {
  const int32_t result = stepObject(
      object, [&](int32_t x0, int32_t x1) { return sink(s, object, y, x0, x1, argument); },
      done);
  if (result < 0) {
    report(s, ERR_KIND);
    return 1;
  }
  return result;
}

namespace {
int32_t spanStep(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done, uint32_t kind) {
  if (PM_DLObject_Kind(object) != kind) {
    report(s, ERR_KIND);
    return 1;
  }
  return RND_DLRenderer_StepObject(s, y, object, offerSpanRun, nullptr, done);
}
}  // namespace

int32_t RND_DLRenderer_SpanRun(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_RUN);
}

int32_t RND_DLRenderer_SpanEdge(RND_DLRenderer* s, int32_t y, PM_DLObject* object, int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_EDGE);
}

int32_t RND_DLRenderer_SpanTrapezoidFloor(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                          int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_TRAPEZOID_FLOOR);
}

int32_t RND_DLRenderer_SpanTrapezoidRound(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                          int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_TRAPEZOID);
}

int32_t RND_DLRenderer_SpanRunList(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                   int32_t* done) {
  return spanStep(s, y, object, done, PM_DLOBJ_SPANS);
}

int32_t RND_DLRenderer_PatternSpans(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y,
                                    int32_t x0, int32_t x1, int32_t cls) {
  int32_t pw = pattern->width;
  int32_t ph = pattern->height;
  // Colour cells are painted as pixels, never as spans.
  if (pattern->patternKind > PM_PATTERN_TWO_COLOUR || pw == 0 || ph == 0 ||
      pattern->cells == nullptr) {
    report(s, ERR_PATTERN_CELLS);
    return 1;
  }
  if (x0 < 0) x0 = 0;
  if (x1 > s->pageWidth - 1) x1 = s->pageWidth - 1;
  if (x0 > x1) return 0;
  const uint8_t* row =
      pattern->cells + static_cast<ptrdiff_t>(positiveMod(y - pattern->originY, ph)) * pw;
  RND_SpanValue first, second;
  std::memcpy(&first.word, pattern->colourA, 4);
  std::memcpy(&second.word, pattern->colourB, 4);
  uint32_t flags = static_cast<uint32_t>(cls) & PM_DLOBJ_CLASS_MASK;
  // Newer objects were offered first: only the stretches they left uncovered
  // are walked cell by cell (the runs over covered pixels would make nothing).
  int32_t stretchEnd = x1;
  int32_t x = RND_SpanMerger_Uncovered(s->spanMerger, x0, x1, &stretchEnd);
  while (x <= x1) {
    int32_t column = positiveMod(x - pattern->originX, pw);
    while (x <= stretchEnd) {
      bool set = row[column] == 0xFF;
      int32_t start = x;
      do {
        ++x;
        if (++column == pw) column = 0;
      } while (x <= stretchEnd && (row[column] == 0xFF) == set);
      if (set) {
        if (insertRun(s, first, flags, start, x - 1) != 0) return 1;
      } else if (pattern->patternKind == PM_PATTERN_TWO_COLOUR) {
        if (insertRun(s, second, flags, start, x - 1) != 0) return 1;
      }
    }
    x = RND_SpanMerger_Uncovered(s->spanMerger, x, x1, &stretchEnd);
  }
  return 0;
}
