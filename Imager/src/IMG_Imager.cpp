// The Imager job's drawing, attribute, clip, path, pattern, image and font
// operations: each checks its arguments in a fixed order (the first failure is
// reported and gives -1, nothing is passed on), converts the host's codes,
// packs the records and calls the open page's command processor.
#include "Imager/src/IMG_Imager.h"

#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"

namespace {

// The two values the host uses for its boolean arguments; isBool accepts only these two, so any
// other non-zero value is rejected rather than read as true.
constexpr int32_t IMG_TRUE = 1;
constexpr int32_t IMG_FALSE = 0;
// A Bezier segment takes three points; the point count must stay within 16 bits.
constexpr uint16_t IMG_MAX_BEZIER_SEGMENTS = 21845;
// The largest stride IMG_Job_DrawImage accepts for the 16-bit bytesPerRow field of the image
// record.
constexpr uint32_t IMG_MAX_ROW_BYTES = 0xFFFF;

bool isBool(int32_t value) { return value == IMG_TRUE || value == IMG_FALSE; }
bool isDrawMethod(uint16_t value) { return value == 1 || value == 2 || value == 3; }
bool isColorSpace34(uint16_t value) { return value == 3 || value == 4; }
// Clip modes 1 to 5 are passed to the processor unchanged, as int32_t, by the rectangle, region
// and path clips.
bool isClipMode(uint16_t value) { return 1 <= value && value <= 5; }

// Widens the host's integer point to the float point the processor takes, so the pattern start
// points, the rectangle clip corners and the font position all reach it as floats.
IMG_FloatPoint toFloat(const IMG_IntPoint& p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

// One or three colour bytes into a three-byte field.
void copyColour(uint8_t target[3], uint16_t colorSpace, const uint8_t* source) {
  // The field is zeroed first, so a grey colour (space 3) leaves the second and third bytes 0:
  // grey 0x80 gives {0x80, 0, 0}. Any space other than 4 copies one byte, so the source must hold
  // three bytes for space 4 and at least one otherwise.
  target[0] = target[1] = target[2] = 0;
  std::memcpy(target, source, colorSpace == 4 ? 3 : 1);
}

// The start point of the three pattern records, from the host's integer point.
template <class Record>
void placePattern(Record& record, const IMG_IntPoint& startPoint) {
  // Only the start point is written here; the callers zero-initialise the record first, so the
  // fields this function does not set stay zero.
  const IMG_FloatPoint start = toFloat(startPoint);
  record.startX = start.x;
  record.startY = start.y;
}

// The converted colour fields the hatch and mask pattern records share.
template <class Record>
void setPatternColours(Record& record, uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                       int32_t polarity, const uint8_t* foregroundColor,
                       const uint8_t* backgroundColor, uint16_t transparency) {
  // IMG_ConvertColorSpace maps grey (3) to 1 and RGB (4) to 0, so the record holds the processor's
  // codes while copyColour still takes the host's code to pick how many bytes to copy.
  record.foregroundColorSpace = IMG_ConvertColorSpace(foregroundColorSpace);
  record.backgroundColorSpace = IMG_ConvertColorSpace(backgroundColorSpace);
  copyColour(record.foregroundColor, foregroundColorSpace, foregroundColor);
  copyColour(record.backgroundColor, backgroundColorSpace, backgroundColor);
  // Transparency 2 becomes 1 and 1 becomes 0; polarity FALSE becomes 1 and TRUE becomes 0, so the
  // processor's polarity is the host's inverted.
  record.transparency = IMG_ConvertTransparency(transparency);
  record.polarity = IMG_ConvertPolarity(polarity);
}

// One of the job's two smoothing settings from a mode (bit 0 flag A, bit 1
// flag B) and a strength (low nibble A, high nibble B).
void setSmoothing(uint8_t& flagA, int32_t& strengthA, uint8_t& flagB, int32_t& strengthB,
                  uint16_t mode, uint8_t strength) {
  // Mode 0 clears both flags, 1 sets only A, 2 sets only B and 3 sets both.
  flagA = mode & 1;
  flagB = (mode >> 1) & 1;
  // Strength A is the low nibble as a value from 0 to 15, while strength B keeps the high nibble
  // in place without a shift: strength 0x5A gives A = 10 and B = 0x50 = 80.
  strengthA = strength & 0x0F;
  strengthB = strength & 0xF0;
}

// The position and matrix words that open both image records.
template <class Record>
void placeImage(Record& record, float x, float y, float a, float b, float c, float d, float tx,
                float ty) {
  // The same eight words start both image records: the position, then the four matrix terms a, b,
  // c, d and the translation tx, ty, copied as given without checks.
  record.x = x;
  record.y = y;
  record.a = a;
  record.b = b;
  record.c = c;
  record.d = d;
  record.tx = tx;
  record.ty = ty;
}

// The checks IMG_Job_DrawImage runs after it has confirmed that mask and image are each TRUE or
// FALSE; the mask is checked only when present, and when image is FALSE everything after the mask
// checks is skipped, so the colour, order, depth and data arguments then go unchecked.
bool isImageParameterValid(int32_t mask, int32_t polarity, int32_t maskSize, int32_t image,
                           uint16_t colorSpace, uint16_t paletteEntries, int32_t paletteByteSize,
                           const uint8_t* paletteData, uint16_t order, uint16_t imageDataDepth,
                           uint16_t compressionMethod, int32_t imageSize,
                           const uint8_t* maskData, const uint8_t* imageData,
                           const char* dataFileName) {
  if (mask == IMG_TRUE) {
    if (!isBool(polarity) || maskSize == 0 || maskData == nullptr) return false;
  }
  if (image == IMG_FALSE) return true;
  // Spaces 3 and 4 are direct colour; 10 and 11 are the two palette spaces, which alone need the
  // palette checks further down.
  if (colorSpace != 3 && colorSpace != 4 && colorSpace != 10 && colorSpace != 11) return false;
  if (order != 1 && order != 2) return false;
  if (imageDataDepth != 1 && imageDataDepth != 4 && imageDataDepth != 8) return false;
  // Only compression method 1 is accepted.
  if (compressionMethod != 1) return false;
  if (imageSize == 0) return false;
  // The image data may come from memory or from a named file; one of the two is enough, and both
  // are passed on to the processor.
  if (imageData == nullptr && dataFileName == nullptr) return false;
  if (colorSpace == 10 || colorSpace == 11) {
    // A palette image needs a non-zero entry count, a non-zero byte size and a palette pointer;
    // the size is not compared with the entry count here.
    if (paletteEntries == 0 || paletteByteSize == 0 || paletteData == nullptr) return false;
  }
  return true;
}

}  // namespace

// Host draw methods 1, 2 and 3 become processor codes 1, 0 and 2; any other value also gives 0,
// the same as method 2, so callers check the method with isDrawMethod first.
int32_t IMG_ConvertDrawMethod(uint16_t drawMethod) {
  switch (drawMethod) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 2;
    default: return 0;
  }
}

