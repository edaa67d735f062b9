/*
 * Draws a request's code string with the engine's logical font. DrawString checks the request and
 * turns its pitches into integer advances, which it owns and frees. drawString measures the
 * string, shifts the origin for the alignment, applies the optional clip, fill, background, lines
 * and recording, and hands the device origin to drawGlyphs. drawGlyphs cuts characters by the code
 * type's lead-byte rule and draws each by one of three glyph routes. A clip pushed on the way is
 * restored even when drawing fails.
 */
#include "fonts/FNT_CodeString.h"

#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Convert.h"
#include "PageManager/src/PM_PageManager.h"
#include "fonts/FNT_CodeStringFill.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_GlyphPath.h"
#include "platform/PK_Gdi.h"
#include "services/HB_Services.h"

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180;

// Types 3 and 5 to 8 mark a two-byte character by its first byte. Cut always pairs bytes for type
// 2, and every other type is single-byte.
bool isLead(int32_t type, uint8_t b) {
  switch (type) {
    case 3:
      return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
    case 7:
      return b >= 0x81;
    case 5:
    case 6:
    case 8:
      return b >= 0x80;
    default:
      return false;
  }
}

// Alignment keeps the vertical code in bits 0-1 and the horizontal code in bits 2-3. AlignOrigin
// also reads bits 4-5 to move the end point.
int32_t verticalOf(int32_t alignment) { return alignment & 3; }
int32_t horizontalOf(int32_t alignment) { return (alignment >> 2) & 3; }

// The horizontal shift: 0 left, W / 2 centre, W right.
double shiftOf(int32_t alignment, double w) {
  switch (horizontalOf(alignment)) {
    case 2:
      return w / 2;
    case 3:
      return w;
    default:
      return 0;
  }
}

float pitchAt(const IMG_CodeFontRequest* r, int32_t i) {
  float v;
  // Pitches are four-byte floats copied out, so pitchData need not be aligned.
  std::memcpy(&v, static_cast<const uint8_t*>(r->pitchData) + 4 * static_cast<size_t>(i), 4);
  return v;
}

