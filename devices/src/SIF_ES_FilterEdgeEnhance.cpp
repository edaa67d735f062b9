// Apart on purpose: a 3 x 3 window on every component, enhancement table, blank-row skipping.
#include "devices/src/SIF_ES_FilterEdgeEnhance.h"

#include <cstdlib>
#include <cstring>

#include "devices/src/SIF_ES_Registry.h"
#include "interface/HB_JobContext.h"

namespace {

using Filter = SIF_ES_FilterEdgeEnhance;
using Parameters = SIF_EdgeEnhanceParameters;

constexpr const char* MODULE = "devices/src/SIF_ES_FilterEdgeEnhance";
constexpr int32_t LINE_MODE = 118;
constexpr int32_t SLOTS = 3;
constexpr uint32_t EDGES = 0x80;
constexpr uint32_t MINIMUM = 0x40;
constexpr uint32_t LINES = 0x20;
// The 1024 bytes between the two offsets hold four entries for each value from 0 to 255.
constexpr int32_t TABLE_OFFSET = 40;
constexpr int32_t INK_LIMIT_OFFSET = 1064;

Filter* self(ES_Encoder* stage) { return reinterpret_cast<Filter*>(stage); }

int32_t read16(const uint8_t* p) { return p[0] | p[1] << 8; }
int32_t read32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

// Per component c, an 8-byte record at 8 + 8c holds the background, the minimum, the smallest
// centre, a 10-bit edge threshold and the line contrast. A null table fails.
bool readParameters(const void* table, Parameters* out) {
  if (table == nullptr) return false;
  const auto* p = static_cast<const uint8_t*>(table);
  out->switches = static_cast<uint32_t>(read32(p + 4));
  for (int32_t c = 0; c < 4; ++c) {
    out->lineBackground[c] = p[8 + 8 * c];
    out->minimum[c] = p[9 + 8 * c];
    out->smallestCentre[c] = p[10 + 8 * c];
    out->edge[c] = read16(p + 12 + 8 * c) & 0x3FF;
    out->lineContrast[c] = p[14 + 8 * c];
  }
  out->table = p + TABLE_OFFSET;
  out->inkLimit = read32(p + INK_LIMIT_OFFSET);
  return true;
}

// The cells of a window as 0 to 8 (row x 3 + column): per direction the
// three on a line through the centre, then the six others.
constexpr int32_t LINE_DIRECTIONS[4][9] = {
    {3, 4, 5, 0, 1, 2, 6, 7, 8},  // middle row
    {1, 4, 7, 0, 2, 3, 5, 6, 8},  // middle column
    {2, 4, 6, 0, 1, 3, 5, 7, 8},  // rising diagonal
    {0, 4, 8, 1, 2, 3, 5, 6, 7},  // falling diagonal
};

// Whether the three samples on the line are equal (L), the six others equal
// (M), the background at most A and the line at least E above it.
bool thinLine(const Parameters& q, int32_t c, const int32_t* cells, const int32_t order[9]) {
  // The first three cells of the order are the line and the last six are its surroundings. Both
  // groups must be flat, and the line must stand out above a dark enough background.
  const int32_t l = cells[order[0]];
  if (cells[order[1]] != l || cells[order[2]] != l) return false;
  const int32_t m = cells[order[3]];
  for (int32_t i = 4; i < 9; ++i)
    if (cells[order[i]] != m) return false;
  return m <= q.lineBackground[c] && l - m >= q.lineContrast[c];
}

bool enhances(const Parameters& q, int32_t c, const int32_t w[3][3]) {
  // The minimum and edge tests run only when the minimum-test bit is clear or some sample falls
  // below B.
  if (w[1][1] < q.smallestCentre[c]) return false;
  bool minimumFlag = false;
  if ((q.switches & MINIMUM) != 0) {
    int32_t least = 255;
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t k = 0; k < 3; ++k) least = w[r][k] < least ? w[r][k] : least;
    minimumFlag = least < q.minimum[c];
  }
  bool edge = false;
  if ((q.switches & EDGES) != 0 && ((q.switches & MINIMUM) == 0 || minimumFlag)) {
    // Each gradient is the difference between the sums of two opposite three-cell groups. For
    // example, a top row of 200s over a bottom row of 0s gives g1 = 600.
    const int32_t g1 = std::abs(w[0][0] + w[0][1] + w[0][2] - w[2][0] - w[2][1] - w[2][2]);
    const int32_t g2 = std::abs(w[0][0] + w[1][0] + w[2][0] - w[0][2] - w[1][2] - w[2][2]);
    const int32_t g3 = std::abs(w[0][0] + w[0][1] + w[1][0] - w[1][2] - w[2][1] - w[2][2]);
    const int32_t g4 = std::abs(w[1][0] + w[2][0] + w[2][1] - w[0][1] - w[0][2] - w[1][2]);
    int32_t g = g1 > g2 ? g1 : g2;
    g = g3 > g ? g3 : g;
    g = g4 > g ? g4 : g;
    edge = g >= q.edge[c];
  }
  // The line test is tried only when it is switched on and no edge was found.
  if ((q.switches & LINES) == 0 || edge) return edge;
  const int32_t* cells = &w[0][0];
  for (const auto& direction : LINE_DIRECTIONS)
    if (thinLine(q, c, cells, direction)) return true;
  return false;
}

