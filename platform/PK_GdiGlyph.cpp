// One character of a realised font: its glyph index, advance, native outline
// (hinted, in 16.16 fixed point, y up) and 1-bit bitmap (hinted for monochrome,
// rendered by FreeType's monochrome rasteriser), both through a 2x2 matrix.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/PK_GdiFont.h"

namespace {

// Italic simulation: x moves by this share of y (16.16).
constexpr FT_Fixed kItalicShear = 0x0366A;

// FreeType computes x' = xx·x + xy·y and y' = yx·x + yy·y, so m21 goes into xy and m12 goes into
// yx. The diagonal stays where it is.
FT_Matrix toFtMatrix(const PK_Mat2& m) {
  FT_Matrix f;
  f.xx = m.m11;
  f.xy = m.m21;
  f.yx = m.m12;
  f.yy = m.m22;
  return f;
}

// Only the outline transform is skipped for the identity; transformedAdvance still runs every
// time.
bool isIdentity(const PK_Mat2& m) {
  return m.m11 == PK_FIXED_ONE && m.m12 == 0 && m.m21 == 0 && m.m22 == PK_FIXED_ONE;
}

// The arithmetic shift floors 26.6 values toward minus infinity: -1 floors to pixel -1, and 65
// ceils to (128 >> 6) = 2.
int32_t floorPixel(FT_Pos v) { return static_cast<int32_t>(v >> 6); }
int32_t ceilPixel(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// A glyph with no points, such as a space, still reports a 1x1 black box at the origin. Its
// advance is rounded to the nearest pixel: 400 (6.25 px) gives 432 >> 6 = 6.
void emptyMetrics(PK_GlyphMetrics* m, FT_Vector advance) {
  m->blackBoxX = 1;
  m->blackBoxY = 1;
  m->originX = 0;
  m->originY = 0;
  m->cellIncX = static_cast<int16_t>((advance.x + 32) >> 6);
  m->cellIncY = static_cast<int16_t>((advance.y + 32) >> 6);
}

// The control box is widened to whole pixels, and originY is its top edge because y goes up. For
// example, xMin 70 and xMax 600 give x0 1 and x1 10, so blackBoxX is 9; a zero-width box still
// gets 1.
void boxMetrics(PK_GlyphMetrics* m, const FT_BBox& box, FT_Vector advance) {
  int32_t x0 = floorPixel(box.xMin), y0 = floorPixel(box.yMin);
  int32_t x1 = ceilPixel(box.xMax), y1 = ceilPixel(box.yMax);
  m->blackBoxX = static_cast<uint32_t>(std::max(1, x1 - x0));
  m->blackBoxY = static_cast<uint32_t>(std::max(1, y1 - y0));
  m->originX = x0;
  m->originY = y1;
  m->cellIncX = static_cast<int16_t>((advance.x + 32) >> 6);
  m->cellIncY = static_cast<int16_t>((advance.y + 32) >> 6);
}

// Bytes are written little-endian, lowest first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// This overwrites four bytes already written; it patches a polygon header's byte count once the
// polygon's length is known.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 26.6 to 16.16.
uint32_t fixedOf(FT_Pos v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 1024)); }

// Each point takes 8 bytes: x then y, both in 16.16.
void putPoint(std::vector<uint8_t>& out, FT_Vector p) {
  put32(out, fixedOf(p.x));
  put32(out, fixedOf(p.y));
}

