/*
 * Traps colour edges in span lines: where two neighbouring non-white colours differ, pixels on
 * each side within two steps get trap colours chosen by rules for black, grey and other colours.
 * With descriptor 0 selected, beginPass allocates four source rows and four output rows. trapLine
 * rotates them so rows 0 to 3 hold lines y - 2 to y + 1 around the row y being trapped; decisions
 * read the unchanged source rows and traps go into the output rows. A held line is sent on with
 * its output row once no later row can touch it. With descriptor 1 lines pass through untouched,
 * and mode carries the state between calls.
 */
#include "EdgeSink/Filter/src/ES_FilterTrapping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Filter/src/ES_FilterTrapping";
constexpr int32_t LINE_INPUT_KIND = 359;

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BLACK = 0x000000;
constexpr uint8_t IMAGE_TAG = 0xFF;
constexpr int32_t ROWS = 4;

// Percentages by a component value divided by 16.
constexpr int32_t PERCENT[16] = {88, 88, 88, 89, 89, 89, 90, 90, 91, 92, 93, 94, 95, 96, 97, 98};

// Spread class by (UL differs from l) * 8 + (BL differs from l) * 4 + (c differs
// from U) * 2 + (c differs from B).
constexpr int32_t SPREAD_CLASS[16] = {0, 2, 1, 5, 4, 0, 7, 1, 3, 8, 0, 2, 6, 3, 4, 0};
// Spreads of each class.
constexpr bool LEFT_UP[9] = {false, true, false, false, false, true, false, true, false};
constexpr bool RIGHT_UP[9] = {false, false, false, true, false, false, true, false, true};
constexpr bool LEFT_DOWN[9] = {false, false, true, false, false, true, false, false, true};
constexpr bool RIGHT_DOWN[9] = {false, false, false, false, true, false, true, true, false};

ES_FilterTrapping* self(ES_Encoder* stage) { return reinterpret_cast<ES_FilterTrapping*>(stage); }
ES_Encoder* inner(ES_FilterTrapping* f) { return f->head.inner; }

// k = 0 is the top byte of the 24-bit colour: 0x112233 gives 0x11, 0x22, 0x33 for k = 0, 1, 2.
int32_t component(uint32_t colour, int32_t k) {
  return static_cast<int32_t>((colour >> (16 - 8 * k)) & 0xFF);
}
uint32_t makeColour(const int32_t v[3]) {
  return static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]) << 8 |
         static_cast<uint32_t>(v[2]);
}
bool isGrey(uint32_t colour) {
  return component(colour, 0) == component(colour, 1) &&
         component(colour, 1) == component(colour, 2);
}

// One row's processing: the decisions read the source window, the trap colours
// go into the output window.
class RowTrapper {
 public:
  // Window row 2 is row y, row 3 is y + 1, and rows 1 and 0 are y - 1 and y - 2, which hold lines
  // only once y reaches 1 and 2.
  RowTrapper(ES_FilterTrapping* f, int32_t y) : f_(f), y_(y), w_(f->page.width) {}

  // An image pixel is compared with its left neighbour only where an image run starts; other
  // non-white pixels try a horizontal trap and, failing that, a vertical one. White pixels are
  // never written. imageRun lives in the record, so a run still open at the end of a row counts at
  // the start of the next.
  void run() {
    int32_t x = 0;
    while (x < w_) {
      const uint32_t c = colour(2, x);
      if (isImage(2, x)) {
        bool made = false;
        if (f_->imageRun == 0) {
          f_->imageRun = 1;
          if (x > 0) {
            const uint32_t l = colour(2, x - 1);
            if (c != l && c != WHITE && l != WHITE) made = horizontal(x, c, l);
          }
        }
        // Once the pixel above is image too, the run is closed and skipped up to the first pixel
        // where either row stops being image.
        if (isImage(1, x)) {
          f_->imageRun = 0;
          ++x;
          while (x < w_ && isImage(2, x) && isImage(1, x)) ++x;
          continue;
        }
        if (!made && y_ > 0) {
          const uint32_t u = colour(1, x);
          if (c != u && c != WHITE && u != WHITE) vertical(x, c, u);
        }
        ++x;
        continue;
      }
      f_->imageRun = 0;
      if (c == WHITE) {
        // The white run, and the pixel that ends it, are passed over.
        for (++x; x < w_;) {
          if (colour(2, x) != WHITE) {
            ++x;
            break;
          }
          if (isImage(2, x)) {
            f_->imageRun = 1;
            ++x;
            break;
          }
          ++x;
        }
        continue;
      }
      // The first pixel of a row has no left neighbour, so only the vertical check is tried.
      if (x == 0) {
        if (y_ > 0) {
          const uint32_t u = colour(1, x);
          if (c != u && u != WHITE) vertical(x, c, u);
        }
      } else {
        const uint32_t l = colour(2, x - 1);
        const bool made = c != l && l != WHITE && horizontal(x, c, l);
        if (!made && y_ > 0) {
          const uint32_t u = colour(1, x);
          if (c != u && u != WHITE) vertical(x, c, u);
        }
      }
      ++x;
    }
  }