// Grey (3) becomes 1, palette 10 becomes 3 and palette 11 becomes 2; RGB (4) and every unknown
// value give 0.
int32_t IMG_ConvertColorSpace(uint16_t colorSpace) {
  switch (colorSpace) {
    case 3: return 1;
    case 10: return 3;
    case 11: return 2;
    default: return 0;
  }
}

int32_t IMG_ConvertTransparency(uint16_t transparency) { return transparency == 2 ? 1 : 0; }
int32_t IMG_ConvertPolarity(int32_t polarity) { return polarity == IMG_FALSE ? 1 : 0; }
int32_t IMG_ConvertOrder(uint16_t order) { return order == 1 ? 1 : 0; }
// Callers pass only 1 to 3, which give 0 to 2; a 0 would wrap to 255 because the subtraction is
// cast to an unsigned byte.
uint8_t IMG_ConvertLineStyle(uint16_t value) { return static_cast<uint8_t>(value - 1); }

bool IMG_IsAnglePairValid(float sangle, float eangle) {
  // Each angle must lie in the half-open range (-360, 360]; a NaN fails both comparisons and so is
  // rejected.
  if (!(sangle > -360.0f && sangle <= 360.0f)) return false;
  if (!(eangle > -360.0f && eangle <= 360.0f)) return false;
  // The sweep may be at most one full turn, with a tolerance of one float epsilon: 0 to 360
  // passes, while -90 to 300 sweeps 390 and fails even though both angles are in range.
  float sweep = eangle - sangle;
  float excess = std::fabs(sweep) - 360.0f;
  return excess <= 1.1920929e-7f;
}

bool isCircleParamValid(float r, float sangle, float eangle) {
  // A zero radius is accepted; only a negative radius or a bad angle pair is rejected.
  return r >= 0.0f && IMG_IsAnglePairValid(sangle, eangle);
}

bool isEllipseParamValid(float rx, float ry, float sangle, float eangle) {
  return rx >= 0.0f && ry >= 0.0f && IMG_IsAnglePairValid(sangle, eangle);
}

// Each dash length must be finite and not negative; zero is allowed. With count 0 the loop never
// runs, so the pointer is not read and any pointer passes.
bool isDashArrayValid(uint16_t count, const float* values) {
  for (uint16_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i]) || values[i] < 0.0f) return false;
  }
  return true;
}

// Gives the least number of bytes one image row can hold. Only space 4 counts as three samples per
// pixel; the grey and palette spaces count as one.
uint32_t bytesPerRowNeeded(uint16_t width, uint16_t depth, uint16_t colorSpace, uint16_t order) {
  uint32_t samples = colorSpace == 4 ? 3 : 1;
  uint32_t bits = uint32_t{width} * depth;
  // In planar order (2) each of the three planes is padded to whole bytes by itself: width 3 at
  // depth 1 needs 3 × 1 = 3 bytes, while interleaved order 1 packs 9 bits into 2 bytes.
  if (samples == 3 && order == 2) return 3 * ((bits + 7) / 8);  // one plane after another
  return (bits * samples + 7) / 8;
}

// ---------------------------------------------------------------------------

#define IMG_CHECK_JOB(job)                                   \
  IMG_REQUIRE(nullptr, (job) != nullptr, "job != IMG_NULL"); \
  IMG_JobContext* context = &(job)->context

// IMG_CHECK_JOB reports a null job without a context, then declares the local context that every
// later check in the function uses, so it must come first and at most once per scope.
// IMG_CHECK_PAGE also requires an open processor, meaning a page has been started.
#define IMG_CHECK_PAGE(job) \
  IMG_CHECK_JOB(job);       \
  IMG_REQUIRE(context, (job)->processor != nullptr, "job->processor != IMG_NULL")

// The call of the processor's operation (a member of the chain's table, or
// through a member pointer); a failure is reported as "ret == 0".
#define IMG_FORWARD_MEMBER(member, ...)                                                   \
  do {                                                                                    \
    const auto forwarded = job->chain->*(member);                                         \
    int32_t ret =                                                                         \
        forwarded != nullptr ? forwarded(job->processor __VA_OPT__(, ) __VA_ARGS__) : -1; \
    IMG_REQUIRE(context, ret == 0, "ret == 0");                                           \
    return 0;                                                                             \
  } while (0)

// The short form for an operation named directly in IMG_CommandChainLinks. A missing operation
// counts as -1, so it fails the ret == 0 check like a failing call does; a success always returns
// 0, whatever the processor returned.
#define IMG_FORWARD(operation, ...) \
  IMG_FORWARD_MEMBER(&IMG_CommandChainLinks::operation __VA_OPT__(, ) __VA_ARGS__)

int32_t IMG_Job_SetPatternResolution(IMG_Job* job, uint16_t resolution) {
  // The resolution is only stored, so unlike the drawing operations this works without an open
  // page.
  IMG_REQUIRE(nullptr, job != nullptr, "job != IMG_NULL");
  job->patternResolution = resolution;
  return 0;
}

int32_t IMG_Job_SetColorParameter(IMG_Job* job, RND_CstParameter* colorParameter) {
  // The colour parameter is forwarded as given, without checks.
  IMG_CHECK_PAGE(job);
  IMG_FORWARD(SetColorParameter, colorParameter);
}

int32_t IMG_Job_SetRasterSmoothingMode(IMG_Job* job, uint16_t mode, uint8_t strength) {
  IMG_CHECK_JOB(job);
  // The smoothing settings may be changed only while no page is open; DrawImage copies them into
  // every image record it builds.
  IMG_REQUIRE(context, job->processor == nullptr, "job->processor == IMG_NULL");
  // This form takes modes 0 to 2, so flags A and B cannot both be set here, while the mask form
  // below also takes mode 3.
  IMG_REQUIRE(context, mode == 0 || mode == 1 || mode == 2, "mode == 0 || mode == 1 || mode == 2");
  setSmoothing(job->imageSmoothingFlagA, job->imageSmoothingStrengthA, job->imageSmoothingFlagB,
               job->imageSmoothingStrengthB, mode, strength);
  return 0;
}

