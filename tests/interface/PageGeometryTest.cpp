// Page start and page geometry against values worked by hand: orientation,
// rotation, fax fitting, alignment, the device limit, the printable box and the
// page records; the fax width choice from tables of the test resource library;
// the orientation transform against the device points it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "doubles/HBT_ImagerDouble.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_JobPage.h"
#include "support/JobRecords.h"

namespace {

// Each test builds its own job; TearDown finalises whichever handle init made last.
class Geometry : public ::testing::Test {
 protected:
  void SetUp() override { HBT_ImagerDouble::reset(); }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(HB_Finalize(handle_), 0);
    }
  }
  // Initialises from records_ as they stand, so a test edits them first; the double is attached so
  // page calls are recorded.
  HB_JobContext* init() {
    handle_ = records_.initialize();
    EXPECT_NE(handle_, nullptr);
    HBT_ImagerDouble::attach(handle_);
    return handle_->jobContext;
  }
  // A fax job at 200 x 100 dpi. The engine has no fax filter to build a chain
  // with yet: the context is given the fax flag after initialisation.
  HB_JobContext* faxInit() {
    records_.init.outputResolutionX = 200;
    records_.init.outputResolutionY = 100;
    records_.init.inputResolutionX = records_.init.inputResolutionY = 200;
    records_.init.imageResolutionX = records_.init.imageResolutionY = 100;
    HB_JobContext* c = init();
    c->faxFlag = 1;
    return c;
  }
  // Starts and ends a page; the start's result.
  int32_t page(const HB_PageDescriptor& d, const HB_PageParameters& p) {
    const int32_t r = HB_StartPage(handle_, &d, nullptr, &p);
    if (r == 0) {
      EXPECT_EQ(HB_EndPage(handle_, 0), 0);
    }
    return r;
  }

  TestDirectory dir_;
  JobRecords records_{dir_};
  HB_Handle* handle_ = nullptr;
};

TEST_F(Geometry, QuarterTurnWordTurnsThePageAndTheBox) {
  HB_JobContext* c = init();
  // 1000 x 2000 with code 3; the quarter turn makes it 4, a landscape box, so width and height
  // swap and the offsets trade places.
  HB_PageDescriptor d = MakePageDescriptor(1000, 2000, 3);
  d.word0 = 0xABCD;
  HB_PageParameters p = MakePageParameters(900, 1800);
  p.quarterTurn = 1;
  p.leftOffset = 10;
  p.topOffset = 20;
  ASSERT_EQ(page(d, p), 0);
  EXPECT_EQ(c->pageOrientation, 4);
  EXPECT_EQ(c->boxPixelWidth, 2000);
  EXPECT_EQ(c->boxPixelHeight, 1000);
  EXPECT_EQ(c->boxLeft, 20);
  EXPECT_EQ(c->boxTop, 10);
  // Right and bottom are one past offset plus printable size: 20 + 1800 + 1 = 1821 and 10 + 900 +
  // 1 = 911.
  EXPECT_EQ(c->boxRight, 20 + 1800 + 1);
  EXPECT_EQ(c->boxBottom, 10 + 900 + 1);
  EXPECT_EQ(c->pageWidth, 1000);  // unrotated order
  EXPECT_EQ(c->pageHeight, 2000);
  // The Imager receives the turned size but the caller's own word0 and orientation code.
  const HB_PageDescriptor& r = HBT_ImagerDouble::get().page;
  EXPECT_EQ(r.word0, 0xABCDu);
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.width, 2000);
  EXPECT_EQ(r.height, 1000);
  EXPECT_EQ(r.orientation, 3);  // the caller's, unresolved
  EXPECT_EQ(r.pageWidth, 2000);
  EXPECT_EQ(r.pageHeight, 1000);
  const int32_t pm[4] = {3, 4, 2, 1};
  EXPECT_EQ(0, std::memcmp(HBT_ImagerDouble::get().pmParameter, pm, sizeof(pm)));
  const HB_PageParameters& q = HBT_ImagerDouble::get().parameters;
  EXPECT_EQ(q.length, 52);
  EXPECT_EQ(q.leftOffset, 10);
  const uint8_t none[4] = {0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(q.depthBytes, none, 4));
  EXPECT_EQ(c->pageCounter, 1);

  // Code 4 with the quarter turn wraps to 1, so the box keeps its upright size and offsets, right
  // at 10 + 900 + 1 = 911.
  d.orientation = 4;
  ASSERT_EQ(page(d, p), 0);
  EXPECT_EQ(c->pageOrientation, 1);
  EXPECT_EQ(c->boxPixelWidth, 1000);
  EXPECT_EQ(c->boxLeft, 10);
  EXPECT_EQ(c->boxRight, 10 + 900 + 1);
}

