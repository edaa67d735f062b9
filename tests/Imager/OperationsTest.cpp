// Every drawing, attribute, clip, path, pattern, image and font operation of
// the Imager job: the valid call reaches the command processor with the
// expected arguments and record bytes; each single change of an argument gives
// the text of its check and -1 with no call; the checks come in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ImagerJobFixture.h"
#include "RecordBytes.h"

namespace {

using Strings = std::vector<std::string>;

// kStart serves as start point, font position and first clip corner; kCorner as the second clip
// corner.
const IMG_IntPoint kStart{10, 20};
const IMG_IntPoint kCorner{30, 40};
// kFg is the foreground, the solid colour's data and the background colour for code fonts; the
// solid colour records it as the hex 010203.
const uint8_t kFg[3] = {1, 2, 3};
const uint8_t kBg[3] = {4, 5, 6};
// Zero-filled: only their addresses matter, and SetUp names them so that recorded calls print
// labels instead of addresses.
const uint8_t kBits[256] = {};
const uint8_t kImage[512] = {};
const uint8_t kPalette[48] = {};
const IMG_FloatPoint kFloatPoints[9] = {};
const IMG_ShortPoint kShortPoints[4] = {};
const int16_t kValues[3] = {};
// A valid dash array; the negative, NaN and infinite variants each fail the dash check.
const float kDashes[3] = {2.0f, 1.0f, 0.0f};
const float kNegativeDashes[3] = {2.0f, -1.0f, 1.0f};
const float kNanDashes[3] = {2.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
const float kInfiniteDashes[3] = {std::numeric_limits<float>::infinity(), 1.0f, 1.0f};
const uint16_t kLines[2] = {}, kColumns[2] = {};
const int32_t kHeights[2] = {}, kXs[2] = {}, kWidths[2] = {};
const uint8_t kRegion[16] = {};
const uint8_t kGlyph[16] = {};
const uint8_t kPitch[4] = {}, kCodes[4] = {}, kData[8] = {};
// Writable targets for the output parameters of SetLogFont and GetFontRegister.
uint8_t gResult = 0;
void* gHead = nullptr;
int32_t gCount = 0;
const float kNan = std::numeric_limits<float>::quiet_NaN();
// The whole text of the combined image check: any of several bad image arguments reports this same
// text.
const char* const kImageValidity =
    "isImageParameterValid(x,y,a,b,c,d,tx,ty,width,height,mask,polarity,maskSize, "
    "image,colorSpace,colorDepth,paletteEntries,paletteByteSize,paletteData,order, "
    "imageDataDepth,compressionMethod,imageSize,maskData,imageData, dataFileName)";

// Every argument any operation takes, with valid values.
struct A {
  // Angles 0 to 90 and positive radii pass both the ellipse and the circle checks.
  float x = 1, y = 2, x2 = 30, y2 = 40, rx = 5, ry = 6, r = 7, sangle = 0, eangle = 90;
  float value = 1.5f, limit = 10, dashOffset = 0.5f;
  // The recorded value can differ from the argument passed: cap 2 is recorded as 1, join 3 as 2,
  // fill mode 2 as 1 and draw method 2 as 0.
  uint16_t cap = 2, join = 3, line = 6, count = 3, fillMode = 2, drawMethod = 2;
  uint16_t fill = 0, lineMode = 1, colorSpace = 4, clipMode = 3, num = 2;
  const float* dashes = kDashes;
  int32_t strokeMode = 1;
  // The low two bits of 2 pick the range 0 to 255 for the code, which 204 fits; the processor
  // records mode 1.
  uint8_t ropModeValue = 2;
  int32_t ropCode = 204;
  const uint8_t* data = kFg;
  const IMG_IntPoint* start = &kStart;
  const IMG_IntPoint* point1 = &kStart;
  const IMG_IntPoint* point2 = &kCorner;
  uint16_t fgcs = 4, bgcs = 3;
  int32_t polarity = 1;
  const uint8_t* fg = kFg;
  const uint8_t* bg = kBg;
  uint16_t transparency = 2;
  uint8_t hatch = 7;
  uint16_t width = 10, height = 4;
  const uint8_t* pattern = kBits;
  uint16_t depth = 8, rasterOrder = 2;
  // 120 = 10 * 4 * 3 for colour space 4 with the default width and height; 119 is one short.
  int32_t size = 120;
  const void* region = kRegion;
  // Presets job->currentSaveLevel before SaveClip and RestoreClip.
  int32_t saveLevel = 0;
  const IMG_FloatPoint* floatPoints = kFloatPoints;
  const IMG_ShortPoint* shortPoints = kShortPoints;
  const int16_t* values = kValues;
  uint16_t kind = 1, nrect = 2, blocks = 1;
  const uint16_t* lines = kLines;
  const uint16_t* columns = kColumns;
  const int32_t* heights = kHeights;
  const int32_t* xs = kXs;
  const int32_t* widths = kWidths;
  // dataSize 8 = height 4 * ((10 + 7) / 8), the smallest that passes; 7 and -8 fail.
  int32_t dataSize = 8;
  const uint8_t* maskData = kBits;
  // DrawImage
  int32_t mask = 0, maskSize = 0, image = 1;
  uint16_t imageColorSpace = 4, paletteEntries = 0, imageOrder = 1, imageDataDepth = 8;
  uint16_t compression = 1;
  // 128 bytes make 4 rows of 32, the 32 that imageBytes records at offset 34; 129 does not divide
  // by the height 4.
  int32_t paletteByteSize = 0, imageSize = 128;
  const uint8_t* palette = nullptr;
  const uint8_t* imageMask = nullptr;
  const uint8_t* imageData = kImage;
  const char* file = nullptr;
  // Fonts
  const IMG_IntPoint* position = &kStart;
  const void* glyph = kGlyph;
  const char* faceName = "Arial";
  // The length of "Arial"; 0 and 65 are refused.
  uint8_t faceNameSize = 5;
  uint8_t* result = &gResult;
  uint8_t pitchMode = 2;
  uint16_t pitchLength = 3, codeSize = 4, bkTransparency = 2, bkColorSpace = 3;
  const void* pitchData = kPitch;
  const void* codePtr = kCodes;
  const uint8_t* bkColor = kFg;
  const void* dataPtr = kData;
  void** dataAddress = &gHead;
  int32_t* numOfChar = &gCount;
};

// One edit of the valid arguments and the exact check text it must produce.
struct Mutation {
  std::function<void(A&)> change;
  const char* text;
};

// A label, the call, the single processor call a valid call must record, and the edits in the
// order their checks run.
struct Op {
  const char* what;
  std::function<int32_t(IMG_Job*, const A&)> call;
  std::string expected;
  std::vector<Mutation> mutations;
};

std::string hatchBytes() {
  // The record bytes as offsets and values, compared as hex with what the chain prints; the start
  // point's integers 10 and 20 are stored as floats.
  return RecordBytes(40)
      .f32(0, 10).f32(4, 20).i32(8, 0).i32(12, 1)
      .u8(16, 1).u8(17, 2).u8(18, 3).u8(19, 4)
      .i32(24, 1).i32(28, 0).i32(32, 6)
      .hex();
}

std::string maskPatternBytes() {
  return RecordBytes(48)
      .f32(0, 10).f32(4, 20).u16(8, 10).u16(10, 4).i32(12, 8)
      .i32(20, 0).i32(24, 1).u8(28, 1).u8(29, 2).u8(30, 3).u8(31, 4)
      .i32(36, 1).i32(40, 0)
      .hex();
}

std::string rasterPatternBytes() {
  // The size 120 sits at offset 12 and the depth 8 at offset 28.
  return RecordBytes(36)
      .f32(0, 10).f32(4, 20).u16(8, 10).u16(10, 4).i32(12, 120)
      .i32(20, 0).i32(24, 0).u8(28, 8)
      .hex();
}

RecordBytes imageFloats(size_t size) {
  // The eight numbers passed as 1 to 8 fill offsets 0 to 28 as floats.
  RecordBytes bytes(size);
  for (int i = 0; i < 8; ++i) bytes.f32(4 * i, static_cast<float>(i + 1));
  return bytes;
}

std::string imageMaskBytes() {
  return imageFloats(68).u16(32, 10).u16(34, 4).i32(36, 8).i32(40, 0).u8(44, 1).hex();
}

std::string imageBytes() {
  // Width 10 at offset 32, row bytes 32 (128 / 4) at 34, height 4 at 36 and image size 128 at 52.
  return imageFloats(96)
      .u16(32, 10).u16(34, 32).u16(36, 4).i32(40, 0).i32(44, 1).u8(48, 8).i32(52, 128)
      .u8(74, 1).f32(88, 0.5f).f32(92, 1.0f)
      .hex();
}

std::string logFontBytes() {
  // The fixed arguments of SetLogFont appear at their offsets, the face name size 5 at 28 and the
  // face name's text from 29 on.
  return RecordBytes(104)
      .i32(0, -12).i32(4, 5).i32(8, 900).i32(12, 0).i32(16, 700)
      .u8(20, 1).u8(21, 0).u8(22, 0).u8(23, 128).u8(24, 3).u8(25, 2).u8(26, 1).u8(27, 0x31)
      .u8(28, 5).text(29, "Arial").i32(96, 7).u8(100, 9)
      .hex();
}

int32_t drawImage(IMG_Job* j, const A& a) {
  // The colour depth is fixed at 24; every other varying argument comes from A.
  return IMG_Job_DrawImage(j, 1, 2, 3, 4, 5, 6, 7, 8, a.width, a.height, a.mask, a.polarity,
                           a.maskSize, a.image, a.imageColorSpace, 24, a.paletteEntries,
                           a.paletteByteSize, a.palette, a.imageOrder, a.imageDataDepth,
                           a.compression, a.imageSize, a.imageMask, a.imageData, a.file);
}

// The checks of the three ellipse-path and three ellipse operations.
std::vector<Mutation> ellipseMutations() {
  const char* t = "isEllipseParamValid(rx, ry, sangle, eangle)";
  // Each angle of the last edit lies inside the range, but the sweep from -10 to 355 covers 365
  // degrees and is refused.
  return {{[](A& a) { a.rx = -1; }, t},        {[](A& a) { a.ry = -0.5f; }, t},
          {[](A& a) { a.sangle = -360; }, t},  {[](A& a) { a.eangle = 360.001f; }, t},
          {[](A& a) { a.sangle = -10; a.eangle = 355; }, t}, {[](A& a) { a.rx = kNan; }, t}};
}

std::vector<Mutation> circleMutations() {
  const char* t = "isCircleParamValid(r, sangle, eangle)";
  return {{[](A& a) { a.r = -1; }, t},
          {[](A& a) { a.sangle = -360; }, t},
          {[](A& a) { a.eangle = 360.001f; }, t},
          {[](A& a) { a.r = kNan; }, t}};
}

// The colour checks shared by hatch and mask patterns in their order; concat puts each pattern's
// own checks after them.
const std::vector<Mutation> kPatternColourMutations = {
    {[](A& a) { a.start = nullptr; }, "startPoint != IMG_NULL"},
    {[](A& a) { a.drawMethod = 4; }, "drawMethod == 1 || drawMethod == 2 || drawMethod == 3"},
    {[](A& a) { a.fgcs = 5; }, "foregroundColorSpace == 3 || foregroundColorSpace == 4"},
    {[](A& a) { a.bgcs = 11; }, "backgroundColorSpace == 3 || backgroundColorSpace == 4"},
    {[](A& a) { a.polarity = 2; }, "polarity == TRUE || polarity == FALSE"},
    {[](A& a) { a.fg = nullptr; }, "foregroundColor != IMG_NULL"},
    {[](A& a) { a.bg = nullptr; }, "backgroundColor != IMG_NULL"},
    {[](A& a) { a.transparency = 3; }, "transparency == 1 || transparency == 2"},
};

std::vector<Mutation> concat(std::vector<Mutation> a, const std::vector<Mutation>& b) {
  // Copies a and appends b, keeping the order the checks run in.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Op>& operations() {
  // Built once on first use and shared by all tests.
  static const std::vector<Op> ops = {
      {"SetColorParameter",
       [](IMG_Job* j, const A&) {
         // kData stands in for the colour parameter and prints as "data".
         return IMG_Job_SetColorParameter(j, reinterpret_cast<RND_CstParameter*>(const_cast<uint8_t*>(kData)));
       },
       "SetColorParameter(data)", {}},
      {"SetAxis", [](IMG_Job* j, const A&) { return IMG_Job_SetAxis(j, 1, 2, 3, 4, 5, 6); },
       "SetAxis([1 2 3 4 5 6])", {}},
      {"SetLineWidth", [](IMG_Job* j, const A& a) { return IMG_Job_SetLineWidth(j, a.value); },
       "SetLineWidth(1.5)", {}},
      {"SetMiterLimit", [](IMG_Job* j, const A& a) { return IMG_Job_SetMiterLimit(j, a.limit); },
       "SetMiterLimit(10)", {}},
      {"SetLineCap", [](IMG_Job* j, const A& a) { return IMG_Job_SetLineCap(j, a.cap); },
       "SetLineCap(1)",
       {{[](A& a) { a.cap = 4; }, "cap == 1 || cap == 2 || cap == 3"},
        {[](A& a) { a.cap = 0; }, "cap == 1 || cap == 2 || cap == 3"}}},
      {"SetLineJoin", [](IMG_Job* j, const A& a) { return IMG_Job_SetLineJoin(j, a.join); },
       "SetLineJoin(2)", {{[](A& a) { a.join = 0; }, "join == 1 || join == 2 || join == 3"}}},
      {"SetLineType",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_SetLineType(j, a.line, a.dashOffset, a.count, a.dashes);
       },
       "SetLineType(6,0.5,3,dashes)",
       {{[](A& a) { a.line = 7; }, "line <= 6"},
        {[](A& a) { a.dashes = nullptr; }, "line != 6 || count == 0 || values != IMG_NULL"},
        {[](A& a) { a.dashes = kNegativeDashes; }, "line != 6 || isDashArrayValid(count, values)"},
        {[](A& a) { a.dashes = kNanDashes; }, "line != 6 || isDashArrayValid(count, values)"},
        {[](A& a) { a.dashes = kInfiniteDashes; },
         "line != 6 || isDashArrayValid(count, values)"}}},
      {"AdjustStroke",
       [](IMG_Job* j, const A& a) { return IMG_Job_AdjustStroke(j, a.strokeMode); },
       "AdjustStroke(1)",
       {{[](A& a) { a.strokeMode = 2; }, "strokeMode == TRUE || strokeMode == FALSE"}}},
      {"SetFillMode", [](IMG_Job* j, const A& a) { return IMG_Job_SetFillMode(j, a.fillMode); },
       "SetFillMode(1)",
       {{[](A& a) { a.fillMode = 0; }, "fillMode == 1 || fillMode == 2"},
        {[](A& a) { a.fillMode = 3; }, "fillMode == 1 || fillMode == 2"}}},
      {"SetDrawMode", [](IMG_Job* j, const A& a) { return IMG_Job_SetDrawMode(j, a.drawMethod); },
       "SetDrawMode(0)",
       {{[](A& a) { a.drawMethod = 0; }, "drawMethod == 1 || drawMethod == 2 || drawMethod == 3"},
        {[](A& a) { a.drawMethod = 4; },
         "drawMethod == 1 || drawMethod == 2 || drawMethod == 3"}}},
      {"SetRopMode",
       [](IMG_Job* j, const A& a) { return IMG_Job_SetRopMode(j, a.ropModeValue, a.ropCode); },
       "SetRopMode(1,204)",
       {{[](A& a) { a.ropModeValue = 4; }, "(ropModeValue & 0x3) != 0"},
        {[](A& a) { a.ropModeValue = 1; a.ropCode = 0; },
         "(ropModeValue & 0x3) != 1 || (1 <= ropCode && ropCode <= 16)"},
        {[](A& a) { a.ropModeValue = 1; a.ropCode = 17; },
         "(ropModeValue & 0x3) != 1 || (1 <= ropCode && ropCode <= 16)"},
        {[](A& a) { a.ropCode = 256; },
         "(ropModeValue & 0x3) != 2 || (0 <= ropCode && ropCode <= 255)"},
        {[](A& a) { a.ropCode = -1; },
         "(ropModeValue & 0x3) != 2 || (0 <= ropCode && ropCode <= 255)"}}},
      {"SetGraphicsMode",
       [](IMG_Job* j, const A& a) { return IMG_Job_SetGraphicsMode(j, a.fill, a.lineMode); },
       "SetGraphicMode(1,1)",
       {{[](A& a) { a.fill = 2; }, "fill == 0 || fill == 1"},
        {[](A& a) { a.lineMode = 2; }, "line == 0 || line == 1"}}},
      {"SetSolidColor",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_SetSolidColor(j, a.drawMethod, a.colorSpace, a.data);
       },
       "SetSolidColor(0,0,010203)",
       {{[](A& a) { a.colorSpace = 10; }, "colorSpace == 3 || colorSpace == 4"},
        {[](A& a) { a.drawMethod = 0; }, "drawMethod == 1 || drawMethod == 2 || drawMethod == 3"},
        {[](A& a) { a.data = nullptr; }, "data != IMG_NULL"}}},
      {"SetHatchPattern",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_SetHatchPattern(j, a.start, a.drawMethod, a.fgcs, a.bgcs, a.polarity, a.fg,
                                        a.bg, a.transparency, a.hatch);
       },
       "SetHatchPattern(0," + hatchBytes() + ")",
       concat(kPatternColourMutations,
              {{[](A& a) { a.hatch = 0; }, "1 <= hatch && hatch <= 7"},
               {[](A& a) { a.hatch = 8; }, "1 <= hatch && hatch <= 7"}})},
      {"SetMaskPattern",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_SetMaskPattern(j, a.start, a.drawMethod, a.fgcs, a.bgcs, a.polarity, a.fg,
                                       a.bg, a.transparency, a.width, a.height, a.pattern);
       },
       "SetMaskPattern(0," + maskPatternBytes() + ",bits)",
       concat(kPatternColourMutations,
              {{[](A& a) { a.width = 0; }, "width > 0 && height > 0"},
               {[](A& a) { a.height = 0; }, "width > 0 && height > 0"},
               {[](A& a) { a.pattern = nullptr; }, "pattern != IMG_NULL"}})},
      {"SetRasterPattern",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_SetRasterPattern(j, a.start, a.drawMethod, a.colorSpace, a.depth, a.width,
                                         a.height, a.rasterOrder, a.size, a.pattern);
       },
       "SetRasterPattern(0," + rasterPatternBytes() + ",bits)",
       {{[](A& a) { a.start = nullptr; }, "startPoint != IMG_NULL"},
        {[](A& a) { a.drawMethod = 0; }, "drawMethod == 1 || drawMethod == 2 || drawMethod == 3"},
        {[](A& a) { a.colorSpace = 11; }, "colorSpace == 3 || colorSpace == 4"},
        {[](A& a) { a.depth = 4; }, "depth == 8"},
        {[](A& a) { a.width = 0; }, "width > 0 && height > 0"},
        {[](A& a) { a.rasterOrder = 3; }, "order == 1 || order == 2"},
        {[](A& a) { a.size = 0; }, "size > 0"},
        {[](A& a) { a.size = 119; }, "size >= width * height * (colorSpace == 4 ? 3 : 1)"},
        {[](A& a) { a.pattern = nullptr; }, "pattern != IMG_NULL"}}},
      {"InitClip", [](IMG_Job* j, const A&) { return IMG_Job_InitClip(j); }, "InitClip()", {}},
      {"SetRectangleClip",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_SetRectangleClip(j, a.clipMode, a.point1, a.point2);
       },
       "SetRectangleClip(3,(10,20),(30,40))",
       {{[](A& a) { a.clipMode = 0; }, "1 <= clipMode && clipMode <= 5"},
        {[](A& a) { a.clipMode = 6; }, "1 <= clipMode && clipMode <= 5"},
        {[](A& a) { a.point1 = nullptr; }, "point1 != IMG_NULL && point2 != IMG_NULL"},
        {[](A& a) { a.point2 = nullptr; }, "point1 != IMG_NULL && point2 != IMG_NULL"}}},
      {"SetClipRegion",
       [](IMG_Job* j, const A& a) { return IMG_Job_SetClipRegion(j, a.clipMode, a.num, a.region); },
       "SetClipRegion(3,2,region)",
       {{[](A& a) { a.clipMode = 0; }, "1 <= clipMode && clipMode <= 5"},
        {[](A& a) { a.num = 0; }, "num > 0"},
        {[](A& a) { a.region = nullptr; }, "data != IMG_NULL"}}},
      {"ClipPath", [](IMG_Job* j, const A& a) { return IMG_Job_ClipPath(j, a.clipMode); },
       "ClipPath(3)", {{[](A& a) { a.clipMode = 6; }, "1 <= clipMode && clipMode <= 5"}}},
      {"OffsetClip", [](IMG_Job* j, const A& a) { return IMG_Job_OffsetClip(j, a.x, a.y); },
       "OffsetClip(1,2)", {}},
      {"SaveClip",
       [](IMG_Job* j, const A& a) {
         // A level of 0 passes; a level of 31 fails, since one more would exceed
         // IMG_MAX_SAVE_LEVEL.
         if (j != nullptr) j->currentSaveLevel = a.saveLevel;
         return IMG_Job_SaveClip(j);
       },
       "SaveClip()",
       {{[](A& a) { a.saveLevel = 31; }, "job->currentSaveLevel + 1 <= IMG_MAX_SAVE_LEVEL"}}},
      {"RestoreClip",
       [](IMG_Job* j, const A& a) {
         // The preset is one above saveLevel, so the default leaves 1 to go down from, while -1
         // leaves 0 and fails.
         if (j != nullptr) j->currentSaveLevel = a.saveLevel + 1;
         return IMG_Job_RestoreClip(j);
       },
       "RestoreClip()",
       {{[](A& a) { a.saveLevel = -1; }, "job->currentSaveLevel - 1 >= 0"}}},
      {"InitPath", [](IMG_Job* j, const A&) { return IMG_Job_InitPath(j); }, "InitPath()", {}},
      {"ClosePath", [](IMG_Job* j, const A&) { return IMG_Job_ClosePath(j); }, "ClosePath()", {}},
      {"DrawPath", [](IMG_Job* j, const A&) { return IMG_Job_DrawPath(j); }, "DrawPath()", {}},
      {"MovePoint", [](IMG_Job* j, const A& a) { return IMG_Job_MovePoint(j, a.x, a.y); },
       "MovePoint((1,2))", {}},
      {"AddRectanglePath",
       [](IMG_Job* j, const A& a) { return IMG_Job_AddRectanglePath(j, a.x, a.y); },
       "AddRectanglePath((1,2))", {}},
      {"AddLinePath",
       [](IMG_Job* j, const A& a) { return IMG_Job_AddLinePath(j, a.count, a.floatPoints); },
       "AddLinePath(fpoints,3)", {{[](A& a) { a.floatPoints = nullptr; }, "points != IMG_NULL"}}},
      {"AddBezierPath",
       [](IMG_Job* j, const A& a) { return IMG_Job_AddBezierPath(j, a.count, a.floatPoints); },
       "AddBezierPath(fpoints,3)",
       {{[](A& a) { a.count = 21846; }, "count <= 21845"},
        {[](A& a) { a.floatPoints = nullptr; }, "points != IMG_NULL"}}},
      {"AddRoundRectanglePath",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_AddRoundRectanglePath(j, a.x, a.y, a.x2, a.y2, a.rx, a.ry);
       },
       "AddRoundRectanglePath((1,2),(30,40),5,6)",
       {{[](A& a) { a.rx = 0; }, "rx > 0.0 && ry > 0.0"},
        {[](A& a) { a.ry = -1; }, "rx > 0.0 && ry > 0.0"}}},
      {"AddEllipseArcPath",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_AddEllipseArcPath(j, a.x, a.y, a.rx, a.ry, a.sangle, a.eangle);
       },
       "AddEllipsePath((1,2),5,6,0,90,0)", ellipseMutations()},
      {"AddEllipseChordPath",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_AddEllipseChordPath(j, a.x, a.y, a.rx, a.ry, a.sangle, a.eangle);
       },
       "AddEllipsePath((1,2),5,6,0,90,1)", ellipseMutations()},
      {"AddEllipsePiePath",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_AddEllipsePiePath(j, a.x, a.y, a.rx, a.ry, a.sangle, a.eangle);
       },
       "AddEllipsePath((1,2),5,6,0,90,2)", ellipseMutations()},
      {"DrawEllipseArc",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawEllipseArc(j, a.x, a.y, a.rx, a.ry, a.sangle, a.eangle);
       },
       "DrawEllipse((1,2),5,6,0,90,0)", ellipseMutations()},
      {"DrawEllipseChord",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawEllipseChord(j, a.x, a.y, a.rx, a.ry, a.sangle, a.eangle);
       },
       "DrawEllipse((1,2),5,6,0,90,1)", ellipseMutations()},
      {"DrawEllipsePie",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawEllipsePie(j, a.x, a.y, a.rx, a.ry, a.sangle, a.eangle);
       },
       "DrawEllipse((1,2),5,6,0,90,2)", ellipseMutations()},
      {"DrawCircleArc",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawCircleArc(j, a.x, a.y, a.r, a.sangle, a.eangle);
       },
       "DrawCircle((1,2),7,0,90,0)", circleMutations()},
      {"DrawCirclePie",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawCirclePie(j, a.x, a.y, a.r, a.sangle, a.eangle);
       },
       "DrawCircle((1,2),7,0,90,2)", circleMutations()},
      {"DrawLine",
       [](IMG_Job* j, const A& a) { return IMG_Job_DrawLine(j, a.count, a.shortPoints); },
       "DrawLine(4,spoints)",
       {{[](A& a) { a.count = 0xFFFF; }, "count < 0xFFFF"},
        {[](A& a) { a.shortPoints = nullptr; }, "points != IMG_NULL"}}},
      {"DrawScanline",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawScanline(j, a.count, a.shortPoints, a.values);
       },
       "DrawScanline(3,spoints,values)",
       {{[](A& a) { a.shortPoints = nullptr; }, "points != IMG_NULL"},
        {[](A& a) { a.values = nullptr; }, "values != IMG_NULL"}}},
      {"DrawRectangle",
       [](IMG_Job* j, const A& a) { return IMG_Job_DrawRectangle(j, a.x, a.y, a.x2, a.y2, a.kind); },
       "DrawRectangle((1,2),(30,40),1)", {}},
      {"DrawRectangleSet",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawRectangleSet(j, a.nrect, a.blocks, a.y, a.lines, a.columns, a.heights,
                                         a.xs, a.widths);
       },
       "DrawRectangleSet(2,1,2,lines,columns,heights,xs,widths)",
       {{[](A& a) { a.nrect = 0; }, "nrect > 0"},
        {[](A& a) { a.blocks = 0; }, "blocks > 0"},
        {[](A& a) { a.lines = nullptr; }, "lines != IMG_NULL"},
        {[](A& a) { a.columns = nullptr; }, "columns != IMG_NULL"},
        {[](A& a) { a.heights = nullptr; }, "height != IMG_NULL"},
        {[](A& a) { a.xs = nullptr; }, "x != IMG_NULL"},
        {[](A& a) { a.widths = nullptr; }, "width != IMG_NULL"}}},
      {"DrawBezier",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawBezier(j, a.count, a.x, a.y, a.floatPoints);
       },
       "DrawBezier((1,2),fpoints,3)",
       {{[](A& a) { a.count = 21846; }, "count <= 21845"},
        {[](A& a) { a.floatPoints = nullptr; }, "points != IMG_NULL"}}},
      {"DrawRoundRectangle",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_DrawRoundRectangle(j, a.x, a.y, a.x2, a.y2, a.rx, a.ry);
       },
       "DrawRoundRectangle((1,2),(30,40),5,6)",
       {{[](A& a) { a.rx = 0; }, "rx > 0.0 && ry > 0.0"},
        {[](A& a) { a.ry = kNan; }, "rx > 0.0 && ry > 0.0"}}},
      {"DrawImageMask",
       [](IMG_Job* j, const A& a) {
         // The eight numbers match imageFloats; width, height, polarity, size and bits come from
         // A.
         return IMG_Job_DrawImageMask(j, 1, 2, 3, 4, 5, 6, 7, 8, a.width, a.height, a.polarity,
                                      a.dataSize, a.maskData);
       },
       "DrawImageMask(" + imageMaskBytes() + ",bits)",
       {{[](A& a) { a.width = 0; }, "width != 0"},
        {[](A& a) { a.height = 0; }, "height != 0"},
        {[](A& a) { a.polarity = 2; }, "polarity == TRUE || polarity == FALSE"},
        {[](A& a) { a.dataSize = 0; }, "dataSize != 0"},
        {[](A& a) { a.dataSize = 7; }, "dataSize >= height * ((width + 7) / 8)"},
        {[](A& a) { a.dataSize = -8; }, "dataSize >= height * ((width + 7) / 8)"},
        {[](A& a) { a.maskData = nullptr; }, "maskData != NULL"}}},
      {"DrawImage", drawImage,
       "DrawImage(" + imageBytes() + ",0,0,image,0)",
       {{[](A& a) { a.mask = 2; }, "mask == TRUE || mask == FALSE"},
        {[](A& a) { a.image = -1; }, "image == TRUE || image == FALSE"},
        {[](A& a) { a.width = 0; }, "width != 0 && height != 0"},
        {[](A& a) { a.height = 0; }, "width != 0 && height != 0"},
        {[](A& a) { a.imageSize = 129; }, "imageSize % height == 0"},
        {[](A& a) { a.imageColorSpace = 5; }, kImageValidity},
        {[](A& a) { a.imageOrder = 3; }, kImageValidity},
        {[](A& a) { a.imageDataDepth = 2; }, kImageValidity},
        {[](A& a) { a.compression = 2; }, kImageValidity},
        {[](A& a) { a.imageSize = 0; }, kImageValidity},
        {[](A& a) { a.imageData = nullptr; }, kImageValidity},
        {[](A& a) { a.mask = 1; a.imageMask = kBits; }, kImageValidity},
        {[](A& a) { a.mask = 1; a.maskSize = 8; a.polarity = 3; a.imageMask = kBits; },
         kImageValidity},
        {[](A& a) { a.imageColorSpace = 10; }, kImageValidity},
        {[](A& a) { a.imageSize = 4 * 0x10000; }, "image == FALSE || imageSize / height <= 0xFFFF"},
        {[](A& a) { a.imageSize = 4 * 29; },
         "image == FALSE || imageSize / height >= "
         "bytesPerRowNeeded(width, imageDataDepth, colorSpace, order)"}}},
      {"DrawFont",
       [](IMG_Job* j, const A& a) { return IMG_Job_DrawFont(j, a.position, a.glyph); },
       "DrawFont((10,20),glyph)",
       {{[](A& a) { a.position = nullptr; }, "position != IMG_NULL"},
        {[](A& a) { a.glyph = nullptr; }, "glyph != IMG_NULL"}}},
      {"SetLogFont",
       [](IMG_Job* j, const A& a) {
         // The fixed numbers must match logFontBytes field for field.
         return IMG_Job_SetLogFont(j, -12, 5, 900, 0, 700, 1, 0, 0, 128, 3, 2, 1, 0x31,
                                   a.faceNameSize, a.faceName, 7, 9, a.result);
       },
       "SetLogFont(" + logFontBytes() + ")",
       {{[](A& a) { a.faceName = nullptr; }, "lfFaceName != IMG_NULL"},
        {[](A& a) { a.faceNameSize = 0; }, "lfFaceNameSize != 0"},
        {[](A& a) { a.faceNameSize = 65; }, "lfFaceNameSize <= 64"},
        {[](A& a) { a.result = nullptr; }, "result != IMG_NULL"}}},
      {"DrawCodeFont",
       [](IMG_Job* j, const A& a) {
         // The fixed 5, 6, 7 and 0.5 to 2 appear in the recorded text in that order.
         return IMG_Job_DrawCodeFont(j, a.x, a.y, a.pitchMode, a.pitchLength, a.pitchData,
                                     a.codeSize, a.codePtr, 5, 6, a.bkTransparency,
                                     a.bkColorSpace, a.bkColor, 7, 0.5f, 1, 1.5f, 2);
       },
       "DrawCodeFont((1,2),{2,3,pitch,4,codes,5,6,2,010101},7,[0.5 1 1.5 2])",
       {{[](A& a) { a.bkColorSpace = 10; }, "bkColorSpace == 3 || bkColorSpace == 4"},
        {[](A& a) { a.bkColor = nullptr; }, "bkColor != IMG_NULL"},
        {[](A& a) { a.bkTransparency = 0; }, "bkTransparency == 1 || bkTransparency == 2"},
        {[](A& a) { a.pitchMode = 0; }, "pitchMode == 1 || pitchMode == 2 || pitchMode == 3"},
        {[](A& a) { a.pitchMode = 0xFF; }, "pitchMode == 1 || pitchMode == 2 || pitchMode == 3"},
        {[](A& a) { a.codeSize = 0; }, "codeSize != 0"},
        {[](A& a) { a.codePtr = nullptr; }, "codePtr != IMG_NULL"},
        {[](A& a) { a.pitchLength = 0; }, "pitchLength != 0"},
        {[](A& a) { a.pitchData = nullptr; }, "pitchData != IMG_NULL"}}},
      {"DrawDataFont",
       [](IMG_Job* j, const A& a) { return IMG_Job_DrawDataFont(j, a.x, a.y, 9, a.dataPtr); },
       "DrawDataFont({1,2,9,data})", {{[](A& a) { a.dataPtr = nullptr; }, "dataPtr != IMG_NULL"}}},
      {"StartFontRegister", [](IMG_Job* j, const A&) { return IMG_Job_StartFontRegister(j); },
       "StartFontRegister()", {}},
      {"EndFontRegister", [](IMG_Job* j, const A&) { return IMG_Job_EndFontRegister(j); },
       "EndFontRegister()", {}},
      {"GetFontRegister",
       [](IMG_Job* j, const A& a) {
         return IMG_Job_GetFontRegister(j, a.dataAddress, a.numOfChar);
       },
       "GetFontRegister(head,count)",
       {{[](A& a) { a.dataAddress = nullptr; }, "dataAddress != IMG_NULL"},
        {[](A& a) { a.numOfChar = nullptr; }, "numOfChar != IMG_NULL"}}},
  };
  return ops;
}

