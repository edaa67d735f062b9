/*
 * Implements the strict-match stage of Omba2. BeginPass picks the parameter set, the fill and the
 * 1-byte or 4-byte unit kernels. BeginLine points the cursors at the current and previous span
 * lines and writes the margins and the sentinel. LiteralSpan, FindMatch and Advance then move x
 * forward through the line, and EndLine restores the sentinel byte. Units are compared whole, and
 * both cursors move only forward.
 */
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"

#include <cstring>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_StageCaps.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch";
constexpr int32_t LINE_BAD_FORMAT = 353;

// x offset of each predictor's unit (the far predictor's depends on D).
constexpr int32_t OFFSETS[ES_PREDICTORS] = {0, 0, -1, 1, 2};

using Stage = ES_Omba2EncodeStrictMatch;

inline bool isLiteral(const ES_Span* s) { return (s->flags & ES_SPAN_LITERAL) != 0; }

template <int U>
inline uint32_t load(const uint8_t* p) {
  return ES_Omba2_LoadUnit<U>(p);
}

// The unit of x in span s (the span's colour when it is solid).
inline const uint8_t* unitOf(const ES_Span* s, int32_t x, int32_t unitBytes) {
  // A literal span points at its first unit, so the unit lies x - x0 units in, e.g. x = 10, x0 =
  // 8, U = 4 reads pixels + 8.
  if (isLiteral(s)) return s->value.pixels + static_cast<ptrdiff_t>(x - s->x0) * unitBytes;
  return s->value.color;
}

// The span of line that holds xr, searched from `from`.
inline const ES_Span* spanAt(const ES_Span* from, int32_t xr) {
  // Walks back, then forward, from any span. It assumes the spans tile the line without gaps and
  // that margin spans bound the walk, so xr must lie within the margins.
  const ES_Span* s = from;
  while (s->x0 > xr) --s;
  while (s->x1 < xr) ++s;
  return s;
}

// The span holding the left unit of x.
inline const ES_Span* leftSpan(const ES_Span* s, int32_t x) { return x > s->x0 ? s : s - 1; }

// Length of the exact match from x (span c) against xr (span r), span by span.
template <int U>
int32_t runLength(const ES_Span* c, int32_t x, const ES_Span* r, int32_t xr) {
  // Returns 0 when the first units differ. Each later pair of spans is entered only after its
  // first units compare equal, at the end of the loop.
  if (load<U>(unitOf(c, x, U)) != load<U>(unitOf(r, xr, U))) return 0;
  int32_t run = 0;
  for (;;) {
    // Equal units in spans of a different literal flag or tag class still end the run.
    if (((c->flags ^ r->flags) & (ES_SPAN_LITERAL | ES_SPAN_TAG_MASK)) != 0) return run;
    const int32_t remC = c->x1 - x + 1;
    const int32_t remR = r->x1 - xr + 1;
    const int32_t m = remC < remR ? remC : remR;
    if (isLiteral(c)) {
      const uint8_t* pc = unitOf(c, x, U);
      const uint8_t* pr = unitOf(r, xr, U);
      int32_t k = 0;
      while (k < m && load<U>(pc + k * U) == load<U>(pr + k * U)) ++k;
      run += k;
      if (k < m) return run;
    } else {
      // Two solid spans of one class whose first units matched are equal all along, so the whole
      // common part counts, e.g. x = 3 in spans ending at 9 adds 7.
      run += m;
    }
    // The run stops at the nearer span end when the two spans end at different x, even if later
    // units would match.
    if (remC != remR) return run;
    ++c;
    ++r;
    x += m;
    xr += m;
    if (load<U>(unitOf(c, x, U)) != load<U>(unitOf(r, xr, U))) return run;
  }
}

void moveCursor(ES_StrictMatchLine& line, int32_t newX) {
  while (line.cursor->x1 < newX) ++line.cursor;
}

int32_t smAdvance(Stage* stage, int32_t newX) {
  moveCursor(stage->current, newX);
  moveCursor(stage->previous, newX);
  stage->x = newX;
  return 0;
}