TEST_F(Geometry, AlignmentByBitsAndFormatter) {
  HB_JobContext* c = init();
  struct Case {
    int32_t bits;
    int32_t formatter;
    uint16_t width;
    uint16_t expected;
  };
  // With 8 bits widths round up to a multiple of 8; with 1 bit to 64 for formatter 0x6100 and 32
  // otherwise. 4900 becomes 4904 or 4928, while 4993 becomes 5056 and is cut to the device's 4960.
  const Case cases[] = {
      {8, 0, 4900, 4904},      {1, 0x6100, 4993, 4960}, {1, 10, 4905, 4928},
      {1, 0x6201, 4900, 4928}, {1, 0, 4900, 4928},      {8, 0, 4960, 4960},
  };
  for (const Case& k : cases) {
    c->bitsPerComponent1 = k.bits;
    c->formatterId = k.formatter;
    ASSERT_EQ(page(MakePageDescriptor(k.width, 100), MakePageParameters(100, 100)), 0);
    EXPECT_EQ(c->boxPixelWidth, k.expected) << k.bits << " " << k.formatter << " " << k.width;
  }
  // The same widths on a device wide enough: 5000, 5056 and 5024.
  records_.init.deviceMaxWidth = 6000;
  // The device width is read at initialisation, so the job is finalised and made again; init
  // replaces handle_, so TearDown finalises the new one.
  EXPECT_EQ(HB_Finalize(handle_), 0);
  c = init();
  for (const Case& k :
       {Case{8, 0, 4993, 5000}, Case{1, 0x6100, 4993, 5056}, Case{1, 10, 4993, 5024}}) {
    c->bitsPerComponent1 = k.bits;
    c->formatterId = k.formatter;
    ASSERT_EQ(page(MakePageDescriptor(k.width, 100), MakePageParameters(100, 100)), 0);
    EXPECT_EQ(c->boxPixelWidth, k.expected) << k.bits << " " << k.formatter;
    // The first depth byte is 5 for 1-bit pages and 0 for 8-bit ones.
    EXPECT_EQ(HBT_ImagerDouble::get().parameters.depthBytes[0], k.bits == 1 ? 5 : 0);
  }
}

TEST_F(Geometry, DeviceLimitClampsAndTrimsTheFloats) {
  HB_JobContext* c = init();
  // 5000 x 8000 exceeds the device limit both ways; the box, the Imager's floats and the context's
  // page width are all cut to 4960 x 7016.
  ASSERT_EQ(page(MakePageDescriptor(5000, 8000), MakePageParameters(100, 100)), 0);
  EXPECT_EQ(c->boxPixelWidth, 4960);
  EXPECT_EQ(c->boxPixelHeight, 7016);
  EXPECT_EQ(HBT_ImagerDouble::get().page.pageWidth, 4960);
  EXPECT_EQ(HBT_ImagerDouble::get().page.pageHeight, 7016);
  EXPECT_EQ(c->pageWidth, 4960);
}

TEST_F(Geometry, WidePagesClampInsteadOfWrapping) {
  HB_JobContext* c = init();
  // 65530 aligned to 8 is 65536: in 16 bits a page of width 0; clamped to the device.
  ASSERT_EQ(page(MakePageDescriptor(65530, 100), MakePageParameters(100, 100)), 0);
  EXPECT_EQ(c->boxPixelWidth, 4960);
  // The float width drops by the same 60576 the aligned width did, keeping the 6 alignment pixels
  // out: 65530 - 60576 = 4954.
  EXPECT_EQ(HBT_ImagerDouble::get().page.pageWidth, 65530 - (65536 - 4960));
}

