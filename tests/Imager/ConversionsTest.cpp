// The conversions of the host's codes, the job's own settings (pattern
// resolution, raster smoothing, clip save level) and the edge cases of the
// validity tests.
#include <gtest/gtest.h>

#include <functional>

#include "Imager/src/IMG_Imager.h"
#include "ImagerJobFixture.h"
#include "RecordBytes.h"

namespace {

using Strings = std::vector<std::string>;

// Zero-filled 4096-byte image data is larger than any image used here. The names given in SetUp
// make logged calls print "image", "palette" and "mask" instead of addresses.
const uint8_t kColour[3] = {9, 8, 7};
const uint8_t kImage[4096] = {};
const uint8_t kPalette[12] = {};
const uint8_t kMask[64] = {};
const IMG_IntPoint kStart{-3, 5};

class ImagerConversionsTest : public ImagerJobTest {
 protected:
  void SetUp() override {
    ASSERT_NE(create(), nullptr);
    chain.name(kImage, "image");
    chain.name(kPalette, "palette");
    chain.name(kMask, "mask");
  }
  // Starts a page, then clears the log so page-start calls do not appear in the expectations.
  void open() {
    ASSERT_EQ(startPage(), 0);
    chain.clear();
  }
};

// One job call, and either the single call the chain must log or null for a -1 refusal with no
// chain call.
struct Case {
  const char* what;
  std::function<int32_t(IMG_Job*)> call;
  const char* expected;  // NULL: refused without a report
};

// Only colour spaces 10 and 11 send a palette: 4 entries in 12 bytes. The defaults describe 4 × 2
// pixels in 24 bytes, so 12 bytes a row.
int32_t image(IMG_Job* j, uint16_t colorSpace, uint16_t order, int32_t mask, int32_t polarity,
              uint16_t width = 4, uint16_t height = 2, int32_t imageSize = 24) {
  bool palette = colorSpace == 10 || colorSpace == 11;
  return IMG_Job_DrawImage(j, 0, 0, 1, 0, 0, 1, 0, 0, width, height, mask, polarity, 16, 1,
                           colorSpace, 8, palette ? 4 : 0, palette ? 12 : 0, kPalette, order, 8, 1,
                           imageSize, kMask, kImage, nullptr);
}

// The image record's bytes from its colour kind on (offset 40 to 72).
std::string imageTail(const std::string& call) {
  // The record is printed as hex, two characters a byte, so byte 40 begins 80 characters in and 32
  // bytes take 64 characters.
  size_t start = call.find('(') + 1;
  return call.substr(start + 80, 64);
}

// Host codes map onto chain values: cap 1 gives 0 and cap 3 gives 2, raster form 1 gives kind 0,
// form 2 gives kind 1, and form 3 is refused. Every case, the refusal included, must leave no
// failed-check report.
TEST_F(ImagerConversionsTest, CodesBecomeTheChainsValues) {
  open();
  const Case cases[] = {
      {"cap 1", [](IMG_Job* j) { return IMG_Job_SetLineCap(j, 1); }, "SetLineCap(0)"},
      {"cap 3", [](IMG_Job* j) { return IMG_Job_SetLineCap(j, 3); }, "SetLineCap(2)"},
      {"join 1", [](IMG_Job* j) { return IMG_Job_SetLineJoin(j, 1); }, "SetLineJoin(0)"},
      {"join 2", [](IMG_Job* j) { return IMG_Job_SetLineJoin(j, 2); }, "SetLineJoin(1)"},
      {"fill mode 1", [](IMG_Job* j) { return IMG_Job_SetFillMode(j, 1); }, "SetFillMode(0)"},
      {"draw method 1", [](IMG_Job* j) { return IMG_Job_SetDrawMode(j, 1); }, "SetDrawMode(1)"},
      {"draw method 3", [](IMG_Job* j) { return IMG_Job_SetDrawMode(j, 3); }, "SetDrawMode(2)"},
      {"graphics mode (0, 1)", [](IMG_Job* j) { return IMG_Job_SetGraphicsMode(j, 0, 1); },
       "SetGraphicMode(1,1)"},
      {"graphics mode (1, 0)", [](IMG_Job* j) { return IMG_Job_SetGraphicsMode(j, 1, 0); },
       "SetGraphicMode(0,0)"},
      {"stroke FALSE", [](IMG_Job* j) { return IMG_Job_AdjustStroke(j, 0); }, "AdjustStroke(0)"},
      {"binary 13", [](IMG_Job* j) { return IMG_Job_SetRopMode(j, 1, 13); }, "SetRopMode(0,13)"},
      {"binary 16, upper bits of the value ignored",
       [](IMG_Job* j) { return IMG_Job_SetRopMode(j, 0x81, 16); }, "SetRopMode(0,16)"},
      {"ternary 0", [](IMG_Job* j) { return IMG_Job_SetRopMode(j, 2, 0); }, "SetRopMode(1,0)"},
      {"ternary 255", [](IMG_Job* j) { return IMG_Job_SetRopMode(j, 2, 255); },
       "SetRopMode(1,255)"},
      {"raster-operation form 3", [](IMG_Job* j) { return IMG_Job_SetRopMode(j, 3, 13); }, nullptr},
      {"solid grey colour: one byte",
       [](IMG_Job* j) { return IMG_Job_SetSolidColor(j, 1, 3, kColour); },
       "SetSolidColor(1,1,090000)"},
      {"solid colour for both brushes",
       [](IMG_Job* j) { return IMG_Job_SetSolidColor(j, 3, 4, kColour); },
       "SetSolidColor(2,0,090807)"},
      {"rectangle kind 2", [](IMG_Job* j) { return IMG_Job_DrawRectangle(j, 0, 0, 1, 1, 2); },
       "DrawRectangle((0,0),(1,1),0)"},
      {"line type 0 without values",
       [](IMG_Job* j) { return IMG_Job_SetLineType(j, 0, 0, 5, nullptr); },
       "SetLineType(0,0,5,0)"},
      {"line type 6 without values and count 0",
       [](IMG_Job* j) { return IMG_Job_SetLineType(j, 6, 0, 0, nullptr); },
       "SetLineType(6,0,0,0)"},
      {"circle 0 to 360", [](IMG_Job* j) { return IMG_Job_DrawCircleArc(j, 0, 0, 1, 0, 360); },
       "DrawCircle((0,0),1,0,360,0)"},
      {"circle of radius 0", [](IMG_Job* j) { return IMG_Job_DrawCirclePie(j, 0, 0, 0, 10, 20); },
       "DrawCircle((0,0),0,10,20,2)"},
      {"ellipse from -359.5 to 0.5",
       [](IMG_Job* j) { return IMG_Job_DrawEllipseArc(j, 0, 0, 0, 0, -359.5f, 0.5f); },
       "DrawEllipse((0,0),0,0,-359.5,0.5,0)"},
      {"Bezier of 21845 segments",
       [](IMG_Job* j) {
         // 21845 segments × 3 points = 65535 points, the most a 16-bit count holds. The log shows
         // "?" for the points, so a single element is enough here.
         static const IMG_FloatPoint points[1] = {};
         return IMG_Job_AddBezierPath(j, 21845, points);
       },
       "AddBezierPath(?,21845)"},
      {"line of 65534 segments",
       [](IMG_Job* j) {
         // 65534 segments are logged as 65535 points: the job passes the segment count plus one.
         static const IMG_ShortPoint points[1] = {};
         return IMG_Job_DrawLine(j, 65534, points);
       },
       "DrawLine(65535,?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chain.clear();
    messages.clear();
    // Refusals must return -1 and reach no filter.
    if (c.expected == nullptr) {
      EXPECT_EQ(c.call(job), -1);
      EXPECT_TRUE(chain.calls.empty());
    } else {
      EXPECT_EQ(c.call(job), 0);
      EXPECT_EQ(chain.calls, Strings{c.expected});
    }
    EXPECT_TRUE(failures().empty());
  }
}

TEST_F(ImagerConversionsTest, PatternRecordsConvertTheirCodes) {
  open();
  // Hatch 1, transparency 1, polarity FALSE, grey foreground.
  ASSERT_EQ(IMG_Job_SetHatchPattern(job, &kStart, 1, 3, 4, 0, kColour, kColour, 1, 1), 0);
  // RecordBytes writes each field at its byte offset and prints the record as hex, the form the
  // chain logs structure arguments in.
  std::string hatch = RecordBytes(40)
                          .f32(0, -3).f32(4, 5).i32(8, 1).i32(12, 0)
                          .u8(16, 9).u8(19, 9).u8(20, 8).u8(21, 7)
                          .i32(24, 0).i32(28, 1).i32(32, 0)
                          .hex();
  EXPECT_EQ(chain.calls, Strings{"SetHatchPattern(1," + hatch + ")"});
  // A grey raster pattern in order 1; rows of 17 bits take three bytes.
  chain.clear();
  ASSERT_EQ(IMG_Job_SetRasterPattern(job, &kStart, 3, 3, 8, 5, 2, 1, 10, kImage), 0);
  std::string raster = RecordBytes(36)
                           .f32(0, -3).f32(4, 5).u16(8, 5).u16(10, 2).i32(12, 10)
                           .i32(20, 1).i32(24, 1).u8(28, 8)
                           .hex();
  EXPECT_EQ(chain.calls, Strings{"SetRasterPattern(2," + raster + ",image)"});
  chain.clear();
  ASSERT_EQ(IMG_Job_SetMaskPattern(job, &kStart, 1, 4, 4, 1, kColour, kColour, 1, 17, 3, kImage),
            0);
  // Only checks that a 32-bit field holding 9 appears somewhere in the logged mask pattern.
  EXPECT_NE(chain.calls.at(0).find(RecordBytes(4).i32(0, 9).hex()), std::string::npos);
}

TEST_F(ImagerConversionsTest, ImageColourSpacesOrdersMasksAndPalettes) {
  open();
  struct ImageCase {
    uint16_t colorSpace, order;
    int32_t mask, polarity;
    std::string tail;  // colour kind .. palette byte size
    const char* pointers;
  };
  // Builds the 32 bytes from the colour kind on, then appends the stride digits, to match
  // imageTail(call) + "12".
  auto tail = [](int32_t kind, int32_t order, int32_t stride, int32_t maskPolarity,
                 int32_t maskSize, uint16_t entries, int32_t paletteBytes) {
    return RecordBytes(32)
        .i32(0, kind).i32(4, order).u8(8, 8).i32(12, 24).i32(16, maskPolarity).i32(20, maskSize)
        .u16(24, entries).i32(28, paletteBytes)
        .hex() + std::to_string(stride);
  };
  // Colour space 4 gives kind 0, 3 gives 1, 10 gives 3 and 11 gives 2. Order 2 becomes 0. With a
  // mask, polarity 0 is logged as 1 and polarity 1 as 0, and the mask size is 16.
  const ImageCase cases[] = {
      {4, 1, 0, 0, tail(0, 1, 12, 0, 0, 0, 0), ",0,0,image,0)"},
      {4, 2, 0, 0, tail(0, 0, 12, 0, 0, 0, 0), ",0,0,image,0)"},
      {3, 1, 1, 0, tail(1, 1, 12, 1, 16, 0, 0), ",mask,0,image,0)"},
      {3, 1, 1, 1, tail(1, 1, 12, 0, 16, 0, 0), ",mask,0,image,0)"},
      {10, 1, 0, 0, tail(3, 1, 12, 0, 0, 4, 12), ",0,palette,image,0)"},
      {11, 2, 0, 0, tail(2, 0, 12, 0, 0, 4, 12), ",0,palette,image,0)"},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.colorSpace) + "/" + std::to_string(c.order));
    chain.clear();
    ASSERT_EQ(image(job, c.colorSpace, c.order, c.mask, c.polarity), 0);
    const std::string& call = chain.calls.at(0);
    // bytes per row = imageSize / height = 12 at offset 34
    EXPECT_EQ(call.substr(call.find('(') + 1 + 68, 4), RecordBytes(2).u16(0, 12).hex());
    EXPECT_EQ(imageTail(call) + "12", c.tail);
    // From byte 96 on, the log prints the pointer arguments that follow the record.
    EXPECT_EQ(call.substr(call.find('(') + 1 + 192), c.pointers);
  }
  // Neither an image nor a mask: nothing else is looked at.
  chain.clear();
  EXPECT_EQ(IMG_Job_DrawImage(job, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 77, 0, 0, 99, 0, 0, 0, nullptr,
                              9, 3, 7, 0, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(chain.calls.size(), 1u);
  // A size that is not a multiple of the height fails before the validity test.
  messages.clear();
  // 25 is not a multiple of 2, so the call fails before colour space 99 is ever checked.
  EXPECT_EQ(image(job, 99, 1, 0, 0, 4, 2, 25), -1);
  EXPECT_EQ(failures(), Strings{"imageSize % height == 0"});
}

TEST_F(ImagerConversionsTest, RowsMustHoldWhatWidthDepthAndColourNeed) {
  // For example, 10 pixels × 8 bits × 3 RGB components = 240 bits = 30 bytes.
  EXPECT_EQ(bytesPerRowNeeded(10, 8, 4, 1), 30u);
  // 10 × 1 × 3 = 30 bits, rounded up to 4 bytes.
  EXPECT_EQ(bytesPerRowNeeded(10, 1, 4, 1), 4u);
  EXPECT_EQ(bytesPerRowNeeded(10, 1, 4, 2), 6u);
  EXPECT_EQ(bytesPerRowNeeded(10, 4, 3, 1), 5u);
  EXPECT_EQ(bytesPerRowNeeded(9, 1, 10, 2), 2u);
  // 65535 × 3 = 196605, so the result is wider than 16 bits.
  EXPECT_EQ(bytesPerRowNeeded(65535, 8, 4, 1), 196605u);
  open();
  // 4 pixels of 8-bit RGB need 12 bytes a row.
  EXPECT_EQ(image(job, 4, 1, 0, 0, 4, 2, 22), -1);
  EXPECT_EQ(image(job, 4, 1, 0, 0, 4, 2, 24), 0);
}

TEST_F(ImagerConversionsTest, SmoothingSettingsReachTheImageRecords) {
  // 0x35 is split into a low nibble, kept as 5, and a high nibble kept in place as 0x30; mode 2
  // sets flag B only.
  EXPECT_EQ(IMG_Job_SetRasterSmoothingMode(job, 2, 0x35), 0);
  EXPECT_EQ(job->imageSmoothingFlagA, 0);
  EXPECT_EQ(job->imageSmoothingFlagB, 1);
  EXPECT_EQ(job->imageSmoothingStrengthA, 5);
  EXPECT_EQ(job->imageSmoothingStrengthB, 0x30);
  EXPECT_EQ(IMG_Job_SetRasterSmoothingMode2(job, 3, 0xA7), 0);
  // Mode 3 is refused by the first setter and mode 4 by the second, each with its check text.
  EXPECT_EQ(IMG_Job_SetRasterSmoothingMode(job, 3, 0), -1);
  EXPECT_EQ(IMG_Job_SetRasterSmoothingMode2(job, 4, 0), -1);
  EXPECT_EQ(failures(), (Strings{"mode == 0 || mode == 1 || mode == 2",
                                 "mode == 0 || mode == 1 || mode == 2 || mode == 3"}));
  open();
  messages.clear();
  // Once a page has a processor, both setters are refused and the earlier values stay.
  EXPECT_EQ(IMG_Job_SetRasterSmoothingMode(job, 0, 0), -1);
  EXPECT_EQ(IMG_Job_SetRasterSmoothingMode2(job, 0, 0), -1);
  EXPECT_EQ(failures(), (Strings{"job->processor == IMG_NULL", "job->processor == IMG_NULL"}));
  EXPECT_EQ(job->imageSmoothingStrengthA, 5);
  ASSERT_EQ(image(job, 4, 1, 0, 0), 0);
  const std::string& call = chain.calls.at(0);
  size_t record = call.find('(') + 1;
  EXPECT_EQ(call.substr(record + 2 * 73, 6), "000100");
  // Image records carry the first setter's strengths, 5 and 0x30, at byte 80.
  EXPECT_EQ(call.substr(record + 2 * 80, 16), RecordBytes(8).i32(0, 5).i32(4, 0x30).hex());
  chain.clear();
  ASSERT_EQ(IMG_Job_DrawImageMask(job, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 1, 1, kMask), 0);
  const std::string& mask = chain.calls.at(0);
  size_t maskRecord = mask.find('(') + 1;
  EXPECT_EQ(mask.substr(maskRecord + 2 * 44, 10), "0100000101");
  // Mask records carry the second setter's 0xA7, split into 7 and 0xA0, at byte 52.
  EXPECT_EQ(mask.substr(maskRecord + 2 * 52, 16), RecordBytes(8).i32(0, 7).i32(4, 0xA0).hex());
}

TEST_F(ImagerConversionsTest, PatternResolutionNeedsNoPage) {
  EXPECT_EQ(IMG_Job_SetPatternResolution(job, 300), 0);
  EXPECT_EQ(job->patternResolution, 300);
  open();
  EXPECT_EQ(IMG_Job_SetPatternResolution(job, 600), 0);
  EXPECT_EQ(job->patternResolution, 600);
  // Neither call reaches the chain; only a null job is refused.
  EXPECT_EQ(IMG_Job_SetPatternResolution(nullptr, 600), -1);
  EXPECT_TRUE(chain.calls.empty());
  EXPECT_TRUE(failures().empty());
}

TEST_F(ImagerConversionsTest, ClipSaveLevelsStopAt31AndOutliveThePage) {
  open();
  // IMG_MAX_SAVE_LEVEL saves succeed; the next one is refused without reaching the chain, which
  // logs exactly 31 saves.
  for (int i = 0; i < IMG_MAX_SAVE_LEVEL; ++i) ASSERT_EQ(IMG_Job_SaveClip(job), 0);
  EXPECT_EQ(IMG_Job_SaveClip(job), -1);
  EXPECT_EQ(job->currentSaveLevel, 31);
  EXPECT_EQ(chain.count("SaveClip"), 31);
  // A failing save leaves the level raised, a failing restore lowered.
  ASSERT_EQ(IMG_Job_RestoreClip(job), 0);
  // chain.results makes the named call return the given value.
  chain.results["SaveClip"] = -1;
  EXPECT_EQ(IMG_Job_SaveClip(job), -1);
  EXPECT_EQ(job->currentSaveLevel, 31);
  chain.results["RestoreClip"] = -1;
  EXPECT_EQ(IMG_Job_RestoreClip(job), -1);
  EXPECT_EQ(job->currentSaveLevel, 30);
  // The level is not reset at page boundaries.
  chain.results.clear();
  ASSERT_EQ(IMG_Job_EndPage(job), 0);
  open();
  EXPECT_EQ(job->currentSaveLevel, 30);
  // Set directly to reach the underflow check on restore.
  job->currentSaveLevel = 0;
  messages.clear();
  EXPECT_EQ(IMG_Job_RestoreClip(job), -1);
  EXPECT_EQ(failures(), Strings{"job->currentSaveLevel - 1 >= 0"});
}

TEST_F(ImagerConversionsTest, SetLogFontHandsTheResultByteBack) {
  open();
  uint8_t result = 0;
  // The chain's result byte is copied to the caller only when SetLogFont succeeds.
  chain.logFontResult = 0x86;
  char name[70];
  std::memset(name, 'n', sizeof(name));
  ASSERT_EQ(IMG_Job_SetLogFont(job, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 64, name, 1, 2,
                               &result),
            0);
  EXPECT_EQ(result, 0x86);
  // A failing font selection leaves the caller's byte alone.
  result = 0;
  chain.results["SetLogFont"] = -1;
  EXPECT_EQ(IMG_Job_SetLogFont(job, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3, name, 1, 2,
                               &result),
            -1);
  EXPECT_EQ(result, 0);
}

}  // namespace
