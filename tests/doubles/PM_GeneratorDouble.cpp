/*
 * Implements every PM_Generator_* entry point over one global GeneratorDouble. Create and
 * StartPage resize and clear its bitmap. Each fill or draw call paints pixels by its own rounding
 * rule and logs a formatted line, then goes through drawing(), which counts it and fails the one
 * numbered failCall. Floor-named calls floor both ends of a coordinate and keep them inclusive;
 * the unsuffixed ones round half up and leave the right or bottom end out; Int calls take integers
 * as given. Image calls move the locked and imageOpen flags, and alpha-mask calls return 1 without
 * painting.
 */
#include "doubles/PM_GeneratorDouble.h"

#include <cmath>
#include <cstdio>

#include "PageManager/src/PM_Generator.h"

namespace {

GeneratorDouble gDouble;
// The only handle ever returned: every Create hands out this same object, and Destroy does nothing
// with it.
PM_Generator gHandle = {PM_GENERATOR_DISPLAY_LIST, &gDouble};

// Coordinates are rounded to float precision before any floor, so 2.9999999999 becomes 3.0f and
// floors to 3, not 2.
double single(double v) { return static_cast<double>(static_cast<float>(v)); }
int64_t floorOf(double v) { return static_cast<int64_t>(std::floor(single(v))); }
// Rounds half up after the float rounding: 2.5 gives 3 and -2.5 gives -2.
int64_t halfOf(double v) { return static_cast<int64_t>(std::floor(single(v) + 0.5)); }

// Every argument reaches snprintf as a double, so each conversion in `f` must be a double one such
// as %.10g; integer fields are widened by the call, and unused trailing arguments are ignored.
std::string format(const char* f, double a = 0, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof(text), f, a, b, c, d);
  return text;
}

// 0 success, 1 when this drawing call is the one set to fail.
int32_t drawing(const std::string& call) {
  gDouble.calls.push_back(call);
  return gDouble.drawingCalls++ == gDouble.failCall ? 1 : 0;
}

// Orders the two ends and floors both, inclusive: a = 5.7 and b = 3.2 paint x 3..5 on row y.
void paintOrdered(int64_t y, double a, double b) {
  int64_t x0 = floorOf(a < b ? a : b), x1 = floorOf(a < b ? b : a);
  gDouble.paintSpan(y, x0, x1);
}

// Paints rows y0..y1 inclusive, stepping each edge by its dx per row in double precision. Float
// rounding applies only when a row is painted. Example, not floor family, l = 1.4 and r = 4.5:
// halfOf gives 1 and 5, so x 1..4.
void paintTrapezoid(const PM_Trapezoid* t, bool floorFamily) {
  double l = t->xLeft, r = t->xRight;
  for (int64_t y = t->y0; y <= t->y1; ++y) {
    if (floorFamily) {
      gDouble.paintSpan(y, floorOf(l), floorOf(r));
    } else {
      gDouble.paintSpan(y, halfOf(l), halfOf(r) - 1);
    }
    l += t->dxLeft;
    r += t->dxRight;
  }
}

// Rows come from truncating y0 and y1. When both ends fall in one row, the line is a single span
// between x0 and x1.
void paintThinLine(const PM_ThinLine* l) {
  int64_t ya = static_cast<int64_t>(std::trunc(l->y0)),
          yb = static_cast<int64_t>(std::trunc(l->y1));
  if (ya == yb) return paintOrdered(ya, l->x0, l->x1);
  // A line over two rows is split where it crosses floor(y1): (0, 0.5) to (4, 1.5) gives xc = 0 +
  // 0.5 * 4 / 1 = 2, so row 0 gets x 0..2 and row 1 gets x 2..4.
  if (l->y1 - l->y0 <= 1) {
    double xc = l->x0 + (std::floor(l->y1) - l->y0) * (l->x1 - l->x0) / (l->y1 - l->y0);
    paintOrdered(ya, l->x0, xc);
    return paintOrdered(yb, xc, l->x1);
  }
  // Longer lines use slope s. xf is x at the first whole row after y0, and xl is x at floor(y1).
  // Example (0, 0.5) to (6, 3.5): s = 2, xf = 1, xl = 5, giving row 0 x 0..1, rows 1 and 2 x 1..3
  // and 3..5, and row 3 x 5..6.
  double s = (l->x1 - l->x0) / (l->y1 - l->y0);
  double yf = std::floor(l->y0 + 1), yl = std::floor(l->y1);
  double xf = l->x0 + (yf - l->y0) * s, xl = l->x1 + (yl - l->y1) * s;
  paintOrdered(ya, l->x0, xf);
  double x = xf;
  for (int64_t y = static_cast<int64_t>(yf); y < static_cast<int64_t>(yl); ++y, x += s) {
    paintOrdered(y, x, x + s);
  }
  // xl equals x1 when y1 is a whole number or the line is vertical. The end pixel x1 is then
  // painted on the row above y1 and on y1's own row.
  if (xl == l->x1) {
    paintOrdered(static_cast<int64_t>(std::trunc(l->y1 - 1)), l->x1, l->x1);
    paintOrdered(yb, l->x1, l->x1);
  } else {
    paintOrdered(yb, xl, l->x1);
  }
}