TEST_F(Geometry, FaxWidthOfAQuarterTurnClampsInsteadOfWrapping) {
  HB_JobContext* c = faxInit();
  // 40000 lines at 200 x 100 turn into 80000 pixels (14464 in 16 bits).
  ASSERT_EQ(page(MakePageDescriptor(1728, 40000, 2), MakePageParameters(100, 100)), 0);
  // Clamped to the device rather than wrapped to 14464.
  EXPECT_EQ(c->boxPixelWidth, 4960);
}

TEST_F(Geometry, FaxQuarterTurnsScaleEveryPageFromTheJobsResolutions) {
  HB_JobContext* c = faxInit();
  // Three pages in a row, each scaled from the job's 200 x 100, so the exchange does not build up.
  for (int i = 0; i < 3; ++i) {
    HB_PageParameters p = MakePageParameters(1700, 1000);
    ASSERT_EQ(page(MakePageDescriptor(1728, 1100, 2), p), 0);
    EXPECT_EQ(c->boxPixelWidth, 2200) << i;
    EXPECT_EQ(c->boxPixelHeight, 864) << i;
    // The page runs at the job's resolutions exchanged.
    EXPECT_EQ(c->outputResolutionX, 100);
    EXPECT_EQ(c->outputResolutionY, 200);
    // Floats: width 1728 * 100 / 200, height 1100 * 200 / 100, then swapped.
    EXPECT_EQ(HBT_ImagerDouble::get().page.pageWidth, 2200);
    EXPECT_EQ(HBT_ImagerDouble::get().page.pageHeight, 864);
    // The printable size scales the same way, 1700 * 100 / 200 = 850 and 1000 * 200 / 100 = 2000,
    // and enters the box turned: 2000 across, 850 down.
    EXPECT_EQ(HBT_ImagerDouble::get().parameters.printableWidth, 850);
    EXPECT_EQ(HBT_ImagerDouble::get().parameters.printableHeight, 2000);
    EXPECT_EQ(c->boxRight, 0 + 2000 + 1);
    EXPECT_EQ(c->boxBottom, 0 + 850 + 1);
  }
  // An upright page after them keeps the job's pair.
  ASSERT_EQ(page(MakePageDescriptor(1728, 1100, 1), MakePageParameters(1, 1)), 0);
  EXPECT_EQ(c->outputResolutionX, 200);
  EXPECT_EQ(c->boxPixelWidth, 1728);  // no alignment with the fax filter
}

TEST_F(Geometry, FaxResolutionHundredSwapsAtEveryPage) {
  // The test sets no fax flag here: with 100 x 200 output each page start leaves the pair as 200 x
  // 100, and the second page gets the same, so the swap is taken from the job each time instead of
  // toggled.
  records_.init.outputResolutionX = 100;
  records_.init.outputResolutionY = 200;
  records_.init.inputResolutionX = records_.init.inputResolutionY = 100;
  records_.init.imageResolutionX = records_.init.imageResolutionY = 100;
  HB_JobContext* c = init();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(page(MakePageDescriptor(800, 800), MakePageParameters(1, 1)), 0);
    EXPECT_EQ(c->outputResolutionX, 200);
    EXPECT_EQ(c->outputResolutionY, 100);
  }
}

TEST_F(Geometry, RefusedOrientationsTouchNothing) {
  HB_JobContext* c = init();
  // 0 and 5 lie outside 1 to 4, 0xFFFF far outside; each is refused before the Imager is called or
  // a page counted.
  for (uint16_t code : {0, 5, 0xFFFF}) {
    HB_PageDescriptor d = MakePageDescriptor(100, 100, code);
    HB_PageParameters p = MakePageParameters(1, 1);
    EXPECT_EQ(HB_StartPage(handle_, &d, nullptr, &p), -1);
  }
  EXPECT_TRUE(HBT_ImagerDouble::get().calls.empty());
  EXPECT_EQ(c->pageCounter, 0);
  HB_PageDescriptor d = MakePageDescriptor(100, 100);
  // Missing parameters are refused too.
  EXPECT_EQ(HB_StartPage(handle_, &d, nullptr, nullptr), -1);
  EXPECT_EQ(HB_StartPage(handle_, nullptr, nullptr, &d), -1);
}

