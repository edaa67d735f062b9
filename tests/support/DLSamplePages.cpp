/*
 * Builds deterministic display-list pages for tests. A seeded Mersenne Twister chooses random
 * primitives, and each one is sent to the generator and also to a brute-force PrimitivePainter,
 * whose coverage is painted into a model bitmap. DLSamplePages_DrawRandom wraps each primitive in
 * its own StartAttribute/EndAttribute pair. DLSamplePages_DrawCrossedTrapezoids sends two fixed
 * trapezoids with crossing edges and paints by hand the lines they must cover. Buffers of mask and
 * run data are kept in a vector for the length of the call.
 */
#include "support/DLSamplePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/PrimitivePainter.h"

namespace {

// All randomness comes from the one seeded engine, in call order, so the same seed draws the same
// primitives and two builds of a page match.
class DLRandomPage {
 public:
  static constexpr int W = DL_SAMPLE_WIDTH;
  static constexpr int H = DL_SAMPLE_HEIGHT;
  std::mt19937 random;
  explicit DLRandomPage(uint32_t seed) : random(seed) {}

  // Inclusive on both ends and needs hi >= lo; for example, pick(0, 13) takes random() % 14.
  int pick(int lo, int hi) {
    return lo + static_cast<int>(random() % static_cast<uint32_t>(hi - lo + 1));
  }
  double real(double lo, double hi) {
    // An mt19937 output divided by 2^32 lies in [0, 1), so the result lies in [lo, hi).
    return lo + (hi - lo) * (static_cast<double>(random()) / 4294967296.0);
  }

  // Draws one random primitive through the generator and paints it into the
  // model; the attribute (one per primitive) has the colour and code given.
  // A rectangle of at most 13 lines anywhere on the page.
  PM_Rectangle randomRectangle() {
    // The zero ends are filled next from the starts, so y1 >= y0 and x1 >= x0, and y1 lies at most
    // 12 lines below y0.
    PM_Rectangle r{pick(0, H - 1), 0, real(0, W - 1), 0};
    r.y1 = pick(r.y0, std::min(H - 1, r.y0 + 12));
    r.x1 = real(r.x0, W - 1);
    return r;
  }