int32_t IMG_Job_SetRasterSmoothingMode2(IMG_Job* job, uint16_t mode, uint8_t strength) {
  IMG_CHECK_JOB(job);
  IMG_REQUIRE(context, job->processor == nullptr, "job->processor == IMG_NULL");
  IMG_REQUIRE(context, mode == 0 || mode == 1 || mode == 2 || mode == 3,
              "mode == 0 || mode == 1 || mode == 2 || mode == 3");
  // These are the mask settings, read by IMG_Job_DrawImageMask; the image settings above are read
  // by IMG_Job_DrawImage.
  setSmoothing(job->maskSmoothingFlagA, job->maskSmoothingStrengthA, job->maskSmoothingFlagB,
               job->maskSmoothingStrengthB, mode, strength);
  return 0;
}

int32_t IMG_Job_SetAxis(IMG_Job* job, float a, float b, float c, float d, float e, float f) {
  IMG_CHECK_PAGE(job);
  // The six values are packed into a matrix that lives on the stack and is passed by address, so
  // it lasts only for the call.
  IMG_Matrix matrix{a, b, c, d, e, f};
  IMG_FORWARD(SetAxis, &matrix);
}

int32_t IMG_Job_SetLineWidth(IMG_Job* job, float width) {
  IMG_CHECK_PAGE(job);
  // The width, like the miter limit below, is forwarded without a range check.
  IMG_FORWARD(SetLineWidth, width);
}

int32_t IMG_Job_SetMiterLimit(IMG_Job* job, float limit) {
  IMG_CHECK_PAGE(job);
  IMG_FORWARD(SetMiterLimit, limit);
}

int32_t IMG_Job_SetLineCap(IMG_Job* job, uint16_t cap) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, cap == 1 || cap == 2 || cap == 3, "cap == 1 || cap == 2 || cap == 3");
  // Cap and join codes 1 to 3 become 0 to 2.
  IMG_FORWARD(SetLineCap, IMG_ConvertLineStyle(cap));
}

int32_t IMG_Job_SetLineJoin(IMG_Job* job, uint16_t join) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, join == 1 || join == 2 || join == 3, "join == 1 || join == 2 || join == 3");
  IMG_FORWARD(SetLineJoin, IMG_ConvertLineStyle(join));
}

int32_t IMG_Job_SetLineType(IMG_Job* job, uint16_t line, float dashOffset, uint16_t count,
                            const float* values) {
  IMG_CHECK_PAGE(job);
  // Line styles 0 to 6 are passed unchanged; only style 6, the user style, reads the offset's dash
  // array.
  IMG_REQUIRE(context, line <= 6, "line <= 6");
  // A user style is copied from the caller's values and walked by the stroker.
  IMG_REQUIRE(context, line != 6 || count == 0 || values != nullptr,
              "line != 6 || count == 0 || values != IMG_NULL");
  // Runs after the null check, since isDashArrayValid reads the array whenever count is not zero.
  IMG_REQUIRE(context, line != 6 || isDashArrayValid(count, values),
              "line != 6 || isDashArrayValid(count, values)");
  IMG_FORWARD(SetLineType, static_cast<uint8_t>(line), dashOffset, count, values);
}

int32_t IMG_Job_AdjustStroke(IMG_Job* job, int32_t strokeMode) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, isBool(strokeMode), "strokeMode == TRUE || strokeMode == FALSE");
  // TRUE becomes 1 and FALSE becomes 0, in a byte.
  IMG_FORWARD(AdjustStroke, static_cast<uint8_t>(strokeMode == IMG_TRUE ? 1 : 0));
}

int32_t IMG_Job_SetFillMode(IMG_Job* job, uint16_t fillMode) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, fillMode == 1 || fillMode == 2, "fillMode == 1 || fillMode == 2");
  // Fill modes 1 and 2 become 0 and 1.
  IMG_FORWARD(SetFillMode, static_cast<int32_t>(fillMode - 1));
}

int32_t IMG_Job_SetDrawMode(IMG_Job* job, uint16_t drawMethod) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, isDrawMethod(drawMethod),
              "drawMethod == 1 || drawMethod == 2 || drawMethod == 3");
  IMG_FORWARD(SetDrawMode, static_cast<uint8_t>(IMG_ConvertDrawMethod(drawMethod)));
}

int32_t IMG_Job_SetRopMode(IMG_Job* job, uint8_t ropModeValue, int32_t ropCode) {
  IMG_CHECK_PAGE(job);
  // The low two bits pick the form: 1 binary, 2 ternary. The higher bits are ignored.
  uint8_t form = ropModeValue & 0x3;
  IMG_REQUIRE(context, form != 0, "(ropModeValue & 0x3) != 0");
  // Form 3 returns -1 without going through IMG_REQUIRE, so this failure is not reported.
  if (form == 3) return -1;
  // Binary codes index 16-entry tables and are packed as code - 1; ternary
  // codes are one byte.
  IMG_REQUIRE(context, form != 1 || (1 <= ropCode && ropCode <= 16),
              "(ropModeValue & 0x3) != 1 || (1 <= ropCode && ropCode <= 16)");
  IMG_REQUIRE(context, form != 2 || (0 <= ropCode && ropCode <= 255),
              "(ropModeValue & 0x3) != 2 || (0 <= ropCode && ropCode <= 255)");
  // The processor gets 0 for a binary code and 1 for a ternary one; the code itself is passed
  // unchanged.
  IMG_FORWARD(SetRopMode, form == 1 ? 0 : 1, ropCode);
}

int32_t IMG_Job_SetGraphicsMode(IMG_Job* job, uint16_t fill, uint16_t line) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, fill == 0 || fill == 1, "fill == 0 || fill == 1");
  IMG_REQUIRE(context, line == 0 || line == 1, "line == 0 || line == 1");
  // The fill flag is inverted (0 becomes 1 and 1 becomes 0); the line flag passes through as
  // given.
  IMG_FORWARD(SetGraphicMode, fill == 0 ? 1 : 0, static_cast<int32_t>(line));
}

