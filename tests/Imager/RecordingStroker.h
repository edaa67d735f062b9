// A stroker for the tests whose handlers write down the joins, caps and
// segments they are given (LengthToDevice scales by a fixed factor), and can
// fail a chosen call.
#pragma once

#include <cmath>
#include <ostream>
#include <vector>

#include "Imager/geometry/IMG_Stroker.h"

struct StrokerCall {
  char kind;  // 'J' join, 'C' cap, 'S' segment
  IMG_FloatPoint a{}, b{}, c{};
};

inline bool operator==(const StrokerCall& x, const StrokerCall& y) {
  auto near = [](IMG_FloatPoint p, IMG_FloatPoint q) {
    return std::fabs(p.x - q.x) < 2e-3 && std::fabs(p.y - q.y) < 2e-3;
  };
  return x.kind == y.kind && near(x.a, y.a) && near(x.b, y.b) && (x.kind != 'J' || near(x.c, y.c));
}

inline std::ostream& operator<<(std::ostream& out, const StrokerCall& c) {
  out << c.kind << " (" << c.a.x << "," << c.a.y << ") (" << c.b.x << "," << c.b.y << ")";
  if (c.kind == 'J') out << " (" << c.c.x << "," << c.c.y << ")";
  return out;
}

// A stroker whose handlers write down what they are given; LengthToDevice
// scales by a fixed factor.
struct RecordingStroker {
  IMG_Stroker stroker{};
  std::vector<StrokerCall> calls;
  float scale = 1;
  int failAt = -1;
  // Every call counts; with keepLongerThan set only segments longer than it
  // are written down (a walk of millions of pieces) and none fails.
  size_t count = 0;
  double keepLongerThan = -1;

  RecordingStroker(IMG_GraphicsContext* gc, float penWidth) {
    stroker.graphicsContext = gc;
    stroker.penWidth = penWidth;
    stroker.inverse = IMG_Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    stroker.join = [](IMG_Stroker* s, IMG_FloatPoint p, IMG_FloatPoint a, IMG_FloatPoint n) {
      return self(s)->record({'J', p, a, n});
    };
    stroker.cap = [](IMG_Stroker* s, IMG_FloatPoint f, IMG_FloatPoint e) {
      return self(s)->record({'C', f, e, {}});
    };
    stroker.segment = [](IMG_Stroker* s, IMG_FloatPoint f, IMG_FloatPoint t) {
      return self(s)->record({'S', f, t, {}});
    };
    stroker.lengthToDevice = [](IMG_Stroker* s, IMG_FloatPoint, IMG_FloatPoint, float* length) {
      *length *= self(s)->scale;
      return 0;
    };
  }
  static RecordingStroker* self(IMG_Stroker* s) { return reinterpret_cast<RecordingStroker*>(s); }
  int32_t record(const StrokerCall& c) {
    ++count;
    if (keepLongerThan >= 0) {
      if (c.kind == 'S' && std::hypot(double(c.b.x) - c.a.x, double(c.b.y) - c.a.y) > keepLongerThan)
        calls.push_back(c);
      return 0;
    }
    calls.push_back(c);
    return int(calls.size()) - 1 == failAt ? 7 : 0;
  }
};

