// Apart on purpose: a 3 x 3 or 5 x 5 window on 4-byte pixels only, raising inks under p0.
#include "devices/src/SIF_ES_FilterTrapping.h"

#include <cstring>

#include "devices/src/SIF_ES_Registry.h"
#include "interface/HB_JobContext.h"

namespace {

using Filter = SIF_ES_FilterTrapping;
using Parameters = SIF_TrappingParameters;

constexpr const char* MODULE = "devices/src/SIF_ES_FilterTrapping";
constexpr int32_t LINE_MODE = 131;
// Five slots hold the rows of the widest window (half 2) around the line being output.
constexpr int32_t SLOTS = 5;
constexpr int32_t BPP = 4;
// The window reads up to half = 2 pixels on each side of x, as far as this padding reaches.
constexpr int32_t PAD = 2;
constexpr int32_t TABLE_NUMBER = 1;
constexpr uint32_t REPLACEMENT = 0x2;
constexpr uint32_t WINDOW_5 = 0x4;
constexpr uint32_t SOME_INK = 0x1;
constexpr uint32_t SOME_DARK = 0x2;
// Marks live in the top byte of a stored span's flags and are cleared before output.
constexpr int32_t MARK_SHIFT = 24;
constexpr uint32_t MARK_MASK = 0xFFu << MARK_SHIFT;

Filter* self(ES_Encoder* stage) { return reinterpret_cast<Filter*>(stage); }
ES_Encoder* next(Filter* f) { return SIF_ES_FilterHead_Next(&f->base); }

// Reads little-endian fields of the table. inkLimit keeps 10 bits: for example, bytes 0x2C, 0x05
// give 0x52C & 0x3FF = 300. Bytes 20 to 22 and 24 to 26 fill components 3 down to 1, and component
// 0 is 0.
bool readParameters(const void* table, Parameters* out) {
  if (table == nullptr) return false;
  const auto* p = static_cast<const uint8_t*>(table);
  out->switches = static_cast<uint32_t>(p[4]) | static_cast<uint32_t>(p[5]) << 8 |
                  static_cast<uint32_t>(p[6]) << 16 | static_cast<uint32_t>(p[7]) << 24;
  out->dark = p[8];
  out->light = p[9];
  out->low = p[10];
  out->high = p[11];
  out->average = p[12];
  out->inkLimit = (p[16] | p[17] << 8) & 0x3FF;
  out->largest[0] = 0;
  out->largest[3] = p[20];
  out->largest[2] = p[21];
  out->largest[1] = p[22];
  out->smallestP0 = p[23];
  out->values[0] = 0;
  out->values[3] = p[24];
  out->values[2] = p[25];
  out->values[1] = p[26];
  return true;
}

uint32_t pixelMarks(const uint8_t* p, int32_t dark) {
  uint32_t marks = 0;
  // SOME_INK for any non-zero component, SOME_DARK when p0 reaches dark.
  if ((p[0] | p[1] | p[2] | p[3]) != 0) marks |= SOME_INK;
  if (p[0] >= dark) marks |= SOME_DARK;
  return marks;
}

// Marks each span of a stored line and the line.
void classify(Filter* f, int32_t slot) {
  // A literal span ORs the marks of all its pixels in the stored row, and a solid span is marked
  // by its colour. The line flag is the union, so 0 means the line has no ink.
  SIF_FilterRingSlot& s = f->ring.slots[slot];
  uint32_t line = 0;
  for (int32_t i = 0; i < s.spanCount; ++i) {
    ES_Span& span = s.spans[i];
    uint32_t marks = 0;
    if ((span.flags & ES_SPAN_LITERAL) != 0) {
      for (int32_t x = span.x0; x <= span.x1; ++x)
        marks |= pixelMarks(s.row + static_cast<size_t>(x) * BPP, f->parameters.dark);
    } else {
      marks = pixelMarks(span.value.color, f->parameters.dark);
    }
    // Only the top byte is replaced, and the other flag bits stay.
    span.flags = (span.flags & ~MARK_MASK) | marks << MARK_SHIFT;
    line |= marks;
  }
  f->lineFlags[slot] = line;
}

// The pixel rule for pixel x of the centre row of rows[0 .. 2 half].
void trapPixel(const Filter* f, const uint8_t* const rows[5], int32_t x, uint8_t* out) {
  const Parameters& q = f->parameters;
  const int32_t h = f->half;
  const int32_t size = 2 * h + 1;
  const uint8_t* centre = rows[h] + static_cast<ptrdiff_t>(x) * BPP;
  // The output starts as the centre pixel, so it stays unchanged unless a rule fires.
  std::memcpy(out, centre, BPP);
  auto at = [&](int32_t r, int32_t k) { return rows[r] + static_cast<ptrdiff_t>(x - h + k) * BPP; };
  bool lightNear = false;
  // The break leaves the row loop, and the outer test ends the search; the centre itself counts as
  // a neighbour.
  for (int32_t r = 0; r < size && !lightNear; ++r)
    for (int32_t k = 0; k < size; ++k)
      if (at(r, k)[0] <= q.light) {
        lightNear = true;
        break;
      }
  // For each of components 3 to 1 with centre value <= low and some window value >= high, the
  // output is the mean of the window values >= average that lie outside the centre row and column
  // (in 3 x 3, only the corners). For example, corners 200, 200, 0, 100 with average 150 give 200.
  if (centre[0] >= q.dark && lightNear) {
    bool changed = false;
    for (int32_t c = 3; c >= 1; --c) {
      if (centre[c] > q.low) continue;
      bool highNear = false;
      for (int32_t r = 0; r < size; ++r)
        for (int32_t k = 0; k < size; ++k) highNear = highNear || at(r, k)[c] >= q.high;
      if (!highNear) continue;
      int32_t sum = 0;
      int32_t count = 0;
      for (int32_t r = 0; r < size; ++r)
        for (int32_t k = 0; k < size; ++k) {
          if (r == h || k == h) continue;
          const int32_t v = at(r, k)[c];
          if (v >= q.average) {
            sum += v;
            ++count;
          }
        }
      // The high value may lie in the centre row or column, so count can be 0, which gives 0.
      out[c] = static_cast<uint8_t>(count != 0 ? sum / count : 0);
      changed = true;
    }
    if (changed) SIF_ES_FilterHead_InkLimit(out, q.inkLimit);
    // A pixel handled by the trap rule never reaches the replacement rule.
    return;
  }
  // Replacement needs the switch, p0 >= smallestP0 and each of p1 to p3 within its largest value;
  // p0 is kept.
  if ((q.switches & REPLACEMENT) != 0 && centre[0] >= q.smallestP0 && centre[3] <= q.largest[3] &&
      centre[2] <= q.largest[2] && centre[1] <= q.largest[1]) {
    for (int32_t c = 1; c <= 3; ++c) out[c] = q.values[c];
  }
}

void endRing(Filter* f) { SIF_FilterRing_Free(&f->ring, f->base.services); }

// Hands on line k (of `available` lines received); `processed` false copies it.
int64_t outputLine(Filter* f, int32_t k, int32_t available, bool processed) {
  ES_SpanLine* out = SIF_ES_FilterHead_TakeOutputLine(&f->base);
  if (out == nullptr) return -1;
  const int32_t slot = k % SLOTS;
  const SIF_FilterRingSlot& centre = f->ring.slots[slot];
  const uint32_t flags = f->lineFlags[slot];
  // Counted before PutLine, so a failing next stage still advances the output count; only a
  // missing output line leaves it.
  f->ring.linesOutput += 1;
  // A processed line without ink goes out as one blank span.
  if (processed && flags == 0) {
    SIF_ES_FilterHead_BlankLine(out, f->base.width);
    return next(f)->ops.PutLine(next(f), out);
  }
  const int32_t h = f->half;
  const uint8_t* rows[5] = {};
  for (int32_t r = 0; r <= 2 * h; ++r) {
    const int32_t j = k - h + r;
    // Rows before 0, past the lines received, or without ink read from the zero row. With five
    // slots, the rows k - h to k + h never share a slot.
    const bool stored = j >= 0 && j < available && f->lineFlags[j % SLOTS] != 0;
    rows[r] = stored ? f->ring.slots[j % SLOTS].row : f->ring.zero;
  }
  const bool trapping = processed && (flags & SOME_DARK) != 0;
  for (int32_t i = 0; i < centre.spanCount; ++i) {
    ES_Span span = centre.spans[i];
    const uint32_t marks = (span.flags & MARK_MASK) >> MARK_SHIFT;
    // Every span loses its marks and ES_SPAN_SAME_ABOVE, since a trapped line may differ from the
    // one above.
    span.flags &= ~(MARK_MASK | ES_SPAN_SAME_ABOVE);
    uint8_t* pixels = out->pixels + static_cast<size_t>(span.x0) * BPP;
    // Only dark spans of a dark, processed line are rewritten pixel by pixel, and they become
    // literal.
    if (trapping && (marks & SOME_DARK) != 0) {
      for (int32_t x = span.x0; x <= span.x1; ++x)
        trapPixel(f, rows, x, out->pixels + static_cast<size_t>(x) * BPP);
      span.flags |= ES_SPAN_LITERAL;
    } else if ((span.flags & ES_SPAN_LITERAL) != 0) {
      std::memcpy(pixels, centre.row + static_cast<size_t>(span.x0) * BPP,
                  static_cast<size_t>(span.x1 - span.x0 + 1) * BPP);
    }
    if ((span.flags & ES_SPAN_LITERAL) != 0) span.value.pixels = pixels;
    out->spans[i] = span;
  }
  out->spanCount = centre.spanCount;
  // Recomputed because trapped spans turned literal.
  out->pixelData = SIF_ES_FilterHead_PixelData(out);
  return next(f)->ops.PutLine(next(f), out);
}

int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  // In pass-through the line goes on as it came and is counted here, since HandOn is not used.
  if (f->passThrough != 0) {
    f->base.linesReceived += 1;
    return next(f)->ops.PutLine(next(f), line);
  }
  const int32_t admitted = SIF_FilterRing_Admit(&f->ring, &f->base, line);
  // Any result other than 1 from Admit ends the call with that value.
  if (admitted != 1) return admitted;
  const int32_t received = f->base.linesReceived;
  SIF_FilterRing_Store(&f->ring, f->ring.writeIndex, line);
  classify(f, f->ring.writeIndex);
  int64_t result = 0;
  if (received >= f->half) result = outputLine(f, received - f->half, received + 1, true);
  SIF_FilterRing_Taken(&f->ring, &f->base, line);
  return result;
}

