// The parameter records the Imager job builds from the drawing calls and hands
// to the command chain, laid out field by field (the fixed records keep the
// byte offsets the command objects and the page state read). Records that
// look alike stay apart on purpose: each keeps the offsets its own readers use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Imager/src/IMG_Matrix.h"

struct IMG_FloatPoint {
  float x;
  float y;
};

// A point as the host gives it to the line and scanline calls.
struct IMG_ShortPoint {
  int16_t x;
  int16_t y;
};

// A point as the host gives it to the pattern, clip and glyph calls.
struct IMG_IntPoint {
  int32_t x;
  int32_t y;
};

struct IMG_SolidColorRecord {
  uint8_t colour[3];
};

struct IMG_HatchPatternRecord {
  float startX;
  float startY;
  int32_t foregroundColorSpace;  // converted
  int32_t backgroundColorSpace;
  uint8_t foregroundColor[3];
  uint8_t backgroundColor[3];
  uint8_t pad22[2];
  int32_t transparency;  // converted
  int32_t polarity;      // converted
  int32_t hatch;         // 0..6
  uint32_t patternId;    // given by the page when it applies the pattern
};
static_assert(sizeof(IMG_HatchPatternRecord) == 40);
static_assert(offsetof(IMG_HatchPatternRecord, foregroundColor) == 16);
static_assert(offsetof(IMG_HatchPatternRecord, transparency) == 24);
static_assert(offsetof(IMG_HatchPatternRecord, patternId) == 36);

struct IMG_MaskPatternRecord {
  float startX;
  float startY;
  uint16_t width;
  uint16_t height;
  int32_t byteCount;  // height x ((width + 7) / 8)
  uint8_t handedOver;
  uint8_t pad17[3];
  int32_t foregroundColorSpace;
  int32_t backgroundColorSpace;
  uint8_t foregroundColor[3];
  uint8_t backgroundColor[3];
  uint8_t pad34[2];
  int32_t transparency;
  int32_t polarity;
  uint32_t patternId;
};
static_assert(sizeof(IMG_MaskPatternRecord) == 48);
static_assert(offsetof(IMG_MaskPatternRecord, byteCount) == 12);
static_assert(offsetof(IMG_MaskPatternRecord, foregroundColorSpace) == 20);
static_assert(offsetof(IMG_MaskPatternRecord, foregroundColor) == 28);
static_assert(offsetof(IMG_MaskPatternRecord, transparency) == 36);
static_assert(offsetof(IMG_MaskPatternRecord, patternId) == 44);

struct IMG_RasterPatternRecord {
  float startX;
  float startY;
  uint16_t width;
  uint16_t height;
  int32_t size;
  uint8_t handedOver;
  uint8_t pad17[3];
  int32_t colorSpace;  // converted
  int32_t order;       // converted
  uint8_t depth;
  uint8_t pad29[3];
  uint32_t patternId;  // given by the page when it applies the pattern
};
static_assert(sizeof(IMG_RasterPatternRecord) == 36);
static_assert(offsetof(IMG_RasterPatternRecord, colorSpace) == 20);
static_assert(offsetof(IMG_RasterPatternRecord, depth) == 28);
static_assert(offsetof(IMG_RasterPatternRecord, patternId) == 32);

struct IMG_ImageMaskParameter {
  float x, y, a, b, c, d, tx, ty;
  uint16_t width;
  uint16_t height;
  int32_t dataSize;
  int32_t polarity;  // converted
  uint8_t flag;      // 1
  uint8_t zero;
  uint8_t bitsTravel;
  uint8_t smoothingFlagA;
  uint8_t smoothingFlagB;
  uint8_t pad49[3];
  int32_t smoothingStrengthA;
  int32_t smoothingStrengthB;
  // Image resolution / output resolution of an image drawn as this mask: the
  // mask is then stored no finer than the image would be, so that both cover
  // the same device pixels. 0 (a host's mask): no limit.
  float ratioX;
  float ratioY;
};
static_assert(sizeof(IMG_ImageMaskParameter) == 68);
static_assert(offsetof(IMG_ImageMaskParameter, width) == 32);
static_assert(offsetof(IMG_ImageMaskParameter, flag) == 44);
static_assert(offsetof(IMG_ImageMaskParameter, smoothingFlagA) == 47);
static_assert(offsetof(IMG_ImageMaskParameter, smoothingStrengthA) == 52);
static_assert(offsetof(IMG_ImageMaskParameter, ratioX) == 60);

