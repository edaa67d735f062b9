/*
 * Implements the double's table of font-service entries. Each entry reaches the object in
 * TextGdiDouble::current, so a double must be current (as TextGdiScope makes it) before any entry
 * runs. Most entries count their call by name and record what they were asked. Glyph queries
 * answer with one fixed box, either as a native outline or as a bitmap. Extent queries look up a
 * width for a single code.
 */
#include "TextGdiDouble.h"

#include "doubles/PKT_GdiDouble.h"

TextGdiDouble* TextGdiDouble::current = nullptr;

namespace {

// Only the addresses of these two ints are used, as the display and memory context handles, so the
// two handles always differ.
int contextStand;
int memoryStand;

TextGdiDouble& d() { return *TextGdiDouble::current; }
// A name not yet seen starts at 0 in the map, so its first call records 1.
void note(const char* name) { ++d().calls[name]; }

// The box (1, 0) to (7, 9), y up, as a native outline.
const std::vector<uint8_t>& boxOutline() {
  // Built once on first use: a polygon from (1, 0) through line records to the three other
  // corners.
  static const std::vector<uint8_t> box =
      PKT_NativeBuilder().Polygon(1, 0).Record(PK_TT_PRIM_LINE, {{7, 0}, {7, 9}, {1, 9}}).Build();
  return box;
}

// The box's six pixels on each of its nine rows (rows of 32 bits).
const std::vector<uint8_t>& boxBitmap() {
  // Nine rows of four bytes, or 32 bits, each. Setting 0xFC in a row's first byte sets the top six
  // bits, which are the box's six pixels.
  static const std::vector<uint8_t> rows = [] {
    std::vector<uint8_t> r(9 * 4, 0);
    for (int row = 0; row < 9; ++row) r[4 * row] = 0xFC;
    return r;
  }();
  return rows;
}

uint32_t glyph(uint32_t code, uint32_t format, PK_GlyphMetrics* metrics, uint32_t size,
               void* buffer) {
  // The code is recorded before the failure check, so codes asked during a failing run are still
  // kept.
  d().glyphCodes.push_back(code);
  if (d().failGlyphs) return PK_GDI_ERROR;
  *metrics = {6, 9, 1, 9, 10, 0};
  if (format == PK_GGO_NATIVE) return PKT_GlyphBuffer(boxOutline(), size, buffer);
  if (format == PK_GGO_BITMAP) return PKT_GlyphBuffer(boxBitmap(), size, buffer);
  // Any other format gets 0 and no bytes.
  return 0;
}

// A per-code entry wins over the default. With advances[65] = 4, code 65 measures 4 and every
// other code measures advance (10 unless it is changed).
int32_t widthOf(uint32_t code) {
  auto it = d().advances.find(code);
  return it == d().advances.end() ? d().advance : it->second;
}

// Aggregate initialisation is positional, so the lambdas must follow the field order of PK_GdiOps.
// Entries that only return fixed values are not counted.
const PK_GdiOps kOps = {
    [] { return PK_PLATFORM_CLASS; },
    [] { note("CreateDisplayContext"); return reinterpret_cast<PK_GdiContext*>(&contextStand); },
    [](PK_GdiContext*) { note("CreateCompatibleContext"); return TextGdiContext(); },
    [](PK_GdiContext*, int32_t) { return PK_MM_TEXT; },
    [](PK_GdiContext*) { note("DeleteContext"); },
    [](const PK_LogFontA*) -> PK_GdiFont* { note("CreateFontA"); return nullptr; },
    [](const PK_LogFontW*) -> PK_GdiFont* { note("CreateFontW"); return nullptr; },
    [](PK_GdiContext*, PK_GdiFont*) -> PK_GdiFont* { note("SelectFont"); return nullptr; },
    [](PK_GdiFont*) { note("DeleteFont"); },
    [](PK_GdiContext*, uint32_t, PK_OutlineTextMetric*) -> uint32_t { return 0; },
    [](PK_GdiContext*, PK_TextMetric* m) -> int32_t {
      note("GetTextMetrics");
      *m = d().metric;
      return 1;
    },
    [](PK_GdiContext*, const uint8_t* bytes, int32_t count, PK_Size* size) -> int32_t {
      note("GetTextExtentA");
      d().extentBytes.emplace_back(bytes, bytes + count);
      // Two bytes are taken as one double-byte code, first byte high: {0x82, 0xA0} gives 0x82A0.
      // Any other count measures only the first byte.
      uint32_t code = count == 2 ? uint32_t(bytes[0]) << 8 | bytes[1] : bytes[0];
      *size = {widthOf(code), d().metric.height};
      return 1;
    },
    [](PK_GdiContext*, const uint16_t* units, int32_t, PK_Size* size) -> int32_t {
      note("GetTextExtentW");
      // Only the first unit is recorded and measured, whatever the count.
      d().extentUnits.push_back(units[0]);
      *size = {widthOf(units[0]), d().metric.height};
      return 1;
    },
    [](PK_GdiContext*, uint32_t code, uint32_t format, PK_GlyphMetrics* m, uint32_t size,
       void* buffer, const PK_Mat2*) {
      note("GetGlyphOutlineA");
      return glyph(code, format, m, size, buffer);
    },
    [](PK_GdiContext*, uint32_t code, uint32_t format, PK_GlyphMetrics* m, uint32_t size,
       void* buffer, const PK_Mat2*) {
      note("GetGlyphOutlineW");
      return glyph(code, format, m, size, buffer);
    },
    [](PK_GdiContext*, const PK_BitmapInfo*, void** bits) -> PK_GdiBitmap* {
      note("CreateDibSection");
      *bits = nullptr;
      return nullptr;
    },
    [](PK_GdiContext*, PK_GdiBitmap*) -> PK_GdiBitmap* { return nullptr; },
    [](PK_GdiBitmap*) {},
    [](PK_GdiContext*, uint32_t) -> uint32_t { return 0; },
    [](PK_GdiContext*, int32_t, int32_t, const uint8_t*, int32_t) -> int32_t {
      note("TextOutA");
      return 0;
    },
    [](PK_GdiContext*, int32_t, int32_t, const uint16_t*, int32_t) -> int32_t {
      note("TextOutW");
      return 0;
    },
};

}  // namespace

TextGdiDouble::TextGdiDouble() {
  // The height of 20 is the ascent of 16 plus the descent of 4.
  metric.height = 20;
  metric.ascent = 16;
  metric.descent = 4;
  metric.internalLeading = 2;
  metric.maxCharWidth = 10;
  metric.aveCharWidth = 8;
}

const PK_GdiOps* TextGdiDouble::Ops() { return &kOps; }

PK_GdiContext* TextGdiContext() { return reinterpret_cast<PK_GdiContext*>(&memoryStand); }