int64_t putPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  Filter* f = self(stage);
  // Planar lines are accepted only in pass-through.
  if (f->passThrough == 0 || line == nullptr) return ES_Filter_NoPutPlanarLine(stage, line);
  f->base.linesReceived += 1;
  return next(f)->ops.PutPlanarLine(next(f), line);
}

void install(Filter* f) {
  ES_EncoderOps& ops = f->base.head.ops;
  // Pass-through takes both line kinds whatever the mode; otherwise span input is set by the mode.
  if (f->passThrough != 0) {
    ops.PutLine = putLine;
    ops.PutPlanarLine = putPlanarLine;
  } else {
    SIF_ES_FilterHead_InstallSpanInput(&f->base, putLine);
  }
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Filter* f = self(stage);
  endRing(f);  // what an unfinished pass left
  f->passThrough = 0;
  if (!SIF_ES_FilterHead_BeginChecks(&f->base, width, height, pixelFormat)) return -1;
  // A non-zero flag (the first descriptor) passes lines through unchanged, with no ring or table.
  if (f->base.flag != 0) {
    f->passThrough = 1;
    install(f);
    return SIF_ES_FilterHead_BeginNext(&f->base, width, height);
  }
  install(f);
  // The rule reads four components of every pixel.
  if (SIF_ES_FilterHead_Bpp(&f->base) != BPP) return -1;
  if (!SIF_FilterRing_Create(&f->ring, f->base.services, SLOTS, width, BPP, PAD)) return -1;
  const intptr_t table = HB_Job_GetFilterResource(TABLE_NUMBER, f->base.job, SIF_FILTER2_TRAPPING);
  // Without the table the pass fails and the ring just created is freed.
  if (!readParameters(reinterpret_cast<const void*>(table), &f->parameters)) {
    endRing(f);
    return -1;
  }
  // The WINDOW_5 switch gives half 2 (a 5 x 5 window), otherwise half 1 (3 x 3).
  f->half = (f->parameters.switches & WINDOW_5) != 0 ? 2 : 1;
  const int32_t begun = SIF_ES_FilterHead_BeginNext(&f->base, width, height);
  // If the next stage refuses, the ring is freed and its result returned.
  if (begun != 0) endRing(f);
  return begun;
}