int32_t IMG_Job_SetSolidColor(IMG_Job* job, uint16_t drawMethod, uint16_t colorSpace,
                              const uint8_t* data) {
  IMG_CHECK_PAGE(job);
  // The colour space is checked before the draw method, so a call that fails both reports the
  // colour space.
  IMG_REQUIRE(context, isColorSpace34(colorSpace), "colorSpace == 3 || colorSpace == 4");
  IMG_REQUIRE(context, isDrawMethod(drawMethod),
              "drawMethod == 1 || drawMethod == 2 || drawMethod == 3");
  IMG_REQUIRE(context, data != nullptr, "data != IMG_NULL");
  IMG_SolidColorRecord record;
  // copyColour sets all three colour bytes, so a grey colour reaches the processor as {grey, 0,
  // 0}.
  copyColour(record.colour, colorSpace, data);
  IMG_FORWARD(SetSolidColor, IMG_ConvertDrawMethod(drawMethod), IMG_ConvertColorSpace(colorSpace),
              &record);
}

// The checks the hatch and mask patterns share, in their order.
#define IMG_CHECK_PATTERN_COLOURS()                                                              \
  IMG_REQUIRE(context, startPoint != nullptr, "startPoint != IMG_NULL");                         \
  IMG_REQUIRE(context, isDrawMethod(drawMethod),                                                 \
              "drawMethod == 1 || drawMethod == 2 || drawMethod == 3");                          \
  IMG_REQUIRE(context, isColorSpace34(foregroundColorSpace),                                     \
              "foregroundColorSpace == 3 || foregroundColorSpace == 4");                         \
  IMG_REQUIRE(context, isColorSpace34(backgroundColorSpace),                                     \
              "backgroundColorSpace == 3 || backgroundColorSpace == 4");                         \
  IMG_REQUIRE(context, isBool(polarity), "polarity == TRUE || polarity == FALSE");               \
  IMG_REQUIRE(context, foregroundColor != nullptr, "foregroundColor != IMG_NULL");               \
  IMG_REQUIRE(context, backgroundColor != nullptr, "backgroundColor != IMG_NULL");               \
  IMG_REQUIRE(context, transparency == 1 || transparency == 2,                                   \
              "transparency == 1 || transparency == 2")

// The checks run in a fixed order: the page, then the start point, method, colour spaces,
// polarity, colours and transparency, and the hatch last.
int32_t IMG_Job_SetHatchPattern(IMG_Job* job, const IMG_IntPoint* startPoint, uint16_t drawMethod,
                                uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                                int32_t polarity, const uint8_t* foregroundColor,
                                const uint8_t* backgroundColor, uint16_t transparency,
                                uint8_t hatch) {
  IMG_CHECK_PAGE(job);
  IMG_CHECK_PATTERN_COLOURS();
  IMG_REQUIRE(context, 1 <= hatch && hatch <= 7, "1 <= hatch && hatch <= 7");
  IMG_HatchPatternRecord record{};
  placePattern(record, *startPoint);
  setPatternColours(record, foregroundColorSpace, backgroundColorSpace, polarity, foregroundColor,
                    backgroundColor, transparency);
  // Hatch styles 1 to 7 are stored as 0 to 6.
  record.hatch = hatch - 1;
  IMG_FORWARD(SetHatchPattern, IMG_ConvertDrawMethod(drawMethod), &record);
}

int32_t IMG_Job_SetMaskPattern(IMG_Job* job, const IMG_IntPoint* startPoint, uint16_t drawMethod,
                               uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                               int32_t polarity, const uint8_t* foregroundColor,
                               const uint8_t* backgroundColor, uint16_t transparency,
                               uint16_t width, uint16_t height, const uint8_t* pattern) {
  IMG_CHECK_PAGE(job);
  IMG_CHECK_PATTERN_COLOURS();
  // The pattern's size is given by its dimensions; the buffer's length is not passed in, so it is
  // not checked against byteCount.
  IMG_REQUIRE(context, width > 0 && height > 0, "width > 0 && height > 0");
  IMG_REQUIRE(context, pattern != nullptr, "pattern != IMG_NULL");
  IMG_MaskPatternRecord record{};
  placePattern(record, *startPoint);
  record.width = width;
  record.height = height;
  // Each row is padded to whole bytes: width 10, height 4 gives 4 × 2 = 8 bytes.
  record.byteCount = static_cast<int32_t>(height) * ((width + 7) / 8);
  setPatternColours(record, foregroundColorSpace, backgroundColorSpace, polarity, foregroundColor,
                    backgroundColor, transparency);
  IMG_FORWARD(SetMaskPattern, IMG_ConvertDrawMethod(drawMethod), &record, pattern);
}

int32_t IMG_Job_SetRasterPattern(IMG_Job* job, const IMG_IntPoint* startPoint, uint16_t drawMethod,
                                 uint16_t colorSpace, uint16_t depth, uint16_t width,
                                 uint16_t height, uint16_t order, int32_t size,
                                 const uint8_t* pattern) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, startPoint != nullptr, "startPoint != IMG_NULL");
  IMG_REQUIRE(context, isDrawMethod(drawMethod),
              "drawMethod == 1 || drawMethod == 2 || drawMethod == 3");
  IMG_REQUIRE(context, isColorSpace34(colorSpace), "colorSpace == 3 || colorSpace == 4");
  // Only 8-bit samples are accepted, and the record's depth is set to that constant.
  IMG_REQUIRE(context, depth == 8, "depth == 8");
  IMG_REQUIRE(context, width > 0 && height > 0, "width > 0 && height > 0");
  IMG_REQUIRE(context, order == 1 || order == 2, "order == 1 || order == 2");
  IMG_REQUIRE(context, size > 0, "size > 0");
  // The cells are read whole: one byte each in grey, three in colour.
  IMG_REQUIRE(context,
              int64_t{size} >= int64_t{width} * height * (colorSpace == 4 ? 3 : 1),
              "size >= width * height * (colorSpace == 4 ? 3 : 1)");
  IMG_REQUIRE(context, pattern != nullptr, "pattern != IMG_NULL");
  IMG_RasterPatternRecord record{};
  placePattern(record, *startPoint);
  record.width = width;
  record.height = height;
  record.size = size;
  record.colorSpace = IMG_ConvertColorSpace(colorSpace);
  // Order 1 becomes 1 and order 2 becomes 0.
  record.order = IMG_ConvertOrder(order);
  record.depth = 8;
  IMG_FORWARD(SetRasterPattern, IMG_ConvertDrawMethod(drawMethod), &record, pattern);
}

