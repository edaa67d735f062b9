// A page manager with a page started (ClipFixture) and the parts the glyph
// paths draw with: rasteriser, glyph cache over its arena, and a logical font
// over the given font services, its page started.
#pragma once

#include <cstring>
#include <vector>

#include "PageManager/ClipTestFixture.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_GlyphPath.h"
#include "fonts/FNT_LogicalFont.h"
#include "fonts/FNT_Rasterizer.h"

class GlyphPathFixture : public ClipFixture {
 protected:
  void startFonts(const PK_GdiOps* gdi) {
    rasterizer_ = FNT_Rasterizer_Create(services_.get(), 600, 600);
    cache_ = FNT_GlyphCache_Create(services_.get(), arena_.data(), FNT_ARENA_BYTES);
    ASSERT_NE(rasterizer_, nullptr);
    ASSERT_NE(cache_, nullptr);
    FNT_LogicalFont_Init(&font_, gdi, 600, 600);
    ASSERT_EQ(FNT_LogicalFont_StartPage(&font_), 0);
    path_ = {services_.get(), pm_, cache_, rasterizer_, &font_};
    setRectangleClip(0, 0, PAGE_WIDTH - 1, PAGE_HEIGHT - 1);
  }
  void TearDown() override {
    FNT_LogicalFont_EndPage(&font_);
    FNT_GlyphCache_Destroy(cache_);
    FNT_Rasterizer_Destroy(rasterizer_);
    ClipFixture::TearDown();
  }
  // The logical font of the face at the size (negative: character height),
  // weight and escapement, under the transform (NULL: identity).
  void setFont(const char* face, int32_t height, int32_t weight = 400, int32_t escapement = 0,
               const double* transform = nullptr) {
    static const double identity[6] = {1, 0, 0, 1, 0, 0};
    IMG_LogFontRecord r{};
    r.height = height;
    r.weight = weight;
    r.escapement = r.orientation = escapement;
    r.faceNameSize = static_cast<uint8_t>(std::strlen(face));
    std::memcpy(r.faceName, face, r.faceNameSize);
    ASSERT_EQ(FNT_LogicalFont_Set(&font_, services_.get(), &r,
                                  transform != nullptr ? transform : identity),
              0);
  }

  FNT_LogicalFont font_{};
  FNT_Rasterizer* rasterizer_ = nullptr;
  FNT_GlyphCache* cache_ = nullptr;
  std::vector<uint64_t> arena_ = std::vector<uint64_t>(FNT_ARENA_BYTES / 8);
  FNT_GlyphPath path_{};
};
