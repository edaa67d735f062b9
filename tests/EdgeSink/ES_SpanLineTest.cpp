// Span-line utilities against a plain per-pixel model; test-owned lines have
// exact-size buffers so that the sanitizer build sees any stray access.
#include "EdgeSink/src/ES_SpanLine.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/src/ES_PlanarLine.h"

namespace {

// Expand writes each solid span's colour into the pixel buffer. Only the first width × bpp bytes
// are compared with the model.
TEST(SpanLineExpand, WritesEverySolidSpanAndKeepsLiteralPixels) {
  std::mt19937 random(11);
  for (int32_t bpp : {1, 3, 4}) {
    for (int32_t width : {1, 2, 7, 64, 301}) {
      LineModel model = RandomLine(random, width, bpp);
      OwnedLine owned(model, bpp);
      ASSERT_EQ(ES_SpanLine_Expand(&owned.line, bpp), 0);
      EXPECT_EQ(owned.bytes(width * bpp), model.pixels()) << bpp << " " << width;
    }
  }
}

TEST(SpanLineExpand, RefusesTwoBytesPerPixelWithoutWriting) {
  std::mt19937 random(12);
  LineModel model = RandomLine(random, 20, 2, 0.0);
  OwnedLine owned(model, 2);
  std::vector<uint8_t> before = owned.pixels;
  // Two bytes per pixel returns 1, and the buffer stays byte for byte as before.
  EXPECT_EQ(ES_SpanLine_Expand(&owned.line, 2), 1);
  EXPECT_EQ(owned.pixels, before);
}

TEST(SpanLineCopy, RepointsLiteralSpansAndCopiesThePixels) {
  LineModel model;
  model.width = 20;
  model.bytesPerPixel = 4;
  model.literal.assign(80, 0);
  for (int i = 0; i < 80; ++i) model.literal[i] = static_cast<uint8_t>(i * 7);
  // Solid span 0–9, literal span 10–14 with tag 2, and a same-above span 15–19 whose colour word
  // must be copied unchanged.
  model.spans = {{0, 9, 1, {1, 2, 3, 4}},
                 {10, 14, ES_SPAN_LITERAL | 2, {}},
                 {15, 19, ES_SPAN_SAME_ABOVE, {9, 9, 9, 9}}};
  OwnedLine source(model, 4);
  OwnedLine target(20, 4);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ES_SpanLine_Copy(&source.line, &target.line, 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(target.line.spanCount, 3);
  EXPECT_EQ(target.line.pixelData, ES_PIXELS_SOME);
  // The literal span's pointer moves into the target buffer at pixel 10 × 4 bytes = offset 40.
  EXPECT_EQ(target.line.spans[1].value.pixels, target.line.pixels + 40);
  EXPECT_EQ(target.line.spans[2].flags, ES_SPAN_SAME_ABOVE);
  EXPECT_EQ(target.line.spans[2].value.word, source.line.spans[2].value.word);
  EXPECT_EQ(target.pixels, source.pixels);
  const ES_PixelFormat format{2, 4, 2, 0};
  EXPECT_EQ(ES_SpanLine_Validate(&target.line, &format, 20), 0);
}

// Span 0–4 and span 4–9 share x = 4. Copy writes "err\n" to stderr but still copies the spans as
// they are.
TEST(SpanLineCopy, ReportsOverlappingSpansOnStandardErrorAndStillCopies) {
  LineModel model;
  model.width = 10;
  model.bytesPerPixel = 1;
  model.literal.assign(10, 0);
  model.spans = {{0, 4, 0, {5}}, {4, 9, 0, {6}}};
  OwnedLine source(model, 1);
  OwnedLine target(10, 1);
  testing::internal::CaptureStderr();
  ES_SpanLine_Copy(&source.line, &target.line, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "err\n");
  EXPECT_EQ(target.line.spans[1].x0, 4);
}

TEST(SpanLineToPlanes, SplitsEveryPixelIntoItsPlanes) {
  std::mt19937 random(13);
  for (int32_t bpp : {1, 3, 4}) {
    for (int32_t width : {1, 5, 130}) {
      LineModel model = RandomLine(random, width, bpp);
      OwnedLine owned(model, bpp);
      // Planes are prefilled with 0xEE, so any pixel left unwritten shows as a mismatch. Plane 3
      // is null for 3 bytes per pixel.
      std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(width, 0xEE));
      uint8_t* addresses[4] = {planes[0].data(), planes[1].data(), planes[2].data(),
                               bpp == 4 ? planes[3].data() : nullptr};
      ASSERT_EQ(ES_SpanLine_ToPlanes(&owned.line, addresses, bpp), 0);
      for (int32_t x = 0; x < width; ++x)
        for (int32_t k = 0; k < bpp; ++k) EXPECT_EQ(planes[k][x], model.pixel(x)[k]);
    }
  }
  OwnedLine owned(RandomLine(random, 4, 2), 2);
  uint8_t* none[4] = {};
  // Two bytes per pixel returns 1.
  EXPECT_EQ(ES_SpanLine_ToPlanes(&owned.line, none, 2), 1);
}

TEST(SpanLineSetTagByte, WritesTheTagValueOfEachClassIntoTheSpareByte) {
  std::mt19937 random(14);
  // The 0x1FF value checks that only its low byte, 0xFF, is written.
  const int32_t values[4] = {0x10, 0x20, 0x1FF, 0x40};
  for (int32_t place : {1, 2}) {
    LineModel model = RandomLine(random, 77, 4);
    OwnedLine owned(model, 4);
    const ES_PixelFormat format{3, 4, place, 0};
    ASSERT_EQ(ES_SpanLine_SetTagByte(&owned.line, &format, values), 0);
    for (int32_t x = 0; x < 77; ++x) {
      std::vector<uint8_t> expected = model.pixel(x);
      // Place 1 puts the tag in byte 0 and place 2 in byte 3.
      expected[place == 1 ? 0 : 3] = static_cast<uint8_t>(values[model.tagAt(x)] & 0xFF);
      std::vector<uint8_t> got(owned.pixels.begin() + 4 * x, owned.pixels.begin() + 4 * x + 4);
      EXPECT_EQ(got, expected) << place << " " << x;
    }
  }
  OwnedLine owned(RandomLine(random, 5, 4), 4);
  for (ES_PixelFormat bad :
       {ES_PixelFormat{4, 4, 2, 0}, ES_PixelFormat{2, 3, 0, 0}, ES_PixelFormat{2, 4, 0, 0}})
    EXPECT_EQ(ES_SpanLine_SetTagByte(&owned.line, &bad, values), -1);
}

struct MapCase {
  ES_PixelFormat source, target;
  int32_t result;
  std::array<int32_t, 4> map;
};

class ComponentMap : public testing::TestWithParam<MapCase> {};

TEST_P(ComponentMap, NamesTheSourceByteOfEachTargetComponent) {
  const MapCase& c = GetParam();
  // The map is prefilled with 7 so the failing cases show it is left untouched.
  std::array<int32_t, 4> map{7, 7, 7, 7};
  EXPECT_EQ(ES_PixelFormat_GetComponentMap(&c.source, &c.target, map.data()), c.result);
  EXPECT_EQ(map, c.map);
}

// Example: moving the spare byte from place 2 to place 1 gives map {3, 0, 1, 2}, so target byte 0
// comes from source byte 3. A different pixel type, or place 5, returns -1.
INSTANTIATE_TEST_SUITE_P(Cases, ComponentMap,
                         testing::Values(MapCase{{2, 3, 0, 0}, {2, 3, 0, 1}, 0, {2, 1, 0, -3}},
                                         MapCase{{2, 4, 2, 0}, {2, 4, 1, 0}, 0, {3, 0, 1, 2}},
                                         MapCase{{2, 4, 2, 1}, {2, 3, 0, 0}, 0, {2, 1, 0, -3}},
                                         MapCase{{3, 3, 0, 0}, {3, 4, 2, 0}, 0, {0, 1, 2, -2}},
                                         MapCase{{4, 4, 0, 2}, {4, 4, 0, 0}, 0, {3, 2, 1, 0}},
                                         MapCase{{4, 4, 0, 0}, {4, 4, 0, 3}, 0, {0, 1, 2, -2}},
                                         MapCase{{0, 1, 0, 0}, {0, 1, 0, 0}, 0, {0, -1, -1, -1}},
                                         MapCase{{2, 3, 0, 0}, {3, 3, 0, 0}, -1, {7, 7, 7, 7}},
                                         MapCase{{2, 3, 5, 0}, {2, 3, 0, 0}, -1, {7, 7, 7, 7}}));

// Every usable pixel format, as the renderer and the formatters state them.
std::vector<ES_PixelFormat> AllFormats() {
  // 2 one-byte formats, 12 for types 2 and 3 (3 bytes, or 4 with place 1 or 2, in orders 0 and 1),
  // and 4 orders of type 4: 18 in all.
  std::vector<ES_PixelFormat> formats = {{0, 1, 0, 0}, {1, 1, 0, 0}};
  for (int32_t type : {2, 3}) {
    for (int32_t order : {0, 1}) {
      formats.push_back({type, 3, 0, order});
      formats.push_back({type, 4, 1, order});
      formats.push_back({type, 4, 2, order});
    }
  }
  for (int32_t order = 0; order < 4; ++order) formats.push_back({4, 4, 0, order});
  return formats;
}

TEST(SpanLineReorder, EveryPixelFormatPairMatchesThePerPixelModel) {
  std::mt19937 random(15);
  int pairs = 0;
  for (const ES_PixelFormat& from : AllFormats()) {
    for (const ES_PixelFormat& to : AllFormats()) {
      int32_t map[4];
      // Pairs without a component map are skipped.
      if (ES_PixelFormat_GetComponentMap(&from, &to, map) != 0) continue;
      ++pairs;
      const int32_t s = from.bytesPerPixel;
      const int32_t t = to.bytesPerPixel;
      for (int32_t width : {1, 3, 57}) {
        LineModel model = RandomLine(random, width, s);
        // The buffer holds max(s, t) bytes per pixel so reordering in place can grow each pixel.
        OwnedLine owned(model, std::max(s, t));
        ASSERT_EQ(ES_SpanLine_Reorder(&owned.line, s, t, map, 0), 0);
        EXPECT_EQ(ES_SpanLine_Validate(&owned.line, &to, width), 0);
        // Solid colours are checked both as colours and as the pixels they expand to.
        ASSERT_EQ(ES_SpanLine_Expand(&owned.line, t), 0);
        for (int32_t x = 0; x < width; ++x) {
          std::vector<uint8_t> source = model.pixel(x);
          for (int32_t i = 0; i < t; ++i) {
            // A negative map entry makes the target byte 0.
            uint8_t expected = map[i] >= 0 ? source[map[i]] : 0;
            EXPECT_EQ(owned.pixels[x * t + i], expected);
          }
        }
        for (int32_t k = 0; k < owned.line.spanCount; ++k) {
          const ES_Span& span = owned.line.spans[k];
          if (span.flags & ES_SPAN_LITERAL) continue;
          const uint8_t* old = model.spans[k].color;
          // A solid colour is checked over 4 bytes, or just 1 when the target has 1 byte per
          // pixel, with 0 for any byte that has no source.
          for (int32_t i = 0; i < (t == 1 ? 1 : 4); ++i) {
            uint8_t expected = i < t && map[i] >= 0 && map[i] < s ? old[map[i]] : 0;
            EXPECT_EQ(span.value.color[i], expected);
          }
        }
      }
    }
  }
  // At least 41 of the 324 pairs must be usable.
  EXPECT_GT(pairs, 40);
}

TEST(SpanLineReorder, ThreeToFourBytesReversesAndAddsAZeroByte) {
  LineModel model;
  model.width = 2;
  model.bytesPerPixel = 3;
  model.literal = {1, 2, 3, 4, 5, 6};
  model.spans = {{0, 1, ES_SPAN_LITERAL, {}}};
  OwnedLine owned(model, 4);
  const int32_t map[4] = {2, 1, 0, -3};
  ASSERT_EQ(ES_SpanLine_Reorder(&owned.line, 3, 4, map, 0), 0);
  EXPECT_EQ(owned.pixels, (std::vector<uint8_t>{3, 2, 1, 0, 6, 5, 4, 0}));
}

TEST(SpanLineReorder, OneByteInvertsOnlyWhenAsked) {
  std::mt19937 random(16);
  LineModel model = RandomLine(random, 40, 1);
  const int32_t map[4] = {0, -1, -1, -1};
  OwnedLine plain(model, 1);
  ASSERT_EQ(ES_SpanLine_Reorder(&plain.line, 1, 1, map, 0), 0);
  ES_SpanLine_Expand(&plain.line, 1);
  EXPECT_EQ(plain.bytes(40), model.pixels());
  OwnedLine inverted(model, 1);
  // With the last argument 1 each byte v becomes 255 − v.
  ASSERT_EQ(ES_SpanLine_Reorder(&inverted.line, 1, 1, map, 1), 0);
  ES_SpanLine_Expand(&inverted.line, 1);
  std::vector<uint8_t> expected = model.pixels();
  for (uint8_t& v : expected) v = static_cast<uint8_t>(255 - v);
  EXPECT_EQ(inverted.bytes(40), expected);
}

// Each refused (source, target) byte-count pair returns 1 and leaves the pixels unchanged.
TEST(SpanLineReorder, RefusesPairsItDoesNotHandleAndLeavesTheLine) {
  std::mt19937 random(17);
  LineModel model = RandomLine(random, 9, 1);
  const int32_t map[4] = {0, 1, 2, 3};
  const std::pair<int32_t, int32_t> refused[] = {{1, 3}, {3, 1}, {4, 2}, {0, 4}, {5, 4}, {2, 3}};
  for (auto [s, t] : refused) {
    OwnedLine owned(model, 4);
    std::vector<uint8_t> before = owned.pixels;
    EXPECT_EQ(ES_SpanLine_Reorder(&owned.line, s, t, map, 0), 1) << s << " " << t;
    EXPECT_EQ(owned.pixels, before);
  }
}

TEST(SpanLineValidate, NamesTheFirstBrokenRule) {
  const ES_PixelFormat format{2, 4, 2, 0};
  LineModel model;
  model.width = 10;
  model.bytesPerPixel = 4;
  model.literal.assign(40, 0);
  model.spans = {{0, 3, 0, {}}, {4, 6, ES_SPAN_LITERAL, {}}, {7, 9, 3, {}}};
  auto check = [&](auto breakLine, int32_t width = 10) {
    OwnedLine owned(model, 4);
    breakLine(owned.line);
    return ES_SpanLine_Validate(&owned.line, &format, width);
  };
  // Starting from a valid line, each check breaks one thing and expects its code. An empty line
  // checked at width 3 is valid. Type 5 gives -1, pixel state 3 gives -2, a first span not at 0
  // gives -3, an ending before the start gives -4, an unknown flag bit gives -5, a moved literal
  // pointer gives -6, and a gap or a line shorter than the width gives -7.
  EXPECT_EQ(check([](ES_SpanLine&) {}), 0);
  EXPECT_EQ(check([](ES_SpanLine& l) { l.spanCount = 0; }, 3), 0);
  const ES_PixelFormat bad{5, 4, 2, 0};
  OwnedLine owned(model, 4);
  EXPECT_EQ(ES_SpanLine_Validate(&owned.line, &bad, 10), -1);
  EXPECT_EQ(check([](ES_SpanLine& l) { l.pixelData = 3; }), -2);
  EXPECT_EQ(check([](ES_SpanLine& l) { l.spans[0].x0 = 1; }), -3);
  EXPECT_EQ(check([](ES_SpanLine& l) { l.spans[2].flags |= 0x100; }), -5);
  EXPECT_EQ(check([](ES_SpanLine& l) { l.spans[1].x1 = 3; }), -4);
  EXPECT_EQ(check([](ES_SpanLine& l) { l.spans[1].value.pixels += 1; }), -6);
  EXPECT_EQ(check([](ES_SpanLine& l) { l.spans[2].x0 = 8; }), -7);
  EXPECT_EQ(check([](ES_SpanLine&) {}, 11), -7);
}

TEST(SpanLineDiagnostics, KeepTagBlanksOtherClassesAndPaintTagsColoursByClass) {
  std::mt19937 random(18);
  const ES_PixelFormat format{2, 3, 0, 0};
  LineModel model = RandomLine(random, 50, 3);
  OwnedLine kept(model, 3);
  ASSERT_EQ(ES_SpanLine_KeepTag(&kept.line, &format, 1), 0);
  ES_SpanLine_Expand(&kept.line, 3);
  for (int32_t x = 0; x < 50; ++x) {
    // KeepTag keeps class 1 pixels and sets every byte of other pixels to 255.
    std::vector<uint8_t> expected =
        model.tagAt(x) == 1 ? model.pixel(x) : std::vector<uint8_t>(3, 255);
    EXPECT_EQ(std::vector<uint8_t>(kept.pixels.begin() + 3 * x, kept.pixels.begin() + 3 * x + 3),
              expected);
  }
  OwnedLine painted(model, 3);
  ASSERT_EQ(ES_SpanLine_PaintTags(&painted.line, &format), 0);
  ES_SpanLine_Expand(&painted.line, 3);
  // One look per tag class and kind of span (literal spans lighter), distinct looks otherwise.
  std::map<std::pair<int32_t, bool>, std::vector<uint8_t>> looks;
  for (int32_t x = 0; x < 50; ++x) {
    std::vector<uint8_t> look(painted.pixels.begin() + 3 * x, painted.pixels.begin() + 3 * x + 3);
    // The first pixel of each (tag, literal) pair fixes its look, and every later pixel of that
    // pair must match it.
    auto [it, added] = looks.emplace(std::make_pair(model.tagAt(x), model.literalAt(x)), look);
    EXPECT_EQ(it->second, look) << x;
  }
  std::set<std::vector<uint8_t>> distinct;
  for (const auto& [key, look] : looks) distinct.insert(look);
  // Distinct pairs must give distinct looks.
  EXPECT_EQ(distinct.size(), looks.size());
}

// Planes of an exact size for a pixel count and bit depth.
std::vector<std::vector<uint8_t>> RandomPlanes(std::mt19937& random, int32_t count, size_t bytes) {
  std::vector<std::vector<uint8_t>> planes(count, std::vector<uint8_t>(bytes));
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& plane : planes)
    for (uint8_t& b : plane) b = static_cast<uint8_t>(byte(random));
  return planes;
}

