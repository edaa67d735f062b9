// A realised logical font of the platform's font services: the matched face
// open in FreeType at the asked size, its cell metrics and names, and the
// simulations applied to it. Used by the services' entries only.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/PK_Gdi.h"

// What a character drawn by TextOut renders from: the glyph, the rotation, the
// outline's translation (26.6, y up from the bitmap's bottom) and the size of
// the bitmap it is clipped to.
struct PK_GdiTextCellKey {
  FT_UInt glyph = 0;
  FT_Fixed rotation[4]{};
  FT_Pos x = 0;
  FT_Pos y = 0;
  int32_t width = 0;
  int32_t rows = 0;
  bool operator==(const PK_GdiTextCellKey&) const = default;
};

struct PK_GdiTextCellHash {
  size_t operator()(const PK_GdiTextCellKey& k) const;
};

// A character rendered by TextOut: its advance (26.6) and its one-bit pixels,
// w x h with rows of pitch bytes, whose top-left pixel lies at (x0, top) of the
// bitmap (y down); no pixels when the glyph has no ink inside the bitmap.
struct PK_GdiTextCell {
  FT_Pos advance = 0;
  int32_t x0 = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  int32_t pitch = 0;
  std::vector<uint8_t> bits;
};

struct PK_GdiFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  PK_LogFontHead request{};
  bool stock = false;          // a context's system font: deleting it does nothing
  bool deletePending = false;  // deleted once no context holds it
  int32_t selected = 0;        // contexts holding it
  bool realised = false;       // a stock font is realised when first used

  uint8_t charSet = PK_ANSI_CHARSET;  // realised character set
  bool symbolMap = false;             // the face's symbol character map is selected
  bool simulateBold = false;
  bool simulateItalic = false;
  FT_Pos boldStrength = 0;  // 26.6, added to every advance when bold is simulated
  int32_t ppemY = 0;
  PK_TextMetric metric{};
  int32_t emSquare = 0;
  int32_t typoAscender = 0;
  int32_t typoDescender = 0;
  int32_t typoLineGap = 0;
  std::string familyName;  // UTF-8
  std::string styleName;
  std::string faceName;
  std::string fullName;
  double escapement = 0;  // radians, counter-clockwise on the page
  // Characters TextOut has rendered with this font, and their bytes in all.
  std::unordered_map<PK_GdiTextCellKey, PK_GdiTextCell, PK_GdiTextCellHash> textCells;
  size_t textCellBytes = 0;
};

// A font realised from the request (face name in UTF-8); NULL when no face can
// be opened.
PK_GdiFont* PK_GdiFont_Create(const PK_LogFontHead& request, const std::string& faceName);
// A context's system font (realised on first use).
PK_GdiFont* PK_GdiFont_CreateStock();
// Realises a stock font; false when no face can be opened.
bool PK_GdiFont_Realise(PK_GdiFont* font);
void PK_GdiFont_Destroy(PK_GdiFont* font);

// The glyph index of a UTF-16 unit (0 for none).
FT_UInt PK_GdiFont_GlyphIndex(PK_GdiFont* font, uint16_t unit);
// The UTF-16 unit of a byte code (lead << 8 | trail for a double-byte character).
uint16_t PK_GdiFont_DecodeCode(const PK_GdiFont* font, uint32_t code);
// Loads the glyph's outline (hinted; mono hinting when mono is true) with the
// font's simulations applied into the face's slot: false on failure.
bool PK_GdiFont_LoadOutline(PK_GdiFont* font, FT_UInt glyph, bool mono);
// The advance of a glyph, whole pixels.
int32_t PK_GdiFont_Advance(PK_GdiFont* font, FT_UInt glyph);

// The entries working on fonts (PK_GdiGlyph.cpp, PK_GdiFont.cpp).
uint32_t PK_GdiFont_GlyphOutline(PK_GdiFont* font, uint16_t unit, uint32_t format,
                                 PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                                 const PK_Mat2* matrix);
uint32_t PK_GdiFont_OutlineMetrics(PK_GdiFont* font, uint32_t size,
                                   PK_OutlineTextMetric* buffer);