  void drawOne(PM_Generator* h, PrimitivePainter& painter, TestBitmap& model, uint32_t colour,
               uint32_t code, std::vector<std::vector<uint8_t>>& keep) {
    // An ASSERT_EQ failure returns from drawOne alone and skips the painting below, so the caller
    // must check HasFatalFailure.
    PrimitivePainter::Coverage c;
    int kind = pick(0, 13);
    switch (kind) {
      case 0: {
        PM_Rectangle r = randomRectangle();
        ASSERT_EQ(PM_Generator_FillRectangle(h, &r), 0);
        c = painter.Rectangle(r);
        break;
      }
      case 1: {
        PM_Rectangle r = randomRectangle();
        ASSERT_EQ(PM_Generator_FillRectangleFloor(h, &r), 0);
        c = painter.RectangleFloor(r);
        break;
      }
      case 2: {
        PM_RectangleInt r{pick(0, H - 1), 0, pick(0, W - 1), 0};
        r.y1 = pick(r.y0, std::min(H - 1, r.y0 + 8));
        r.x1 = pick(r.x0, std::min(W - 1, r.x0 + 40));
        ASSERT_EQ(PM_Generator_FillRectangleInt(h, &r), 0);
        c = painter.RectangleInt(r);
        break;
      }
      case 3:
      case 4: {
        int y0 = pick(0, H - 1), y1 = pick(y0, std::min(H - 1, y0 + 30));
        int n = y1 - y0;
        // Each right end is drawn at or right of its left end on the first and last lines.
        double l0 = real(0, W - 1), l1 = real(0, W - 1), r0 = real(l0, W - 1), r1 = real(l1, W - 1);
        // The per-line slopes carry each edge from its start on y0 to its end on y1; for example,
        // y0 = 5, y1 = 9, l0 = 10, l1 = 18 gives 2 per line. A one-line trapezoid (n = 0) gets
        // slopes of 0 instead of a division by zero.
        PM_Trapezoid t{y0, y1, l0, r0, n ? (l1 - l0) / n : 0, n ? (r1 - r0) / n : 0};
        ASSERT_EQ(
            kind == 3 ? PM_Generator_FillTrapezoid(h, &t) : PM_Generator_FillTrapezoidFloor(h, &t),
            0);
        c = kind == 3 ? painter.Trapezoid(t) : painter.TrapezoidFloor(t);
        break;
      }
      case 5: {
        PM_Span s{pick(0, H - 1), real(0, W - 1), 0};
        s.x1 = real(s.x0, W - 1);
        ASSERT_EQ(PM_Generator_FillSpan(h, &s), 0);
        c = painter.Span(s);
        break;
      }
      case 6: {
        PM_Span s{pick(0, H - 1), real(0, W - 1), 0};
        s.x1 = real(s.x0, W - 1);
        ASSERT_EQ(PM_Generator_FillSpanFloor(h, &s), 0);
        c = painter.SpanFloor(s);
        break;
      }
      case 7: {
        PM_Column col{pick(0, W - 1), real(0, H - 1), 0};
        col.y1 = real(col.y0, std::min<double>(H - 1, col.y0 + 15));
        // One coin flip picks either the round-half or the floor form, for the generator and the
        // painter alike.
        bool roundHalf = pick(0, 1) == 1;
        ASSERT_EQ(
            roundHalf ? PM_Generator_FillColumn(h, &col) : PM_Generator_FillColumnFloor(h, &col),
            0);
        c = roundHalf ? painter.Column(col) : painter.ColumnFloor(col);
        break;
      }
      case 8: {
        PM_ColumnInt col{static_cast<int16_t>(pick(0, W - 1)), static_cast<int16_t>(pick(0, H - 1)),
                         0};
        col.y1 = static_cast<int16_t>(pick(col.y0, std::min(H - 1, col.y0 + 10)));
        ASSERT_EQ(PM_Generator_FillColumnInt(h, &col), 0);
        c = painter.ColumnInt(col);
        break;
      }
      case 9: {
        PM_ThinLine l{real(0, W - 1), real(0, H - 1), real(0, W - 1), 0};
        // The line ends at most 1.5 or 41.5 lines below its start, capped at the last line.
        l.y1 = real(l.y0, std::min<double>(H - 1, l.y0 + pick(0, 1) * 40 + 1.5));
        if (pick(0, 3) == 0) l.x1 = l.x0;              // vertical
        if (pick(0, 3) == 0) l.y1 = std::floor(l.y1);  // ends on a whole line
        // Flooring can drop y1 below y0 when both lie in one line; for example, y0 = 7.6 and y1 =
        // 7.9 floors to 7, so y1 is raised back to y0.
        if (l.y1 < l.y0) l.y1 = l.y0;
        ASSERT_EQ(PM_Generator_DrawThinLine(h, &l), 0);
        c = painter.ThinLine(l);
        break;
      }
      case 10: {
        int w = pick(1, 30), hh = pick(1, 10);
        // Each row is packed into whole bytes: w = 30 gives 4 bytes per row, times hh rows.
        std::vector<uint8_t> data(static_cast<size_t>((w + 7) / 8 * hh));
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        keep.push_back(data);
        // The position ranges keep the whole mask on the page.
        PM_Mask m{pick(0, W - w),    pick(0, H - hh), hh, w, static_cast<uint8_t>(pick(0, 1)),
                  keep.back().data()};
        ASSERT_EQ(PM_Generator_DrawMask(h, &m), 0);
        c = painter.Mask(m);
        break;
      }
      case 11: {
        // The destination is never smaller than the source in either direction.
        int sw = pick(1, 9), sh = pick(1, 6), dw = sw + pick(0, 20), dh = sh + pick(0, 12);
        std::vector<uint8_t> data(static_cast<size_t>((sw + 7) / 8 * sh));
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        keep.push_back(data);
        PM_ScaledMask m{pick(0, W - dw), pick(0, H - dh), sh, sw, dh, dw, 1, keep.back().data()};
        ASSERT_EQ(PM_Generator_DrawScaledMask(h, &m), 0);
        c = painter.ScaledMask(m);
        break;
      }
      case 12: {
        // Spans of one attribute in random line order (the pending table).
        c = painter.SpanInt(PM_SpanInt{0, 1, 0});
        int count = pick(2, 12);
        for (int i = 0; i < count; ++i) {
          PM_SpanInt s{static_cast<int16_t>(pick(0, H - 1)), static_cast<int16_t>(pick(0, W - 1)),
                       0};
          s.x1 = static_cast<int16_t>(pick(s.x0, std::min(W - 1, s.x0 + 25)));
          ASSERT_EQ(PM_Generator_FillSpanInt(h, &s), 0);
          PrimitivePainter::Coverage one = painter.SpanInt(s);
          // Counts add up, so pixels covered by two spans of the batch count twice.
          for (size_t k = 0; k < c.counts.size(); ++k) c.counts[k] += one.counts[k];
        }
        break;
      }
      case 13: {
        int lines = pick(1, 6);
        // Room for a 16-bit run count per line, followed by at most three runs per line of two
        // 16-bit ends each; for example, lines = 2 gives 4 + 24 = 28 bytes.
        std::vector<uint8_t> bytes(static_cast<size_t>(lines * 2 + 3 * 4 * lines));
        keep.push_back(bytes);
        auto* counts = reinterpret_cast<uint16_t*>(keep.back().data());
        auto* runs = reinterpret_cast<int16_t*>(keep.back().data() + lines * 2);
        int total = 0;
        for (int j = 0; j < lines; ++j) {
          counts[j] = static_cast<uint16_t>(pick(0, 3));
          int x = 0;
          for (int i = 0; i < counts[j]; ++i) {
            // Each run starts 0 to 5 past x, ends 0 to 6 past its start, and the next x lies 2
            // past that end. The widest line is therefore [5,11], [18,24], [31,37], which fits the
            // width of 40.
            runs[2 * total] = static_cast<int16_t>(x + pick(0, 5));
            runs[2 * total + 1] = static_cast<int16_t>(runs[2 * total] + pick(0, 6));
            x = runs[2 * total + 1] + 2;
            ++total;
          }
        }
        PM_RunList r{pick(0, W - 40),
                     pick(0, H - lines),
                     lines,
                     40,
                     1,
                     static_cast<uint16_t>(lines),
                     static_cast<uint16_t>(std::max(total, 1)),
                     counts,
                     runs};
        ASSERT_EQ(PM_Generator_DrawRunList(h, &r), 0);
        c = painter.RunList(r);
        break;
      }
    }
    // Painting happens only after the generator accepted the primitive.
    PrimitivePainter::Paint(&model, c, colour, code);
  }
};

}  // namespace