struct IMG_ImageParameter {
  float x, y, a, b, c, d, tx, ty;
  uint16_t width;
  uint16_t bytesPerRow;
  uint16_t height;
  uint8_t pad38[2];
  int32_t colorSpace;  // converted: 0 RGB, 1 grey, 2 RGB palette, 3 grey palette
  int32_t order;       // converted
  uint8_t depth;
  uint8_t pad49[3];
  int32_t imageSize;
  int32_t maskPolarity;
  int32_t maskSize;
  uint16_t paletteEntries;
  uint8_t pad66[2];
  int32_t paletteByteSize;
  uint8_t ownsData;
  uint8_t ownsPalette;
  uint8_t widen;  // 1
  uint8_t smoothingFlagA;
  uint8_t smoothingFlagB;
  uint8_t anyInk;  // 0
  uint8_t pad78[2];
  int32_t smoothingStrengthA;
  int32_t smoothingStrengthB;
  float ratioX;  // image resolution / output resolution
  float ratioY;
};
static_assert(sizeof(IMG_ImageParameter) == 96);
static_assert(offsetof(IMG_ImageParameter, colorSpace) == 40);
static_assert(offsetof(IMG_ImageParameter, depth) == 48);
static_assert(offsetof(IMG_ImageParameter, imageSize) == 52);
static_assert(offsetof(IMG_ImageParameter, paletteEntries) == 64);
static_assert(offsetof(IMG_ImageParameter, paletteByteSize) == 68);
static_assert(offsetof(IMG_ImageParameter, ownsData) == 72);
static_assert(offsetof(IMG_ImageParameter, smoothingStrengthA) == 80);
static_assert(offsetof(IMG_ImageParameter, ratioX) == 88);

constexpr int32_t IMG_FACE_NAME_BYTES = 64;

// A logical font: the head of a Windows logical font, the face name and the
// call's two byte arguments; the font services write the result byte.
struct IMG_LogFontRecord {
  int32_t height;
  int32_t width;
  int32_t escapement;
  int32_t orientation;
  int32_t weight;
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeOut;
  uint8_t charSet;
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
  uint8_t faceNameSize;
  char faceName[IMG_FACE_NAME_BYTES];
  uint8_t pad93[3];
  int32_t value1;
  uint8_t value2;
  uint8_t result;
  uint8_t pad102[2];
};
static_assert(sizeof(IMG_LogFontRecord) == 104);
static_assert(offsetof(IMG_LogFontRecord, faceNameSize) == 28);
static_assert(offsetof(IMG_LogFontRecord, faceName) == 29);
static_assert(offsetof(IMG_LogFontRecord, value1) == 96);
static_assert(offsetof(IMG_LogFontRecord, value2) == 100);
static_assert(offsetof(IMG_LogFontRecord, result) == 101);

// The pen position of a code string; the callee moves it past the text.
struct IMG_CodeFontPosition {
  double x;
  double y;
};

struct IMG_CodeFontRequest {
  int32_t pitchMode;  // sign-extended from its byte
  int32_t pitchLength;
  const void* pitchData;
  int32_t codeSize;
  const void* codePtr;
  int32_t value1;  // the call's byte argument
  int32_t value2;  // the call's first 16-bit argument
  int32_t bkTransparency;
  uint8_t bkColor[3];  // a one-byte colour fills all three
};

struct IMG_CodeFontAdvance {
  double values[4];
};

struct IMG_DataFontRecord {
  double x;
  double y;
  int32_t value;
  const void* dataPtr;
};
