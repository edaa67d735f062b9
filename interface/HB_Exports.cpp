// The export layer: the floating-point guard around each call, then the layer
// that does the work (the job layer or the Imager job), with each 32-bit
// argument slot narrowed to the part the Imager reads.
#include "interface/HB_Exports.h"

#include "Imager/src/IMG_Job.h"
#include "fonts/FNT_FontRegister.h"
#include "interface/HB_ExportGuard.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_JobPage.h"
#include "platform/PK_FpGuard.h"

namespace {

// Each cast reads the caller's array in place as points; nothing is copied.
const IMG_IntPoint* intPoint(const int32_t* point) {
  return reinterpret_cast<const IMG_IntPoint*>(point);
}
const IMG_FloatPoint* floatPoints(const float* points) {
  return reinterpret_cast<const IMG_FloatPoint*>(points);
}
const IMG_ShortPoint* shortPoints(const int16_t* points) {
  return reinterpret_cast<const IMG_ShortPoint*>(points);
}

}  // namespace

extern "C" {

// Job and page control.

HB_EXPORT int32_t HB_GetMemSize(int32_t a, int32_t b, int32_t* sizeA, int32_t* sizeB) {
  // This call takes no handle, so the guard alone wraps it. Both sizes keep only their low 16
  // bits, so 0x10002 becomes 2.
  PK_FpGuard guard;
  return HB_Handle_GetMemSize(a & 0xFFFF, b & 0xFFFF, sizeA, sizeB);
}

HB_EXPORT HB_Handle* HB_Initialize(const void* init, const void* output, const void* job,
                                   const void* colour, void* reserved, const void* resource) {
  // No handle exists yet to check, so the call is made under the guard alone.
  PK_FpGuard guard;
  return HB_Handle_Initialize(init, output, job, colour, reserved, resource);
}

// Finalisation runs under the caller's floating-point state: it does no
// arithmetic.
HB_EXPORT int32_t HB_Finalize(HB_Handle* handle) { return HB_Handle_Finalize(handle); }

// Takes the same path as HB_Finalize, outside the floating-point guard, and the handle goes to
// HB_Handle_Finalize without a check here.
HB_EXPORT int32_t HB_ErrorFinalize(HB_Handle* handle) { return HB_Handle_Finalize(handle); }

HB_EXPORT int32_t HB_StartJob(HB_Handle* handle, int32_t patternMode) {
  // The pattern mode keeps only its low 16 bits.
  return HB_GuardJob(handle, [&](HB_JobContext* context) {
    return HB_Job_StartJob(context, HB_Low16(patternMode));
  });
}

// A plain function works as the Call type: it receives the handle's job context, and a NULL handle
// or context gives -1.
HB_EXPORT int32_t HB_EndJob(HB_Handle* handle) { return HB_GuardJob(handle, HB_Job_EndJob); }

HB_EXPORT int32_t HB_StartPage(HB_Handle* handle, const void* descriptor, const void* output,
                               const void* parameters) {
  // The three pointers are captured by reference and reach the job layer unchanged.
  return HB_PassToJob<HB_Job_StartPage>(handle, descriptor, output, parameters);
}

// The value goes through whole, not narrowed.
HB_EXPORT int32_t HB_EndPage(HB_Handle* handle, int32_t value) {
  return HB_PassToJob<HB_Job_EndPage>(handle, value);
}

HB_EXPORT int32_t HB_ShowPage(HB_Handle* handle) { return HB_GuardJob(handle, HB_Job_ShowPage); }

HB_EXPORT int32_t HB_SendJobHeader(HB_Handle* handle, const void* record) {
  return HB_PassToJob<HB_Job_SendJobHeader>(handle, record);
}

HB_EXPORT int32_t HB_SendJobTrailer(HB_Handle* handle, const void* record) {
  return HB_PassToJob<HB_Job_SendJobTrailer>(handle, record);
}

// Graphics state.

HB_EXPORT int32_t HB_SetPatternResolution(HB_Handle* handle, int32_t resolution) {
  // Calls that go to the Imager check only the handle, not its job pointer, before the guard is
  // set up.
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_SetPatternResolution(job, HB_Low16(resolution));
  });
}

HB_EXPORT int32_t HB_SetColorParameter(HB_Handle* handle, const void* colour) {
  return HB_PassToJob<HB_Job_SetColorParameter>(handle, colour);
}

