// The pixel path and the raster-operation walk with the engine's own
// neighbours: lines painted as pixels give the same pixels and classes as the
// same lines built as spans, raster operations follow their codes and tag
// rules, and the spans rebuilt from the tags cover the line as the rules say.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "RenderHarness.h"
#include "Renderer/src/RND_Painters.h"
#include "Renderer/src/RND_RopKernels.h"
#include "support/TestDirectory.h"

namespace {

// The images of a random page cover the whole page (every run of their objects
// lies on them) with pixels of their own.
void ownImages(TestPage* page, std::mt19937& random) {
  for (TestImage& image : page->images) {
    image.x = 0;
    image.y = 0;
    image.dw = static_cast<uint16_t>(page->width);
    image.dh = static_cast<uint16_t>(page->height);
    image.sw = static_cast<uint16_t>(1 + random() % page->width);
    image.sh = static_cast<uint16_t>(1 + random() % page->height);
    image.seed = 12;
    image.pixels.resize(static_cast<size_t>(image.sw) * image.sh * 4);
    for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(random());
  }
}

// Renders a page and expands every line; the bytes compared are the first
// `compared` of each pixel (the spare byte of three-byte layouts is free).
std::vector<ExpandedLine> render(TestPage& page, const ES_PixelFormat& format, int32_t compared,
                                 std::string* problem) {
  RendererRig rig(512, 512, true, format.type == 0 ? 5 : 0);
  EXPECT_NE(rig.renderer, nullptr);
  PM_PageDescriptor* d = page.Build();
  std::vector<ExpandedLine> lines;
  if (rig.Render(d, format) != 0) {
    *problem = "render failed";
    return lines;
  }
  if (rig.distributor.lines.size() != static_cast<size_t>(page.height)) {
    *problem = "line count";
    return lines;
  }
  for (const RNDT_PutLine& put : rig.distributor.lines) {
    ExpandedLine line = ExpandPut(put, page.width, format.bytesPerPixel, problem);
    if (!problem->empty()) return lines;
    int32_t bpp = format.bytesPerPixel;
    for (size_t i = 0; i < line.bytes.size(); ++i)
      if (static_cast<int32_t>(i % bpp) >= compared) line.bytes[i] = 0;
    lines.push_back(line);
  }
  return lines;
}

struct WalkCase {
  const char* name;
  ES_PixelFormat format;
  int32_t compared;
  bool rop;  // the raster-operation walk
};

const WalkCase kWalkCases[] = {
    {"span walk, rgb", {2, 4, 2, 1}, 3, false},
    {"span walk, placed", {4, 4, 0, 3}, 4, false},
    {"span walk, converted", {3, 4, 2, 1}, 3, false},
    {"span walk, gray", {0, 1, 0, 0}, 1, false},
    {"rop walk, rgb", {2, 4, 2, 1}, 3, true},
    {"rop walk, converted", {3, 4, 2, 1}, 3, true},
};

class PaintedLines : public ::testing::TestWithParam<WalkCase> {};

TEST_P(PaintedLines, EqualSpanLines) {
  const WalkCase& c = GetParam();
  for (int round = 0; round < 12; ++round) {
    std::mt19937 random(100 + round);
    int32_t width = round % 3 == 0 ? 17 : 40 + static_cast<int32_t>(random() % 200);
    int32_t height = 1 + static_cast<int32_t>(random() % 70);
    std::vector<ExpandedLine> results[2];
    for (int painted = 0; painted < 2; ++painted) {
      std::mt19937 same(1000 + round);
      TestPage page(width, height, PM_OUTPUT_KIND_RGB);
      page.AddRandom(same, 1 + static_cast<int>(same() % 80), true);
      ownImages(&page, same);
      page.ropFlag = c.rop ? 1 : 0;
      page.lineFlags.assign(static_cast<size_t>(height), painted ? PM_LINE_PATTERN : 0);
      std::string problem;
      results[painted] = render(page, c.format, c.compared, &problem);
      ASSERT_EQ(problem, "") << c.name << " round " << round << " painted " << painted;
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    // A painted one-colour pattern tags its whole run, also where it leaves
    // the pixels below; its spans leave the class below there.
    bool maskPattern = false;
    {
      std::mt19937 same(1000 + round);
      TestPage page(width, height, PM_OUTPUT_KIND_RGB);
      page.AddRandom(same, 1 + static_cast<int>(same() % 80), true);
      for (const TestPattern& p : page.patterns) maskPattern |= p.kind == PM_PATTERN_MASK;
    }
    for (size_t y = 0; y < results[0].size(); ++y) {
      for (size_t x = 0; x < results[0][y].classes.size() && !maskPattern; ++x)
        ASSERT_EQ(int(results[1][y].classes[x]), int(results[0][y].classes[x]))
            << c.name << " round " << round << " line " << y << " x " << x;
      ASSERT_EQ(results[1][y].bytes, results[0][y].bytes)
          << c.name << " round " << round << " line " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PixelWalk, PaintedLines, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// Pages of solid objects under binary codes against a per-pixel model of the
// codes and of the tag rules (no fallback: XOR toggles, AND gives class 0
// where the result equals the source, other codes give the object's class
// where the pixel changed).
TEST(PixelWalk, BinaryOperationsAndTheirTagRules) {
  for (int round = 0; round < 30; ++round) {
    std::mt19937 random(300 + round);
    int32_t width = 17 + static_cast<int32_t>(random() % 100),
            height = 1 + static_cast<int32_t>(random() % 20);
    TestPage page(width, height, PM_OUTPUT_KIND_RGB);
    page.ropFlag = 1;
    page.lineFlags.assign(static_cast<size_t>(height), PM_LINE_ROP);
    std::vector<uint32_t> pixel(static_cast<size_t>(width * height), 0xFFFFFF);
    std::vector<uint8_t> cls(static_cast<size_t>(width * height), 3);
    int objects = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < objects; ++i) {
      TestAttribute a;
      a.cls = random() % 3;
      uint32_t code = random() % 4 == 0 ? 12 : random() % 16;
      uint32_t colour = random() % 5 == 0 ? 0 : static_cast<uint32_t>(random()) & 0xFFFFFF;
      a.colour[0] = static_cast<uint8_t>(colour);
      a.colour[1] = static_cast<uint8_t>(colour >> 8);
      a.colour[2] = static_cast<uint8_t>(colour >> 16);
      a.colour[3] = static_cast<uint8_t>(code);
      page.attributes.push_back(a);
      TestObject o;
      o.attribute = i;
      o.kind = PM_DLOBJ_RUN;
      o.firstLine = static_cast<int32_t>(random() % height);
      o.lineCount = 1 + static_cast<int32_t>(random() % (height - o.firstLine));
      o.x0 = static_cast<int32_t>(random() % width);
      o.x1 = o.x0 + static_cast<int32_t>(random() % (width - o.x0));
      page.objects.push_back(o);
      // Colour words keep red in byte 0: the model works on the same word.
      for (int32_t y = o.firstLine; y < o.firstLine + o.lineCount; ++y)
        for (int32_t x = o.x0; x <= o.x1; ++x) {
          size_t at = static_cast<size_t>(y * width + x);
          uint32_t old = pixel[at];
          uint32_t now = RND_Rop2(code, colour, old) & 0xFFFFFF;
          if (code == 12) {
            cls[at] = static_cast<uint8_t>(a.cls);
          } else if (code == 6) {
            if (now != old) cls[at] ^= static_cast<uint8_t>(a.cls);
          } else if (code == 8) {
            if (now == colour) cls[at] = 0;
          } else if (now != old) {
            cls[at] = static_cast<uint8_t>(a.cls);
          }
          pixel[at] = now;
        }
    }
    std::string problem;
    std::vector<ExpandedLine> lines = render(page, {2, 4, 2, 1}, 3, &problem);
    ASSERT_EQ(problem, "") << round;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        size_t at = static_cast<size_t>(y * width + x);
        const uint8_t* b = &lines[static_cast<size_t>(y)].bytes[static_cast<size_t>(x) * 4];
        // {2, 4, 2, 1} lays the word's red, green, blue out as blue, green, red.
        uint32_t got = static_cast<uint32_t>(b[2] | b[1] << 8 | b[0] << 16);
        ASSERT_EQ(got, pixel[at]) << "round " << round << " x " << x << " y " << y;
        ASSERT_EQ(lines[static_cast<size_t>(y)].classes[static_cast<size_t>(x)], cls[at])
            << "round " << round << " x " << x << " y " << y;
      }
  }
}

TEST(PixelWalk, XorTwiceRestoresTheLine) {
  std::mt19937 random(5);
  std::vector<ExpandedLine> results[2];
  for (int twice = 0; twice < 2; ++twice) {
    TestPage page(90, 12, PM_OUTPUT_KIND_RGB);
    page.ropFlag = 1;
    page.lineFlags.assign(12, PM_LINE_ROP);
    TestAttribute ground;
    ground.colour[0] = 40;
    ground.colour[1] = 50;
    ground.colour[2] = 60;
    page.attributes.push_back(ground);
    TestObject o;
    o.x0 = 3;
    o.x1 = 80;
    o.lineCount = 12;
    page.objects.push_back(o);
    if (twice) {
      for (int i = 1; i <= 2; ++i) {
        TestAttribute x;
        x.cls = 1;
        x.colour[0] = 0x5A;
        x.colour[1] = 0xA5;
        x.colour[2] = 0x0F;
        x.colour[3] = 6;
        page.attributes.push_back(x);
        TestObject xo;
        xo.attribute = i;
        xo.x0 = 10 + i;
        xo.x1 = 89;
        xo.lineCount = 12;
        page.objects.push_back(xo);
      }
    }
    std::string problem;
    results[twice] = render(page, {2, 4, 2, 1}, 3, &problem);
    ASSERT_EQ(problem, "");
  }
  // Where both XORs lay, pixels and classes are back; where one did, changed.
  for (size_t y = 0; y < 12; ++y) {
    for (int32_t x = 0; x < 90; ++x) {
      bool one = x == 11;
      const uint8_t* a = &results[0][y].bytes[static_cast<size_t>(x) * 4];
      const uint8_t* b = &results[1][y].bytes[static_cast<size_t>(x) * 4];
      EXPECT_EQ(std::memcmp(a, b, 3) != 0, one) << x;
      EXPECT_EQ(results[1][y].classes[static_cast<size_t>(x)] !=
                    results[0][y].classes[static_cast<size_t>(x)],
                one)
          << x;
    }
  }
}

// The spans rebuilt from the tags.
TEST(PixelWalk, SpansRebuiltFromTheTags) {
  // A flagged line without objects: one literal white span; 17 pixels read
  // their last class from the second tag word.
  for (int32_t width : {1, 16, 17, 33}) {
    TestPage page(width, 2, PM_OUTPUT_KIND_RGB);
    page.lineFlags.assign(2, PM_LINE_PATTERN);
    if (width == 17) {
      TestAttribute a;
      a.cls = 1;
      page.attributes.push_back(a);
      TestObject o;
      o.x0 = 16;
      o.x1 = 16;
      page.objects.push_back(o);
    }
    RendererRig rig(64, 64, true);
    ASSERT_EQ(rig.Render(page.Build(), {2, 4, 2, 1}), 0);
    const RNDT_PutLine& first = rig.distributor.lines[0];
    ASSERT_EQ(first.spans.size(), width == 17 ? 2u : 1u) << width;
    EXPECT_EQ(first.spans[0].flags, 3u | ES_SPAN_LITERAL);
    EXPECT_EQ(first.pixelData, ES_PIXELS_ALL);
    if (width == 17) {
      EXPECT_EQ(first.spans[1].x0, 16);
      EXPECT_EQ(first.spans[1].flags, 1u | ES_SPAN_LITERAL);
    }
  }
  // Classes 0 and 1 alternating every pixel: one span per pixel.
  TestPage page(40, 1, PM_OUTPUT_KIND_RGB);
  page.lineFlags.assign(1, PM_LINE_PATTERN);
  for (int i = 0; i < 40; ++i) {
    TestAttribute a;
    a.cls = static_cast<uint32_t>(i % 2);
    a.colour[0] = static_cast<uint8_t>(i);
    page.attributes.push_back(a);
    TestObject o;
    o.attribute = i;
    o.x0 = o.x1 = i;
    page.objects.push_back(o);
  }
  RendererRig rig(64, 64, true);
  ASSERT_EQ(rig.Render(page.Build(), {2, 4, 2, 1}), 0);
  EXPECT_EQ(rig.distributor.lines[0].spans.size(), 40u);
}

// A replayed base line keeps the operation byte of its solid colours; an
// operation whose result equals the colour below changes neither pixel nor
// class there.
TEST(PixelWalk, OperationByteOfABaseLineIsNoChange) {
  for (uint32_t code : {6u, 14u, 10u}) {
    TestPage page(24, 2, PM_OUTPUT_KIND_RGB);
    page.ropFlag = 1;
    page.lineFlags.assign(2, PM_LINE_ROP);
    page.base.resize(2);
    for (auto& line : page.base)
      line.push_back(TestBaseSpan{0, 23, 1, false, {10, 20, 30, 12}, {}});
    TestAttribute a;
    a.cls = 2;
    a.colour[0] = a.colour[1] = a.colour[2] = 0;
    a.colour[3] = static_cast<uint8_t>(code);
    page.attributes.push_back(a);
    TestObject o;
    o.x0 = 4;
    o.x1 = 19;
    o.lineCount = 2;
    page.objects.push_back(o);
    RendererRig rig(64, 64, true);
    rig.ReplayBase(page);
    ASSERT_EQ(rig.Render(page.Build(), {2, 4, 2, 1}), 0) << code;
    std::string problem;
    ExpandedLine line = ExpandPut(rig.distributor.lines[0], 24, 4, &problem);
    ASSERT_EQ(problem, "");
    for (int32_t x = 0; x < 24; ++x) {
      EXPECT_EQ(line.classes[static_cast<size_t>(x)], 1) << code << " x " << x;
      // The base colour (red 10, green 20, blue 30) laid out blue, green, red.
      const uint8_t* b = &line.bytes[static_cast<size_t>(x) * 4];
      EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{30, 20, 10}))
          << code << " x " << x;
    }
  }
}

// A step of the raster-operation walk that fails fails the page; every line
// goes back to the distributor and the pass ends.
TEST(PixelWalk, AFailedStepFailsTheRasterOperationPage) {
  TestPage page(40, 30, PM_OUTPUT_KIND_RGB);
  page.ropFlag = 1;
  page.lineFlags.assign(30, PM_LINE_ROP);
  TestImage image;
  image.dw = image.sw = 40;
  image.dh = image.sh = 30;
  image.seed = 12;
  page.images.push_back(image);  // no pixels: nothing to read back
  TestAttribute a;
  a.source = TestAttribute::IMAGE;
  a.image = 0;
  page.attributes.push_back(a);
  TestObject o;
  o.firstLine = 5;
  o.x1 = 39;
  o.lineCount = 3;
  page.objects.push_back(o);
  RendererRig rig(64, 64, true);
  PM_PageDescriptor* d = page.Build();
  page.imageRecords[0]->fileOffset = 1 << 20;
  EXPECT_EQ(rig.Render(d, {2, 4, 2, 1}), 1);
  EXPECT_EQ(rig.distributor.lines.size(), 6u);
  EXPECT_EQ(rig.distributor.linesOut(), 0);
  EXPECT_EQ(rig.distributor.count("end"), 1);
}

}  // namespace