TEST_F(Geometry, RotatingFormatterTurnsHalfWayOnRequest) {
  HB_JobContext* c = init();
  c->formatterId = 10;
  struct Case {
    uint16_t setting, request, code, expected;
  };
  // Setting 2 with request 2 swaps codes 1 and 3 and leaves 2; setting 3 swaps 2 and 4 and leaves
  // 1; request 1 turns nothing.
  const Case cases[] = {{2, 2, 1, 3}, {2, 2, 3, 1}, {2, 2, 2, 2}, {3, 2, 2, 4},
                        {3, 2, 4, 2}, {3, 2, 1, 1}, {2, 1, 1, 1}};
  for (const Case& k : cases) {
    c->orientationSetting = k.setting;
    HB_PageParameters p = MakePageParameters(1, 1);
    p.rotationRequest = k.request;
    EXPECT_EQ(HB_Job_ResolvePageOrientation(k.code, &p, c), k.expected)
        << k.setting << " " << k.request << " " << k.code;
  }
}

TEST_F(Geometry, FaxWidthFromTheTable) {
  TestResourceLibrary library;
  HB_JobContext* c = init();
  // Entries {code, width, rotate}; 2, 5 and 10 are the reference widths.
  int32_t table[12][3] = {};
  table[0][0] = 7;
  table[0][1] = 1234;
  table[0][2] = 1;
  table[1][0] = 0x10000 | 255;  // automatic
  table[2][1] = 1728;
  table[5][1] = 2432;
  table[10][1] = 2048;
  // The table is registered as resource 108, which HB_Job_SelectFaxWidth reads through the test
  // library.
  library.setBuffer(108, 0, table);
  c->outputResolutionX = c->outputResolutionY = 200;
  // Paper code 0 takes entry 0 as it stands: code 7, width 1234, rotate 1.
  c->paperCode = 0;
  HB_FaxWidth w = HB_Job_SelectFaxWidth(c);
  EXPECT_EQ(w.code, 7);
  EXPECT_EQ(w.lineWidth, 1234);
  EXPECT_EQ(w.rotate, 1);
  struct Case {
    float width, height;
    HB_FaxWidth expected;
  };
  // A = 1728, B = 2432, C = 2048 at 200 dpi.
  const Case cases[] = {
      {2000, 3000, {10, 2048, 0}},  // L inside [A, B]
      {1000, 1500, {2, 1728, 1}},   // both below A: chosen for H
      {1000, 2000, {10, 2048, 1}},  // H inside [A, B], L below A
      {3000, 2000, {10, 2048, 1}},  // H inside [A, B], L above B
      {3000, 4000, {5, 2432, 0}},
  };
  // Paper code 1 is the automatic entry, so the choice comes from the page size against the three
  // reference widths.
  c->paperCode = 1;
  for (const Case& k : cases) {
    c->pageWidth = k.width;
    c->pageHeight = k.height;
    w = HB_Job_SelectFaxWidth(c);
    EXPECT_EQ(w.code, k.expected.code) << k.width << " " << k.height;
    EXPECT_EQ(w.lineWidth, k.expected.lineWidth);
    EXPECT_EQ(w.rotate, k.expected.rotate);
  }
  EXPECT_EQ(library.calls().back(), (TestResourceLibrary::Call{0, 108, 0}));
  // At 400 x 200 dpi A, B, C double and H counts twice.
  c->outputResolutionX = 400;
  c->outputResolutionY = 200;
  c->pageWidth = 3000;
  c->pageHeight = 1000;
  w = HB_Job_SelectFaxWidth(c);
  EXPECT_EQ(w.code, 2);
  EXPECT_EQ(w.rotate, 1);

  library.reset();  // no table 108
  // With no table, and with no context, the choice is all zeros.
  w = HB_Job_SelectFaxWidth(c);
  EXPECT_EQ(w.code, 0);
  EXPECT_EQ(w.lineWidth, 0);
  EXPECT_EQ(w.rotate, 0);
  w = HB_Job_SelectFaxWidth(nullptr);
  EXPECT_EQ(w.code, 0);
}

TEST_F(Geometry, FaxRotateFlagTurnsThePage) {
  TestResourceLibrary library;
  HB_JobContext* c = init();
  c->faxFlag = 1;
  int32_t table[12][3] = {};
  // Entry 3 asks for a turn; the page's paper code 3 selects it, so the upright 100 x 200 page
  // runs as orientation 2 with a box 200 wide and the code is kept in the context.
  table[3][0] = 2;
  table[3][1] = 1728;
  table[3][2] = 1;
  library.setBuffer(108, 0, table);
  HB_PageParameters p = MakePageParameters(1, 1);
  p.paperCode = 3;
  ASSERT_EQ(page(MakePageDescriptor(100, 200, 1), p), 0);
  EXPECT_EQ(c->pageOrientation, 2);
  EXPECT_EQ(c->paperCode, 3);
  EXPECT_EQ(c->boxPixelWidth, 200);
}

