// The three ways one character of a code string reaches the page, all through
// the platform's font services (PK_Gdi.h) and the logical font selected in the
// memory context (FNT_LogicalFont.h):
// - outline glyph: the character's native outline, turned and flipped by the
//   engine, rasterised (emboldened when bold is simulated), cached and drawn as
//   a run list;
// - bitmap glyph: the character's 1-bit bitmap from the platform through the
//   text rotation, cached as a mask or run list and drawn;
// - bitmap text: the platform writes the character into a bitmap section,
//   drawn as a 1-bit mask or, for turned text on platform classes 1 to 3,
//   scanned into spans.
// Glyphs are placed by the floor of the pen plus the floor of their offsets
// (the first raster column and line of a glyph whose points start at least x
// and least y are floor(least x) and floor(least y)).
#pragma once

#include <cstdint>

struct HB_Services;
struct PM_PageManager;
struct FNT_CachedGlyph;
struct FNT_GlyphCache;
struct FNT_GlyphKey;
struct FNT_LogicalFont;
struct FNT_Rasterizer;

// What the glyph paths work with (the engine's parts).
struct FNT_GlyphPath {
  HB_Services* services;
  PM_PageManager* pageManager;
  FNT_GlyphCache* cache;
  FNT_Rasterizer* rasterizer;
  FNT_LogicalFont* font;
};

// An outline in the rasteriser's form (FNT_Rasterizer.h) over arrays from
// HB_Services, released with FNT_GlyphPath_FreeOutline.
struct FNT_ParsedOutline {
  uint16_t pointCount;
  uint16_t typeCount;
  float* points;   // x, y pairs
  uint8_t* types;  // 4-bit types, two to a byte, high nibble first
};

// Outline types.
constexpr uint8_t FNT_TYPE_START = 1;
constexpr uint8_t FNT_TYPE_LINE = 2;
constexpr uint8_t FNT_TYPE_QUADRATIC = 3;
constexpr uint8_t FNT_TYPE_END_CONTOUR = 5;
constexpr uint8_t FNT_TYPE_END_OUTLINE = 6;

// The space character, which no glyph path draws.
constexpr uint16_t FNT_SPACE_CODE = 0x0020;

// The rotation Q = (cos t, -sin t, sin t, cos t, 0, 0) for the angle t in degrees.
void FNT_GlyphPath_Rotation(double degrees, double* rotation);

// Draws the character (code: lead << 8 | trail, one-byte characters 0 << 8 | c)
// at the pen (device pixels) turned by the rotation: 0, or 1 on a platform,
// memory, rasteriser, cache or page-manager failure.
int32_t FNT_GlyphPath_DrawOutlineGlyph(const FNT_GlyphPath* path, uint16_t code,
                                       const double* rotation, int32_t codeType, double penX,
                                       double penY);
int32_t FNT_GlyphPath_DrawBitmapGlyph(const FNT_GlyphPath* path, uint16_t code,
                                      const double* rotation, int32_t codeType, double penX,
                                      double penY);
// Draws one or two bytes (bytes[1] 0 for a one-byte character; code type 2: one
// wide character, high byte first) with the top-left of its cell at (cellX, cellY).
int32_t FNT_GlyphPath_DrawBitmapText(const FNT_GlyphPath* path, const uint8_t* bytes,
                                     int32_t codeType, double cellX, double cellY);

// The key of a font glyph of the current logical font (zero-filled first).
void FNT_GlyphPath_FontKey(const FNT_LogicalFont* font, uint16_t code, FNT_GlyphKey* key);
// Draws a cached glyph (run list or mask) at (floor(x) + floor(x offset),
// floor(y) + floor(y offset)); the page manager's result as 0 or 1.
int32_t FNT_GlyphPath_DrawCached(PM_PageManager* pageManager, const FNT_CachedGlyph* glyph,
                                 double x, double y);

// The native outline of byteCount bytes into the rasteriser's form: 0, or 1 on a
// malformed buffer, an unknown record type (cubic records included), more than
// 65535 points or types, or no memory.
int32_t FNT_GlyphPath_ParseNativeOutline(HB_Services* services, const uint8_t* buffer,
                                         uint32_t byteCount, FNT_ParsedOutline* outline);
void FNT_GlyphPath_FreeOutline(HB_Services* services, FNT_ParsedOutline* outline);

// out = the affine product of a then b (apply a, then b); six doubles each, out
// may be either operand.
void FNT_GlyphPath_ComposeTransform(double* out, const double* a, const double* b);
// Maps every point (float in, double arithmetic, float out).
void FNT_GlyphPath_TransformPoints(FNT_ParsedOutline* outline, const double* matrix);
