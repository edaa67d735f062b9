// The stepping of display-list objects by one line, shared by the span walk,
// the pixel path and RND_DLRenderer_StepObject: each stepper advances the
// object in place and hands the runs of the line (inclusive bounds as the
// object gives them, not yet clipped to the page) to a sink, sink(x0, x1),
// whose first non-zero result it returns. done is set when the object has no
// further line.
#pragma once

#include <cstdint>
#include <cstring>

#include "PageManager/src/PM_DLFormat.h"

namespace rnd_dl {

inline void countLine(PM_DLObject* object, int32_t* done) {
  object->a = static_cast<uint16_t>(object->a + 1);
  *done = object->a >= object->b;
}

template <typename Sink>
inline int32_t stepRun(PM_DLObject* object, Sink&& sink, int32_t* done) {
  PM_DLRunPayload run;
  std::memcpy(&run, PM_DLObject_Payload(object), sizeof run);
  countLine(object, done);
  return sink(run.x0, run.x1);
}

template <typename Sink>
inline int32_t stepEdge(PM_DLObject* object, Sink&& sink, int32_t* done) {
  uint8_t* payload = PM_DLObject_Payload(object);
  PM_DLEdgePayload edge;
  std::memcpy(&edge, payload, sizeof edge);
  int32_t next = PM_DL_FixedAdd(edge.x, edge.dx);
  int32_t a = PM_DL_FixedPixel(edge.x);
  int32_t b = PM_DL_FixedPixel(next);
  std::memcpy(payload, &next, sizeof next);  // the payload's x
  countLine(object, done);
  return a <= b ? sink(a, b) : sink(b, a);
}

template <typename Sink>
inline int32_t stepTrapezoid(PM_DLObject* object, Sink&& sink, int32_t* done, bool roundHalf) {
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
  std::memcpy(payload, &t, 2 * sizeof(int32_t));  // the payload's x0 and x1
  countLine(object, done);
  // Crossed edges give nothing on this line.
  return last >= first ? sink(first, last) : 0;
}

// Kind 0x40: reads the codes of one line. a is the data length and b the read
// position; the current run stands in the first four payload bytes.
template <typename Sink>
inline int32_t stepRunList(PM_DLObject* object, Sink&& sink, int32_t* done) {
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
    result = sink(x0, x1);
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
    result = sink(x0, x1);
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

// One line of an object of kind 0x00 to 0x30 (one run or none a line): true
// with the run in first and last, false when the line has none.
[[gnu::always_inline]] inline bool stepOneRun(PM_DLObject* object, uint32_t kind, int32_t* first,
                                              int32_t* last, int32_t* done) {
  uint8_t* payload = PM_DLObject_Payload(object);
  countLine(object, done);
  if (kind == PM_DLOBJ_RUN) {
    PM_DLRunPayload run;
    std::memcpy(&run, payload, sizeof run);
    *first = run.x0;
    *last = run.x1;
    return true;
  }
  if (kind == PM_DLOBJ_EDGE) {
    PM_DLEdgePayload edge;
    std::memcpy(&edge, payload, sizeof edge);
    const int32_t next = PM_DL_FixedAdd(edge.x, edge.dx);
    const int32_t a = PM_DL_FixedPixel(edge.x);
    const int32_t b = PM_DL_FixedPixel(next);
    std::memcpy(payload, &next, sizeof next);  // the payload's x
    *first = a <= b ? a : b;
    *last = a <= b ? b : a;
    return true;
  }
  PM_DLTrapezoidPayload t;
  std::memcpy(&t, payload, sizeof t);
  if (kind == PM_DLOBJ_TRAPEZOID) {
    *first = PM_DL_FixedRoundHalf(t.x0);
    *last = PM_DL_FixedRoundHalf(t.x1) - 1;
  } else {
    *first = PM_DL_FixedPixel(t.x0);
    *last = PM_DL_FixedPixel(t.x1);
  }
  t.x0 = PM_DL_FixedAdd(t.x0, t.dx0);
  t.x1 = PM_DL_FixedAdd(t.x1, t.dx1);
  std::memcpy(payload, &t, 2 * sizeof(int32_t));  // the payload's x0 and x1
  return *last >= *first;  // crossed edges give nothing on this line
}

// One line of an object of kind 0x00 to 0x40; -1 for another kind (nothing
// stepped).
template <typename Sink>
inline int32_t stepObject(PM_DLObject* object, Sink&& sink, int32_t* done) {
  switch (PM_DLObject_Kind(object)) {
    case PM_DLOBJ_RUN:
      return stepRun(object, sink, done);
    case PM_DLOBJ_EDGE:
      return stepEdge(object, sink, done);
    case PM_DLOBJ_TRAPEZOID_FLOOR:
      return stepTrapezoid(object, sink, done, false);
    case PM_DLOBJ_TRAPEZOID:
      return stepTrapezoid(object, sink, done, true);
    case PM_DLOBJ_SPANS:
      return stepRunList(object, sink, done);
    default:
      return -1;
  }
}

}  // namespace rnd_dl