bool sameAboveAsUp(const Stage* stage, const ES_Span* s) {
  return (static_cast<uint32_t>(stage->parameter->flags) & ES_CODEC2_SAME_ABOVE_AS_UP) != 0 &&
         (s->flags & ES_SPAN_SAME_ABOVE) != 0;
}

template <int U>
int32_t smLiteralSpan(Stage* stage, ES_MatchContext* context) {
  const int32_t x = stage->x;
  const ES_Span* c = stage->current.cursor;
  const ES_Span* p = stage->previous.cursor;
  // The fast path returns 0 for a same-above span; FindMatch then takes that span whole as an up
  // match, without comparing units.
  if (sameAboveAsUp(stage, c)) return 0;
  // Both the current span and the span above must be literal image spans.
  if ((c->flags & (ES_SPAN_LITERAL | ES_SPAN_TAG_MASK)) != (ES_SPAN_LITERAL | ES_TAG_IMAGE) ||
      (p->flags & (ES_SPAN_LITERAL | ES_SPAN_TAG_MASK)) != (ES_SPAN_LITERAL | ES_TAG_IMAGE))
    return 0;
  const ES_Span* l = leftSpan(c, x);
  context->current = unitOf(c, x, U);
  context->currentFlags = c->flags;
  context->leftFlags = l->flags;
  context->left = isLiteral(l) ? context->current - U : l->value.color;
  context->predicted[0] = unitOf(p, x, U);
  context->predictedFlags[0] = p->flags;
  const int32_t restC = c->x1 - x + 1;
  const int32_t restP = p->x1 - x + 1;
  // The result stops at the nearer span end, e.g. x = 10, a current span ending at 20 and an above
  // span ending at 15 give min(11, 6) = 6.
  return restC < restP ? restC : restP;
}

template <int U>
int32_t smFindMatch(Stage* stage, int32_t* length, int32_t* position, ES_MatchContext* context) {
  const int32_t x = stage->x;
  const ES_Span* c = stage->current.cursor;
  const int32_t* positions = stage->positionMap;
  if (sameAboveAsUp(stage, c)) {
    *length = c->x1 - x + 1;
    *position = positions[ES_PREDICTOR_UP];
    smAdvance(stage, x + *length);
    return 0;
  }
  const uint8_t* unit = unitOf(c, x, U);
  const uint32_t value = load<U>(unit);
  // Left: inside the current span only.
  int32_t best = 0;
  int32_t bestPosition = positions[ES_PREDICTOR_LEFT];
  const ES_Span* l = leftSpan(c, x);
  const uint8_t* leftUnit = unitOf(l, x - 1, U);
  // The left match counts only when left and current share literal flag and tag class and their
  // units are equal. Otherwise the context gets the literal's current and left units.
  if (((c->flags ^ l->flags) & (ES_SPAN_LITERAL | ES_SPAN_TAG_MASK)) == 0 &&
      load<U>(leftUnit) == value) {
    if (!isLiteral(c)) {
      best = c->x1 - x + 1;
    } else {
      const int32_t rest = c->x1 - x + 1;
      // A literal span counts repeats of the unit at x, e.g. units A A A B with x at the second A
      // gives 2.
      best = 1;
      while (best < rest && load<U>(unit + best * U) == value) ++best;
    }
  } else {
    context->current = unit;
    context->left = leftUnit;
    context->currentFlags = c->flags;
    context->leftFlags = l->flags;
  }
  // Bit j of the tag class's mask enables predictor j. The left predictor is outside this mask.
  const int32_t mask = stage->parameter->predictorMask[c->flags & ES_SPAN_TAG_MASK];
  const int32_t far = stage->parameter->farDistance;
  for (int32_t j = ES_PREDICTOR_UP; j < ES_PREDICTORS; ++j) {
    if ((mask & (1 << j)) == 0) continue;
    const ES_Span* r;
    int32_t xr;
    // With D other than 1, the far predictor looks back on the current line, searching from c.
    // With D = 1 it uses offset 2 on the line above.
    if (j == ES_PREDICTOR_FAR && far != 1) {
      xr = x - far;
      r = spanAt(c, xr);
    } else {
      xr = x + OFFSETS[j];
      r = spanAt(stage->previous.cursor, xr);
    }
    const int32_t run = runLength<U>(c, x, r, xr);
    if (run == 0) {
      // A tried predictor that finds no match stores its unit and flags in slot j - 1. A disabled
      // predictor leaves its slot unchanged.
      context->predicted[j - 1] = unitOf(r, xr, U);
      context->predictedFlags[j - 1] = r->flags;
      continue;
    }
    // Ties go to the smaller move-to-front position, including a tie against the left match.
    if (run > best || (run == best && positions[j] < bestPosition)) {
      best = run;
      bestPosition = positions[j];
    }
  }
  *length = best;
  *position = bestPosition;
  // With no match, x still moves one unit, past the literal.
  smAdvance(stage, x + (best > 0 ? best : 1));
  return 0;
}