// Bits are read most significant first: k = 0 is bit 7 of row[0], and k = 9 is bit 6 of row[1].
bool bit(const uint8_t* row, int64_t k) { return (row[k >> 3] >> (7 - (k & 7))) & 1; }

// Rows are padded to whole bytes, so w = 10 gives a stride of 2. Polarity 1 paints set bits, and
// any other polarity paints clear bits.
void paintMaskRows(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t polarity,
                   const uint8_t* data) {
  int64_t stride = (w + 7) / 8;
  for (int64_t r = 0; r < h; ++r) {
    for (int64_t k = 0; k < w; ++k) {
      if (bit(data + r * stride, k) == (polarity == 1)) gDouble.paintSpan(y + r, x + k, x + k);
    }
  }
}

}  // namespace

// Tests reach the global double through this to read pixels, calls and counters after driving the
// entry points.
GeneratorDouble& GeneratorDouble_Get() { return gDouble; }

// Clears failCall back to -1 and the drawing count to 0, so a failure must be asked for after
// Create or StartPage, which both call this.
void GeneratorDouble::reset(int32_t w, int32_t h) {
  width = w;
  height = h;
  pixels.assign(static_cast<size_t>(w) * h, 0);
  calls.clear();
  outside = 0;
  failCall = -1;
  drawingCalls = 0;
  locked = 0;
  imageOpen = false;
}

// Inclusive on both ends, so x1 < x0 paints nothing. Pixels off the page are counted in `outside`
// and never written.
void GeneratorDouble::paintSpan(int64_t y, int64_t x0, int64_t x1) {
  for (int64_t x = x0; x <= x1; ++x) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
      ++outside;
    } else {
      pixels[static_cast<size_t>(y) * width + x] = 1;
    }
  }
}