int32_t IMG_Job_InitClip(IMG_Job* job) {
  IMG_CHECK_PAGE(job);
  IMG_FORWARD(InitClip);
}

int32_t IMG_Job_SetRectangleClip(IMG_Job* job, uint16_t clipMode, const IMG_IntPoint* point1,
                                 const IMG_IntPoint* point2) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, isClipMode(clipMode), "1 <= clipMode && clipMode <= 5");
  IMG_REQUIRE(context, point1 != nullptr && point2 != nullptr,
              "point1 != IMG_NULL && point2 != IMG_NULL");
  // The integer corners become float points on the stack, passed by address for the call only.
  IMG_FloatPoint corner1 = toFloat(*point1);
  IMG_FloatPoint corner2 = toFloat(*point2);
  IMG_FORWARD(SetRectangleClip, static_cast<int32_t>(clipMode), &corner1, &corner2);
}

int32_t IMG_Job_SetClipRegion(IMG_Job* job, uint16_t clipMode, uint16_t num, const void* data) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, isClipMode(clipMode), "1 <= clipMode && clipMode <= 5");
  // The region's layout is left to the processor; only a non-zero count and a non-null pointer are
  // required here.
  IMG_REQUIRE(context, num > 0, "num > 0");
  IMG_REQUIRE(context, data != nullptr, "data != IMG_NULL");
  IMG_FORWARD(SetClipRegion, static_cast<int32_t>(clipMode), num, data);
}

int32_t IMG_Job_ClipPath(IMG_Job* job, uint16_t clipMode) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, isClipMode(clipMode), "1 <= clipMode && clipMode <= 5");
  IMG_FORWARD(ClipPath, static_cast<int32_t>(clipMode));
}

int32_t IMG_Job_OffsetClip(IMG_Job* job, float dx, float dy) {
  IMG_CHECK_PAGE(job);
  IMG_FORWARD(OffsetClip, dx, dy);
}

int32_t IMG_Job_SaveClip(IMG_Job* job) {
  IMG_CHECK_PAGE(job);
  // The save level rises before the processor is called and may not pass IMG_MAX_SAVE_LEVEL.
  IMG_REQUIRE(context, job->currentSaveLevel + 1 <= IMG_MAX_SAVE_LEVEL,
              "job->currentSaveLevel + 1 <= IMG_MAX_SAVE_LEVEL");
  ++job->currentSaveLevel;
  IMG_FORWARD(SaveClip);
}

int32_t IMG_Job_RestoreClip(IMG_Job* job) {
  IMG_CHECK_PAGE(job);
  // A restore needs an earlier save: at level 0 this check fails and the level is left unchanged.
  IMG_REQUIRE(context, job->currentSaveLevel - 1 >= 0, "job->currentSaveLevel - 1 >= 0");
  --job->currentSaveLevel;
  IMG_FORWARD(RestoreClip);
}

int32_t IMG_Job_InitPath(IMG_Job* job) {
  IMG_CHECK_PAGE(job);
  IMG_FORWARD(InitPath);
}

int32_t IMG_Job_ClosePath(IMG_Job* job) {
  IMG_CHECK_PAGE(job);
  IMG_FORWARD(ClosePath);
}

int32_t IMG_Job_DrawPath(IMG_Job* job) {
  IMG_CHECK_PAGE(job);
  IMG_FORWARD(DrawPath);
}

int32_t IMG_Job_MovePoint(IMG_Job* job, float x, float y) {
  IMG_CHECK_PAGE(job);
  // The point is passed by address and lives only for the call.
  IMG_FloatPoint point{x, y};
  IMG_FORWARD(MovePoint, &point);
}

int32_t IMG_Job_AddRectanglePath(IMG_Job* job, float x, float y) {
  IMG_CHECK_PAGE(job);
  IMG_FloatPoint corner{x, y};
  IMG_FORWARD(AddRectanglePath, &corner);
}

int32_t IMG_Job_AddLinePath(IMG_Job* job, uint16_t count, const IMG_FloatPoint* points) {
  IMG_CHECK_PAGE(job);
  // The count is not checked, so zero is accepted, but the pointer must still be non-null.
  IMG_REQUIRE(context, points != nullptr, "points != IMG_NULL");
  IMG_FORWARD(AddLinePath, points, count);
}

int32_t IMG_Job_AddBezierPath(IMG_Job* job, uint16_t count, const IMG_FloatPoint* points) {
  IMG_CHECK_PAGE(job);
  // With three points per segment, 21845 segments is 65535 points, the most a 16-bit count can
  // hold.
  IMG_REQUIRE(context, count <= IMG_MAX_BEZIER_SEGMENTS, "count <= 21845");
  IMG_REQUIRE(context, points != nullptr, "points != IMG_NULL");
  IMG_FORWARD(AddBezierPath, points, count);
}

namespace {

// A round rectangle, drawn (DrawRoundRectangle) or added to the path
// (AddRoundRectanglePath): the same checks and arguments.
template <auto Operation>
int32_t roundRectangle(IMG_Job* job, float x1, float y1, float x2, float y2, float rx, float ry) {
  // The template argument is the member pointer of the chain operation, so one body serves both
  // the draw and the path form.
  IMG_CHECK_PAGE(job);
  // Both radii must be strictly positive, which also rejects NaN; the corners are forwarded
  // unchecked in any order.
  IMG_REQUIRE(context, rx > 0.0f && ry > 0.0f, "rx > 0.0 && ry > 0.0");
  IMG_FloatPoint corner1{x1, y1};
  IMG_FloatPoint corner2{x2, y2};
  IMG_FORWARD_MEMBER(Operation, &corner1, &corner2, rx, ry);
}

}  // namespace

int32_t IMG_Job_AddRoundRectanglePath(IMG_Job* job, float x1, float y1, float x2, float y2,
                                      float rx, float ry) {
  return roundRectangle<&IMG_CommandChainLinks::AddRoundRectanglePath>(job, x1, y1, x2, y2, rx, ry);
}