// The ring goes on every path.
int64_t endPass(ES_Encoder* stage) {
  Filter* f = self(stage);
  if (f->passThrough != 0) return next(f)->ops.EndPass(next(f));
  // If the ring is not complete it is freed, and the next EndPass is not called.
  if (!SIF_FilterRing_Complete(&f->ring, &f->base)) {
    endRing(f);
    return -1;
  }
  const int32_t received = f->base.linesReceived;
  const bool processed = received >= f->half;
  while (f->ring.linesOutput < received) {
    // Continues from linesOutput, which outputLine advances; any failure frees the ring and gives
    // -1.
    if (outputLine(f, f->ring.linesOutput, received, processed) < 0) {
      endRing(f);
      return -1;
    }
  }
  endRing(f);
  return next(f)->ops.EndPass(next(f));
}

int32_t destroy(ES_Encoder* stage) {
  // The ring lives in the record, so it is freed before the shared destroy frees the record.
  endRing(self(stage));
  return SIF_ES_FilterHead_Destroy(stage);
}

}  // namespace

ES_Encoder* SIF_ES_FilterTrapping_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                         const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                         const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                         ES_LinePool* pool, SIF_Services* services) {
  return SIF_ES_FilterHead_Make(sizeof(Filter), SIF_FILTER2_TRAPPING, MODULE, LINE_MODE, parameter,
                                mode, bits1, pixelFormat1, bits0, pixelFormat0, next, pool,
                                services, SIF_ES_FilterTrapping_Attach);
}

void SIF_ES_FilterTrapping_Attach(ES_Encoder* filter) {
  SIF_ES_FilterHead_Attach(filter, {beginPass, endPass, putLine, destroy});
  install(self(filter));
}