int32_t clampAdvance(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The width of one character: a wide character or one or two bytes.
int32_t characterWidth(FNT_Engine* engine, int32_t type, const uint8_t* code, int32_t size,
                       int32_t characters, int32_t* width) {
  const PK_GdiOps* gdi = engine->font.gdi;
  PK_Size extent{};
  int32_t ok;
  // Type 2 measures its last two bytes as one unit, high byte first, or the only byte of a
  // one-byte string. Types 1 and 4 measure the last byte.
  if (type == 2) {
    uint16_t unit = size >= 2 ? static_cast<uint16_t>(code[size - 2] << 8 | code[size - 1])
                              : code[0];
    ok = gdi->GetTextExtentW(engine->font.memoryContext, &unit, 1, &extent);
  } else if (type == 1 || type == 4) {
    ok = gdi->GetTextExtentA(engine->font.memoryContext, code + size - 1, 1, &extent);
  } else {
    // The last character cut by the type's rule.
    FNT_CodeCharacter c{}, last{};
    int32_t offset = 0, n = 0;
    // Cuts at most characters times without stopping at zero bytes and keeps the last success; the
    // result is 1 when nothing cuts.
    while (n < characters && FNT_CodeString_Cut(type, code, size, &offset, false, &c)) {
      last = c;
      ++n;
    }
    if (n == 0) return 1;
    ok = gdi->GetTextExtentA(engine->font.memoryContext, last.bytes, last.length, &extent);
  }
  if (ok == 0) return 1;
  *width = extent.cx;
  return 0;
}

void toDevice(const FNT_Engine* engine, const double* p, double* out) {
  const double* m = engine->font.transform;
  double x = p[0], y = p[1];
  out[0] = m[0] * x + m[2] * y + m[4];
  out[1] = m[1] * x + m[3] * y + m[5];
}

// The per-character loops; the pen moves by each advance along the total angle.
int32_t drawGlyphs(FNT_Engine* engine, const IMG_CodeFontRequest* r, const int32_t* advances,
                   const double* start) {
  FNT_GlyphPath path;
  FNT_Engine_GlyphPath(engine, &path);
  const FNT_LogicalFont& font = engine->font;
  double rotation[6];
  FNT_GlyphPath_Rotation(font.totalAngle, rotation);
  const double c = std::cos(font.totalAngle * kDegrees), s = std::sin(font.totalAngle * kDegrees);
  const bool outlines = FNT_LogicalFont_SimulatedBold(&font) || FNT_LogicalFont_SimulatedItalic(&font);
  const auto* code = static_cast<const uint8_t*>(r->codePtr);
  double x = start[0], y = start[1];
  int32_t offset = 0;
  FNT_CodeCharacter ch;
  // Stops after pitchLength characters, or earlier when the code ends, a pair is cut short, or a
  // zero byte ends a type 3 or 5 to 8 string.
  for (int32_t i = 0; i < r->pitchLength; ++i) {
    if (!FNT_CodeString_Cut(r->value1, code, r->codeSize, &offset, true, &ch)) break;
    int32_t result;
    // A font without an outline path draws bitmap text from the raw bytes. Simulated bold or
    // italic takes the outline route, and the other two routes draw by code under the total
    // angle's rotation.
    if (font.outlinePath == 0)
      result = FNT_GlyphPath_DrawBitmapText(&path, ch.bytes, r->value1, x, y);
    else if (outlines)
      result = FNT_GlyphPath_DrawOutlineGlyph(&path, ch.code, rotation, r->value1, x, y);
    else
      result = FNT_GlyphPath_DrawBitmapGlyph(&path, ch.code, rotation, r->value1, x, y);
    if (result != 0) return 1;
    x += advances[i] * c;
    y += advances[i] * s;
  }
  return 0;
}

int32_t drawString(FNT_Engine* engine, double* position, const IMG_CodeFontRequest* r,
                   int32_t flags, const double* rectangle, const int32_t* advances,
                   int32_t* pushed) {
  FNT_StringMetrics metrics;
  // Metrics come first because the alignment shift and the end point both need the string's width.
  if (FNT_Engine_GetStringMetrics(engine, r, advances, &metrics) != 0) return 1;
  const double given[2] = {position[0], position[1]};
  double start[2] = {given[0], given[1]}, end[2] = {given[0], given[1]};
  // When the request's alignment equals the engine's stored one, start and end stay at the given
  // point, so the position is left where it was.
  if (r->value2 != engine->alignment)
    FNT_Engine_AlignOrigin(engine, r->value2, given, start, end, metrics);
  double cell[2] = {given[0], given[1]};
  const bool bitmapText = engine->font.outlinePath == 0;
  if (bitmapText) FNT_Engine_AlignCellOrigin(engine, r->value2, given, cell, metrics);
  // A pushed clip is reported through pushed so that DrawString can restore it on every exit.
  if ((flags & FNT_CLIP_TO_RECTANGLE) != 0 &&
      FNT_Engine_ClipToRectangle(engine, rectangle, pushed) != 0)
    return 1;
  if ((flags & FNT_FILL_RECTANGLE) != 0 &&
      FNT_Engine_FillRectangle(engine, rectangle, r->bkColor) != 0)
    return 1;
  double deviceStart[2], deviceCell[2];
  toDevice(engine, start, deviceStart);
  toDevice(engine, cell, deviceCell);
  const IMG_LogFontRecord& lf = engine->font.record;
  if (r->bkTransparency == 2 &&
      FNT_Engine_DrawBackgroundBox(engine, deviceStart, metrics, r->bkColor) != 0)
    return 1;
  if (lf.underline == 1 && FNT_Engine_DrawUnderline(engine, deviceStart, metrics) != 0) return 1;
  if (lf.strikeOut == 1 && FNT_Engine_DrawStrikeOut(engine, deviceStart, metrics) != 0) return 1;
  if (engine->recording != 0 &&
      FNT_Engine_RecordString(engine, deviceStart, r->value1,
                              static_cast<const uint8_t*>(r->codePtr), r->codeSize,
                              r->pitchLength, advances, metrics) != 0)
    return 1;
  if (drawGlyphs(engine, r, advances, bitmapText ? deviceCell : deviceStart) != 0) return 1;
  // The position moves to the end point only after every step has succeeded.
  position[0] = end[0];
  position[1] = end[1];
  return 0;
}

}  // namespace

