// The key of a cached glyph: a font glyph by its font state and code, or a
// caller's data glyph by its data-glyph key. Zero-filled before the fields are set.
#pragma once

#include <cstddef>
#include <cstdint>

struct FNT_GlyphKey {
  int32_t dataKey;  // 0 for font glyphs
  int32_t angle;    // total angle, whole degrees
  int32_t weight;
  int32_t width;
  int32_t height;
  int32_t italic;
  uint8_t simulation;
  uint8_t pitchAndFamily;
  uint8_t charSet;
  uint8_t codeHigh;
  uint8_t codeLow;
  uint8_t faceNameSize;
  uint8_t zero[2];
  const char* faceName;
};
static_assert(offsetof(FNT_GlyphKey, simulation) == 24);
static_assert(offsetof(FNT_GlyphKey, faceNameSize) == 29);
static_assert(offsetof(FNT_GlyphKey, faceName) == 32);

// Bytes of the key that take part in comparisons (the face-name pointer's four
// bytes of the original layout are always compared as zero).
constexpr size_t FNT_GLYPH_KEY_FIELD_BYTES = 32;