// A slot with no spans also counts as blank.
bool slotBlank(const SIF_FilterRingSlot& slot, int32_t bpp) {
  for (int32_t i = 0; i < slot.spanCount; ++i) {
    const ES_Span& s = slot.spans[i];
    if ((s.flags & ES_SPAN_LITERAL) != 0) return false;
    for (int32_t k = 0; k < bpp; ++k)
      if (s.value.color[k] != 0) return false;
  }
  return true;
}

void endRing(Filter* f) { SIF_FilterRing_Free(&f->ring, f->base.services); }

// Hands on the line at the output index with the rows above and below.
int64_t outputLine(Filter* f, const uint8_t* above, const uint8_t* below) {
  ES_SpanLine* out = SIF_ES_FilterHead_TakeOutputLine(&f->base);
  if (out == nullptr) return -1;
  const int32_t bpp = f->ring.bpp;
  const int32_t slot = f->ring.linesOutput % SLOTS;
  const SIF_FilterRingSlot& centre = f->ring.slots[slot];
  // A blank line stays blank, so it needs no window work.
  if (f->blank[slot] != 0) {
    SIF_ES_FilterHead_BlankLine(out, f->base.width);
  } else {
    const uint8_t* rows[3] = {above, centre.row, below};
    // The ink limit applies only to 4-byte pixels under the first descriptor.
    const bool limit = f->base.flag == 0 && bpp == 4;
    for (int32_t i = 0; i < centre.spanCount; ++i) {
      ES_Span span = centre.spans[i];
      bool enhanced = false;
      for (int32_t x = span.x0; x <= span.x1; ++x) {
        uint8_t* pixel = out->pixels + static_cast<size_t>(x) * bpp;
        for (int32_t c = 0; c < bpp; ++c) {
          const uint8_t sample = rows[1][static_cast<ptrdiff_t>(x) * bpp + c];
          // This check repeats the first test in enhances, but it skips building the window.
          if (sample < f->parameters.smallestCentre[c]) {
            pixel[c] = sample;  // too light to enhance
            continue;
          }
          int32_t w[3][3];
          for (int32_t r = 0; r < 3; ++r)
            for (int32_t k = 0; k < 3; ++k)
              w[r][k] = rows[r][static_cast<ptrdiff_t>(x - 1 + k) * bpp + c];
          const bool here = c < 4 && enhances(f->parameters, c, w);
          // For example, v = 100 and c = 0 read table entry 403.
          pixel[c] =
              here ? f->parameters.table[4 * w[1][1] + 3 - c] : static_cast<uint8_t>(w[1][1]);
          enhanced = enhanced || here;
        }
        if (enhanced && limit) SIF_ES_FilterHead_InkLimit(pixel, f->parameters.inkLimit);
      }
      // Enhanced values depend on the rows around them, so the output can differ from the line
      // above even where the input did not.
      span.flags &= ~ES_SPAN_SAME_ABOVE;
      // An enhanced solid span must become literal, because its pixels no longer share one colour.
      if (enhanced) span.flags = (span.flags & ES_SPAN_TAG_MASK) | ES_SPAN_LITERAL;
      if ((span.flags & ES_SPAN_LITERAL) != 0)
        span.value.pixels = out->pixels + static_cast<size_t>(span.x0) * bpp;
      out->spans[i] = span;
    }
    out->spanCount = centre.spanCount;
    out->pixelData = SIF_ES_FilterHead_PixelData(out);
  }
  f->ring.linesOutput += 1;
  ES_Encoder* next = SIF_ES_FilterHead_Next(&f->base);
  return next->ops.PutLine(next, out);
}

