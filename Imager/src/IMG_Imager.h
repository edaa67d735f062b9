// Conversions and validity tests of the Imager job's drawing operations: the
// host's codes become the command chain's values.
#pragma once

#include <cstdint>

// drawMethod 1 -> 1, 2 -> 0, 3 -> 2 (the brush the colour is for).
int32_t IMG_ConvertDrawMethod(uint16_t drawMethod);
// 3 -> 1, 4 -> 0, 10 -> 3, 11 -> 2, anything else -> 0.
int32_t IMG_ConvertColorSpace(uint16_t colorSpace);
// 2 -> 1, anything else -> 0.
int32_t IMG_ConvertTransparency(uint16_t transparency);
// FALSE -> 1, TRUE -> 0.
int32_t IMG_ConvertPolarity(int32_t polarity);
// 1 -> 1, 2 -> 0.
int32_t IMG_ConvertOrder(uint16_t order);
// cap and join: 1 -> 0, 2 -> 1, 3 -> 2.
uint8_t IMG_ConvertLineStyle(uint16_t value);

// Both angles in (-360, 360] and a sweep of at most 360 degrees.
bool IMG_IsAnglePairValid(float sangle, float eangle);
bool isCircleParamValid(float r, float sangle, float eangle);
bool isEllipseParamValid(float rx, float ry, float sangle, float eangle);
// Dash lengths the stroker can walk: finite and not negative.
bool isDashArrayValid(uint16_t count, const float* values);
// The fewest bytes a row of an image needs.
uint32_t bytesPerRowNeeded(uint16_t width, uint16_t depth, uint16_t colorSpace, uint16_t order);