HB_EXPORT int32_t HB_SetAxis(HB_Handle* handle, float a, float b, float c, float d, float e,
                             float f) {
  return HB_PassToJob<HB_Job_SetAxis>(handle, a, b, c, d, e, f);
}

// The mode keeps 16 bits and the strength 8, so a strength of 0x1FF arrives as 0xFF.
HB_EXPORT int32_t HB_SetRasterSmoothingMode(HB_Handle* handle, int32_t mode, int32_t strength) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_SetRasterSmoothingMode(job, HB_Low16(mode), HB_Low8(strength));
  });
}

HB_EXPORT int32_t HB_SetLineWidth(HB_Handle* handle, float width) {
  return HB_PassToImager<IMG_Job_SetLineWidth>(handle, width);
}

HB_EXPORT int32_t HB_SetLineCap(HB_Handle* handle, int32_t cap) {
  return HB_GuardImager(handle,
                        [&](IMG_Job* job) { return IMG_Job_SetLineCap(job, HB_Low16(cap)); });
}

HB_EXPORT int32_t HB_SetLineJoin(HB_Handle* handle, int32_t join) {
  return HB_GuardImager(handle,
                        [&](IMG_Job* job) { return IMG_Job_SetLineJoin(job, HB_Low16(join)); });
}

HB_EXPORT int32_t HB_SetMiterLimit(HB_Handle* handle, float limit) {
  return HB_PassToImager<IMG_Job_SetMiterLimit>(handle, limit);
}

HB_EXPORT int32_t HB_SetLineType(HB_Handle* handle, int32_t line, float dashOffset, int32_t count,
                                 const float* values) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_SetLineType(job, HB_Low16(line), dashOffset, HB_Low16(count), values);
  });
}

HB_EXPORT int32_t HB_AdjustStroke(HB_Handle* handle, int32_t strokeMode) {
  // The stroke mode goes through as a full 32-bit value.
  return HB_PassToImager<IMG_Job_AdjustStroke>(handle, strokeMode);
}

HB_EXPORT int32_t HB_SetFillMode(HB_Handle* handle, int32_t fillMode) {
  return HB_GuardImager(
      handle, [&](IMG_Job* job) { return IMG_Job_SetFillMode(job, HB_Low16(fillMode)); });
}

HB_EXPORT int32_t HB_SetDrawMode(HB_Handle* handle, int32_t drawMethod) {
  return HB_GuardImager(
      handle, [&](IMG_Job* job) { return IMG_Job_SetDrawMode(job, HB_Low16(drawMethod)); });
}

HB_EXPORT int32_t HB_SetRopMode(HB_Handle* handle, int32_t ropModeValue, int32_t code) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // The ROP value is cut to 8 bits, while the code goes through whole.
    return IMG_Job_SetRopMode(job, HB_Low8(ropModeValue), code);
  });
}

HB_EXPORT int32_t HB_SetGraphicsMode(HB_Handle* handle, int32_t fill, int32_t line) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_SetGraphicsMode(job, HB_Low16(fill), HB_Low16(line));
  });
}

// Colours and patterns.

HB_EXPORT int32_t HB_SetSolidColor(HB_Handle* handle, int32_t drawMethod, int32_t colorSpace,
                                   const uint8_t* data) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_SetSolidColor(job, HB_Low16(drawMethod), HB_Low16(colorSpace), data);
  });
}

HB_EXPORT int32_t HB_SetHatchPattern(HB_Handle* handle, const int32_t* startPoint,
                                     int32_t drawMethod, int32_t foregroundColorSpace,
                                     int32_t backgroundColorSpace, int32_t polarity,
                                     const uint8_t* foregroundColor,
                                     const uint8_t* backgroundColor, int32_t transparency,
                                     int32_t hatch) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // Polarity and the colour pointers pass unchanged, transparency and the colour spaces keep 16
    // bits, and the hatch keeps 8.
    return IMG_Job_SetHatchPattern(job, intPoint(startPoint), HB_Low16(drawMethod),
                                   HB_Low16(foregroundColorSpace), HB_Low16(backgroundColorSpace),
                                   polarity, foregroundColor, backgroundColor,
                                   HB_Low16(transparency), HB_Low8(hatch));
  });
}

