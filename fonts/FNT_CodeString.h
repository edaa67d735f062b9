// Code strings: a string of character codes drawn in the current logical font.
// The caller's pitches become device advances, the string is measured through
// the platform's font services, aligned by its alignment word, optionally
// clipped to a rectangle and a rectangle filled; then the opaque background,
// underline and strike-out, the font-register entries and the glyphs, each
// character through one of the glyph paths (FNT_GlyphPath.h).
//
// Code types (how characters are cut; a two-byte character is lead << 8 | trail):
//   1, 4     every byte is a character
//   2        every pair, high byte first (wide characters)
//   3        lead bytes 0x80..0x9F and 0xE0..0xFF
//   7        lead bytes 0x81..0xFF
//   5, 6, 8  lead bytes 0x80..0xFF
// With types 3, 5, 6, 7 and 8 a 0 lead byte ends the string while drawing.
// Every cut stays within the code string's byte count.
//
// Alignment word: bits 0-1 vertical reference (3 bottom, 2 baseline, 0 or 1
// top), bits 2-3 horizontal reference (3 right, 2 centre, 0 or 1 left), bits
// 4-5 position update (2 moves the handed-back position past the string).
#pragma once

#include <cstdint>

struct FNT_Engine;
struct IMG_CodeFontRequest;

// Flags of a code string.
constexpr int32_t FNT_CLIP_TO_RECTANGLE = 1;
constexpr int32_t FNT_FILL_RECTANGLE = 2;

// The string's metrics, device units.
struct FNT_StringMetrics {
  int32_t height;  // tmHeight
  int32_t ascent;
  int32_t descent;
  int32_t internalLeading;
  int64_t width;  // the advances but the last, plus the last character's width
};

// One character cut from the code string.
struct FNT_CodeCharacter {
  uint16_t code;     // lead << 8 | trail, or the byte
  uint8_t bytes[2];  // the bytes (a one-byte character c as c, 0)
  int32_t length;    // 1 or 2
};

// Cuts the character at *offset (advanced past it): false at the end of the
// bytes, at an incomplete two-byte character, or (stopAtZero, types 3, 5 to 8)
// at a 0 lead byte.
bool FNT_CodeString_Cut(int32_t codeType, const uint8_t* code, int32_t codeSize,
                        int32_t* offset, bool stopAtZero, FNT_CodeCharacter* out);

// Draws the string: position (user space, in and out), flags as above,
// rectangle x0, y0, x1, y1 (user space). 0, or 1 on failure; what was drawn
// stays drawn and a clip installed here is always taken back.
int32_t FNT_Engine_DrawString(FNT_Engine* engine, double* position,
                              const IMG_CodeFontRequest* request, int32_t flags,
                              const double* rectangle);

// Device advances (one per pitch) from the pitches: mode 1 positions from the
// string start, mode 2 relative advances summed in floating point; mode 3 and
// others fail (1). The array comes from the engine's services (*advances).
int32_t FNT_Engine_ConvertPitches(FNT_Engine* engine, const IMG_CodeFontRequest* request,
                                  int32_t** advances);
// tmHeight, tmAscent, tmDescent, tmInternalLeading of the selected font and the
// string width: 1 on an unknown code type or a failed platform call.
int32_t FNT_Engine_GetStringMetrics(FNT_Engine* engine, const IMG_CodeFontRequest* request,
                                    const int32_t* advances, FNT_StringMetrics* metrics);
// The start moved by the alignment word and the position handed back (user space).
void FNT_Engine_AlignOrigin(const FNT_Engine* engine, int32_t alignment, const double* given,
                            double* start, double* end, const FNT_StringMetrics& metrics);
// The top-left of the first character's cell (bitmap-text path).
void FNT_Engine_AlignCellOrigin(const FNT_Engine* engine, int32_t alignment, const double* given,
                                double* cell, const FNT_StringMetrics& metrics);
