// Image buffers: padded units keep a zero padding byte in the slots and in
// the margins, whatever fill ran.
#include <gtest/gtest.h>

#include "omba/ImageBuffer.h"

using namespace omba;

TEST(OmbaImageBuffer, ThreeBytePixelsInFourByteUnitsKeepZeroPadding) {
  Info info;
  info.set_image(5, 1, 24);
  info.set_initial_value(0xFF);
  info.group_bytes = 3;
  info.unit_bytes = 4;
  ASSERT_EQ(info.normalize_omba_info(), 0);
  InImageBuffer image(info, 4, false);
  ASSERT_TRUE(image.ok());
  image.set_callback(
      [](uint8_t* b, int n, void*) {
        for (int k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(k + 1);
        return n;
      },
      nullptr);
  for (int fill = 0; fill < 2; ++fill) {
    if (fill == 0) image.fill_bytes();
    if (fill == 1) image.fill_units();
    image.read_line(0);
    const uint8_t* cur = image.current();
    for (int u = 0; u < 5; ++u) {
      EXPECT_EQ(cur[u * 4 + 0], u * 3 + 1);
      EXPECT_EQ(cur[u * 4 + 2], u * 3 + 3);
      EXPECT_EQ(cur[u * 4 + 3], 0);
    }
    // Left margin, the gap after the line and the previous slot.
    const uint8_t* prev = image.previous();
    for (const uint8_t* u : {cur - 32 * 4, cur - 4, cur + 5 * 4, prev, prev + 4 * 4 + 4 * 2}) {
      EXPECT_EQ(u[0], 0xFF);
      EXPECT_EQ(u[2], 0xFF);
      EXPECT_EQ(u[3], 0) << fill;
    }
  }
}