// Counts by prefix: "FillSpan" also counts "FillSpanFloor" and "FillSpanInt" lines.
int GeneratorDouble::count(const std::string& prefix) const {
  int n = 0;
  for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// Any other generator kind gets null. Each successful Create resets the double to the given page
// size.
PM_Generator* PM_Generator_Create(HB_Services*, RND_Renderer*, void*, int32_t width, int32_t height,
                                  int32_t kind) {
  if (kind != PM_GENERATOR_DISPLAY_LIST) return nullptr;
  gDouble.reset(width, height);
  return &gHandle;
}
int32_t PM_Generator_Destroy(PM_Generator*) { return 0; }
// The reset runs before logging, so only this StartPage line remains in the log. A non-zero
// pageKind still resets and logs, then returns 1.
int32_t PM_Generator_StartPage(PM_Generator*, int32_t width, int32_t height, int32_t pageKind,
                               const int32_t*) {
  gDouble.reset(width, height);
  gDouble.calls.push_back(format("StartPage %.10g %.10g %.10g", width, height, pageKind));
  return pageKind == 0 ? 0 : 1;
}
// No page descriptor is produced; a caller that passes one gets null back.
int32_t PM_Generator_FinishPage(PM_Generator*, PM_PageDescriptor** descriptor) {
  if (descriptor != nullptr) *descriptor = nullptr;
  gDouble.calls.push_back("FinishPage");
  return 0;
}
int32_t PM_Generator_ReleasePage(PM_Generator*) {
  gDouble.calls.push_back("ReleasePage");
  return 0;
}
int32_t PM_Generator_RequestFallback(PM_Generator*) {
  gDouble.calls.push_back("RequestFallback");
  return 0;
}
// The pattern is ignored. Colour and rop words print exactly under %.10g up to 10 significant
// digits.
int32_t PM_Generator_StartAttribute(PM_Generator*, int32_t objectClass, uint32_t colour,
                                    const PM_Pattern*, uint32_t ropWord) {
  gDouble.calls.push_back(format("StartAttribute %.10g %.10g %.10g", objectClass, colour, ropWord));
  return 0;
}
int32_t PM_Generator_EndAttribute(PM_Generator*) {
  gDouble.calls.push_back("EndAttribute");
  return 0;
}
int32_t PM_Generator_FillRectangleFloor(PM_Generator*, const PM_Rectangle* r) {
  for (int64_t y = r->y0; y <= r->y1; ++y) gDouble.paintSpan(y, floorOf(r->x0), floorOf(r->x1));
  return drawing(format("FillRectangleFloor %.10g %.10g %.10g %.10g", r->y0, r->y1, r->x0, r->x1));
}
// Half rounding leaves the right end out: x0 = 0.5 and x1 = 3.5 paint x 1..3 on each row y0..y1.
int32_t PM_Generator_FillRectangle(PM_Generator*, const PM_Rectangle* r) {
  for (int64_t y = r->y0; y <= r->y1; ++y) gDouble.paintSpan(y, halfOf(r->x0), halfOf(r->x1) - 1);
  return drawing(format("FillRectangle %.10g %.10g %.10g %.10g", r->y0, r->y1, r->x0, r->x1));
}
int32_t PM_Generator_FillRectangleInt(PM_Generator*, const PM_RectangleInt* r) {
  for (int64_t y = r->y0; y <= r->y1; ++y) gDouble.paintSpan(y, r->x0, r->x1);
  return drawing(format("FillRectangleInt %.10g %.10g %.10g %.10g", r->y0, r->y1, r->x0, r->x1));
}
int32_t PM_Generator_FillTrapezoidFloor(PM_Generator*, const PM_Trapezoid* t) {
  paintTrapezoid(t, true);
  return drawing(
      format("FillTrapezoidFloor %.10g %.10g %.10g %.10g", t->y0, t->y1, t->xLeft, t->xRight));
}
int32_t PM_Generator_FillTrapezoid(PM_Generator*, const PM_Trapezoid* t) {
  paintTrapezoid(t, false);
  return drawing(
      format("FillTrapezoid %.10g %.10g %.10g %.10g", t->y0, t->y1, t->xLeft, t->xRight));
}
// The span calls log only their name, so tests check their coordinates through the bitmap.
int32_t PM_Generator_FillSpanFloor(PM_Generator*, const PM_Span* s) {
  gDouble.paintSpan(s->y, floorOf(s->x0), floorOf(s->x1));
  return drawing("FillSpanFloor");
}
int32_t PM_Generator_FillSpan(PM_Generator*, const PM_Span* s) {
  gDouble.paintSpan(s->y, halfOf(s->x0), halfOf(s->x1) - 1);
  return drawing("FillSpan");
}
int32_t PM_Generator_FillColumnFloor(PM_Generator*, const PM_Column* c) {
  for (int64_t y = floorOf(c->y0); y <= floorOf(c->y1); ++y) gDouble.paintSpan(y, c->x, c->x);
  return drawing("FillColumnFloor");
}
// Rows run from halfOf(y0) up to one less than halfOf(y1): y0 = 0.5 and y1 = 2.5 paint rows 1 and
// 2.
int32_t PM_Generator_FillColumn(PM_Generator*, const PM_Column* c) {
  for (int64_t y = halfOf(c->y0); y <= halfOf(c->y1) - 1; ++y) gDouble.paintSpan(y, c->x, c->x);
  return drawing("FillColumn");
}
int32_t PM_Generator_FillSpanInt(PM_Generator*, const PM_SpanInt* s) {
  gDouble.paintSpan(s->y, s->x0, s->x1);
  return drawing(format("FillSpanInt %.10g %.10g %.10g", s->y, s->x0, s->x1));
}
int32_t PM_Generator_FillColumnInt(PM_Generator*, const PM_ColumnInt* c) {
  for (int64_t y = c->y0; y <= c->y1; ++y) gDouble.paintSpan(y, c->x, c->x);
  return drawing(format("FillColumnInt %.10g %.10g %.10g", c->x, c->y0, c->y1));
}
int32_t PM_Generator_DrawThinLine(PM_Generator*, const PM_ThinLine* l) {
  paintThinLine(l);
  return drawing(format("DrawThinLine %.10g %.10g %.10g %.10g", l->x0, l->y0, l->x1, l->y1));
}
// With equal sizes this is the plain mask walk. Otherwise rows and columns step in 16.16 fixed
// point. A zero or negative source size paints nothing but is still logged and counted.
int32_t PM_Generator_DrawScaledMask(PM_Generator*, const PM_ScaledMask* m) {
  if (m->sourceWidth == m->destinationWidth && m->sourceHeight == m->destinationHeight) {
    paintMaskRows(m->x, m->y, m->sourceWidth, m->sourceHeight, m->polarity, m->data);
  } else if (m->sourceWidth > 0 && m->sourceHeight > 0) {
    int64_t stride = (m->sourceWidth + 7) / 8;
    int64_t rStep =
        static_cast<int64_t>(static_cast<double>(m->sourceHeight) / m->destinationHeight * 65536);
    int64_t cStep =
        static_cast<int64_t>(static_cast<double>(m->sourceWidth) / m->destinationWidth * 65536);
    for (int64_t n = 0; n < m->destinationHeight; ++n) {
      // Samples each destination row at its centre. Source height 2 over destination height 4
      // gives rStep 0x8000, so rows n = 0..3 map to 0.25, 0.75, 1.25 and 1.75, truncated to 0, 0,
      // 1, 1. The result is clamped to the last source row.
      int64_t row =
          static_cast<int64_t>(static_cast<float>(static_cast<double>(rStep) * (n + 0.5) / 65536));
      if (row > m->sourceHeight - 1) row = m->sourceHeight - 1;
      // The column accumulator starts at half a step, and only bit 16 is tested, so the column
      // advances by at most one per destination pixel. Source width 4 over 8 gives cStep 0x8000,
      // and each source column covers two destination pixels.
      int64_t acc = cStep >> 1, column = 0;
      for (int64_t k = 0; k < m->destinationWidth; ++k) {
        if (bit(m->data + row * stride, column) == (m->polarity == 1)) {
          gDouble.paintSpan(m->y + n, m->x + k, m->x + k);
        }
        acc += cStep;
        if (acc & 0x10000) {
          acc -= 0x10000;
          ++column;
        }
      }
    }
  }
  return drawing(format("DrawScaledMask %.10g %.10g %.10g %.10g", m->x, m->y, m->destinationWidth,
                        m->destinationHeight));
}
int32_t PM_Generator_DrawMask(PM_Generator*, const PM_Mask* m) {
  paintMaskRows(m->x, m->y, m->width, m->height, m->polarity, m->data);
  return drawing(format("DrawMask %.10g %.10g %.10g %.10g", m->x, m->y, m->width, m->height));
}
// runs is one flat array of (start, end) pairs relative to originX, consumed in order across
// lines. With runCounts {2, 1}, line originY uses pairs 0 and 1, and line originY + 1 uses pair 2.
int32_t PM_Generator_DrawRunList(PM_Generator*, const PM_RunList* r) {
  int64_t index = 0;
  for (int64_t j = 0; j < r->lineCount; ++j) {
    for (int64_t i = 0; i < r->runCounts[j]; ++i, ++index) {
      gDouble.paintSpan(r->originY + j, r->originX + r->runs[2 * index],
                        r->originX + r->runs[2 * index + 1]);
    }
  }
  return drawing(format("DrawRunList %.10g %.10g %.10g", r->originX, r->originY, r->lineCount));
}
// The image is never read from a buffer or file. buffer is pointed at the double itself, so it is
// non-null. locked stays 1 until the first span operation.
int32_t PM_Generator_StartImage(PM_Generator*, PM_ImageRecord* image) {
  image->inFile = 0;
  image->buffer = reinterpret_cast<uint8_t*>(&gDouble);
  image->file = nullptr;
  gDouble.locked = 1;
  gDouble.imageOpen = true;
  return drawing(format("StartImage %.10g %.10g %.10g %.10g", image->x, image->y,
                        image->destinationWidth, image->destinationHeight));
}
// An empty batch clears locked but leaves the image open; any span closes it.
int32_t PM_Generator_DrawImageSpans(PM_Generator*, const PM_ImageSpan* spans, int32_t count) {
  gDouble.locked = 0;
  for (int32_t i = 0; i < count; ++i) gDouble.paintSpan(spans[i].y, spans[i].x0, spans[i].x1);
  if (count > 0) gDouble.imageOpen = false;
  return drawing(format("DrawImageSpans %.10g", count));
}
// Only clears locked. The image stays open until EndImageSpans.
int32_t PM_Generator_BeginImageSpans(PM_Generator*) {
  gDouble.locked = 0;
  return drawing("BeginImageSpans");
}
int32_t PM_Generator_AddImageSpan(PM_Generator*, const PM_ImageSpan* s) {
  gDouble.paintSpan(s->y, s->x0, s->x1);
  return drawing(format("AddImageSpan %.10g %.10g %.10g", s->y, s->x0, s->x1));
}
int32_t PM_Generator_EndImageSpans(PM_Generator*) {
  gDouble.imageOpen = false;
  return drawing("EndImageSpans");
}
// Alpha masks always report failure. Only this call is logged, and none of the alpha-mask calls
// count as drawing calls.
int32_t PM_Generator_StartAlphaMask(PM_Generator*, PM_AlphaMaskRecord*) {
  gDouble.calls.push_back("StartAlphaMask");
  return 1;
}
int32_t PM_Generator_DrawAlphaMaskSpans(PM_Generator*, const PM_ImageSpan*, int32_t) { return 1; }
int32_t PM_Generator_BeginAlphaMaskSpans(PM_Generator*) { return 1; }
int32_t PM_Generator_AddAlphaMaskSpan(PM_Generator*, const PM_ImageSpan*) { return 1; }
int32_t PM_Generator_EndAlphaMaskSpans(PM_Generator*) { return 1; }