HB_EXPORT int32_t HB_SetMaskPattern(HB_Handle* handle, const int32_t* startPoint,
                                    int32_t drawMethod, int32_t foregroundColorSpace,
                                    int32_t backgroundColorSpace, int32_t polarity,
                                    const uint8_t* foregroundColor,
                                    const uint8_t* backgroundColor, int32_t transparency,
                                    int32_t width, int32_t height, const uint8_t* pattern) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // Width and height keep 16 bits each, and the pattern pointer passes unchanged.
    return IMG_Job_SetMaskPattern(job, intPoint(startPoint), HB_Low16(drawMethod),
                                  HB_Low16(foregroundColorSpace), HB_Low16(backgroundColorSpace),
                                  polarity, foregroundColor, backgroundColor,
                                  HB_Low16(transparency), HB_Low16(width), HB_Low16(height),
                                  pattern);
  });
}

HB_EXPORT int32_t HB_SetRasterPattern(HB_Handle* handle, const int32_t* startPoint,
                                      int32_t drawMethod, int32_t colorSpace, int32_t depth,
                                      int32_t width, int32_t height, int32_t order, int32_t size,
                                      const uint8_t* pattern) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // The size goes through as a full 32-bit value, while the other counts are narrowed to 16
    // bits.
    return IMG_Job_SetRasterPattern(job, intPoint(startPoint), HB_Low16(drawMethod),
                                    HB_Low16(colorSpace), HB_Low16(depth), HB_Low16(width),
                                    HB_Low16(height), HB_Low16(order), size, pattern);
  });
}

// Clips and paths.

HB_EXPORT int32_t HB_InitClip(HB_Handle* handle) { return HB_GuardImager(handle, IMG_Job_InitClip); }

HB_EXPORT int32_t HB_SetRectangleClip(HB_Handle* handle, int32_t clipMode, const int32_t* point1,
                                      const int32_t* point2) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // Both corners are read in place as integer points.
    return IMG_Job_SetRectangleClip(job, HB_Low16(clipMode), intPoint(point1), intPoint(point2));
  });
}

HB_EXPORT int32_t HB_ClipPath(HB_Handle* handle, int32_t clipMode) {
  return HB_GuardImager(handle,
                        [&](IMG_Job* job) { return IMG_Job_ClipPath(job, HB_Low16(clipMode)); });
}

HB_EXPORT int32_t HB_InitPath(HB_Handle* handle) { return HB_GuardImager(handle, IMG_Job_InitPath); }

HB_EXPORT int32_t HB_ClosePath(HB_Handle* handle) {
  return HB_GuardImager(handle, IMG_Job_ClosePath);
}

HB_EXPORT int32_t HB_MovePoint(HB_Handle* handle, float x, float y) {
  return HB_PassToImager<IMG_Job_MovePoint>(handle, x, y);
}

HB_EXPORT int32_t HB_DrawPath(HB_Handle* handle) { return HB_GuardImager(handle, IMG_Job_DrawPath); }

HB_EXPORT int32_t HB_AddLinePath(HB_Handle* handle, int32_t count, const float* points) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // The point count is narrowed to 16 bits, so a count of 65537 arrives as 1.
    return IMG_Job_AddLinePath(job, HB_Low16(count), floatPoints(points));
  });
}

HB_EXPORT int32_t HB_AddRectanglePath(HB_Handle* handle, float x, float y) {
  return HB_PassToImager<IMG_Job_AddRectanglePath>(handle, x, y);
}

HB_EXPORT int32_t HB_AddEllipseArcPath(HB_Handle* handle, float x, float y, float rx, float ry,
                                       float sangle, float eangle) {
  return HB_PassToImager<IMG_Job_AddEllipseArcPath>(handle, x, y, rx, ry, sangle, eangle);
}

HB_EXPORT int32_t HB_AddEllipseChordPath(HB_Handle* handle, float x, float y, float rx, float ry,
                                         float sangle, float eangle) {
  return HB_PassToImager<IMG_Job_AddEllipseChordPath>(handle, x, y, rx, ry, sangle, eangle);
}

HB_EXPORT int32_t HB_AddEllipsePiePath(HB_Handle* handle, float x, float y, float rx, float ry,
                                       float sangle, float eangle) {
  return HB_PassToImager<IMG_Job_AddEllipsePiePath>(handle, x, y, rx, ry, sangle, eangle);
}

HB_EXPORT int32_t HB_AddBezierPath(HB_Handle* handle, int32_t count, const float* points) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_AddBezierPath(job, HB_Low16(count), floatPoints(points));
  });
}