bool FNT_CodeString_Cut(int32_t type, const uint8_t* code, int32_t size, int32_t* offset,
                        bool stopAtZero, FNT_CodeCharacter* out) {
  int32_t at = *offset;
  if (code == nullptr || at < 0 || at >= size) return false;
  uint8_t b = code[at];
  bool pair = type == 2 || isLead(type, b);
  // A zero byte ends the string only with stopAtZero and only for types 3 and 5 to 8; types 1, 2
  // and 4 never stop at it.
  if (stopAtZero && b == 0 && (type == 3 || (type >= 5 && type <= 8))) return false;
  if (!pair) {
    *out = {b, {b, 0}, 1};
    *offset = at + 1;
    return true;
  }
  // A lead byte at the very end is refused rather than read past. For example, type 7 bytes 0x81
  // 0x40 cut to code 0x8140 with length 2, and the offset moves on by 2.
  if (size - at < 2) return false;
  uint8_t t = code[at + 1];
  *out = {static_cast<uint16_t>(b << 8 | t), {b, t}, 2};
  *offset = at + 2;
  return true;
}

int32_t FNT_Engine_ConvertPitches(FNT_Engine* engine, const IMG_CodeFontRequest* r,
                                  int32_t** advances) {
  *advances = nullptr;
  // Only pitch modes 1 and 2 are taken. The array holds one advance per pitch and must be freed
  // through the services.
  if (r->pitchMode != 1 && r->pitchMode != 2) return 1;
  if (r->pitchLength <= 0 || r->pitchData == nullptr) return 1;
  auto* a = static_cast<int32_t*>(
      HB_Services_Alloc(engine->services, sizeof(int32_t) * static_cast<size_t>(r->pitchLength)));
  if (a == nullptr) return 1;
  const double sx = engine->font.scaleX;
  int64_t sum = 0;
  double position = 0;
  int64_t previous = 0;
  for (int32_t i = 0; i < r->pitchLength; ++i) {
    // Mode 1 pitches are offsets from the string's start. Each advance is the truncated, scaled
    // offset less the advances so far: scaleX 2.5 with pitches 1 and 2 gives 2, then 3.
    if (r->pitchMode == 1) {
      a[i] = clampAdvance(int64_t{IMG_Convert_Trunc<int32_t>(sx * pitchAt(r, i))} - sum);
      sum += a[i];
    } else {
      // Mode 2 pitches are steps that are summed before scaling, so truncation never accumulates:
      // scaleX 2.5 with pitches 1 and 1 gives 2, then 3, not 2 and 2.
      position += pitchAt(r, i);
      int64_t here = IMG_Convert_Trunc<int32_t>(sx * position);
      a[i] = clampAdvance(here - previous);
      previous = here;
    }
  }
  *advances = a;
  return 0;
}

int32_t FNT_Engine_GetStringMetrics(FNT_Engine* engine, const IMG_CodeFontRequest* r,
                                    const int32_t* advances, FNT_StringMetrics* out) {
  if (r->value1 < 1 || r->value1 > 8) return 1;
  const PK_GdiOps* gdi = engine->font.gdi;
  PK_TextMetric tm{};
  if (gdi == nullptr || gdi->GetTextMetrics(engine->font.memoryContext, &tm) == 0) return 1;
  int32_t last = 0;
  const auto* code = static_cast<const uint8_t*>(r->codePtr);
  if (characterWidth(engine, r->value1, code, r->codeSize, r->pitchLength, &last) != 0) return 1;
  // The width is every advance but the last, plus the last character's own width: advances 10, 12
  // and 11 with a final width of 9 give 31.
  int64_t width = last;
  for (int32_t i = 0; i + 1 < r->pitchLength; ++i) width += advances[i];
  out->height = tm.height;
  out->ascent = tm.ascent;
  out->descent = tm.descent;
  out->internalLeading = tm.internalLeading;
  out->width = width;
  return 0;
}

