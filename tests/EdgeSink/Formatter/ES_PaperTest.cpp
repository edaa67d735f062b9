// Paper codes from a page's pixel size and resolution.
#include <gtest/gtest.h>

#include "EdgeSink/Formatter/src/ES_Paper.h"

namespace {

struct PaperCase {
  int32_t xres, yres, width, height;
  int32_t code;
};

TEST(Paper, CodesByPixelSizeAndResolution) {
  const PaperCase cases[] = {
      {600, 600, 4961, 7016, 5},     // A4 portrait
      {1200, 1200, 9922, 14032, 5},  // the same at 1200 dpi
      {600, 600, 7016, 4961, 6},     // A4 landscape
      {600, 600, 7016, 9921, 3},     {600, 600, 9921, 7016, 4},  {600, 600, 6071, 8598, 7},
      {600, 600, 8598, 6071, 8},     {600, 600, 3508, 4961, 9},  {600, 600, 4961, 3508, 10},
      {600, 600, 4299, 6071, 11},    {600, 600, 6071, 4299, 12}, {600, 600, 5100, 8400, 37},
      {600, 600, 8400, 5100, 38},    {600, 600, 5100, 6600, 43}, {600, 600, 6600, 5100, 44},
      {600, 600, 0, 0, 39},        // the first of the zero rows
      {600, 600, 1000, 1000, 6},   // nothing matches
      {300, 300, 2550, 3300, 43},  // Letter at 300 dpi
      {600, 1200, 4961, 14032, 5},  // x and y scaled apart
      {1200, 600, 4961, 7016, 6},   // the width is half of A4 at 1200 dpi
      {600, 300, 4961, 3508, 5},    // A4 at 600 x 300 (A5 landscape at 600 x 600)
      {300, 600, 2480, 7016, 5},    // A4 at 300 x 600
      {300, 600, 2480, 3508, 10},   // A5 landscape at 300 x 600
      {600, 300, 6071, 2150, 12},   // B5 landscape at 600 x 300 (B4 portrait's width)
      {300, 600, 4961, 3508, 6},    // A4 at 600 x 300 read the other way round
  };
  for (const PaperCase& c : cases)
    EXPECT_EQ(ES_Paper_GetCode(c.xres, c.yres, c.width, c.height), c.code)
        << c.xres << "x" << c.yres << " " << c.width << "x" << c.height;
}

TEST(Paper, FivePerCentEitherWayStillMatches) {
  // Letter (5100 x 6600): 5 per cent is 255 and 330 pixels; both bounds hold.
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 5355, 6600), 43);
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 4845, 6600), 43);
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 6600, 5355), 44);  // landscape: A4 rows do not take it
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 6600, 4845), 44);
  // One pixel beyond, and 6 per cent above, do not (and no other row takes it).
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 5356, 6600), 6);
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 5406, 6600), 6);
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 6600, 5356), 6);
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 6600, 4844), 6);
  // A4's 4961 x 7016 at 5 per cent: 5209.05 and 7366.8 are the upper bounds.
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 5209, 7366), 5);
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 5210, 7016), 6);
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 4961, 7367), 6);
  EXPECT_EQ(ES_Paper_GetCode(600, 600, 4713, 6666), 5);  // 0.95 x 4961 = 4712.95, x 7016 = 6665.2
}

}  // namespace
