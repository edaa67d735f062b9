// The bitmap shapes drawn as the page draws them, through the real page-manager
// interface with what the shapes hand to it recorded on the way through (or
// instead of it, where a test makes the interface refuse or accept), and the
// image record the job layer makes for a shape.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Imager/ImagerPageFixture.h"
#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_TagFilter2Bit.h"

struct ShapeRecorder {
  IMG_PageManagerInterfaceOperations real{};
  std::vector<IMG_PMIScaledMask> scaledMasks;
  std::vector<std::vector<uint8_t>> scaledMaskData;
  std::vector<IMG_PMIMask> masks;
  std::vector<IMG_PMIImage> images;
  std::vector<IMG_PMIAlphaMask> alphaMasks;
  int32_t starts = 0, ends = 0, imageEnds = 0, alphaEnds = 0;
  int32_t drawMaskResult = 0;
  bool refuseImages = false;  // StartImage fails without reaching the interface
  bool fakeAlpha = false;     // StartAlphaMask succeeds into alphaBuffer
  std::vector<uint8_t> alphaBuffer;
};

class ShapeRecorderTest : public ImagerPageTest {
 protected:
  ShapeRecorderTest() {
    recorder = &log;
    if (pmi == nullptr) return;
    log.real = pmi->operations;
    IMG_PageManagerInterfaceOperations& op = pmi->operations;
    op.DrawScaledMask = recordScaledMask;
    op.DrawMask = recordMask;
    op.StartImage = recordImage;
    op.EndImage = recordEndImage;
    op.StartAlphaMask = recordAlpha;
    op.EndAlphaMask = recordEndAlpha;
    op.StartAttribute = recordStart;
    op.EndAttribute = recordEnd;
    tagFilter = IMG_TagFilter2Bit_Create(context, pmi);
  }
  ~ShapeRecorderTest() override {
    if (tagFilter != nullptr) IMG_TagFilter2Bit_Destroy(tagFilter);
    if (pmi != nullptr) pmi->operations = log.real;
    recorder = nullptr;
  }

  // Draws and destroys the shape as the page does.
  int32_t draw(IMG_BitmapShape* shape, const IMG_Matrix& ctm = kIdentity) {
    EXPECT_NE(shape, nullptr);
    if (shape == nullptr) return -2;
    IMG_TagFilter2Bit_ResetForObject(tagFilter);
    const int32_t result = shape->draw(shape, pmi, tagFilter, &ctm);
    shape->destroy(shape);
    return result;
  }

  // An image at (100, 100) under the matrix (a, b, c, d), at the output's
  // resolution, widened when thin, nothing smoothed.
  static IMG_ImageParameter imageRecord(uint16_t w, uint16_t h, uint16_t stride, int32_t model,
                                        int32_t interleaved, uint8_t depth, float a, float b,
                                        float c, float d) {
    IMG_ImageParameter r{};
    r.x = 100;
    r.y = 100;
    r.a = a;
    r.b = b;
    r.c = c;
    r.d = d;
    r.width = w;
    r.bytesPerRow = stride;
    r.height = h;
    r.colorSpace = model;
    r.order = interleaved;
    r.depth = depth;
    r.imageSize = int32_t(stride) * h;
    r.widen = 1;
    r.ratioX = 1;
    r.ratioY = 1;
    return r;
  }

  static constexpr IMG_Matrix kIdentity = {1, 0, 0, 1, 0, 0};
  ShapeRecorder log;
  IMG_TagFilter2Bit* tagFilter = nullptr;

 private:
  static inline ShapeRecorder* recorder = nullptr;

  static int32_t recordScaledMask(IMG_PMI* pmi, IMG_PMIScaledMask* m, uint8_t sx, uint8_t sy) {
    recorder->scaledMasks.push_back(*m);
    const size_t bytes = size_t((m->sourceWidth + 7) / 8) * size_t(m->sourceHeight);
    recorder->scaledMaskData.emplace_back(m->data, m->data + bytes);
    return recorder->real.DrawScaledMask(pmi, m, sx, sy);
  }
  static int32_t recordMask(IMG_PMI* pmi, IMG_PMIMask* m) {
    recorder->masks.push_back(*m);
    if (recorder->drawMaskResult != 0) return recorder->drawMaskResult;
    return recorder->real.DrawMask(pmi, m);
  }
  static int32_t recordImage(IMG_PMI* pmi, IMG_PMIImage* image, uint8_t sx, uint8_t sy) {
    if (recorder->refuseImages) {
      recorder->images.push_back(*image);
      return -1;
    }
    const int32_t result = recorder->real.StartImage(pmi, image, sx, sy);
    recorder->images.push_back(*image);
    return result;
  }
  static int32_t recordEndImage(IMG_PMI* pmi) {
    ++recorder->imageEnds;
    return recorder->real.EndImage(pmi);
  }
  static int32_t recordAlpha(IMG_PMI* pmi, IMG_PMIAlphaMask* m, uint8_t sx, uint8_t sy) {
    recorder->alphaMasks.push_back(*m);
    if (!recorder->fakeAlpha) return recorder->real.StartAlphaMask(pmi, m, sx, sy);
    recorder->alphaBuffer.assign(size_t(m->sourceWidth) * size_t(m->sourceHeight), 0xEE);
    m->results = {1, recorder->alphaBuffer.data(), nullptr};
    return 0;
  }
  static int32_t recordEndAlpha(IMG_PMI* pmi) {
    ++recorder->alphaEnds;
    return recorder->fakeAlpha ? 0 : recorder->real.EndAlphaMask(pmi);
  }
  static int32_t recordStart(IMG_PMI* pmi, int32_t tag) {
    ++recorder->starts;
    return recorder->real.StartAttribute(pmi, tag);
  }
  static int32_t recordEnd(IMG_PMI* pmi) {
    ++recorder->ends;
    return recorder->real.EndAttribute(pmi);
  }
};