 private:
  // Each pixel is four bytes: three colour bytes at colourOffset and the tag at tagOffset.
  const uint8_t* sourcePixel(int32_t row, int32_t x) const {
    return f_->source[row] + static_cast<int64_t>(x) * 4;
  }
  uint32_t colour(int32_t row, int32_t x) const {
    const uint8_t* p = sourcePixel(row, x) + f_->colourOffset;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  bool isImage(int32_t row, int32_t x) const {
    return sourcePixel(row, x)[f_->tagOffset] == IMAGE_TAG;
  }
  // Writes trap into (row, x) when that pixel has colour expected; whether it did.
  bool trapIf(int32_t row, int32_t x, uint32_t expected, uint32_t trap) {
    // The test reads the source window and the write goes to the output window, so traps written
    // earlier never change a later decision.
    if (colour(row, x) != expected) return false;
    uint8_t* p = f_->output[row] + static_cast<int64_t>(x) * 4 + f_->colourOffset;
    p[0] = static_cast<uint8_t>(trap >> 16);
    p[1] = static_cast<uint8_t>(trap >> 8);
    p[2] = static_cast<uint8_t>(trap);
    return true;
  }

  // Rule K: the black side and the coloured side o.
  bool ruleK(uint32_t o, uint32_t* blackSide, uint32_t* colouredSide) const {
    // With thresholds 240, 240, 210, o = 0xFA6432 is light in component 0, so the black side
    // becomes 0x0D0000 and the coloured side 0xED5725. A grey o gets no trap, and neither does one
    // with no component over its threshold and none over 128.
    if (isGrey(o)) return false;
    int32_t black[3], coloured[3];
    bool light = false;
    for (int32_t k = 0; k < 3; ++k) light = light || component(o, k) > f_->thresholds[k];
    if (light) {
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t v = component(o, k);
        black[k] = v > f_->thresholds[k] ? 13 : 0;
        coloured[k] = v < 13 ? v : v - 13;
      }
    } else {
      bool dark = true;
      for (int32_t k = 0; k < 3; ++k) dark = dark && component(o, k) <= 128;
      if (dark) return false;
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t v = component(o, k);
        black[k] = 0;
        coloured[k] = v < 26 ? v : v - 26;
      }
    }
    *blackSide = makeColour(black);
    *colouredSide = makeColour(coloured);
    return true;
  }
  // Rule G: the grey side g and the coloured side o.
  static bool ruleG(uint32_t g, uint32_t o, uint32_t* greySide, uint32_t* colouredSide) {
    const int32_t o0 = component(o, 0), o1 = component(o, 1), o2 = component(o, 2);
    // No trap when o is itself near grey, all components within 15 of each other. Example: g =
    // 0xC8C8C8 and o = 0xFF6400 give a grey side of 0xC8BEBE and a coloured side of 0xF2570D,
    // since components under 13 rise to 13.
    if (std::abs(o0 - o1) < 16 && std::abs(o0 - o2) < 16 && std::abs(o1 - o2) < 16) return false;
    const int32_t level = component(g, 0);
    int32_t grey[3], coloured[3];
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t v = component(o, k);
      grey[k] = v == 255 ? level : level * 95 / 100;
      coloured[k] = v < 13 ? 13 : v - 13;
    }
    *greySide = makeColour(grey);
    *colouredSide = makeColour(coloured);
    return true;
  }
  // Rule C: two colours light in complementary groups of components.
  bool ruleC(uint32_t c, uint32_t n) {
    // Bit k of each mask marks component k over its threshold. With thresholds 240, 240, 210, c =
    // 0xFAFA00 gives mask 3 and n = 0x0000DC gives mask 4, so group 3 splits them. A component
    // light in only one colour is then scaled by the PERCENT entry picked by the other colour's
    // component.
    uint32_t lightC = 0, lightN = 0;
    for (int32_t k = 0; k < 3; ++k) {
      if (component(c, k) > f_->thresholds[k]) lightC |= 1u << k;
      if (component(n, k) > f_->thresholds[k]) lightN |= 1u << k;
    }
    bool split = false;
    for (uint32_t group = 1; group < 7 && !split; ++group)
      split = (lightC & group) == group && (lightN & (7u & ~group)) == (7u & ~group);
    if (!split) return false;
    int32_t x[3], y[3];
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t ck = component(c, k), nk = component(n, k);
      const bool cLight = (lightC >> k & 1u) != 0, nLight = (lightN >> k & 1u) != 0;
      x[k] = cLight && !nLight ? ck * PERCENT[nk / 16] / 100 : ck;
      y[k] = nLight && !cLight ? nk * PERCENT[ck / 16] / 100 : nk;
    }
    f_->trapX = makeColour(x);
    f_->trapY = makeColour(y);
    return true;
  }
  // The trap colours between the current colour c and a neighbour's n.
  bool decide(uint32_t c, uint32_t n) {
    // trapX always goes to the side of c, the current pixel, and trapY to the neighbour's side,
    // hence the flipped arguments. Black is tested before grey, so black next to grey uses rule K.
    if (c == BLACK) return ruleK(n, &f_->trapX, &f_->trapY);
    if (n == BLACK) return ruleK(c, &f_->trapY, &f_->trapX);
    if (isGrey(c)) return ruleG(c, n, &f_->trapX, &f_->trapY);
    if (isGrey(n)) return ruleG(n, c, &f_->trapY, &f_->trapX);
    return ruleC(c, n);
  }

  bool horizontal(int32_t x, uint32_t c, uint32_t l) {
    if (!decide(c, l)) return false;
    const uint32_t X = f_->trapX, Y = f_->trapY;
    // x gets X while it still holds c, and x - 1 gets Y while it holds l; x + 1 and x - 2 follow
    // only when that first pixel took the trap and the second lies in the row.
    if (trapIf(2, x, c, X) && x + 1 < w_) trapIf(2, x + 1, c, X);
    if (trapIf(2, x - 1, l, Y) && x >= 2) trapIf(2, x - 2, l, Y);
    // Diagonal spreading is left out inside image runs.
    if (f_->imageRun == 0) spread(x, c, l);
    return true;
  }

  void vertical(int32_t x, uint32_t c, uint32_t u) {
    if (!decide(c, u)) return;
    const uint32_t X = f_->trapX, Y = f_->trapY;
    // Column x gets X in rows y and y + 1, and Y in row y - 1 and, from y = 2 on, in row y - 2.
    if (trapIf(2, x, c, X)) trapIf(3, x, c, X);
    if (trapIf(1, x, u, Y) && y_ >= 2) trapIf(0, x, u, Y);
  }

  void spread(int32_t x, uint32_t c, uint32_t l) {
    int32_t cls;
    // On row 0 only the row below is consulted; otherwise the four comparisons form the
    // SPREAD_CLASS index, and the class picks through the four tables which diagonal blocks get
    // trap colours.
    if (y_ == 0) {
      const uint32_t bl = colour(3, x - 1);
      cls = bl != colour(3, x) ? 0 : c == bl ? 4 : 2;
    } else {
      const int32_t index = (colour(1, x - 1) != l ? 8 : 0) + (colour(3, x - 1) != l ? 4 : 0) +
                            (c != colour(1, x) ? 2 : 0) + (c != colour(3, x) ? 1 : 0);
      cls = SPREAD_CLASS[index];
    }
    const uint32_t X = f_->trapX, Y = f_->trapY;
    // y = 1 gives one row above, so the loops below run only for r = 1; from y = 2 on they cover
    // rows 1 and 0.
    const int32_t upRows = y_ >= 2 ? 2 : y_;  // rows y - 1 and y - 2 that exist
    if (LEFT_UP[cls] && upRows > 0) {
      if (trapIf(1, x, l, Y) && upRows > 1) trapIf(0, x, l, Y);
      for (int32_t r = 1; r >= 2 - upRows; --r)
        if (trapIf(r, x - 1, l, Y) && x >= 2) trapIf(r, x - 2, l, Y);
    }
    // Pixel x + 1 on the right is written only when x + 2 is still in the row.
    if (RIGHT_UP[cls] && upRows > 0) {
      for (int32_t r = 1; r >= 2 - upRows; --r)
        if (trapIf(r, x, c, X) && x + 2 <= w_ - 1) trapIf(r, x + 1, c, X);
    }
    if (LEFT_DOWN[cls] && trapIf(3, x - 1, l, Y) && x >= 2) trapIf(3, x - 2, l, Y);
    if (RIGHT_DOWN[cls] && trapIf(3, x, c, X) && x + 2 <= w_ - 1) trapIf(3, x + 1, c, X);
  }

  ES_FilterTrapping* f_;
  int32_t y_;
  int32_t w_;
};