namespace {

// The three ellipse forms, drawn (DrawEllipse) or added to the path
// (AddEllipsePath): the same checks and arguments.
template <auto Operation>
int32_t ellipse(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
                int32_t kind) {
  // kind 0, 1 and 2 give the arc, chord and pie forms, following the wrappers below; the value is
  // forwarded without a check.
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, isEllipseParamValid(rx, ry, sangle, eangle),
              "isEllipseParamValid(rx, ry, sangle, eangle)");
  IMG_FloatPoint centre{x, y};
  IMG_FORWARD_MEMBER(Operation, &centre, rx, ry, sangle, eangle, kind);
}

// Each of these two names points to one instantiation of the template, so the six public ellipse
// functions differ only in the kind they pass.
constexpr auto addEllipsePath = ellipse<&IMG_CommandChainLinks::AddEllipsePath>;
constexpr auto drawEllipse = ellipse<&IMG_CommandChainLinks::DrawEllipse>;

// The circle version of ellipse with one radius; the shown wrappers pass only kind 0 (arc) and
// kind 2 (pie).
int32_t drawCircle(IMG_Job* job, float x, float y, float r, float sangle, float eangle,
                   int32_t kind) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, isCircleParamValid(r, sangle, eangle),
              "isCircleParamValid(r, sangle, eangle)");
  IMG_FloatPoint centre{x, y};
  IMG_FORWARD(DrawCircle, &centre, r, sangle, eangle, kind);
}

}  // namespace

int32_t IMG_Job_AddEllipseArcPath(IMG_Job* job, float x, float y, float rx, float ry,
                                  float sangle, float eangle) {
  return addEllipsePath(job, x, y, rx, ry, sangle, eangle, 0);
}

int32_t IMG_Job_AddEllipseChordPath(IMG_Job* job, float x, float y, float rx, float ry,
                                    float sangle, float eangle) {
  return addEllipsePath(job, x, y, rx, ry, sangle, eangle, 1);
}

int32_t IMG_Job_AddEllipsePiePath(IMG_Job* job, float x, float y, float rx, float ry,
                                  float sangle, float eangle) {
  return addEllipsePath(job, x, y, rx, ry, sangle, eangle, 2);
}

int32_t IMG_Job_DrawEllipseArc(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                               float eangle) {
  return drawEllipse(job, x, y, rx, ry, sangle, eangle, 0);
}

int32_t IMG_Job_DrawEllipseChord(IMG_Job* job, float x, float y, float rx, float ry,
                                 float sangle, float eangle) {
  return drawEllipse(job, x, y, rx, ry, sangle, eangle, 1);
}

int32_t IMG_Job_DrawEllipsePie(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                               float eangle) {
  return drawEllipse(job, x, y, rx, ry, sangle, eangle, 2);
}

int32_t IMG_Job_DrawCircleArc(IMG_Job* job, float x, float y, float r, float sangle,
                              float eangle) {
  return drawCircle(job, x, y, r, sangle, eangle, 0);
}

int32_t IMG_Job_DrawCirclePie(IMG_Job* job, float x, float y, float r, float sangle,
                              float eangle) {
  return drawCircle(job, x, y, r, sangle, eangle, 2);
}

int32_t IMG_Job_DrawLine(IMG_Job* job, uint16_t count, const IMG_ShortPoint* points) {
  IMG_CHECK_PAGE(job);
  // count + 1 points must stay within 16 bits.
  IMG_REQUIRE(context, count < 0xFFFF, "count < 0xFFFF");
  IMG_REQUIRE(context, points != nullptr, "points != IMG_NULL");
  IMG_FORWARD(DrawLine, static_cast<uint16_t>(count + 1), points);
}

int32_t IMG_Job_DrawScanline(IMG_Job* job, uint16_t count, const IMG_ShortPoint* points,
                             const int16_t* values) {
  IMG_CHECK_PAGE(job);
  // The count is forwarded unchecked; the two arrays are paired by the processor.
  IMG_REQUIRE(context, points != nullptr, "points != IMG_NULL");
  IMG_REQUIRE(context, values != nullptr, "values != IMG_NULL");
  IMG_FORWARD(DrawScanline, count, points, values);
}

int32_t IMG_Job_DrawRectangle(IMG_Job* job, float x1, float y1, float x2, float y2,
                              uint16_t kind) {
  IMG_CHECK_PAGE(job);
  IMG_FloatPoint corner1{x1, y1};
  IMG_FloatPoint corner2{x2, y2};
  // Kind 1 becomes 1, and every other value, unchecked, becomes 0.
  IMG_FORWARD(DrawRectangle, &corner1, &corner2, kind == 1 ? 1 : 0);
}

int32_t IMG_Job_DrawRectangleSet(IMG_Job* job, uint16_t nrect, uint16_t blocks, float y,
                                 const uint16_t* lines, const uint16_t* columns,
                                 const int32_t* height, const int32_t* x, const int32_t* width) {
  IMG_CHECK_PAGE(job);
  // Both counts must be non-zero and all five arrays present; how their lengths relate is left to
  // the processor.
  IMG_REQUIRE(context, nrect > 0, "nrect > 0");
  IMG_REQUIRE(context, blocks > 0, "blocks > 0");
  IMG_REQUIRE(context, lines != nullptr, "lines != IMG_NULL");
  IMG_REQUIRE(context, columns != nullptr, "columns != IMG_NULL");
  IMG_REQUIRE(context, height != nullptr, "height != IMG_NULL");
  IMG_REQUIRE(context, x != nullptr, "x != IMG_NULL");
  IMG_REQUIRE(context, width != nullptr, "width != IMG_NULL");
  IMG_FORWARD(DrawRectangleSet, nrect, blocks, y, lines, columns, height, x, width);
}

int32_t IMG_Job_DrawBezier(IMG_Job* job, uint16_t count, float startX, float startY,
                           const IMG_FloatPoint* points) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, count <= IMG_MAX_BEZIER_SEGMENTS, "count <= 21845");
  IMG_REQUIRE(context, points != nullptr, "points != IMG_NULL");
  // The start point travels apart from the segment points, so count is the number of segments and
  // the array holds their points.
  IMG_FloatPoint start{startX, startY};
  IMG_FORWARD(DrawBezier, &start, points, count);
}

int32_t IMG_Job_DrawRoundRectangle(IMG_Job* job, float x1, float y1, float x2, float y2, float rx,
                                   float ry) {
  return roundRectangle<&IMG_CommandChainLinks::DrawRoundRectangle>(job, x1, y1, x2, y2, rx, ry);
}