TEST(Orientation, TransformMatchesTheDevicePoints) {
  // A fixed seed makes the 200 trials the same on every run.
  std::mt19937 random(13);
  std::uniform_real_distribution<float> value(-50, 50);
  const float w = 640, h = 480;
  for (int trial = 0; trial < 200; ++trial) {
    const IMG_Matrix in = {value(random), value(random), value(random),
                           value(random), value(random), value(random)};
    const float x = value(random), y = value(random);
    const double xp = double(in.a) * x + double(in.c) * y + in.tx;
    const double yp = double(in.b) * x + double(in.d) * y + in.ty;
    // Where the input matrix maps a point to (x', y'), code 1 keeps it, 2 gives (h - 1 - y', x'),
    // 3 gives (w - 1 - x', h - 1 - y'), 4 gives (y', w - 1 - x'); row 0 only pads so the code
    // indexes directly. Worked in double, with 1e-3 allowing for float rounding.
    const double device[5][2] = {
        {0, 0}, {xp, yp}, {h - 1 - yp, xp}, {w - 1 - xp, h - 1 - yp}, {yp, w - 1 - xp}};
    for (int32_t code = 1; code <= 4; ++code) {
      IMG_Matrix out;
      ASSERT_EQ(HB_Job_ApplyOrientation(nullptr, &in, &out, code, w, h), 0);
      const double dx = double(out.a) * x + double(out.c) * y + out.tx;
      const double dy = double(out.b) * x + double(out.d) * y + out.ty;
      EXPECT_NEAR(dx, device[code][0], 1e-3) << code;
      EXPECT_NEAR(dy, device[code][1], 1e-3) << code;
    }
  }
  // Codes outside 1 to 4 return -1 and leave the output's 9s untouched; a null output with a valid
  // code still returns 0.
  IMG_Matrix in = {1, 0, 0, 1, 0, 0}, out = {9, 9, 9, 9, 9, 9};
  for (int32_t code : {0, 5, -1}) {
    EXPECT_EQ(HB_Job_ApplyOrientation(nullptr, &in, &out, code, w, h), -1);
    EXPECT_EQ(out.a, 9);
  }
  EXPECT_EQ(HB_Job_ApplyOrientation(nullptr, &in, nullptr, 2, w, h), 0);
}

TEST(Orientation, MultiplyLeavesOutTheSecondTranslation) {
  const IMG_Matrix first = {1, 2, 3, 4, 5, 6};
  const IMG_Matrix second = {2, 0, 0, 3, 100, 200};
  IMG_Matrix out;
  // The result is first then second's linear part, without second's translation: a = 1*2 = 2, b =
  // 2*3 = 6, c = 3*2 = 6, d = 4*3 = 12, and first's (5, 6) becomes (10, 18) while (100, 200) is
  // left out.
  EXPECT_EQ(IMG_Matrix_Multiply(&first, &second, &out), 0);
  EXPECT_EQ(out.a, 2);
  EXPECT_EQ(out.b, 6);
  EXPECT_EQ(out.c, 6);
  EXPECT_EQ(out.d, 12);
  EXPECT_EQ(out.tx, 10);
  EXPECT_EQ(out.ty, 18);
  // Rounded once: (1 + 2^-12)^2 - 1 keeps its 2^-24, which a float product loses.
  const IMG_Matrix m = {1.0f + 0x1p-12f, 1, 0, 0, 0, 0};
  const IMG_Matrix n = {1.0f + 0x1p-12f, 0, -1, 0, 0, 0};
  EXPECT_EQ(IMG_Matrix_Multiply(&m, &n, &out), 0);
  // (1 + 2^-12)^2 is 1 + 2^-11 + 2^-24, which needs 25 significant bits; rounding it to float
  // before adding -1 would leave 2^-11 alone.
  EXPECT_EQ(out.a, 0x1p-11f + 0x1p-24f);
}

}  // namespace