// One block holds all eight rows, so one free releases them; the row pointers are nulled with it.
void freeWindows(ES_FilterTrapping* f) {
  if (f->windows != nullptr) SIF_Services_Free(f->services, f->windows);
  f->windows = nullptr;
  for (int32_t r = 0; r < ROWS; ++r) f->source[r] = f->output[r] = nullptr;
}

// Ends a trapping pass that cannot go on: the held lines go back to the pool and
// the windows are freed.
void abandon(ES_FilterTrapping* f, int32_t mode) {
  for (ES_SpanLine*& line : f->held) {
    if (line != nullptr) ES_LinePool_PutLine(f->head.pool, line);
    line = nullptr;
  }
  freeWindows(f);
  f->mode = mode;
}

// Hands a held line on with the pixels of an output row; the inner stage's result.
int64_t handOn(ES_FilterTrapping* f, int32_t slot, int32_t row) {
  ES_SpanLine* line = f->held[slot];
  f->held[slot] = nullptr;
  // prepareLine made the spans literal with pointers into pixels, so copying the output row there
  // makes the traps the line's data; the line then belongs to the inner stage.
  std::memcpy(line->pixels, f->output[row], static_cast<size_t>(f->page.width) * 4);
  return inner(f)->ops.PutLine(inner(f), line);
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  ES_FilterTrapping* f = self(stage);
  abandon(f, ES_TRAPPING_IDLE);  // what an unfinished pass left
  f->page.lines = 0;
  if (f->page.flag == ES_DESCRIPTOR_NONE) return -1;
  // Descriptor 1 sends lines through untouched with the stated format and no windows.
  if (f->page.flag != 0) {
    f->mode = ES_TRAPPING_PASS_THROUGH;
    return inner(f)->ops.BeginPass(inner(f), width, height, pixelFormat);
  }
  // Pixels of three colour bytes and a tag byte, first or last.
  if (pixelFormat == nullptr || (pixelFormat->type != 2 && pixelFormat->type != 3) ||
      pixelFormat->bytesPerPixel != 4 ||
      (pixelFormat->fourthByte != 1 && pixelFormat->fourthByte != 2) || width < 1 || height < 0 ||
      ES_LinePool_Fits(f->head.pool, width, 4) == 0)
    return -1;
  f->page.passFormat = *pixelFormat;
  f->page.width = width;
  f->page.height = height;
  f->rowsProcessed = 0;
  f->imageRun = 0;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // Four source rows, then four output rows, in one zeroed block: width 100 makes 400 bytes a row
  // and 3200 in all.
  f->windows = static_cast<uint8_t*>(SIF_Services_Alloc(f->services, 2 * ROWS * rowBytes));
  if (f->windows == nullptr) return -1;
  std::memset(f->windows, 0, 2 * ROWS * rowBytes);
  for (int32_t r = 0; r < ROWS; ++r) {
    f->source[r] = f->windows + r * rowBytes;
    f->output[r] = f->windows + (ROWS + r) * rowBytes;
  }
  // fourthByte 1 puts the tag first and the colour in bytes 1 to 3; fourthByte 2 puts the colour
  // in bytes 0 to 2 and the tag last.
  f->tagOffset = pixelFormat->fourthByte == 1 ? 0 : 3;
  f->colourOffset = pixelFormat->fourthByte == 1 ? 1 : 0;
  f->mode = ES_TRAPPING_ACTIVE;
  const int32_t begun = inner(f)->ops.BeginPass(inner(f), width, height, pixelFormat);
  // A failed inner BeginPass leaves the filter failed, so later lines are refused until the next
  // pass.
  if (begun != 0) abandon(f, ES_TRAPPING_FAILED);
  return begun;
}

