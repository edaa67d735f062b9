// A page-manager interface for the stroke tests that writes down every drawing
// call (spans, rectangles with their flags, trapezoids, thin lines) and can
// fail a chosen one, with the rows and x extents each call covers.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Imager/src/IMG_PageManagerInterface.h"

struct StrokeCall {
  char kind;  // 'S' span, 'R' rectangle, 'T' trapezoid, 'L' thin line, 'A'/'E' attribute
  IMG_PMISpan span{};
  IMG_PMIRectangle rectangle{};
  uint8_t shiftX = 0;
  uint8_t shiftY = 0;
  IMG_PMITrapezoid trapezoid{};
  IMG_PMIThinLine line{};
};

class StrokeRecorder {
 public:
  StrokeRecorder(uint32_t width = 2000, uint32_t height = 2000) {
    holder_.owner = this;
    IMG_PageManagerInterfaceOperations& ops = holder_.pmi.operations;
    ops.DrawSpan = [](IMG_PMI* p, IMG_PMISpan* s) {
      StrokeCall c{'S'};
      c.span = *s;
      return self(p)->record(c);
    };
    ops.DrawRectangle = [](IMG_PMI* p, IMG_PMIRectangle* r, uint8_t sx, uint8_t sy) {
      StrokeCall c{'R'};
      c.rectangle = *r;
      c.shiftX = sx;
      c.shiftY = sy;
      return self(p)->record(c);
    };
    ops.DrawTrapezoid = [](IMG_PMI* p, IMG_PMITrapezoid* t) {
      StrokeCall c{'T'};
      c.trapezoid = *t;
      return self(p)->record(c);
    };
    ops.DrawThinLine = [](IMG_PMI* p, const IMG_PMIThinLine* l) {
      StrokeCall c{'L'};
      c.line = *l;
      return self(p)->record(c);
    };
    ops.StartAttribute = [](IMG_PMI* p, int32_t) { return self(p)->record(StrokeCall{'A'}); };
    ops.EndAttribute = [](IMG_PMI* p) { return self(p)->record(StrokeCall{'E'}); };
    holder_.pmi.pageWidth = width;
    holder_.pmi.pageHeight = height;
  }
  StrokeRecorder(const StrokeRecorder&) = delete;
  StrokeRecorder& operator=(const StrokeRecorder&) = delete;

  IMG_PageManagerInterface* get() { return &holder_.pmi; }

  int count(char kind) const {
    int n = 0;
    for (const StrokeCall& c : calls) n += c.kind == kind;
    return n;
  }

  // Row -> the x extents (left, right) at the row centre of every span,
  // rectangle and trapezoid, in call order.
  std::map<int32_t, std::vector<std::pair<double, double>>> rows() const {
    std::map<int32_t, std::vector<std::pair<double, double>>> out;
    for (const StrokeCall& c : calls) {
      if (c.kind == 'S') out[c.span.y].push_back({c.span.x0, c.span.x1});
      if (c.kind == 'R')
        for (int32_t y = c.rectangle.y0; y <= c.rectangle.y1; ++y)
          out[y].push_back({c.rectangle.x0, c.rectangle.x1});
      if (c.kind == 'T') {
        const IMG_PMITrapezoid& t = c.trapezoid;
        for (int32_t y = t.y0; y <= t.y1; ++y)
          out[y].push_back({t.leftX + double(y - t.y0) * t.leftSlope,
                            t.rightX + double(y - t.y0) * t.rightSlope});
      }
    }
    return out;
  }

  std::vector<StrokeCall> calls;
  int32_t failAt = -1;  // the call (0-based) that fails; -1: none

 private:
  struct Holder {
    IMG_PageManagerInterface pmi;
    StrokeRecorder* owner;
  };
  static StrokeRecorder* self(IMG_PageManagerInterface* pmi) {
    return reinterpret_cast<Holder*>(pmi)->owner;
  }
  int32_t record(const StrokeCall& call) {
    calls.push_back(call);
    return static_cast<int32_t>(calls.size()) - 1 == failAt ? -1 : 0;
  }
  Holder holder_{};
};
