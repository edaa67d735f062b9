// Scan conversion through the real page-manager interface, page manager and
// display list, read back by the test reader, against the plain reference scan
// converter of the test support. Pixels whose colour changes when the
// reference polygon is moved by a thousandth of a pixel are left out of the
// comparison; under XOR a pixel painted twice would come back white and differ.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Imager/RealInterfaceFixture.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/geometry/IMG_PointPathFill.h"
#include "support/ReferenceScanConverter.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// Random subpaths inside the page whose every edge (the closing one too) is
// more than one pixel tall.
std::vector<Polygon> RandomPath(std::mt19937& rng) {
  std::uniform_int_distribution<int> vertices(3, 50);
  std::uniform_int_distribution<int> subpathCount(1, 3);
  std::uniform_real_distribution<float> xs(2.0f, kWidth - 2.0f);
  std::uniform_real_distribution<float> ys(2.0f, kHeight - 2.0f);
  std::vector<Polygon> out;
  const int n = subpathCount(rng);
  for (int s = 0; s < n; ++s) {
    Polygon p;
    const int count = vertices(rng) / n + 3;
    while (static_cast<int>(p.size()) < count) {
      const float y = ys(rng);
      if (!p.empty() && std::fabs(y - p.back().y) <= 1.0f) continue;
      if (static_cast<int>(p.size()) == count - 1 && std::fabs(y - p.front().y) <= 1.0f) continue;
      p.push_back({xs(rng), y});
    }
    out.push_back(p);
  }
  return out;
}

class ScanConversionDifferentialTest : public RealInterfaceTest {
 protected:
  // The engine's fill of the subpaths on a fresh page, as read back.
  TestBitmap EngineFill(const std::vector<Polygon>& subpaths) {
    return DrawPage(kWidth, kHeight, [&] {
      IMG_PointPath* path = IMG_PointPath_Create(&own->context);
      for (const Polygon& p : subpaths) {
        EXPECT_EQ(IMG_PointPath_MoveTo(path, p.data(), static_cast<int32_t>(p.size())), 0);
        EXPECT_EQ(IMG_PointPath_CloseSubpath(path), 0);
      }
      EXPECT_EQ(IMG_PointPath_Fill(0, path, &own->context, pmi, &gc), 0);
      IMG_PointPath_Destroy(path);
    });
  }
};

TEST_F(ScanConversionDifferentialTest, RandomPathsEqualTheReference) {
  ASSERT_NE(pmi, nullptr);
  std::mt19937 rng(1609);
  int compared = 0;
  for (int round = 0; round < 16; ++round) {
    const std::vector<Polygon> subpaths = RandomPath(rng);
    for (const bool winding : {false, true}) {
      for (const bool xorRop : {false, true}) {
        SCOPED_TRACE(testing::Message() << "round " << round << " winding " << winding << " xor "
                                        << xorRop);
        gc.fillMode = winding ? 1 : 0;
        gc.ropCode = xorRop ? 7 : 13;
        const TestBitmap got = EngineFill(subpaths);
        const std::vector<int8_t> want =
            ReferenceCoverage(subpaths, kWidth, kHeight, winding, xorRop);
        int uncertain = 0, painted = 0, differing = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
          for (int32_t x = 0; x < kWidth; ++x) {
            const int8_t w = want[y * kWidth + x];
            if (w < 0) {
              ++uncertain;
              continue;
            }
            painted += w;
            const int8_t g = got.at(x, y) != 0xFFFFFF ? 1 : 0;
            if (g != w && ++differing <= 5)
              ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int(g) << " want "
                            << int(w);
          }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_LT(uncertain, painted / 50 + 20);
        compared += painted;
      }
    }
  }
  EXPECT_GT(compared, 16 * 4 * 500);
}

}  // namespace
