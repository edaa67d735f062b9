// The areas a code string fills besides its glyphs, all through the page
// manager in device space: the clip to the string's rectangle, the filled
// rectangle and opaque background (in the background colour, under a passing
// attribute), underline and strike-out, the quadrilateral filler they share,
// and the font-register entries of the characters.
#pragma once

#include <cstdint>

struct FNT_Engine;
struct FNT_StringMetrics;

struct FNT_Point {
  double x;
  double y;
};

// Fills the quadrilateral: lines from the least trunc(y + 0.5) to the greatest
// less one. general 0: one rectangle between the least and greatest truncated
// x; general 1: per line the span between the first two edges crossing the
// line's centre. 0, or 1 when the page manager fails.
int32_t FNT_Engine_FillQuad(FNT_Engine* engine, const FNT_Point* corners, int32_t general);
// 1 when the angle (degrees) is not within 1e-7 of a multiple of 90.
int32_t FNT_Engine_GeneralAngle(double degrees);
// Clips the following drawing to the bounding box of the rectangle (x0, y0, x1,
// y1 in user space) under the font's transform, intersected with the current
// clip; the clip is pushed and *pushed set: the caller restores it.
int32_t FNT_Engine_ClipToRectangle(FNT_Engine* engine, const double* rectangle, int32_t* pushed);
// Fills the mapped rectangle in the background colour bytes (R, G, B).
int32_t FNT_Engine_FillRectangle(FNT_Engine* engine, const double* rectangle,
                                 const uint8_t* colour);
// Cell decorations at device point start along the total angle.
int32_t FNT_Engine_DrawBackgroundBox(FNT_Engine* engine, const double* start,
                                     const FNT_StringMetrics& metrics, const uint8_t* colour);
int32_t FNT_Engine_DrawUnderline(FNT_Engine* engine, const double* start,
                                 const FNT_StringMetrics& metrics);
int32_t FNT_Engine_DrawStrikeOut(FNT_Engine* engine, const double* start,
                                 const FNT_StringMetrics& metrics);
// The register entry of each character: the device corners of its cell
// (top-left, top-right, bottom-right, bottom-left), truncated toward zero.
int32_t FNT_Engine_RecordString(FNT_Engine* engine, const double* start, int32_t codeType,
                                const uint8_t* code, int32_t codeSize, int32_t characters,
                                const int32_t* advances, const FNT_StringMetrics& metrics);