int32_t IMG_Job_DrawImageMask(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                              float tx, float ty, uint16_t width, uint16_t height,
                              int32_t polarity, int32_t dataSize, const uint8_t* maskData) {
  IMG_CHECK_PAGE(job);
  // Dimensions and polarity are checked before the size, so the size check below never sees a zero
  // width or height.
  IMG_REQUIRE(context, width != 0, "width != 0");
  IMG_REQUIRE(context, height != 0, "height != 0");
  IMG_REQUIRE(context, isBool(polarity), "polarity == TRUE || polarity == FALSE");
  IMG_REQUIRE(context, dataSize != 0, "dataSize != 0");
  // Rows are read whole, padded to bytes.
  IMG_REQUIRE(context, int64_t{dataSize} >= int64_t{height} * ((width + 7) / 8),
              "dataSize >= height * ((width + 7) / 8)");
  IMG_REQUIRE(context, maskData != nullptr, "maskData != NULL");
  IMG_ImageMaskParameter record{};
  placeImage(record, x, y, a, b, c, d, tx, ty);
  record.width = width;
  record.height = height;
  record.dataSize = dataSize;
  record.polarity = IMG_ConvertPolarity(polarity);
  // The flag is always 1 for a mask, and the four smoothing values come from the settings of
  // IMG_Job_SetRasterSmoothingMode2.
  record.flag = 1;
  record.smoothingFlagA = job->maskSmoothingFlagA;
  record.smoothingFlagB = job->maskSmoothingFlagB;
  record.smoothingStrengthA = job->maskSmoothingStrengthA;
  record.smoothingStrengthB = job->maskSmoothingStrengthB;
  IMG_FORWARD(DrawImageMask, &record, maskData);
}

int32_t IMG_Job_DrawImage(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                          float tx, float ty, uint16_t width, uint16_t height, int32_t mask,
                          int32_t polarity, int32_t maskSize, int32_t image, uint16_t colorSpace,
                          uint16_t, uint16_t paletteEntries, int32_t paletteByteSize,
                          const uint8_t* paletteData, uint16_t order, uint16_t imageDataDepth,
                          uint16_t compressionMethod, int32_t imageSize, const uint8_t* maskData,
                          const uint8_t* imageData, const char* dataFileName) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, isBool(mask), "mask == TRUE || mask == FALSE");
  IMG_REQUIRE(context, isBool(image), "image == TRUE || image == FALSE");
  // This must come before the modulo below, which divides by height.
  IMG_REQUIRE(context, width != 0 && height != 0, "width != 0 && height != 0");
  // The size is read as unsigned, so a negative imageSize becomes a large value; the modulo check
  // runs even when image is FALSE, and a size of 0 passes it.
  uint32_t byteCount = static_cast<uint32_t>(imageSize);
  IMG_REQUIRE(context, byteCount % height == 0, "imageSize % height == 0");
  IMG_REQUIRE(context,
              isImageParameterValid(mask, polarity, maskSize, image, colorSpace, paletteEntries,
                                    paletteByteSize, paletteData, order, imageDataDepth,
                                    compressionMethod, imageSize, maskData, imageData,
                                    dataFileName),
              "isImageParameterValid(x,y,a,b,c,d,tx,ty,width,height,mask,polarity,maskSize,"
              " image,colorSpace,colorDepth,paletteEntries,paletteByteSize,paletteData,order,"
              " imageDataDepth,compressionMethod,imageSize,maskData,imageData, dataFileName)");
  // The stride is a 16-bit field, and the rows it describes are read whole.
  uint32_t stride = byteCount / height;
  // Both stride checks apply only when image is TRUE. Example: imageSize 600 over height 20 is a
  // stride of 30, which fits 16 bits and meets bytesPerRowNeeded for width 10 at depth 8 in RGB.
  IMG_REQUIRE(context, image == IMG_FALSE || stride <= IMG_MAX_ROW_BYTES,
              "image == FALSE || imageSize / height <= 0xFFFF");
  IMG_REQUIRE(context,
              image == IMG_FALSE ||
                  stride >= bytesPerRowNeeded(width, imageDataDepth, colorSpace, order),
              "image == FALSE || imageSize / height >= "
              "bytesPerRowNeeded(width, imageDataDepth, colorSpace, order)");
  bool palette = colorSpace == 10 || colorSpace == 11;
  IMG_ImageParameter record{};
  placeImage(record, x, y, a, b, c, d, tx, ty);
  record.width = width;
  // The cast keeps the whole stride, because the check above limits it to 0xFFFF.
  record.bytesPerRow = static_cast<uint16_t>(stride);
  record.height = height;
  record.colorSpace = IMG_ConvertColorSpace(colorSpace);
  record.order = IMG_ConvertOrder(order);
  record.depth = static_cast<uint8_t>(imageDataDepth);
  record.imageSize = imageSize;
  // The mask and palette fields are zeroed when not in use, so the processor sees them only when
  // the mask flag is TRUE or the colour space is 10 or 11.
  record.maskPolarity = mask == IMG_TRUE ? IMG_ConvertPolarity(polarity) : 0;
  record.maskSize = mask == IMG_TRUE ? maskSize : 0;
  record.paletteEntries = palette ? paletteEntries : 0;
  record.paletteByteSize = palette ? paletteByteSize : 0;
  record.widen = 1;
  record.smoothingFlagA = job->imageSmoothingFlagA;
  record.smoothingFlagB = job->imageSmoothingFlagB;
  record.smoothingStrengthA = job->imageSmoothingStrengthA;
  record.smoothingStrengthB = job->imageSmoothingStrengthB;
  // The ratios divide the job's image resolution by its output resolution in float: 300 over 600
  // gives 0.5.
  record.ratioX = static_cast<float>(job->imageResolutionX) / job->outputResolutionX;
  record.ratioY = static_cast<float>(job->imageResolutionY) / job->outputResolutionY;
  // The mask and palette pointers are replaced by null when not in use, matching the zeroed
  // fields; the image data and the file name are both passed as given.
  IMG_FORWARD(DrawImage, &record, mask == IMG_TRUE ? maskData : nullptr,
              palette ? paletteData : nullptr, imageData, dataFileName);
}