// This gives the implied on-curve start of a contour that has only off-curve points.
FT_Vector midpoint(FT_Vector a, FT_Vector b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The native form of the outline: one polygon per contour.
void writeNative(const FT_Outline& outline, std::vector<uint8_t>& out) {
  // contours[c] is the index of the contour's last point, so start carries the first index of the
  // next contour.
  int start = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    int end = outline.contours[c];
    int n = end - start + 1;
    // A contour whose end index does not pass the previous end holds no points and is skipped.
    if (n <= 0) {
      start = end + 1;
      continue;
    }
    const FT_Vector* p = outline.points + start;
    const char* tags = outline.tags + start;
    auto tag = [&](int i) { return FT_CURVE_TAG(tags[i]); };
    // The first on-curve point opens the polygon. If there is none, the walk begins at n-1 so that
    // its first step reaches point 0.
    int first = -1;
    for (int i = 0; i < n && first < 0; ++i)
      if (tag(i) == FT_CURVE_TAG_ON) first = i;
    FT_Vector startPoint = first >= 0 ? p[first] : midpoint(p[n - 1], p[0]);
    int from = first >= 0 ? first : n - 1;  // index whose successor comes first
    int steps = first >= 0 ? n : n + 1;      // the last step closes on the start point

    // The 16-byte polygon header is a byte count (0 for now, patched below), the polygon type and
    // the start point.
    size_t header = out.size();
    put32(out, 0);
    put32(out, PK_TT_POLYGON_TYPE);
    putPoint(out, startPoint);

    size_t lineRecord = 0;  // offset of an open line record (0: none)
    uint16_t linePoints = 0;
    // This writes the count into bytes 2–3 of the open line record, just after its 16-bit type.
    // Offset 0 can mean "no record" because the polygon header always comes first.
    auto closeLine = [&] {
      if (lineRecord != 0) {
        out[lineRecord + 2] = static_cast<uint8_t>(linePoints);
        out[lineRecord + 3] = static_cast<uint8_t>(linePoints >> 8);
      }
      lineRecord = 0;
      linePoints = 0;
    };
    // Walk the successors of 'from' once round; the last step comes back to it.
    std::vector<FT_Vector> controls;
    // If any pending control is cubic, the record becomes a cubic spline. Otherwise consecutive
    // conic controls share one quadratic record, and the on-curve points implied between them are
    // not written.
    int cubicCount = 0;
    for (int step = 1; step <= steps; ++step) {
      int i = (from + step) % n;
      bool last = step == steps;
      // The closing step uses the start point and counts as on-curve, so the final curve ends
      // where the polygon began.
      FT_Vector point = last ? startPoint : p[i];
      int t = last ? FT_CURVE_TAG_ON : tag(i);
      if (t == FT_CURVE_TAG_CONIC) {
        controls.push_back(p[i]);
        continue;
      }
      if (t == FT_CURVE_TAG_CUBIC) {
        controls.push_back(p[i]);
        ++cubicCount;
        continue;
      }
      // Straight segments pile up as points in one line record until a curve interrupts them.
      if (controls.empty()) {
        if (last) break;  // the closing straight segment is implied
        if (lineRecord == 0) {
          lineRecord = out.size();
          put16(out, PK_TT_PRIM_LINE);
          put16(out, 0);
        }
        putPoint(out, point);
        ++linePoints;
        continue;
      }
      // A curve ends any open line record; its count is its controls plus the on-curve end point.
      closeLine();
      bool cubic = cubicCount > 0;
      put16(out, cubic ? PK_TT_PRIM_CSPLINE : PK_TT_PRIM_QSPLINE);
      put16(out, static_cast<uint16_t>(controls.size() + 1));
      for (const FT_Vector& q : controls) putPoint(out, q);
      putPoint(out, point);
      controls.clear();
      cubicCount = 0;
    }
    // The last line record is patched, then the header gets the polygon's full length, header
    // included.
    closeLine();
    set32(out, header, static_cast<uint32_t>(out.size() - header));
    start = end + 1;
  }
}

// The advance goes through the same matrix as the outline, so a rotation yields a nonzero
// cellIncY.
FT_Vector transformedAdvance(const FT_GlyphSlot slot, const PK_Mat2& matrix) {
  FT_Vector a = slot->advance;
  FT_Matrix m = toFtMatrix(matrix);
  FT_Vector_Transform(&a, &m);
  return a;
}

}  // namespace

// A code above 0xFF keeps its high byte only when that byte is a lead byte in the font's character
// set; otherwise only the low byte is decoded. The result is U+FFFD unless the decoder writes a
// unit.
uint16_t PK_GdiFont_DecodeCode(const PK_GdiFont* font, uint32_t code) {
  uint8_t bytes[2];
  int32_t count = 0;
  if (code > 0xFF && PK_Gdi_IsLeadByte(font->charSet, static_cast<uint8_t>(code >> 8))) {
    bytes[count++] = static_cast<uint8_t>(code >> 8);
  }
  bytes[count++] = static_cast<uint8_t>(code);
  uint16_t unit = 0xFFFD;
  PK_Gdi_Decode(font->charSet, bytes, count, &unit, 1);
  return unit;
}

// When the direct lookup finds nothing, a unit in F000–F0FF is retried as its low byte (0xF041 as
// 0x41). With a symbol map selected, a byte unit is retried in the F000 range (0x41 as 0xF041).
FT_UInt PK_GdiFont_GlyphIndex(PK_GdiFont* font, uint16_t unit) {
  FT_Face face = font->face;
  FT_UInt glyph = FT_Get_Char_Index(face, unit);
  if (glyph != 0) return glyph;
  if (unit >= 0xF000 && unit <= 0xF0FF) return FT_Get_Char_Index(face, unit & 0xFFu);
  if (font->symbolMap && unit <= 0xFF) return FT_Get_Char_Index(face, 0xF000u | unit);
  return 0;
}