// x0 and x1 are narrowed to int16_t, so units plus the right margin must fit. A solid margin keeps
// its first byte separate, so the right margin can carry the sentinel.
void setMarginSpan(ES_Span* s, int32_t x0, int32_t x1, uint32_t cls, bool literal, uint8_t* pixels,
                   uint8_t first, uint8_t fill) {
  s->flags = cls | (literal ? ES_SPAN_LITERAL : 0);
  s->x0 = static_cast<int16_t>(x0);
  s->x1 = static_cast<int16_t>(x1);
  if (literal) {
    s->value.pixels = pixels;
  } else {
    s->value.color[0] = first;
    s->value.color[1] = fill;
    s->value.color[2] = fill;
    s->value.color[3] = fill;
  }
}

uint8_t firstByteAt(const ES_SpanLine* line, int32_t x, int32_t unitBytes) {
  return unitOf(spanAt(line->spans + line->spanCount - 1, x), x, unitBytes)[0];
}

int32_t smBeginLine(Stage* stage, ES_SpanLine* current, ES_SpanLine* previous) {
  const int32_t u = stage->unitBytes;
  const int32_t units = stage->units;
  const uint8_t fill = stage->fill;
  const bool literal = current->pixelData == ES_PIXELS_ALL;
  stage->x = 0;
  stage->current = {current, current->spans, current->pixels};
  stage->previous = {previous, previous->spans, previous->pixels};
  const int32_t left = stage->caps->leftMargin;
  // The left margin's pixels lie before current->pixels and its span sits at spans - 1, so both
  // must already be reserved.
  uint8_t* leftPixels = current->pixels - static_cast<ptrdiff_t>(left) * u;
  if (literal) std::memset(leftPixels, fill, static_cast<size_t>(left) * u);
  setMarginSpan(current->spans - 1, -left, -1, stage->fillClass, literal, leftPixels, fill, fill);
  const int32_t far = stage->parameter->farDistance;
  const uint8_t a = firstByteAt(previous, units - 1, u);
  const uint8_t b = firstByteAt(current, units - 1, u);
  const uint8_t c = far == 1 ? fill : firstByteAt(current, units - far, u);
  // Each bit is the complement of one byte's bit: bit 7 of fill, bit 6 of a, bit 5 of b and bit 4
  // of c, so the sentinel differs from all four. E.g. fill 0x00, a 0xFF, b 0x12 and c 0x40 give
  // 0xB0.
  const uint8_t sentinel = static_cast<uint8_t>((~fill & 0x80) | (~a & 0x40) | (~b & 0x20) |
                                                (~c & 0x10));
  uint8_t* rightPixels = current->pixels + static_cast<ptrdiff_t>(units) * u;
  const int32_t right = stage->caps->rightMargin;
  if (literal) {
    std::memset(rightPixels, fill, static_cast<size_t>(right) * u);
    rightPixels[0] = sentinel;
  }
  setMarginSpan(current->spans + current->spanCount, units, units + right - 1, stage->fillClass,
                literal, rightPixels, sentinel, fill);
  return 0;
}