const uint8_t* rowOf(const Filter* f, int32_t slot) {
  // A blank slot is read through the ring's zero row rather than its own row.
  return f->blank[slot] != 0 ? f->ring.zero : f->ring.slots[slot].row;
}

// The row above the line handed on next: the line handed on before it, or
// zeros at the top of the page.
const uint8_t* rowAbove(const Filter* f) {
  if (f->ring.linesOutput < 1) return f->ring.zero;
  // This is the slot before the one handed on next. For example, with linesOutput = 4 the line
  // goes from slot 1 and the row above comes from slot 0.
  return rowOf(f, (f->ring.linesOutput + SLOTS - 1) % SLOTS);
}

int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  const int32_t admitted = SIF_FilterRing_Admit(&f->ring, &f->base, line);
  // Any result other than 1 from Admit ends the call with that result.
  if (admitted != 1) return admitted;
  const int32_t slot = f->ring.writeIndex;
  SIF_FilterRing_Store(&f->ring, slot, line);
  // The blank flag is worked out once, when the line is stored, and both outputLine and rowOf
  // reuse it.
  f->blank[slot] = slotBlank(f->ring.slots[slot], f->ring.bpp) ? 1 : 0;
  int64_t result = 0;
  // Once an earlier line is held, that line is handed on with this one as its row below. This must
  // happen before Taken releases the input.
  if (f->base.linesReceived >= 1) result = outputLine(f, rowAbove(f), rowOf(f, slot));
  SIF_FilterRing_Taken(&f->ring, &f->base, line);
  return result;
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Filter* f = self(stage);
  endRing(f);  // what an unfinished pass left
  if (!SIF_ES_FilterHead_BeginChecks(&f->base, width, height, pixelFormat)) return -1;
  SIF_ES_FilterHead_InstallSpanInput(&f->base, putLine);
  const int32_t bpp = SIF_ES_FilterHead_Bpp(&f->base);
  if (bpp < 1 || bpp > 4) return -1;
  if (!SIF_FilterRing_Create(&f->ring, f->base.services, SLOTS, width, bpp, 1)) return -1;
  // A parameter below 1 selects table 1.
  const int32_t number = f->base.parameter < 1 ? 1 : f->base.parameter;
  const intptr_t table = HB_Job_GetFilterResource(number, f->base.job, SIF_FILTER2_EDGE_ENHANCE);
  if (!readParameters(reinterpret_cast<const void*>(table), &f->parameters)) {
    endRing(f);
    return -1;
  }
  const int32_t begun = SIF_ES_FilterHead_BeginNext(&f->base, width, height);
  if (begun != 0) endRing(f);
  return begun;
}

// The ring goes on every path.
int64_t endPass(ES_Encoder* stage) {
  Filter* f = self(stage);
  // When the ring reports the pass incomplete, the pass fails after the ring is freed.
  if (!SIF_FilterRing_Complete(&f->ring, &f->base)) {
    endRing(f);
    return -1;
  }
  // The last held line has no successor, so zeros stand in for the row below it.
  if (f->ring.linesOutput < f->base.linesReceived) {
    if (outputLine(f, rowAbove(f), f->ring.zero) < 0) {
      endRing(f);
      return -1;
    }
  }
  endRing(f);
  ES_Encoder* next = SIF_ES_FilterHead_Next(&f->base);
  // The ring is already freed here, so the next stage's result is passed through unchanged.
  return next->ops.EndPass(next);
}

int32_t destroy(ES_Encoder* stage) {
  endRing(self(stage));
  return SIF_ES_FilterHead_Destroy(stage);
}

}  // namespace

ES_Encoder* SIF_ES_FilterEdgeEnhance_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                            const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                            const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                            ES_LinePool* pool, SIF_Services* services) {
  return SIF_ES_FilterHead_Make(sizeof(Filter), SIF_FILTER2_EDGE_ENHANCE, MODULE, LINE_MODE,
                                parameter, mode, bits1, pixelFormat1, bits0, pixelFormat0, next,
                                pool, services, SIF_ES_FilterEdgeEnhance_Attach);
}

void SIF_ES_FilterEdgeEnhance_Attach(ES_Encoder* filter) {
  SIF_ES_FilterHead_Attach(filter, {beginPass, endPass, putLine, destroy});
}