TEST(SplitAndJoinPlanes, EightBitRoundTripMatchesTheModel) {
  std::mt19937 random(19);
  for (int32_t planes : {1, 3, 4}) {
    for (int32_t width : {1, 2, 7, 8, 9, 100}) {
      auto source = RandomPlanes(random, planes, width);
      uint8_t* in[4] = {};
      for (int32_t k = 0; k < planes; ++k) in[k] = source[k].data();
      std::vector<uint8_t> chunkyBytes(static_cast<size_t>(width) * planes);
      ES_PlanarLine chunky{};
      chunky.planes[0] = chunkyBytes.data();
      // Join interleaves: chunky byte x × planes + k is source[k][x]. Split then fills fresh
      // random planes, which must equal the source again.
      ASSERT_EQ(ES_JoinPlanes(in, &chunky, 8, width, planes), 0);
      for (int32_t x = 0; x < width; ++x)
        for (int32_t k = 0; k < planes; ++k) EXPECT_EQ(chunkyBytes[x * planes + k], source[k][x]);
      auto back = RandomPlanes(random, planes, width);
      uint8_t* out[4] = {};
      for (int32_t k = 0; k < planes; ++k) out[k] = back[k].data();
      ASSERT_EQ(ES_SplitPlanes(&chunky, out, width, planes), 0);
      EXPECT_EQ(back, source);
    }
  }
}