int32_t smEndLine(Stage* stage) {
  ES_SpanLine* line = stage->current.line;
  ES_Span* margin = line->spans + line->spanCount;
  // When this line later serves as the previous line, its right margin reads as fill again.
  if (isLiteral(margin)) margin->value.pixels[0] = stage->fill;
  else margin->value.color[0] = stage->fill;
  return 0;
}

int32_t smBeginPass(Stage* stage, int32_t units, int32_t linesPerPass, int32_t flag,
                    int32_t fill) {
  // A non-zero flag selects slot 0 (parameter1 and pixelFormat1); zero selects slot 1.
  const int32_t which = flag != 0 ? 0 : 1;
  stage->units = units;
  stage->linesPerPass = linesPerPass;
  stage->flag = flag;
  stage->parameter = stage->parameters[which];
  stage->pixelFormat = stage->pixelFormats[which];
  stage->fill = static_cast<uint8_t>(fill);
  // The fill's tag class comes from the inverse-table entry of its low byte, and both margin spans
  // take it.
  stage->fillClass = stage->inverseTagTable->entries[fill & 0xFF] & ES_SPAN_TAG_MASK;
  switch (stage->pixelFormat->type) {
    case 0:
    case 1:
      stage->ops.LiteralSpan = smLiteralSpan<1>;
      stage->ops.FindMatch = smFindMatch<1>;
      stage->unitBytes = 1;
      return 0;
    case 2:
    case 3:
    case 4:
      stage->ops.LiteralSpan = smLiteralSpan<4>;
      stage->ops.FindMatch = smFindMatch<4>;
      stage->unitBytes = 4;
      return 0;
    default:
      ES_ReportFatalError(stage->services, stage->module, stage->badFormatLine);
      return -1;
  }
}

int32_t smNothing(Stage*) { return 0; }

// Frees only the stage block. The caps, tables and parameters it points to are not freed here.
int32_t smDestroy(Stage* stage) {
  SIF_Services_Free(stage->services, stage);
  return 0;
}

}  // namespace

ES_Omba2EncodeStrictMatch* ES_Omba2EncodeStrictMatch_Create(
    const int32_t* moveToFront, const int32_t* positionMap, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, const ES_PixelFormat* pixelFormat0,
    const ES_Codec2Parameter* parameter0, const ES_StageCaps* caps,
    const ES_TagTable* inverseTagTable, SIF_Services* services) {
  auto* stage = static_cast<Stage*>(SIF_Services_Alloc(services, sizeof(Stage)));
  if (stage == nullptr) return nullptr;
  // The stage is zeroed, then given 1-byte kernels and unit size until BeginPass chooses them by
  // pixel format. Returns NULL when the allocation fails.
  std::memset(static_cast<void*>(stage), 0, sizeof(Stage));
  stage->ops.BeginPass = smBeginPass;
  stage->ops.BeginLine = smBeginLine;
  stage->ops.LiteralSpan = smLiteralSpan<1>;
  stage->ops.Advance = smAdvance;
  stage->ops.FindMatch = smFindMatch<1>;
  stage->ops.EndLine = smEndLine;
  stage->ops.EndPass = smNothing;
  stage->ops.Destroy = smDestroy;
  stage->services = services;
  stage->module = MODULE;
  stage->badFormatLine = LINE_BAD_FORMAT;
  stage->caps = caps;
  stage->moveToFront = moveToFront;
  stage->positionMap = positionMap;
  stage->parameters[0] = parameter1;
  stage->parameters[1] = parameter0;
  stage->pixelFormats[0] = pixelFormat1;
  stage->pixelFormats[1] = pixelFormat0;
  stage->inverseTagTable = inverseTagTable;
  stage->unitBytes = 1;
  return stage;
}