// Prepares an arrived line: tag bytes written, every span literal. false when
// the line cannot be trapped.
bool prepareLine(ES_FilterTrapping* f, ES_SpanLine* line) {
  // Every span must lie within the pass width before anything in the line is changed.
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x0 < 0 || s.x1 < s.x0 || s.x1 >= f->page.width) return false;
  }
  static constexpr int32_t TAG_BYTES[4] = {0, 0, IMAGE_TAG, 0};
  if (ES_SpanLine_SetTagByte(line, &f->page.passFormat, TAG_BYTES) != 0) return false;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& s = line->spans[i];
    s.flags = (s.flags | ES_SPAN_LITERAL) & ~ES_SPAN_SAME_ABOVE;
    s.value.pixels = line->pixels + static_cast<int64_t>(s.x0) * 4;
    if (i > 0 && s.x0 <= line->spans[i - 1].x1) std::fputs("err\n", stderr);
  }
  line->pixelData = ES_PIXELS_ALL;
  return true;
}

int64_t trapLine(ES_FilterTrapping* f, ES_SpanLine* line) {
  // held[0] was already handed on or is still empty. The new line is held before it is checked, so
  // abandon returns it on failure.
  if (f->held[0] != nullptr) ES_LinePool_PutLine(f->head.pool, f->held[0]);
  for (int32_t i = 0; i < ROWS - 1; ++i) f->held[i] = f->held[i + 1];
  f->held[ROWS - 1] = line;
  if (!prepareLine(f, line)) {
    abandon(f, ES_TRAPPING_FAILED);
    return -1;
  }
  // The oldest source and output rows are reused for the new line, which is copied into both.
  uint8_t* oldSource = f->source[0];
  uint8_t* oldOutput = f->output[0];
  for (int32_t r = 0; r < ROWS - 1; ++r) {
    f->source[r] = f->source[r + 1];
    f->output[r] = f->output[r + 1];
  }
  f->source[ROWS - 1] = oldSource;
  f->output[ROWS - 1] = oldOutput;
  const size_t rowBytes = static_cast<size_t>(f->page.width) * 4;
  std::memcpy(oldSource, line->pixels, rowBytes);
  std::memcpy(oldOutput, line->pixels, rowBytes);
  ++f->page.lines;
  // From the second line on, row y = rowsProcessed is trapped with line y + 1 below it, so the
  // second line traps row 0.
  if (f->page.lines >= 2) {
    RowTrapper(f, f->rowsProcessed).run();
    ++f->rowsProcessed;
  }
  // From the fourth line on, held[0] and output row 0 are line y - 2 of the row just trapped,
  // which no later row reaches, so they go on; until then 0 is returned.
  if (f->page.lines < ROWS) return 0;
  const int64_t result = handOn(f, 0, 0);
  if (result < 0) abandon(f, ES_TRAPPING_FAILED);
  return result;
}