HB_EXPORT int32_t HB_AddRoundRectanglePath(HB_Handle* handle, float x1, float y1, float x2,
                                           float y2, float rx, float ry) {
  return HB_PassToImager<IMG_Job_AddRoundRectanglePath>(handle, x1, y1, x2, y2, rx, ry);
}

// Drawing.

HB_EXPORT int32_t HB_DrawLine(HB_Handle* handle, int32_t count, const int16_t* points) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // The count is narrowed to 16 bits, and the points are read as 16-bit pairs.
    return IMG_Job_DrawLine(job, HB_Low16(count), shortPoints(points));
  });
}

HB_EXPORT int32_t HB_DrawScanline(HB_Handle* handle, int32_t count, const int16_t* points,
                                  const int16_t* values) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // The values array goes through unchanged beside the narrowed count.
    return IMG_Job_DrawScanline(job, HB_Low16(count), shortPoints(points), values);
  });
}

HB_EXPORT int32_t HB_DrawRectangle(HB_Handle* handle, float x1, float y1, float x2, float y2,
                                   int32_t kind) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // The coordinates stay as floats, and only the kind is narrowed.
    return IMG_Job_DrawRectangle(job, x1, y1, x2, y2, HB_Low16(kind));
  });
}

HB_EXPORT int32_t HB_DrawCircleArc(HB_Handle* handle, float x, float y, float r, float sangle,
                                   float eangle) {
  return HB_PassToImager<IMG_Job_DrawCircleArc>(handle, x, y, r, sangle, eangle);
}

HB_EXPORT int32_t HB_DrawCirclePie(HB_Handle* handle, float x, float y, float r, float sangle,
                                   float eangle) {
  return HB_PassToImager<IMG_Job_DrawCirclePie>(handle, x, y, r, sangle, eangle);
}

HB_EXPORT int32_t HB_DrawEllipseArc(HB_Handle* handle, float x, float y, float rx, float ry,
                                    float sangle, float eangle) {
  return HB_PassToImager<IMG_Job_DrawEllipseArc>(handle, x, y, rx, ry, sangle, eangle);
}

HB_EXPORT int32_t HB_DrawEllipseChord(HB_Handle* handle, float x, float y, float rx, float ry,
                                      float sangle, float eangle) {
  return HB_PassToImager<IMG_Job_DrawEllipseChord>(handle, x, y, rx, ry, sangle, eangle);
}

HB_EXPORT int32_t HB_DrawEllipsePie(HB_Handle* handle, float x, float y, float rx, float ry,
                                    float sangle, float eangle) {
  return HB_PassToImager<IMG_Job_DrawEllipsePie>(handle, x, y, rx, ry, sangle, eangle);
}

HB_EXPORT int32_t HB_DrawBezier(HB_Handle* handle, int32_t count, float startX, float startY,
                                const float* points) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_DrawBezier(job, HB_Low16(count), startX, startY, floatPoints(points));
  });
}

HB_EXPORT int32_t HB_DrawRoundRectangle(HB_Handle* handle, float x1, float y1, float x2,
                                        float y2, float rx, float ry) {
  return HB_PassToImager<IMG_Job_DrawRoundRectangle>(handle, x1, y1, x2, y2, rx, ry);
}

HB_EXPORT int32_t HB_DrawImageMask(HB_Handle* handle, float x, float y, float a, float b, float c,
                                   float d, float tx, float ty, int32_t width, int32_t height,
                                   int32_t polarity, int32_t dataSize, const uint8_t* maskData) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // Polarity and the data size go through whole; only the width and height are narrowed.
    return IMG_Job_DrawImageMask(job, x, y, a, b, c, d, tx, ty, HB_Low16(width),
                                 HB_Low16(height), polarity, dataSize, maskData);
  });
}

HB_EXPORT int32_t HB_DrawImage(HB_Handle* handle, float x, float y, float a, float b, float c,
                               float d, float tx, float ty, int32_t width, int32_t height,
                               int32_t mask, int32_t polarity, int32_t maskSize, int32_t image,
                               int32_t colorSpace, int32_t colorDepth, int32_t paletteEntries,
                               int32_t paletteByteSize, const uint8_t* paletteData, int32_t order,
                               int32_t imageDataDepth, int32_t compressionMethod,
                               int32_t imageSize, const uint8_t* maskData,
                               const uint8_t* imageData, const char* dataFileName) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // Mask, polarity, maskSize, image, paletteByteSize, imageSize and the pointers go through
    // whole. The dimensions, colour space, depths, palette count, order and compression method are
    // cut to 16 bits.
    return IMG_Job_DrawImage(job, x, y, a, b, c, d, tx, ty, HB_Low16(width), HB_Low16(height),
                             mask, polarity, maskSize, image, HB_Low16(colorSpace),
                             HB_Low16(colorDepth), HB_Low16(paletteEntries), paletteByteSize,
                             paletteData, HB_Low16(order), HB_Low16(imageDataDepth),
                             HB_Low16(compressionMethod), imageSize, maskData, imageData,
                             dataFileName);
  });
}

