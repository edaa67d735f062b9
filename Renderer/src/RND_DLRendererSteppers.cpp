// Stepping of the display-list objects, one line at a time, and the span
// steppers that offer their runs to the span merger.
#include <cstring>

#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_DLRendererShared.h"
#include "Renderer/src/RND_SpanMerger.h"

using namespace rnd_dl;

namespace {

// Offers one run of an object on the span path: images and solid colours go
// into the span merger, patterns of one-byte cells through their cells.
int32_t offerSpanRun(RND_DLRenderer* s, PM_DLObject* object, int32_t y, int32_t x0, int32_t x1,
                     void*) {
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

// Steppers: one line of one object.

int32_t countLine(PM_DLObject* object, int32_t* done) {
  object->a = static_cast<uint16_t>(object->a + 1);
  *done = object->a >= object->b;
  return 0;
}

int32_t stepRun(RND_DLRenderer* s, int32_t y, PM_DLObject* object, RND_RunSink sink, void* argument,
                int32_t* done) {
  PM_DLRunPayload run;
  std::memcpy(&run, PM_DLObject_Payload(object), sizeof run);
  countLine(object, done);
  return sink(s, object, y, run.x0, run.x1, argument);
}

int32_t stepEdge(RND_DLRenderer* s, int32_t y, PM_DLObject* object, RND_RunSink sink,
                 void* argument, int32_t* done) {
  uint8_t* payload = PM_DLObject_Payload(object);
  PM_DLEdgePayload edge;
  std::memcpy(&edge, payload, sizeof edge);
  int32_t next = PM_DL_FixedAdd(edge.x, edge.dx);
  int32_t a = PM_DL_FixedPixel(edge.x);
  int32_t b = PM_DL_FixedPixel(next);
  edge.x = next;
  std::memcpy(payload, &edge, sizeof edge);
  countLine(object, done);
  return a <= b ? sink(s, object, y, a, b, argument) : sink(s, object, y, b, a, argument);
}

int32_t stepTrapezoid(RND_DLRenderer* s, int32_t y, PM_DLObject* object, RND_RunSink sink,
                      void* argument, int32_t* done, bool roundHalf) {
  uint8_t* payload = PM_DLObject_Payload(object);
  PM_DLTrapezoidPayload t;
  std::memcpy(&t, payload, sizeof t);
  int32_t first, last;
  if (roundHalf) {
    first = PM_DL_FixedRoundHalf(t.x0);
    last = PM_DL_FixedRoundHalf(t.x1) - 1;
  } else {
    first = PM_DL_FixedPixel(t.x0);
    last = PM_DL_FixedPixel(t.x1);
  }
  t.x0 = PM_DL_FixedAdd(t.x0, t.dx0);
  t.x1 = PM_DL_FixedAdd(t.x1, t.dx1);
  std::memcpy(payload, &t, sizeof t);
  countLine(object, done);
  // Crossed edges give nothing on this line.
  return last >= first ? sink(s, object, y, first, last, argument) : 0;
}

// Kind 0x40: reads the codes of one line. a is the data length and b the read
// position; the current run stands in the first four payload bytes.
int32_t stepRunList(RND_DLRenderer* s, int32_t y, PM_DLObject* object, RND_RunSink sink,
                    void* argument, int32_t* done) {
  uint8_t* p = PM_DLObject_Payload(object);
  PM_DLSpansPayload current;
  std::memcpy(&current, p, sizeof current);
  int32_t x0 = current.x0;
  int32_t x1 = current.x1;
  int32_t length = object->a;
  int32_t pos = object->b;
  int32_t result = 0;
  int32_t allowance = 1;
  bool runsOnLine = true;
  if (pos == 0) {
    result = sink(s, object, y, x0, x1, argument);
    pos = static_cast<int32_t>(sizeof current);
    allowance = 0;
  } else if (pos < length && p[pos] == PM_DLCODE_SKIP) {
    if (pos + 1 >= length) {
      pos = length;  // a skip pair cut short ends the list
    } else if (p[pos + 1] != 0) {
      --p[pos + 1];
      runsOnLine = false;
    } else {
      pos += 2;
    }
  }
  int32_t steps = 0;
  while (runsOnLine && result == 0 && pos < length && p[pos] != PM_DLCODE_SKIP) {
    PM_DLSpanCode code;
    int32_t size = PM_DLSpanCode_Decode(p + pos, length - pos, &code);
    if (size == 0) {
      pos = length;  // no complete code where one must stand: the list ends
      break;
    }
    if (steps + code.g > allowance) break;
    steps += code.g;
    x0 += code.dx;
    x1 = x0 + code.w - 1;
    result = sink(s, object, y, x0, x1, argument);
    // A following count byte (1-15, or 0 and a byte) repeats the code.
    int32_t q = pos + size;
    if (q < length && p[q] >= 1 && p[q] < PM_DLCODE_FIRST) {
      if (p[q] > 1) {
        --p[q];
      } else {
        pos = q + 1;
      }
    } else if (q + 1 < length && p[q] == PM_DLCODE_LONG_REPEAT) {
      if (p[q + 1] > 1) {
        --p[q + 1];
      } else {
        pos = q + 2;
      }
    } else {
      pos = q;
    }
  }
  current.x0 = static_cast<uint16_t>(x0);
  current.x1 = static_cast<uint16_t>(x1);
  std::memcpy(p, &current, sizeof current);
  object->b = static_cast<uint16_t>(pos);
  *done = pos >= length;
  return result;
}

}  // namespace

int32_t RND_DLRenderer_StepObject(RND_DLRenderer* s, int32_t y, PM_DLObject* object,
                                  RND_RunSink sink, void* argument, int32_t* done) {
  switch (PM_DLObject_Kind(object)) {
    case PM_DLOBJ_RUN:
      return stepRun(s, y, object, sink, argument, done);
    case PM_DLOBJ_EDGE:
      return stepEdge(s, y, object, sink, argument, done);
    case PM_DLOBJ_TRAPEZOID_FLOOR:
      return stepTrapezoid(s, y, object, sink, argument, done, false);
    case PM_DLOBJ_TRAPEZOID:
      return stepTrapezoid(s, y, object, sink, argument, done, true);
    case PM_DLOBJ_SPANS:
      return stepRunList(s, y, object, sink, argument, done);
    default:
      report(s, ERR_KIND);
      return 1;
  }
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