int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  ES_FilterTrapping* f = self(stage);
  if (line == nullptr) return -1;
  // Idle and failed modes refuse the line and give it back to the pool.
  switch (f->mode) {
    case ES_TRAPPING_PASS_THROUGH:
      ++f->page.lines;
      return inner(f)->ops.PutLine(inner(f), line);
    case ES_TRAPPING_ACTIVE:
      return trapLine(f, line);
    default:
      ES_LinePool_PutLine(f->head.pool, line);
      return -1;
  }
}

int64_t putPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  ES_FilterTrapping* f = self(stage);
  // Planar lines are passed on only in pass-through mode; otherwise the refusing slot takes them.
  if (f->mode == ES_TRAPPING_PASS_THROUGH && line != nullptr) {
    ++f->page.lines;
    return inner(f)->ops.PutPlanarLine(inner(f), line);
  }
  return ES_Filter_NoPutPlanarLine(stage, line);
}

int64_t endPass(ES_Encoder* stage) {
  ES_FilterTrapping* f = self(stage);
  const int32_t mode = f->mode;
  // The mode is cleared first, so the filter is idle after EndPass whatever follows.
  f->mode = ES_TRAPPING_IDLE;
  if (mode == ES_TRAPPING_PASS_THROUGH) return inner(f)->ops.EndPass(inner(f));
  if (mode != ES_TRAPPING_ACTIVE || f->page.lines != f->page.height) {
    abandon(f, ES_TRAPPING_IDLE);
    return -1;
  }
  // The newest lines, at most three, with the window rows they stand in.
  const int32_t count = f->page.height < ROWS - 1 ? f->page.height : ROWS - 1;
  // A height of 2 sends held[2] and held[3] with rows 2 and 3; from height 3 on, slots 1 to 3 are
  // sent.
  for (int32_t slot = ROWS - count; slot < ROWS; ++slot) {
    if (handOn(f, slot, slot) < 0) {
      abandon(f, ES_TRAPPING_IDLE);
      return -1;
    }
  }
  freeWindows(f);
  return inner(f)->ops.EndPass(inner(f));
}

