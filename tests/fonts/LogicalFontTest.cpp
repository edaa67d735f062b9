// Logical font selection against a recording double of the platform's font
// services: transform decomposition, escapement and angles, the realised size,
// face names, the path choice, the bold rules by style name and the point size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "PageManager/PageManagerTestServices.h"
#include "doubles/PKT_GdiDouble.h"
#include "fonts/FNT_LogicalFont.h"

namespace {

// Unit scales, no rotation and no offset: the default transform that set() passes.
const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// Fills the face name by size, not by terminator: faceNameSize is the name's strlen, so no
// trailing zero is copied. The rest of the value-initialised record stays zero, which leaves
// escapement, orientation, width and the simulation flags at 0 unless a test sets them.
IMG_LogFontRecord record(int32_t height, int32_t weight = 400, const char* face = "Test Sans") {
  IMG_LogFontRecord r{};
  r.height = height;
  r.weight = weight;
  r.faceNameSize = static_cast<uint8_t>(std::strlen(face));
  std::memcpy(r.faceName, face, r.faceNameSize);
  return r;
}

// Each test starts with a logical font built on the double's operations and its page already
// started, with the calls cleared so counts and call lists show only the test's own work. The last
// Init value scales the point size: 100 pixels at 600 give 12 points, and at 300 give 24. TearDown
// ends the page and checks that no platform context or font created through the double is still
// alive.
class LogicalFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FNT_LogicalFont_Init(&font_, gdi_.ops(), 600, 600);
    ASSERT_EQ(FNT_LogicalFont_StartPage(&font_), 0);
    gdi_.ClearCalls();
  }
  void TearDown() override {
    FNT_LogicalFont_EndPage(&font_);
    EXPECT_EQ(gdi_.LiveContexts(), 0);
    EXPECT_EQ(gdi_.LiveFonts(), 0);
  }
  // Keeps the record in last_, because Set writes into it (PointSizeAndCharacterSet reads
  // last_.result) and the refusal test reuses &last_ as a valid record pointer.
  int32_t set(IMG_LogFontRecord r, const double* transform = kIdentity) {
    last_ = r;
    return FNT_LogicalFont_Set(&font_, services_.get(), &last_, transform);
  }
  // The font actually realised, read from the memory context's selection rather than from what the
  // engine stores, so tests see what reached the platform.
  PK_LogFontHead selected() const { return gdi_.SelectedHead(font_.memoryContext); }

  PageManagerTestServices services_{2u << 20};
  PKT_GdiDouble gdi_;
  FNT_LogicalFont font_{};
  IMG_LogFontRecord last_{};
};

