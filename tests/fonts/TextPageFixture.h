// The font engine over a real page manager (ClipFixture's page of 200 x 150)
// with the recording font services in place of the platform's, and a logical
// font set directly: identity transform, total angle 0, outline path.
#pragma once

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "PageManager/ClipTestFixture.h"
#include "TextGdiDouble.h"
#include "fonts/FNT_Engine.h"

class TextPageFixture : public ClipFixture {
 protected:
  void SetUp() override {
    ClipFixture::SetUp();
    engine_ = FNT_Engine_Create(services_.get(), pm_, 100, 100);
    ASSERT_NE(engine_, nullptr);
    engine_->font.gdi = TextGdiDouble::Ops();
    engine_->font.memoryContext = TextGdiContext();
    engine_->alignment = FNT_DEFAULT_ALIGNMENT;
    setFont(0, 1, 1);
  }
  void TearDown() override {
    engine_->font.memoryContext = nullptr;
    FNT_Engine_Destroy(engine_);
    ClipFixture::TearDown();
  }

  // A logical font of the given transform angle (degrees) and scales, escapement
  // 0, weight 400, nothing simulated.
  void setFont(double angle, double sx, double sy) {
    FNT_LogicalFont& f = engine_->font;
    f.valid = 1;
    double a = angle * 3.14159265358979323846 / 180;
    const double m[6] = {sx * std::cos(a), sx * std::sin(a), -sy * std::sin(a),
                         sy * std::cos(a), 0, 0};
    std::memcpy(f.transform, m, sizeof(m));
    f.angle = angle;
    f.totalAngle = angle;
    f.escapement = 0;
    f.scaleX = sx;
    f.scaleY = sy;
    std::memset(&f.record, 0, sizeof(f.record));
    f.record.weight = 400;
    f.record.height = -20;
    f.outlinePath = 1;
    f.pointSize = 12;
  }

  // Draws under the text attribute (white) and reads the page back.
  ReadPage text(const std::function<int32_t()>& draw, int32_t expected = 0) {
    engine_->objectClass = 0;
    engine_->colour = WHITE << 8;
    engine_->pattern = nullptr;
    return drawn(draw, expected);
  }

  // Set pixels of the page as (x, y) pairs, line by line.
  static std::vector<std::pair<int, int>> setPixels(const ReadPage& page) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < page.bitmap.height; ++y)
      for (int x = 0; x < page.bitmap.width; ++x)
        if (page.bitmap.at(x, y) != 0) out.push_back({x, y});
    return out;
  }

  TextGdiScope gdi_;
  FNT_Engine* engine_ = nullptr;
};