// Each test starts with a job and an open page, all shared pointers named and nothing recorded.
class ImagerOperationsTest : public ImagerJobTest {
 protected:
  void SetUp() override {
    ASSERT_NE(create(), nullptr);
    ASSERT_EQ(startPage(), 0);
    const std::pair<const void*, const char*> names[] = {
        {kBits, "bits"},       {kImage, "image"},       {kFloatPoints, "fpoints"},
        {kShortPoints, "spoints"}, {kValues, "values"}, {kDashes, "dashes"},
        {kLines, "lines"},     {kColumns, "columns"},   {kHeights, "heights"},
        {kXs, "xs"},           {kWidths, "widths"},     {kRegion, "region"},
        {kGlyph, "glyph"},     {kPitch, "pitch"},       {kCodes, "codes"},
        {kData, "data"},       {&gHead, "head"},        {&gCount, "count"},
        {kPalette, "palette"}};
    // After this the chain prints each named pointer as its label.
    for (const auto& [pointer, label] : names) chain.name(pointer, label);
    reset();
  }
  // Clears the calls, the forced results and the messages, so that each operation is checked on
  // its own.
  void reset() {
    chain.clear();
    chain.results.clear();
    messages.clear();
  }
  // The text before '(' of the expected call is the key under which that processor operation's
  // result is forced, for example "SetGraphicMode" for SetGraphicsMode.
  static std::string operationOf(const Op& op) {
    return op.expected.substr(0, op.expected.find('('));
  }
};