TEST(SplitAndJoinPlanes, OneBitJoinPacksPixelsAndStaysInsideTinyBuffers) {
  std::mt19937 random(20);
  for (int32_t planes : {1, 3, 4}) {
    for (int32_t width = 1; width <= 17; ++width) {
      // Each plane gets exactly (width + 7) / 8 bytes, and the check runs over every bit of those
      // bytes, padding bits included.
      const size_t bytes = static_cast<size_t>(width + 7) / 8;
      auto source = RandomPlanes(random, planes, bytes);
      uint8_t* in[4] = {};
      for (int32_t k = 0; k < planes; ++k) in[k] = source[k].data();
      std::vector<uint8_t> chunkyBytes(bytes * planes);
      ES_PlanarLine chunky{};
      chunky.planes[0] = chunkyBytes.data();
      ASSERT_EQ(ES_JoinPlanes(in, &chunky, 1, width, planes), 0);
      // Pixel x has planes bits, plane 0 highest, packed most significant bit first.
      for (int32_t x = 0; x < static_cast<int32_t>(bytes * 8); ++x) {
        for (int32_t k = 0; k < planes; ++k) {
          int32_t inBit = (source[k][x / 8] >> (7 - x % 8)) & 1;
          // Example: with 3 planes, pixel 1 plane 0 is bit 3, the fourth bit from the top of
          // chunky byte 0.
          int32_t bit = x * planes + k;
          int32_t outBit = (chunkyBytes[bit / 8] >> (7 - bit % 8)) & 1;
          ASSERT_EQ(outBit, inBit) << planes << " " << width << " " << x << " " << k;
        }
      }
    }
  }
}

TEST(SplitAndJoinPlanes, OtherCountsAndDepths) {
  uint8_t a[4] = {1, 2, 3, 4};
  uint8_t* planes[4] = {a, a, a, a};
  uint8_t out[8] = {};
  ES_PlanarLine chunky{};
  chunky.planes[0] = out;
  // Two planes are refused by Join and by Split with 1, while depth 4 with three planes returns 0.
  EXPECT_EQ(ES_JoinPlanes(planes, &chunky, 8, 2, 2), 1);
  EXPECT_EQ(ES_JoinPlanes(planes, &chunky, 4, 2, 3), 0);
  EXPECT_EQ(ES_SplitPlanes(&chunky, planes, 2, 2), 1);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