// Matrices are {a, b, c, d, e, f}, mapping (x, y) to (a x + c y + e, b x + d y + f). Result 0
// gives an angle in degrees and the two axis scales; 1 is a refusal. The first case shows that
// translation is ignored, and the third shows that a y mirror still gives positive scales.
TEST(LogicalFontTransform, DecomposesRotationsAndAxisScalings) {
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  struct Case {
    double m[6];
    int32_t result;
    double angle, sx, sy;
  } cases[] = {
      {{1, 0, 0, 1, 5, 7}, 0, 0, 1, 1},
      {{2, 0, 0, 1, 0, 0}, 0, 0, 2, 1},
      {{1, 0, 0, -1, 0, 0}, 0, 0, 1, 1},  // mirrored y
      {{-1, 0, 0, 1, 0, 0}, 0, 180, 1, 1},
      {{0, 1, -1, 0, 0, 0}, 0, 90, 1, 1},   // x axis onto the device y axis
      {{0, -1, 1, 0, 0, 0}, 0, 270, 1, 1},
      {{3 * c30, 3 * s30, -3 * s30, 3 * c30, 0, 0}, 0, 30, 3, 3},
      {{c30, -s30, s30, c30, 0, 0}, 0, 330, 1, 1},
      {{2 * c30, 2 * s30, -s30, c30, 0, 0}, 1, 0, 0, 0},  // unequal scales turned
      {{1, 0.5, 0, 1, 0, 0}, 1, 0, 0, 0},                 // sheared
      {{0, 0, 0, 1, 0, 0}, 1, 0, 0, 0},
      {{1, 0, 0, 1e-8, 0, 0}, 1, 0, 0, 0},
      // Values within 1e-7 of an integer are snapped (an angle just below 360 is 0).
      {{1 + 5e-8, 0, 0, 2 - 5e-8, 0, 0}, 0, 0, 1, 2},
      {{std::cos(-1e-9), std::sin(-1e-9), -std::sin(-1e-9), std::cos(-1e-9), 0, 0}, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // Preset to -1 so that a result written as 0 or left unwritten cannot pass by accident.
    double angle = -1, sx = -1, sy = -1;
    ASSERT_EQ(FNT_LogicalFont_DecomposeTransform(c.m, &angle, &sx, &sy), c.result)
        << c.m[0] << " " << c.m[1] << " " << c.m[2] << " " << c.m[3];
    // For refused matrices only the result is checked; the outputs are not.
    if (c.result != 0) continue;
    EXPECT_NEAR(angle, c.angle, 1e-6) << c.m[0] << " " << c.m[1];
    EXPECT_DOUBLE_EQ(sx, c.sx);
    EXPECT_DOUBLE_EQ(sy, c.sy);
  }
  // Not finite: refused before any test could pass it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Both a NaN in the linear part and an infinity in the translation are refused.
  double a, x, y;
  const double withNan[6] = {nan, 0, 0, 1, 0, 0};
  const double withInf[6] = {1, 0, 0, 1, inf, 0};
  EXPECT_EQ(FNT_LogicalFont_DecomposeTransform(withNan, &a, &x, &y), 1);
  EXPECT_EQ(FNT_LogicalFont_DecomposeTransform(withInf, &a, &x, &y), 1);
}

// Snap moves a value to the integer only within 1e-7, so 2.9999 stays. NormalizeAngle brings any
// value into [0, 360): -214748364.7 + 596524 * 360 = 275.3.
TEST(LogicalFontTransform, SnapsWithinATenMillionthAndNormalizesAngles) {
  EXPECT_EQ(FNT_LogicalFont_Snap(2.99999999), 3);
  EXPECT_EQ(FNT_LogicalFont_Snap(3.00000001), 3);
  EXPECT_EQ(FNT_LogicalFont_Snap(2.5), 2.5);
  EXPECT_EQ(FNT_LogicalFont_Snap(2.9999), 2.9999);
  EXPECT_EQ(FNT_LogicalFont_Snap(-2.99999999), -3);
  EXPECT_EQ(FNT_LogicalFont_NormalizeAngle(360), 0);
  EXPECT_EQ(FNT_LogicalFont_NormalizeAngle(-90), 270);
  EXPECT_EQ(FNT_LogicalFont_NormalizeAngle(725), 5);
  EXPECT_NEAR(FNT_LogicalFont_NormalizeAngle(-214748364.7), 275.3, 1e-6);
}

// Escapements are in tenths of a degree: 3600 gives 0, and -900 gives 270. With the quarter-turn
// transform (angle 90) and escapement 450 (45), the total angle is their sum, 135.
TEST_F(LogicalFontTest, EscapementsAndTheTotalAngle) {
  IMG_LogFontRecord r = record(-60);
  r.escapement = r.orientation = 3600;
  ASSERT_EQ(set(r), 0);
  EXPECT_EQ(font_.escapement, 0);
  r.escapement = r.orientation = -900;
  ASSERT_EQ(set(r), 0);
  EXPECT_EQ(font_.escapement, 270);
  EXPECT_EQ(font_.totalAngle, 270);
  // The transform's rotation adds to the orientation.
  const double quarter[6] = {0, 1, -1, 0, 0, 0};
  r.escapement = r.orientation = 450;
  ASSERT_EQ(set(r, quarter), 0);
  EXPECT_EQ(font_.angle, 90);
  EXPECT_EQ(font_.escapement, 45);
  EXPECT_EQ(font_.totalAngle, 135);
  // The platform font is made without escapement: the engine turns the glyphs.
  EXPECT_EQ(selected().escapement, 0);
  EXPECT_EQ(selected().orientation, 0);
}

// Each refused Set leaves the realised font, the point size and valid untouched and makes no
// platform call. Refusals come from an escapement unequal to its orientation, unequal scales under
// rotation, a non-finite transform, 33 * 1000 = 33000 or a width of 40000 (both past 32767), and a
// null record or transform.
TEST_F(LogicalFontTest, RefusalsChangeNothing) {
  ASSERT_EQ(set(record(-60, 700)), 0);
  PK_LogFontHead before = selected();
  float pointSize = font_.pointSize;
  gdi_.ClearCalls();
  IMG_LogFontRecord r = record(-30);
  r.escapement = 100;  // orientation 0
  EXPECT_EQ(set(r), 1);
  const double skew[6] = {2 * std::cos(0.5), 2 * std::sin(0.5), -std::sin(0.5), std::cos(0.5),
                          0, 0};
  EXPECT_EQ(set(record(-30), skew), 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double withNan[6] = {1, 0, 0, 1, nan, 0};
  EXPECT_EQ(set(record(-30), withNan), 1);
  // Glyph cells past 32767 pixels.
  const double huge[6] = {1000, 0, 0, 1000, 0, 0};
  EXPECT_EQ(set(record(-33), huge), 1);
  IMG_LogFontRecord wide = record(-30);
  wide.width = 40000;
  EXPECT_EQ(set(wide), 1);
  EXPECT_EQ(FNT_LogicalFont_Set(&font_, services_.get(), nullptr, kIdentity), 1);
  EXPECT_EQ(FNT_LogicalFont_Set(&font_, services_.get(), &last_, nullptr), 1);
  EXPECT_TRUE(gdi_.calls.empty());
  EXPECT_EQ(selected().height, before.height);
  EXPECT_EQ(selected().weight, before.weight);
  EXPECT_EQ(font_.pointSize, pointSize);
  EXPECT_EQ(font_.valid, 1);
  // Without the page's contexts.
  FNT_LogicalFont_EndPage(&font_);
  EXPECT_EQ(set(record(-30)), 1);
  EXPECT_EQ(font_.valid, 0);
}

// 15 * 1.5 = 22.5 is realised as -23 (the sign kept, the half rounded away from zero), and 10 *
// 1.55 = 15.5 gives 16. scaledHeight keeps the unrounded magnitude; height keeps the record's 15
// as a magnitude.
TEST_F(LogicalFontTest, RealisedSizeRoundsHalfAwayFromZero) {
  const double scale[6] = {1.55, 0, 0, 1.5, 0, 0};
  IMG_LogFontRecord r = record(-15);
  r.width = 10;
  ASSERT_EQ(set(r, scale), 0);
  EXPECT_EQ(selected().height, -23);  // -22.5
  EXPECT_EQ(selected().width, 16);    // 15.5
  EXPECT_EQ(font_.fontHeight, -23);
  EXPECT_EQ(font_.scaledHeight, 22.5);
  EXPECT_DOUBLE_EQ(font_.scaledWidth, 15.5);
  EXPECT_EQ(font_.height, 15);
  r.height = 15;
  ASSERT_EQ(set(r, scale), 0);
  EXPECT_EQ(selected().height, 23);
  // Every style byte reaches the platform font.
  r.italic = 1;
  r.underline = 1;
  r.strikeOut = 1;
  r.charSet = 128;
  r.outPrecision = 3;
  r.clipPrecision = 2;
  r.quality = 4;
  r.pitchAndFamily = 0x31;
  ASSERT_EQ(set(r), 0);
  PK_LogFontHead h = selected();
  EXPECT_EQ(h.italic, 1);
  EXPECT_EQ(h.underline, 1);
  EXPECT_EQ(h.strikeOut, 1);
  EXPECT_EQ(h.charSet, 128);
  EXPECT_EQ(h.outPrecision, 3);
  EXPECT_EQ(h.clipPrecision, 2);
  EXPECT_EQ(h.quality, 4);
  EXPECT_EQ(h.pitchAndFamily, 0x31);
}

// A single-byte name is widened character by character into the created face name.
TEST_F(LogicalFontTest, FaceNamesBySingleAndDoubleByteEncoding) {
  ASSERT_EQ(set(record(-30, 400, "Arial")), 0);
  EXPECT_EQ(gdi_.createdFaceNames.back(), u"Arial");
  EXPECT_FALSE(gdi_.createdWide.back());
  // The size says where the name ends, whatever follows.
  IMG_LogFontRecord r = record(-30, 400, "Arialxyz");
  r.faceNameSize = 5;
  ASSERT_EQ(set(r), 0);
  EXPECT_EQ(gdi_.createdFaceNames.back(), u"Arial");
  // A name past 31 characters is cut there.
  r = record(-30, 400, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");
  ASSERT_EQ(set(r), 0);
  EXPECT_EQ(gdi_.createdFaceNames.back(), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
  // A size of 255 is limited to the record's field and then cut to 31 characters, the same as the
  // long name above.
  r.faceNameSize = 255;  // beyond the record's field: read no further than it
  ASSERT_EQ(set(r), 0);
  EXPECT_EQ(gdi_.createdFaceNames.back().size(), 31u);

  // Double-byte: two bytes a character, high byte first.
  IMG_LogFontRecord w = record(-30);
  std::memset(w.faceName, 0, sizeof(w.faceName));
  const uint8_t name[] = {0x30, 0xB4, 0x30, 0xB7, 0x00, 'X'};
  std::memcpy(w.faceName, name, sizeof(name));
  w.faceNameSize = 4;
  // With this flag the bytes are read in pairs, high byte first, so 0x30, 0xB4 is 0x30B4. An odd
  // size rounds up, and the last pair here is 0x00, 'X', giving 'X'.
  w.value1 = FNT_FACE_NAME_DOUBLE_BYTE;
  ASSERT_EQ(set(w), 0);
  EXPECT_TRUE(gdi_.createdWide.back());
  EXPECT_EQ(gdi_.createdFaceNames.back(), (std::u16string{0x30B4, 0x30B7}));
  w.faceNameSize = 6;  // (6 - 1) / 2 + 1 = 3 characters
  ASSERT_EQ(set(w), 0);
  EXPECT_EQ(gdi_.createdFaceNames.back(), (std::u16string{0x30B4, 0x30B7, 'X'}));
  // 64 bytes make 32 characters, which are cut to 31.
  w.faceNameSize = 64;
  for (int i = 0; i < 64; i += 2) {
    w.faceName[i] = 0;
    w.faceName[i + 1] = 'a';
  }
  ASSERT_EQ(set(w), 0);
  EXPECT_EQ(gdi_.createdFaceNames.back().size(), 31u);
}

// One row of the path-choice table: simulation goes into value2, and metricsSize 0 leaves the
// double's own outline-metrics size in place.
struct PathCase {
  const char* what;
  int32_t platformClass;
  bool hasOutlines;
  int32_t height;
  int32_t weight;
  uint8_t simulation;
  uint8_t italic;
  int32_t width;
  int32_t escapement;
  const char* fullName;
  uint32_t metricsSize;  // 0: the double's own
  int32_t outlinePath;
};

// Classes 0 and 4 and fonts without outlines take bitmaps. Simulated bold (value2 1) takes bitmaps
// below 50 pixels and outlines at 50. With value2 2 and height 49, rotation together with italic
// or a nonzero width gives bitmaps. An outline-metrics size the pool cannot hold, and a full name
// that starts with the upper-case prefix, also give bitmaps.
TEST_F(LogicalFontTest, PathChoice) {
  const PathCase cases[] = {
      {"plain", 6, true, -30, 400, 0, 0, 0, 0, "Test Sans", 0, 1},
      {"class 0 forces bitmaps", 0, true, -30, 400, 0, 0, 0, 0, "Test Sans", 0, 0},
      {"class 4 forces bitmaps", 4, true, -30, 400, 0, 0, 0, 0, "Test Sans", 0, 0},
      {"class 5", 5, true, -30, 400, 0, 0, 0, 0, "Test Sans", 0, 1},
      {"no outlines", 6, false, -30, 400, 0, 0, 0, 0, "Test Sans", 0, 0},
      {"small simulated bold", 6, true, -49, 700, 1, 0, 0, 0, "Test Sans", 0, 0},
      {"simulated bold of 50", 6, true, -50, 700, 1, 0, 0, 0, "Test Sans", 0, 1},
      {"small bold not simulated", 6, true, -49, 700, 2, 0, 0, 0, "Test Sans", 0, 1},
      {"small rotated simulated italic", 6, true, 49, 400, 2, 1, 0, 300, "Test Sans", 0, 0},
      {"small rotated italic by width", 6, true, 49, 400, 2, 0, 5, 300, "Test Sans", 0, 0},
      {"small upright simulated italic", 6, true, 49, 400, 2, 1, 0, 0, "Test Sans", 0, 1},
      {"small rotated, italic not asked", 6, true, 49, 400, 2, 0, 0, 300, "Test Sans", 0, 1},
      {"no memory for the metrics", 6, true, -30, 400, 0, 0, 0, 0, "Test Sans", 0x7FFFFFF0, 0},
      {"JUSTSYSTEM face", 6, true, -30, 400, 0, 0, 0, 0, "JUSTSYSTEMFont", 0, 0},
      {"mixed case", 6, true, -30, 400, 0, 0, 0, 0, "JustSystemFont", 0, 1},
      {"nine letters", 6, true, -30, 400, 0, 0, 0, 0, "JUSTSYSTE", 0, 1},
  };
  for (const PathCase& c : cases) {
    FNT_LogicalFont_SetPlatformClass(&font_, c.platformClass);
    gdi_.hasOutlines = c.hasOutlines;
    gdi_.fullName = c.fullName;
    gdi_.outlineMetricsSize = c.metricsSize;
    IMG_LogFontRecord r = record(c.height, c.weight);
    r.value2 = c.simulation;
    r.italic = c.italic;
    r.width = c.width;
    r.escapement = r.orientation = c.escapement;
    ASSERT_EQ(set(r), 0) << c.what;
    EXPECT_EQ(font_.outlinePath, c.outlinePath) << c.what;
  }
}

// On the bitmap path a second font is created with the angle turned into device terms: 30 degrees
// becomes (360 - 30) * 10 = 3300, and the transform's 90 becomes 2700. Upright text creates only
// one font.
TEST_F(LogicalFontTest, TurnedBitmapTextIsRealisedWithTheEscapement) {
  FNT_LogicalFont_SetPlatformClass(&font_, 0);
  IMG_LogFontRecord r = record(-30);
  r.escapement = r.orientation = 300;
  gdi_.ClearCalls();
  ASSERT_EQ(set(r), 0);
  ASSERT_EQ(font_.outlinePath, 0);
  ASSERT_EQ(gdi_.createdFonts.size(), 2u);
  EXPECT_EQ(gdi_.createdFonts[1].escapement, 3300);
  EXPECT_EQ(gdi_.createdFonts[1].orientation, 3300);
  EXPECT_EQ(selected().escapement, 3300);
  // The transform's rotation counts too; upright text is not made again.
  const double quarter[6] = {0, 1, -1, 0, 0, 0};
  r.escapement = r.orientation = 0;
  gdi_.ClearCalls();
  ASSERT_EQ(set(r, quarter), 0);
  EXPECT_EQ(selected().escapement, 2700);
  gdi_.ClearCalls();
  ASSERT_EQ(set(r), 0);
  EXPECT_EQ(gdi_.createdFonts.size(), 1u);
  // Only one created font is alive at a time.
  EXPECT_EQ(gdi_.LiveFonts(), 1);
}

// The weight realised and the weight kept by the engine depend on the style name. A Regular face
// asked for bold with value2 1 is realised at 400 while the engine keeps 700 and simulates. A Bold
// face is realised at 700, the engine gets 400, and the low bits of the simulation are cleared
// (0xC3 to 0xC0). The byte-string style row behaves like Regular. The name is compared with its
// terminator, so "Regular " does not match.
TEST_F(LogicalFontTest, BoldRequestsByStyleName) {
  const uint8_t standard[] = {0x95, 0x57, 0x8F, 0x80, 0};
  struct Case {
    std::string style;
    uint8_t simulation;
    int32_t weight;
    int32_t realisedWeight;  // of the selected platform font
    int32_t engineWeight;
    uint8_t engineSimulation;
    bool simulatedBold;
  } cases[] = {
      {"Regular", 1, 700, 400, 700, 1, true},
      {std::string(reinterpret_cast<const char*>(standard)), 3, 700, 400, 700, 3, true},
      {"Bold", 0xC3, 700, 700, 400, 0xC0, false},
      {"Bold Italic", 1, 800, 800, 400, 0, false},
      {"Italic", 3, 700, 700, 700, 2, false},
      {"Regular ", 1, 700, 700, 700, 0, false},  // compared with its terminator
      {"Regular", 0, 700, 700, 700, 0, false},   // bold not simulated
      {"Regular", 1, 400, 400, 400, 1, false},   // not bold
  };
  for (const Case& c : cases) {
    gdi_.styleName = c.style;
    IMG_LogFontRecord r = record(-60, c.weight);
    r.value2 = c.simulation;
    ASSERT_EQ(set(r), 0) << c.style;
    EXPECT_EQ(selected().weight, c.realisedWeight) << c.style;
    EXPECT_EQ(font_.record.weight, c.engineWeight) << c.style;
    EXPECT_EQ(font_.record.value2, c.engineSimulation) << c.style;
    EXPECT_EQ(FNT_LogicalFont_SimulatedBold(&font_), c.simulatedBold) << c.style;
    EXPECT_EQ(font_.outlinePath, 1);
  }
}

// Classes 1 to 3 give a default simulation of 3, which is taken only when the record's value2 is
// 0; an explicit 2 is kept. An unknown class falls back to class 0, which forces bitmaps.
TEST_F(LogicalFontTest, DefaultSimulationOnTheOlderPlatformClasses) {
  for (int32_t platformClass : {1, 2, 3}) {
    FNT_LogicalFont_SetPlatformClass(&font_, platformClass);
    EXPECT_EQ(font_.defaultSimulation, 3);
    EXPECT_EQ(font_.forceBitmap, 0);
    gdi_.styleName = "Italic";
    ASSERT_EQ(set(record(-60, 400)), 0);
    EXPECT_EQ(font_.record.value2, 3);  // flags 0 take the default
    IMG_LogFontRecord r = record(-60, 400);
    r.value2 = 2;
    ASSERT_EQ(set(r), 0);
    EXPECT_EQ(font_.record.value2, 2);
  }
  FNT_LogicalFont_SetPlatformClass(&font_, 9);  // unknown: class 0
  EXPECT_EQ(font_.platformClass, 0);
  EXPECT_EQ(font_.forceBitmap, 1);
}

// A negative height is the character height: (100 - 10 leading) * 72 / 600 = 10.8. A positive
// height is the cell: 100 * 72 / 600 = 12. The metric's character set is written back into both
// the caller's record and the engine's copy.
TEST_F(LogicalFontTest, PointSizeAndCharacterSet) {
  gdi_.metric.height = 100;
  gdi_.metric.internalLeading = 10;
  gdi_.metric.charSet = 128;
  ASSERT_EQ(set(record(-100)), 0);
  EXPECT_EQ(font_.pointSize, 10.8f);
  EXPECT_EQ(last_.result, 128);
  EXPECT_EQ(font_.record.result, 128);
  ASSERT_EQ(set(record(100)), 0);
  EXPECT_EQ(font_.pointSize, 12.0f);
  FNT_LogicalFont_EndPage(&font_);
  FNT_LogicalFont_Init(&font_, gdi_.ops(), 600, 300);
  ASSERT_EQ(FNT_LogicalFont_StartPage(&font_), 0);
  ASSERT_EQ(set(record(100)), 0);
  EXPECT_EQ(font_.pointSize, 24.0f);
}

// Ending the page selects the first font back into the context before deleting the created font,
// then deletes both contexts and clears the pointers. A second EndPage makes no call, and a new
// page starts with no valid font until Set succeeds.
TEST_F(LogicalFontTest, PageEndReleasesTheFontAndBothContexts) {
  ASSERT_EQ(set(record(-30)), 0);
  ASSERT_EQ(set(record(-40)), 0);
  EXPECT_EQ(gdi_.LiveFonts(), 1);
  EXPECT_EQ(gdi_.LiveContexts(), 2);
  gdi_.ClearCalls();
  FNT_LogicalFont_EndPage(&font_);
  EXPECT_EQ(gdi_.LiveFonts(), 0);
  EXPECT_EQ(gdi_.LiveContexts(), 0);
  EXPECT_EQ(gdi_.calls, (std::vector<std::string>{"SelectFont", "DeleteFont", "DeleteContext",
                                                   "DeleteContext"}));
  EXPECT_EQ(font_.memoryContext, nullptr);
  EXPECT_EQ(font_.initialFont, nullptr);
  FNT_LogicalFont_EndPage(&font_);  // twice is harmless
  // The next page starts clean.
  ASSERT_EQ(FNT_LogicalFont_StartPage(&font_), 0);
  EXPECT_EQ(font_.valid, 0);
}

}  // namespace