TEST_F(ImagerOperationsTest, EachValidCallReachesTheProcessor) {
  for (const Op& op : operations()) {
    SCOPED_TRACE(op.what);
    reset();
    // Fresh default arguments for each operation.
    EXPECT_EQ(op.call(job, A{}), 0);
    EXPECT_EQ(chain.calls, Strings{op.expected});
    EXPECT_TRUE(failures().empty());
  }
}

TEST_F(ImagerOperationsTest, EachChangeGivesItsCheckAndNoCall) {
  for (const Op& op : operations()) {
    for (size_t i = 0; i < op.mutations.size(); ++i) {
      SCOPED_TRACE(std::string(op.what) + " #" + std::to_string(i));
      reset();
      A alone;
      op.mutations[i].change(alone);
      EXPECT_EQ(op.call(job, alone), -1);
      EXPECT_EQ(failures(), Strings{op.mutations[i].text});
      EXPECT_TRUE(chain.calls.empty());
      // With every later check failing too, this one still comes first.
      reset();
      A together;
      // Edits run from the last down to i, so edit i is applied last and wins where edits share a
      // field, such as rx being set to -1 and later to NaN.
      for (size_t k = op.mutations.size(); k-- > i;) op.mutations[k].change(together);
      EXPECT_EQ(op.call(job, together), -1);
      EXPECT_EQ(failures(), Strings{op.mutations[i].text});
      EXPECT_TRUE(chain.calls.empty());
    }
  }
}