void FNT_Engine_AlignOrigin(const FNT_Engine* engine, int32_t alignment, const double* p,
                            double* start, double* end, const FNT_StringMetrics& m) {
  const FNT_LogicalFont& font = engine->font;
  // Direction u follows the total angle only when the font has an escapement; v is u turned a
  // quarter turn.
  double phi = font.escapement != 0 ? font.totalAngle : 0;
  double ux = std::cos(phi * kDegrees), uy = std::sin(phi * kDegrees);
  double vx = -uy, vy = ux;
  // Dividing by the font's scales brings the measured width, ascent and descent into the units of
  // p.
  double w = static_cast<double>(m.width) / font.scaleX;
  double a = m.ascent / font.scaleY, d = m.descent / font.scaleY;
  double h = shiftOf(alignment, w);
  start[0] = p[0] - h * ux;
  start[1] = p[1] - h * uy;
  int32_t vertical = verticalOf(alignment);
  // Vertical 3 moves the start back by the descent along v, 2 leaves it in place, and 0 or 1 move
  // it forward by the ascent.
  if (vertical == 3) {
    start[0] -= d * vx;
    start[1] -= d * vy;
  } else if (vertical != 2) {
    start[0] += a * vx;
    start[1] += a * vy;
  }
  end[0] = p[0];
  end[1] = p[1];
  // When bits 4-5 hold 2, the end point moves by the width: forward for left alignment, back for
  // right, not at all for centre.
  if (((alignment >> 4) & 3) == 2) {
    int32_t horizontal = horizontalOf(alignment);
    double sign = horizontal == 2 ? 0 : horizontal == 3 ? -1 : 1;
    end[0] += sign * w * ux;
    end[1] += sign * w * uy;
  }
}

void FNT_Engine_AlignCellOrigin(const FNT_Engine* engine, int32_t alignment, const double* p,
                                double* cell, const FNT_StringMetrics& m) {
  const FNT_LogicalFont& font = engine->font;
  // Unlike AlignOrigin, the cell always uses the escapement angle. It shifts back along v by the
  // height for vertical 3 or by the ascent for vertical 2.
  double phi = font.escapement;
  double ux = std::cos(phi * kDegrees), uy = std::sin(phi * kDegrees);
  double vx = -uy, vy = ux;
  double w = static_cast<double>(m.width) / font.scaleX;
  double h = shiftOf(alignment, w);
  double down = 0;
  int32_t vertical = verticalOf(alignment);
  if (vertical == 3)
    down = m.height / font.scaleY;
  else if (vertical == 2)
    down = m.ascent / font.scaleY;
  cell[0] = p[0] - h * ux - down * vx;
  cell[1] = p[1] - h * uy - down * vy;
}

int32_t FNT_Engine_DrawString(FNT_Engine* engine, double* position,
                              const IMG_CodeFontRequest* r, int32_t flags,
                              const double* rectangle) {
  if (engine == nullptr || position == nullptr || r == nullptr) return 1;
  // Text before a logical font on this page has no font to draw with.
  if (engine->font.valid == 0 || engine->font.memoryContext == nullptr) return 1;
  // Clip and fill both read the rectangle, so either flag without a rectangle is refused.
  if ((flags & (FNT_CLIP_TO_RECTANGLE | FNT_FILL_RECTANGLE)) != 0 && rectangle == nullptr) return 1;
  if (r->value1 < 1 || r->value1 > 8) return 1;
  if (r->codePtr == nullptr || r->codeSize <= 0) return 1;
  if (!std::isfinite(position[0]) || !std::isfinite(position[1])) return 1;
  int32_t* advances = nullptr;
  if (FNT_Engine_ConvertPitches(engine, r, &advances) != 0) return 1;
  int32_t pushed = 0;
  int32_t result = drawString(engine, position, r, flags, rectangle, advances, &pushed);
  // The clip is restored even when drawing failed, and a failed restore fails the call too.
  if (pushed != 0 && PM_PageManager_RestoreClip(engine->pageManager) != 0) result = 1;
  HB_Services_Free(engine->services, advances);
  return result;
}