// Text.

HB_EXPORT int32_t HB_DrawFont(HB_Handle* handle, const int32_t* position, const void* glyph) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // The position is read in place as an integer point.
    return IMG_Job_DrawFont(job, intPoint(position), glyph);
  });
}

HB_EXPORT int32_t HB_SetLogFont(HB_Handle* handle, int32_t height, int32_t width,
                                int32_t escapement, int32_t orientation, int32_t weight,
                                int32_t italic, int32_t underline, int32_t strikeOut,
                                int32_t charSet, int32_t outPrecision, int32_t clipPrecision,
                                int32_t quality, int32_t pitchAndFamily, int32_t lfFaceNameSize,
                                const char* lfFaceName, int32_t value1, int32_t value2,
                                uint8_t* result) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // The first five values go through as 32-bit integers, and the byte-sized fields keep their
    // low 8 bits, so a face-name size above 255 wraps.
    return IMG_Job_SetLogFont(job, height, width, escapement, orientation, weight,
                              HB_Low8(italic), HB_Low8(underline), HB_Low8(strikeOut),
                              HB_Low8(charSet), HB_Low8(outPrecision), HB_Low8(clipPrecision),
                              HB_Low8(quality), HB_Low8(pitchAndFamily), HB_Low8(lfFaceNameSize),
                              lfFaceName, HB_Low8(value1), HB_Low8(value2), result);
  });
}

HB_EXPORT int32_t HB_DrawCodeFont(HB_Handle* handle, float x, float y, int32_t pitchMode,
                                  int32_t pitchLength, const void* pitchData, int32_t codeSize,
                                  const void* codePtr, int32_t value1, int32_t value2,
                                  int32_t bkTransparency, int32_t bkColorSpace,
                                  const uint8_t* bkColor, int32_t count, float advance0,
                                  float advance1, float advance2, float advance3) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // Pitch mode and value1 keep 8 bits; the lengths, value2, the background fields and the count
    // keep 16; the coordinates and advances stay as floats.
    return IMG_Job_DrawCodeFont(job, x, y, HB_Low8(pitchMode), HB_Low16(pitchLength), pitchData,
                                HB_Low16(codeSize), codePtr, HB_Low8(value1), HB_Low16(value2),
                                HB_Low16(bkTransparency), HB_Low16(bkColorSpace), bkColor,
                                HB_Low16(count), advance0, advance1, advance2, advance3);
  });
}

HB_EXPORT int32_t HB_DrawDataFont(HB_Handle* handle, float x, float y, int32_t value,
                                  const void* dataPtr) {
  // The value goes through whole with the data pointer.
  return HB_PassToImager<IMG_Job_DrawDataFont>(handle, x, y, value, dataPtr);
}

HB_EXPORT int32_t HB_StartFontRegister(HB_Handle* handle) {
  return HB_GuardImager(handle, IMG_Job_StartFontRegister);
}

HB_EXPORT int32_t HB_EndFontRegister(HB_Handle* handle) {
  return HB_GuardImager(handle, IMG_Job_EndFontRegister);
}

// The register's entries go to the host as they are.
static_assert(sizeof(HB_FontRegisterEntry) == sizeof(FNT_FontRegisterEntry));
// Matching size and field offsets let the register's entries reach the host as they are, with no
// conversion.
static_assert(offsetof(HB_FontRegisterEntry, code) == offsetof(FNT_FontRegisterEntry, code));
static_assert(offsetof(HB_FontRegisterEntry, corners) ==
              offsetof(FNT_FontRegisterEntry, corners));

HB_EXPORT int32_t HB_GetFontRegister(HB_Handle* handle, void** dataAddress, int32_t* numOfChar) {
  // The head of the entry list goes to the caller through dataAddress, and the entry count through
  // numOfChar.
  return HB_PassToImager<IMG_Job_GetFontRegister>(handle, dataAddress, numOfChar);
}

}  // extern "C"