// FT_LOAD_NO_BITMAP makes FreeType load the outline even where the face has embedded bitmaps. The
// shear x' = x + kItalicShear·y/65536 runs before emboldening, and emboldening widens the outline
// on both axes.
bool PK_GdiFont_LoadOutline(PK_GdiFont* font, FT_UInt glyph, bool mono) {
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT);
  if (FT_Load_Glyph(font->face, glyph, flags) != 0) return false;
  FT_GlyphSlot slot = font->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (font->simulateItalic) {
    FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  if (font->simulateBold) {
    FT_Outline_EmboldenXY(&slot->outline, font->boldStrength, font->boldStrength);
    slot->advance.x += font->boldStrength;
  }
  return true;
}

// The advance is taken from an outline with default (not mono) hinting, rounded to the nearest
// pixel; it is 0 when the load fails.
int32_t PK_GdiFont_Advance(PK_GdiFont* font, FT_UInt glyph) {
  if (!PK_GdiFont_LoadOutline(font, glyph, false)) return 0;
  return static_cast<int32_t>((font->face->glyph->advance.x + 32) >> 6);
}

// Returns PK_GDI_ERROR for bad arguments or failures and 0 for metrics only or an empty glyph.
// Otherwise it returns the data's byte count, and a zero size or null buffer asks only for that
// count.
uint32_t PK_GdiFont_GlyphOutline(PK_GdiFont* font, uint16_t unit, uint32_t format,
                                 PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                                 const PK_Mat2* matrix) {
  if (font == nullptr || metrics == nullptr || matrix == nullptr) return PK_GDI_ERROR;
  if (format != PK_GGO_METRICS && format != PK_GGO_BITMAP && format != PK_GGO_NATIVE)
    return PK_GDI_ERROR;
  // A stock font is realised here on its first use.
  if (!PK_GdiFont_Realise(font)) return PK_GDI_ERROR;
  FT_UInt glyph = PK_GdiFont_GlyphIndex(font, unit);
  // A unit with no glyph maps to index 0, so the face's glyph 0 is loaded. Mono hinting is used
  // only for bitmaps.
  if (!PK_GdiFont_LoadOutline(font, glyph, format == PK_GGO_BITMAP)) return PK_GDI_ERROR;
  FT_GlyphSlot slot = font->face->glyph;
  FT_Outline& outline = slot->outline;
  // The box is measured after the transform, so the metrics describe the transformed glyph.
  if (!isIdentity(*matrix)) {
    FT_Matrix m = toFtMatrix(*matrix);
    FT_Outline_Transform(&outline, &m);
  }
  FT_Vector advance = transformedAdvance(slot, *matrix);
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  bool empty = outline.n_points == 0 || outline.n_contours == 0;
  if (empty)
    emptyMetrics(metrics, advance);
  else
    boxMetrics(metrics, box, advance);
  // An empty glyph returns 0 even for native or bitmap requests and writes nothing to the buffer.
  if (format == PK_GGO_METRICS || empty) return 0;

  if (format == PK_GGO_NATIVE) {
    std::vector<uint8_t> native;
    writeNative(outline, native);
    auto bytes = static_cast<uint32_t>(native.size());
    if (size == 0 || buffer == nullptr) return bytes;
    if (size < bytes) return PK_GDI_ERROR;
    std::memcpy(buffer, native.data(), bytes);
    return bytes;
  }

  // 1-bit rows, 32-bit aligned, first row on top.
  uint32_t width = metrics->blackBoxX;
  uint32_t rows = metrics->blackBoxY;
  // Each row is rounded up to 32 bits: a width of 33 pixels gives a pitch of 8 bytes.
  uint32_t pitch = (width + 31) / 32 * 4;
  uint64_t bytes64 = static_cast<uint64_t>(pitch) * rows;
  // The total must fit a positive 32-bit return value.
  if (bytes64 > 0x7FFFFFFF) return PK_GDI_ERROR;
  auto bytes = static_cast<uint32_t>(bytes64);
  if (size == 0 || buffer == nullptr) return bytes;
  if (size < bytes) return PK_GDI_ERROR;
  std::memset(buffer, 0, bytes);
  // The box's bottom-left corner, (originX, originY - rows), is moved to (0, 0). With a positive
  // pitch, FreeType's row 0 is the top row.
  FT_Outline_Translate(&outline, -static_cast<FT_Pos>(metrics->originX) * 64,
                       -static_cast<FT_Pos>(metrics->originY - static_cast<int32_t>(rows)) * 64);
  FT_Bitmap target{};
  target.rows = rows;
  target.width = width;
  target.pitch = static_cast<int>(pitch);
  target.buffer = static_cast<unsigned char*>(buffer);
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  target.num_grays = 2;
  if (FT_Outline_Get_Bitmap(font->library, &outline, &target) != 0) return PK_GDI_ERROR;
  return bytes;
}