void DLSamplePages_DrawRandom(PM_Generator* generator, uint32_t seed, int count, uint32_t code,
                              TestBitmap* model) {
  const uint32_t colours[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x123456};
  DLRandomPage page(seed);
  PrimitivePainter painter(DL_SAMPLE_WIDTH, DL_SAMPLE_HEIGHT);
  // Code 12 makes TestRop return the source unchanged, so the painter applies a raster operation
  // for every other code.
  painter.SetRop(code != 12);
  // When no model is given, the painter still gets a white page to paint into.
  TestBitmap scratch(DL_SAMPLE_WIDTH, DL_SAMPLE_HEIGHT, 0xFFFFFF);
  TestBitmap& target = model != nullptr ? *model : scratch;
  // Mask data must outlive nothing but the call: the generator copies no data.
  std::vector<std::vector<uint8_t>> keep;
  // Each primitive adds at most one buffer, so count is enough room.
  keep.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    uint32_t colour = colours[page.random() % 5];
    // The generator receives the colour shifted left by 8 bits, while the model is painted with
    // the plain 0xRRGGBB value.
    ASSERT_EQ(PM_Generator_StartAttribute(generator, 0, colour << 8, nullptr, code), 0);
    page.drawOne(generator, painter, target, colour, code, keep);
    // This stops the loop after a failure inside drawOne without ending the attribute.
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(PM_Generator_EndAttribute(generator), 0);
  }
}

void DLSamplePages_DrawCrossedTrapezoids(PM_Generator* generator, TestBitmap* model) {
  const uint32_t colour = 0x204060;
  ASSERT_EQ(PM_Generator_StartAttribute(generator, 0, colour << 8, nullptr, 12), 0);
  // Floor: left 10, 12, 14, 16, ... right 14, 12, 10, ...: lines 0 and 1 only.
  PM_Trapezoid floorKind{0, 5, 10.0, 14.0, 2.0, -2.0};
  ASSERT_EQ(PM_Generator_FillTrapezoidFloor(generator, &floorKind), 0);
  // Round-half: [20, 29], [22, 27], [24, 25], then empty lines.
  PM_Trapezoid roundKind{10, 16, 20.0, 30.0, 2.0, -2.0};
  ASSERT_EQ(PM_Generator_FillTrapezoid(generator, &roundKind), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(generator), 0);
  // The list is built the same way whether or not a model is given.
  if (model == nullptr) return;
  // Paints the colour directly with no raster operation, because code 12 copies the source.
  auto paint = [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x) model->at(x, y) = colour;
  };
  paint(0, 10, 14);
  paint(1, 12, 12);
  paint(10, 20, 29);
  paint(11, 22, 27);
  paint(12, 24, 25);
}
