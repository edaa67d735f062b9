// What the sources of the display-list renderer share and nothing else uses:
// the numbers of its failure reports, which name the renderer as one source,
// and small helpers over the state and the display list.
#pragma once

#include <cstdint>

#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_Error.h"
#include "Renderer/src/RND_SpanMerger.h"

namespace rnd_dl {

inline constexpr const char* SOURCE = "Renderer/src/RND_DLRenderer.cpp";

// Numbers that identify each failure in the "ERR:%s,%d" report.
inline constexpr int32_t ERR_JOB_SETUP = 165;
inline constexpr int32_t ERR_JOB_PROFILES = 179;
inline constexpr int32_t ERR_OBJECT_CHECK = 228;
inline constexpr int32_t ERR_PAGE_SIZE = 229;      // page outside the capacity W x H
inline constexpr int32_t ERR_PAGE_BUFFER = 230;    // a page buffer, not a display list
inline constexpr int32_t ERR_PAGE_RENDERED = 231;  // objects already stepped: a list renders once
inline constexpr int32_t ERR_PAGE_LIST = 232;      // an unknown object kind, or a list without end
inline constexpr int32_t ERR_PIXEL_TYPE = 399;
inline constexpr int32_t ERR_ROP_ON_INK = 410;
inline constexpr int32_t ERR_INK_TYPE = 415;
inline constexpr int32_t ERR_OUTPUT_KIND = 420;
inline constexpr int32_t ERR_COLOUR_MODEL = 466;
inline constexpr int32_t ERR_LAYOUT = 477;
inline constexpr int32_t ERR_MERGER_PAGE = 487;
inline constexpr int32_t ERR_RASTER_PAGE = 493;
inline constexpr int32_t ERR_BEGIN_PASS = 501;
inline constexpr int32_t ERR_WALK0 = 509;
inline constexpr int32_t ERR_WALK1_SETUP = 517;
inline constexpr int32_t ERR_WALK1 = 521;
inline constexpr int32_t ERR_WALK1_END = 525;
inline constexpr int32_t ERR_WALK2 = 533;
inline constexpr int32_t ERR_WALK3_SETUP = 541;
inline constexpr int32_t ERR_WALK3 = 545;
inline constexpr int32_t ERR_WALK3_END = 549;
inline constexpr int32_t ERR_END_PASS = 556;
inline constexpr int32_t ERR_MERGER_END = 560;
inline constexpr int32_t ERR_RASTER_END = 564;
inline constexpr int32_t ERR_LAYOUT_ORDER0 = 643;
inline constexpr int32_t ERR_LAYOUT_ORDER1 = 668;
inline constexpr int32_t ERR_LAYOUT_ORDER = 673;
inline constexpr int32_t ERR_LAYOUT_ORDER4 = 721;
inline constexpr int32_t ERR_LAYOUT_TYPE = 726;
inline constexpr int32_t ERR_LAYOUT_BYTES = 729;  // bytes per pixel that do not fit the type
inline constexpr int32_t ERR_LAYOUT_INK_TYPE = 741;
inline constexpr int32_t ERR_LAYOUT_INK_ORDER = 788;
inline constexpr int32_t ERR_LAYOUT_INK_BAD_TYPE = 793;
inline constexpr int32_t ERR_NO_LINE = 922;
inline constexpr int32_t ERR_PREPARE = 926;
inline constexpr int32_t ERR_LINE_STEP = 975;  // a step of the line failed or is not available
inline constexpr int32_t ERR_PUT_LINE = 980;
inline constexpr int32_t ERR_LINE_RANGE = 1308;
// The pixel path and the raster-operation walk.
inline constexpr int32_t ERR_ROP_NO_LINE = 1006;
inline constexpr int32_t ERR_ROP_PREPARE = 1010;
inline constexpr int32_t ERR_ROP_STEP = 1011;  // a step of the line failed
inline constexpr int32_t ERR_ROP_PUT_LINE = 1069;
inline constexpr int32_t ERR_EXPAND_BYTES = 1341;
inline constexpr int32_t ERR_PAINT_TYPE = 1810;
inline constexpr int32_t ERR_PAINT_BYTES = 1819;
inline constexpr int32_t ERR_PAINT_ROP_LINE = 1824;
inline constexpr int32_t ERR_PAINT_KIND = 1869;
inline constexpr int32_t ERR_PAINTER = 1870;       // a painter found no cache or cells
inline constexpr int32_t ERR_CONVERT_LINE = 1871;  // a conversion of the line failed
inline constexpr int32_t ERR_COPY_COMPONENTS = 2952;
inline constexpr int32_t ERR_KIND = 1654;
inline constexpr int32_t ERR_RASTER_RECORD = 1655;   // raster object without a known record
inline constexpr int32_t ERR_CONVERSION = 1656;      // no colour conversion
inline constexpr int32_t ERR_RASTER_PREPARE = 1657;  // an image or pattern could not be prepared
inline constexpr int32_t ERR_MERGER_INSERT = 1658;   // the span merger refused a run
inline constexpr int32_t ERR_BASE_OVERFLOW = 1160;   // a base-line merge outgrew the work line
inline constexpr int32_t ERR_PAINTER_TYPE = 1714;
inline constexpr int32_t ERR_PAINTER_MISSING = 1715;  // the format's image painter is not linked
inline constexpr int32_t ERR_PAINTER_FAILED = 1716;   // the image painter failed
inline constexpr int32_t ERR_PAINTER_BYTES = 1721;
inline constexpr int32_t ERR_PATTERN_CELLS = 2267;

inline constexpr uint32_t ES_CLASS_WHITE = 3;

inline void report(const RND_DLRenderer* s, int32_t line) {
  RND_Error_Report(s->services, SOURCE, line);
}

inline PM_DLObject* objectAt(const RND_DLRenderer* s, PM_DLRef ref) {
  return static_cast<PM_DLObject*>(PM_DL_Pointer(s->dlBase, ref));
}

inline void* recordOf(const RND_DLRenderer* s, const PM_DLObject* object) {
  return PM_DL_Pointer(s->dlBase, object->value);
}

inline uint32_t orderOf(const PM_DLObject* object) { return object->flags & PM_DLOBJ_ORDER_MASK; }

// Moves colour-word bytes 0-3 to their output positions.
inline void placeBytes(const RND_DLRenderer* s, uint8_t* bytes) {
  uint8_t in[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
  for (int32_t k = 0; k < 4; ++k) bytes[s->componentOffsets[k]] = in[k];
}

inline int32_t positiveMod(int32_t a, int32_t m) {
  int32_t r = a % m;
  return r < 0 ? r + m : r;
}

// After an object was stepped in a walk of the active list: a done object is
// unlinked, another becomes the previous one.
inline void unlinkIfDone(RND_DLRenderer* s, PM_DLObject* object, PM_DLRef next, bool done,
                         PM_DLObject** previous) {
  if (!done) {
    *previous = object;
  } else if (*previous == nullptr) {
    s->active = next;
  } else {
    (*previous)->next = next;
  }
}

// Makes a line safe to hand on after a failure: one white span over the page.
inline void neutralize(const RND_DLRenderer* s, ES_SpanLine* line) {
  line->spans[0] = s->whiteT1;
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_NONE;
}

// The numbers a line walk reports its failures with.
struct LineWalkErrors {
  int32_t noLine;   // no line from the distributor
  int32_t prepare;  // the line could not be prepared
  int32_t step;     // a step of the line failed (0: the step reported it)
  int32_t put;      // the distributor refused the line
};

// Takes every line of the page from the distributor, prepares it, has
// `renderLine`(y, line, fresh, flag byte, objects starting on y) build it and
// hands it back. A line that fails half-built is not handed on as if it were
// the page: the page fails and the line goes back through the chain as plain
// white. 0, or 1 after a message.
template <class RenderLine>
int32_t walkLines(RND_DLRenderer* s, const PM_DLLineTable* lines, const LineWalkErrors& errors,
                  RenderLine renderLine) {
  const RND_DLRendererLinks* links = s->links;
  if (s->pageHeight > 0 && (links->GetLine == nullptr || links->PutLine == nullptr)) {
    report(s, errors.noLine);
    return 1;
  }
  for (int32_t y = 0; y < s->pageHeight; ++y) {
    ES_SpanLine* line = links->GetLine(s->distributor);
    if (line == nullptr) {
      report(s, errors.noLine);
      return 1;
    }
    int32_t fresh = 0;
    bool failed = RND_DLRenderer_PrepareLine(s, line, &fresh) != 0;
    if (failed) {
      report(s, errors.prepare);
    } else {
      uint8_t flags = lines != nullptr && lines->lineFlags != nullptr ? lines->lineFlags[y] : 0;
      PM_DLRef starting =
          lines != nullptr && lines->heads != nullptr ? lines->heads[y] : PM_DLREF_NONE;
      failed = renderLine(y, line, fresh != 0, flags, starting) != 0;
      if (failed && errors.step != 0) report(s, errors.step);
    }
    if (failed) {
      neutralize(s, line);
      links->PutLine(s->distributor);
      return 1;
    }
    if (links->PutLine(s->distributor) != 0) {
      report(s, errors.put);
      return 1;
    }
  }
  return 0;
}

// Offers a run to the span merger; a refusal (its stores exhausted) is
// reported. 0 or 1.
inline int32_t insertRun(const RND_DLRenderer* s, RND_SpanValue value, uint32_t flags, int32_t x0,
                         int32_t x1) {
  if (RND_SpanMerger_Insert(s->spanMerger, value, flags, x0, x1) == 0) return 0;
  report(s, ERR_MERGER_INSERT);
  return 1;
}

// Offers one run of an object on the span path: images and solid colours go
// into the span merger, patterns of one-byte cells through their cells
// (RND_DLRenderer_PatternSpans). 0, or 1 after a message.
int32_t offerSpanRun(RND_DLRenderer* s, PM_DLObject* object, int32_t y, int32_t x0, int32_t x1,
                     void* unused);

}  // namespace rnd_dl
