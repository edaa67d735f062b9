// Colour modes and the solid brush: realized once, selected into a real
// page-manager interface as the packed colour, its record given back.
#include <gtest/gtest.h>

#include <array>

#include "Imager/image/IMG_Color.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "PageManager/PageManagerTestServices.h"

namespace {

// Mode 0 keeps the colour as it is. Mode 1 sets all three components to 255 minus the first: 0xFF
// - 0x40 = 0xBF, 0x00 gives 0xFF, and 0xFF gives 0. Mode 2 and an unknown mode give black. Every
// case still returns 0.
TEST(ColorModeTest, Modes) {
  struct Case {
    uint32_t mode;
    std::array<uint8_t, 3> in, out;
  };
  const Case cases[] = {
      {0, {0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}}, {1, {0x40, 0x99, 0x01}, {0xBF, 0xBF, 0xBF}},
      {1, {0x00, 0, 0}, {0xFF, 0xFF, 0xFF}},       {1, {0xFF, 7, 7}, {0, 0, 0}},
      {2, {0x12, 0x34, 0x56}, {0, 0, 0}},          {0xFFFFFFFF, {1, 2, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 3> colour = c.in;
    EXPECT_EQ(IMG_Color_ApplyMode(c.mode, colour.data()), 0);
    EXPECT_EQ(colour, c.out) << c.mode;
  }
}

class SolidBrushTest : public ::testing::Test {
 protected:
  SolidBrushTest() {
    context.services = services.get();
    pmi = IMG_PageManagerInterface_Create(&context, 600, 600);
  }
  ~SolidBrushTest() override { pmi->operations.Destroy(pmi); }

  PageManagerTestServices services{1u << 20, 1u << 20};
  IMG_JobContext context{};
  IMG_PageManagerInterface* pmi = nullptr;
};

TEST_F(SolidBrushTest, RealizedOnceAndSelectedAsThePackedColour) {
  ASSERT_NE(pmi, nullptr);
  // The low-memory count before the brush exists, so the check after destroy shows the brush gave
  // back all it took.
  const int64_t before = services.lowInUse();
  const uint8_t grey[3] = {0x40, 0x11, 0x22};
  // Mode 1 with a first component of 0x40: realize should turn every component into 0xBF and reset
  // the mode to 0, so a second realize leaves it unchanged.
  IMG_SolidBrush* brush = IMG_SolidBrush_Create(&context, 1, grey);
  ASSERT_NE(brush, nullptr);
  IMG_Brush* head = &brush->head;
  EXPECT_EQ(head->kind, IMG_BRUSH_SOLID);
  EXPECT_EQ(head->context.services, context.services);
  const IMG_Matrix sheared = {1, 0.5f, 0.25f, 1, 0, 0};  // not used: never fails
  EXPECT_EQ(head->realize(head, &sheared), 0);
  EXPECT_EQ(brush->colourMode, 0u);
  EXPECT_EQ(head->realize(head, &sheared), 0);  // a second realize changes nothing
  EXPECT_EQ(brush->rgb[0], 0xBF);
  EXPECT_EQ(brush->rgb[2], 0xBF);

  uint8_t cells[1] = {0};
  // A one-cell pattern is set first; after the brush's select the interface must report a solid
  // colour instead.
  IMG_PMIPatternRecord pattern = {0, 0, 1, 1, cells, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 5};
  pmi->operations.SetPattern(pmi, &pattern);
  EXPECT_EQ(head->select(head, pmi), 0);
  // The three 0xBF components packed into the high three bytes, with the low byte zero.
  EXPECT_EQ(pmi->colour, 0xBFBFBF00u);
  EXPECT_EQ(pmi->solid, 1);
  EXPECT_EQ(head->select(head, nullptr), -1);
  // A copy of the working interface with only its context cleared, so select's -1 comes from the
  // missing context alone.
  IMG_PageManagerInterface detached = *pmi;
  detached.context = nullptr;
  EXPECT_EQ(head->select(head, &detached), -1);

  EXPECT_EQ(head->destroy(head), 0);
  EXPECT_EQ(services.lowInUse(), before);
  EXPECT_EQ(IMG_SolidBrush_Create(nullptr, 0, grey), nullptr);
}

}  // namespace