TEST_F(ImagerOperationsTest, AFailingProcessorIsReported) {
  for (const Op& op : operations()) {
    SCOPED_TRACE(op.what);
    reset();
    // The forced -1 gives one recorded call, -1 and the report "ret == 0".
    chain.results[operationOf(op)] = -1;
    EXPECT_EQ(op.call(job, A{}), -1);
    EXPECT_EQ(failures(), Strings{"ret == 0"});
    EXPECT_EQ(chain.calls.size(), 1u);
  }
}

TEST_F(ImagerOperationsTest, WithoutAPageEveryOperationIsRefused) {
  // With the page ended every operation meets the missing processor before any argument check.
  ASSERT_EQ(IMG_Job_EndPage(job), 0);
  for (const Op& op : operations()) {
    SCOPED_TRACE(op.what);
    reset();
    EXPECT_EQ(op.call(job, A{}), -1);
    EXPECT_EQ(failures(), Strings{"job->processor != IMG_NULL"});
    EXPECT_TRUE(chain.calls.empty());
  }
}

TEST_F(ImagerOperationsTest, WithoutAJobEveryOperationFailsSilently) {
  for (const Op& op : operations()) {
    SCOPED_TRACE(op.what);
    reset();
    // A null job has no context to report in, so nothing is posted.
    EXPECT_EQ(op.call(nullptr, A{}), -1);
    EXPECT_TRUE(messages.lines().empty());
    EXPECT_TRUE(chain.calls.empty());
  }
}

}  // namespace