int32_t destroy(ES_Encoder* stage) {
  ES_FilterTrapping* f = self(stage);
  // Held lines go back while the pool still lives (the inner stage holds it).
  abandon(f, ES_TRAPPING_IDLE);
  // Create takes no pool reference for this record and none is released here; the record is freed
  // after the inner stage whatever that stage's Destroy returned.
  ES_Encoder* next = inner(f);
  if (next != nullptr) next->ops.Destroy(next);
  SIF_Services_Free(f->services, f);
  return 0;
}

}  // namespace

ES_Encoder* ES_FilterTrapping_Create(int32_t parameter, int32_t inputKind, int32_t bits1,
                                     const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                     const ES_PixelFormat* pixelFormat0, ES_Encoder* innerStage,
                                     ES_LinePool* pool, SIF_Services* services) {
  // Span lines only: what chunky or planar input would become is not settled.
  if (inputKind != ES_LINE_SPAN) {
    ES_ReportFatalError(services, MODULE, LINE_INPUT_KIND);
    return nullptr;
  }
  if (innerStage == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr) return nullptr;
  auto* f = ES_FilterPage_NewRecord<ES_FilterTrapping>(
      services, innerStage, pool, ES_Filter_GetCaps(ES_FILTER_TRAPPING), inputKind, bits1,
      pixelFormat1, bits0, pixelFormat0);
  if (f == nullptr) return nullptr;
  f->mode = ES_TRAPPING_IDLE;
  // parameter 4 selects the first set of per-component thresholds and any other value the second;
  // ruleK and ruleC compare components with them.
  const bool fine = parameter == 4;
  f->thresholds[0] = fine ? 230 : 240;
  f->thresholds[1] = fine ? 235 : 240;
  f->thresholds[2] = fine ? 195 : 210;
  ES_FilterTrapping_Attach(reinterpret_cast<ES_Encoder*>(f));
  return reinterpret_cast<ES_Encoder*>(f);
}

void ES_FilterTrapping_Attach(ES_Encoder* filter) {
  // The initializer is positional, so it must follow the member order of ES_EncoderOps; the other
  // filters assign each slot by name.
  filter->ops = {ES_FilterPage_SelectSlot<ES_FilterTrapping>,
                 ES_FilterPage_ReleaseSlot<ES_FilterTrapping>,
                 beginPass,
                 endPass,
                 ES_Filter_ForwardGetLine,
                 ES_Filter_ForwardReserved,
                 putLine,
                 putPlanarLine,
                 destroy};
}