int32_t IMG_Job_DrawFont(IMG_Job* job, const IMG_IntPoint* position, const void* glyph) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, position != nullptr, "position != IMG_NULL");
  IMG_REQUIRE(context, glyph != nullptr, "glyph != IMG_NULL");
  // The glyph is forwarded unread; only the position is converted, from integer to float.
  IMG_FloatPoint point = toFloat(*position);
  IMG_FORWARD(DrawFont, &point, glyph);
}

int32_t IMG_Job_SetLogFont(IMG_Job* job, int32_t height, int32_t width, int32_t escapement,
                           int32_t orientation, int32_t weight, uint8_t italic, uint8_t underline,
                           uint8_t strikeOut, uint8_t charSet, uint8_t outPrecision,
                           uint8_t clipPrecision, uint8_t quality, uint8_t pitchAndFamily,
                           uint8_t lfFaceNameSize, const char* lfFaceName, uint8_t value1,
                           uint8_t value2, uint8_t* result) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, lfFaceName != nullptr, "lfFaceName != IMG_NULL");
  // The name size must be at least 1 and no larger than the record's face-name field; the record
  // is zero-initialised, so the bytes past the copied name stay zero.
  IMG_REQUIRE(context, lfFaceNameSize != 0, "lfFaceNameSize != 0");
  IMG_REQUIRE(context, lfFaceNameSize <= IMG_FACE_NAME_BYTES, "lfFaceNameSize <= 64");
  IMG_REQUIRE(context, result != nullptr, "result != IMG_NULL");
  IMG_LogFontRecord record{};
  record.height = height;
  record.width = width;
  record.escapement = escapement;
  record.orientation = orientation;
  record.weight = weight;
  record.italic = italic;
  record.underline = underline;
  record.strikeOut = strikeOut;
  record.charSet = charSet;
  record.outPrecision = outPrecision;
  record.clipPrecision = clipPrecision;
  record.quality = quality;
  record.pitchAndFamily = pitchAndFamily;
  record.faceNameSize = lfFaceNameSize;
  std::memcpy(record.faceName, lfFaceName, lfFaceNameSize);
  record.value1 = value1;
  record.value2 = value2;
  // Called directly instead of through IMG_FORWARD, whose return would come before the result byte
  // could be read back.
  int32_t ret = job->chain->SetLogFont != nullptr ? job->chain->SetLogFont(job->processor, &record)
                                                  : -1;
  IMG_REQUIRE(context, ret == 0, "ret == 0");
  *result = record.result;
  return 0;
}

int32_t IMG_Job_DrawCodeFont(IMG_Job* job, float x, float y, uint8_t pitchMode,
                             uint16_t pitchLength, const void* pitchData, uint16_t codeSize,
                             const void* codePtr, uint8_t value1, uint16_t value2,
                             uint16_t bkTransparency, uint16_t bkColorSpace,
                             const uint8_t* bkColor, uint16_t count, float advance0,
                             float advance1, float advance2, float advance3) {
  IMG_CHECK_PAGE(job);
  // The checks run from the background colour, through the pitch mode, to the code and pitch
  // buffers, and the first failure is the one reported.
  IMG_REQUIRE(context, isColorSpace34(bkColorSpace), "bkColorSpace == 3 || bkColorSpace == 4");
  IMG_REQUIRE(context, bkColor != nullptr, "bkColor != IMG_NULL");
  IMG_REQUIRE(context, bkTransparency == 1 || bkTransparency == 2,
              "bkTransparency == 1 || bkTransparency == 2");
  IMG_REQUIRE(context, pitchMode == 1 || pitchMode == 2 || pitchMode == 3,
              "pitchMode == 1 || pitchMode == 2 || pitchMode == 3");
  IMG_REQUIRE(context, codeSize != 0, "codeSize != 0");
  IMG_REQUIRE(context, codePtr != nullptr, "codePtr != IMG_NULL");
  IMG_REQUIRE(context, pitchLength != 0, "pitchLength != 0");
  IMG_REQUIRE(context, pitchData != nullptr, "pitchData != IMG_NULL");
  IMG_CodeFontPosition position{x, y};
  IMG_CodeFontRequest request{};
  // Pitch modes 1 to 3 are stored as a signed byte; the count and the four advances are forwarded
  // unchecked.
  request.pitchMode = static_cast<int8_t>(pitchMode);
  request.pitchLength = pitchLength;
  request.pitchData = pitchData;
  request.codeSize = codeSize;
  request.codePtr = codePtr;
  request.value1 = value1;
  request.value2 = value2;
  request.bkTransparency = bkTransparency;
  // Unlike copyColour, a grey background is repeated into all three bytes: grey 0x40 gives {0x40,
  // 0x40, 0x40}.
  if (bkColorSpace == 4)
    std::memcpy(request.bkColor, bkColor, 3);
  else
    request.bkColor[0] = request.bkColor[1] = request.bkColor[2] = bkColor[0];
  // The four advances are packed into one record passed by address, next to the count.
  IMG_CodeFontAdvance advance{{advance0, advance1, advance2, advance3}};
  IMG_FORWARD(DrawCodeFont, &position, &request, count, &advance);
}

int32_t IMG_Job_DrawDataFont(IMG_Job* job, float x, float y, int32_t value, const void* dataPtr) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, dataPtr != nullptr, "dataPtr != IMG_NULL");
  // The value and data pointer are packed with the position into one record, unchecked apart from
  // the null test.
  IMG_DataFontRecord record{x, y, value, dataPtr};
  IMG_FORWARD(DrawDataFont, &record);
}

int32_t IMG_Job_StartFontRegister(IMG_Job* job) {
  IMG_CHECK_PAGE(job);
  // Starts a register; the calls are forwarded without local state, so the order of start, end and
  // get is left to the processor.
  IMG_FORWARD(StartFontRegister);
}

int32_t IMG_Job_EndFontRegister(IMG_Job* job) {
  IMG_CHECK_PAGE(job);
  IMG_FORWARD(EndFontRegister);
}

int32_t IMG_Job_GetFontRegister(IMG_Job* job, void** dataAddress, int32_t* numOfChar) {
  IMG_CHECK_PAGE(job);
  IMG_REQUIRE(context, dataAddress != nullptr, "dataAddress != IMG_NULL");
  IMG_REQUIRE(context, numOfChar != nullptr, "numOfChar != IMG_NULL");
  // The processor writes the two outputs; both pointers must be non-null before the call.
  IMG_FORWARD(GetFontRegister, dataAddress, numOfChar);
}
