// Pages through the codec and back through the test decoder, in every layout,
// pixel type, tag setting and descriptor, at widths from 1 to 8000.
#include <gtest/gtest.h>

#include <cstddef>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Omba2/Omba2TestSupport.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"
#include "support/TestDirectory.h"

namespace {

// Each entry pairs the label printed in the trace with the codec configuration under test.
struct RoundTrip {
  const char* name;
  Omba2Config config;
};

// Cmyk under pixel interleave always gets tag 0: the stage test shows layout 1 refusing type 4
// with a tag at Reset. Under layouts 4 and 5 it takes the same tags as gray.
std::vector<RoundTrip> configurations() {
  std::vector<RoundTrip> out;
  // The first field is the pixel type and the second the bytes per pixel. For the RGB and BGR
  // formats, the third field places the spare byte, with 2 last and 1 first, as the names say.
  const ES_PixelFormat gray{0, 1, 0, 0}, gray1{1, 1, 0, 0}, cmyk{4, 4, 0, 1};
  const ES_PixelFormat rgbLast{2, 4, 2, 1}, rgbFirst{2, 4, 1, 1}, bgrLast{3, 4, 2, 2};
  for (int32_t layout : {1, 4, 5})
    for (int32_t tag : {0, 2, 3}) {
      out.push_back({"gray", {layout, gray, 8, tag}});
      out.push_back({"cmyk", {layout, cmyk, 8, layout == 1 ? 0 : tag}});
    }
  out.push_back({"one-bit gray", {1, gray1, 1, 0}});
  out.push_back({"one-bit gray, symbols", {5, gray, 1, 2}});
  // The top byte picks the tag order and the low byte the tag bits. So 0x01000008 is 8 tag bits in
  // order 1, and 0x02000003 is 3 bits in order 2.
  for (int32_t tag : {0, 2, 3, 8, 255, 0x01000008, 0x02000003}) {
    out.push_back({"rgb, spare last", {1, rgbLast, 8, tag}});
    out.push_back({"rgb, spare first", {1, rgbFirst, 8, tag}});
    out.push_back({"bgr", {1, bgrLast, 8, tag}});
  }
  return out;
}

TEST(Omba2RoundTrip, EveryFormatComesBackExactlyInBothDescriptors) {
  std::mt19937 random(2601);
  for (const RoundTrip& c : configurations()) {
    // 300 and 14 are the largest width and height the loop below uses.
    Omba2Harness h(c.config, 300, 14, 0, size_t{8} << 20);
    ASSERT_NE(h.codec(), nullptr);
    // Both flag values run for each width, so every width is coded under each.
    for (int32_t flag : {1, 0})
      for (int32_t width : {1, 2, 5, 33, 300}) {
        SCOPED_TRACE(testing::Message() << c.name << " layout " << c.config.layout << " tag "
                                        << c.config.tagMode << " flag " << flag << " width " << width);
        h.setFlag(flag);
        h.setWidth(width);
        // Narrow pages get 9 lines and the rest 14.
        const int32_t height = width < 10 ? 9 : 14;
        // One-bit pages pack eight pixels per unit. Width 33 gives (33 + 7) / 8 = 5 units, and
        // width 1 gives 1.
        const int32_t units = c.config.bits == 1 ? (width + 7) / 8 : width;
        const Omba2Page page = RandomOmba2Page(random, units, c.config.format.bytesPerPixel, height);
        ASSERT_EQ(h.encode(page), 0);
        // compare returns an empty string when every unit and tag came back.
        EXPECT_EQ(h.compare(page, h.decode(page)), "");
        // Every span line taken from the pool must be free again once the page is done.
        EXPECT_EQ(h.pool()->freeSpanCount, h.pool()->spanLineCount);
        EXPECT_FALSE(h.planes().anyOpen());
      }
  }
}

// The page runs the full harness width of 8000 units, with runs of up to 400 units. The last
// configuration has a fifth field the others leave out.
TEST(Omba2RoundTrip, WideAndTallPagesWithLongRuns) {
  std::mt19937 random(2602);
  PageShape shape;
  shape.maxRun = 400;
  for (const Omba2Config& config :
       {Omba2Config{1, {4, 4, 0, 1}, 8, 0}, Omba2Config{4, {4, 4, 0, 1}, 8, 2},
        Omba2Config{5, {0, 1, 0, 0}, 8, 3}, Omba2Config{1, {2, 4, 2, 1}, 8, 8, 0}}) {
    SCOPED_TRACE(testing::Message() << "layout " << config.layout << " type " << config.format.type);
    Omba2Harness h(config, 8000, 12);
    const Omba2Page page = RandomOmba2Page(random, 8000, config.format.bytesPerPixel, 12, shape);
    ASSERT_EQ(h.encode(page), 0);
    EXPECT_EQ(h.compare(page, h.decode(page)), "");
  }
}

TEST(Omba2RoundTrip, ImageAreasBesideOtherClassesKeepTheirTags) {
  // Literal image spans right of text or graphics, over literal image spans:
  // the fast path codes them, and a tag plane must still come back right.
  std::mt19937 random(2603);
  PageShape shape;
  shape.classes = {2, 2, 2, 0, 1};
  shape.literalShare = 0.8;
  shape.sameAbove = false;
  for (const Omba2Config& config :
       {Omba2Config{1, {2, 4, 2, 1}, 8, 8}, Omba2Config{1, {2, 4, 1, 1}, 8, 0x01000008},
        Omba2Config{1, {0, 1, 0, 0}, 8, 2}, Omba2Config{5, {4, 4, 0, 0}, 8, 3},
        Omba2Config{4, {0, 1, 0, 0}, 8, 3}}) {
    // The generator carries on from one pass to the next, so each of the four passes codes a
    // different page. The trace does not print the pass.
    for (int32_t seed = 0; seed < 4; ++seed) {
      SCOPED_TRACE(testing::Message() << "layout " << config.layout << " tag " << config.tagMode);
      Omba2Harness h(config, 200, 20, 0, size_t{8} << 20);
      const Omba2Page page = RandomOmba2Page(random, 200, config.format.bytesPerPixel, 20, shape);
      ASSERT_EQ(h.encode(page), 0);
      EXPECT_EQ(h.compare(page, h.decode(page)), "");
    }
  }
}

// The same page goes through all three layouts. The first decoded image is the reference, so
// layout 1 only checks itself, and layouts 4 and 5 must equal it unit for unit.
TEST(Omba2RoundTrip, TheLayoutsOfOnePageAgree) {
  std::mt19937 random(2604);
  const Omba2Page page = RandomOmba2Page(random, 120, 4, 16);
  std::vector<std::vector<std::array<uint8_t, 4>>> first;
  for (int32_t layout : {1, 4, 5}) {
    Omba2Harness h({layout, {4, 4, 0, 0}, 8, 0}, 120, 16);
    ASSERT_EQ(h.encode(page), 0);
    Omba2OracleImage image = h.decode(page);
    ASSERT_TRUE(image.ok) << image.error;
    if (first.empty()) first = image.units;
    EXPECT_EQ(image.units, first) << layout;
  }
}

}  // namespace

namespace {

TEST(Omba2RoundTrip, ThroughPlaneFilesOfTheWriteSet) {
  // The codec over real plane write streams: the five files of symbol
  // separation hold what the decoder needs, and the header written between
  // Reset and the first block stays in front.
  std::mt19937 random(2605);
  SinkTestServices services(size_t{24} << 20);
  std::vector<std::string> paths;
  std::vector<ES_PlaneStream*> streams;
  // Symbol separation of type 4 writes five plane files: the symbol stream and one per byte, as
  // the stage test shows.
  for (int i = 0; i < 5; ++i) {
    paths.push_back(services.directory().path() + "plane" + std::to_string(i));
    streams.push_back(ES_PlaneWriteStream_Create(services.get(), paths.back().c_str()));
  }
  ES_PlaneSet* set = ES_PlaneWriteSet_Create(services.get(), 5, streams.data());
  const ES_PixelFormat cmyk{4, 4, 0, 0};
  // The fields are layout 5, far distance 8, one predictor mask per class, then the flags. This
  // order matches the offsets checked in the last test.
  const ES_Codec2Parameter parameter{5, 8, {31, 31, 3, 31},
                                     static_cast<int32_t>(ES_CODEC2_SAME_ABOVE_AS_UP)};
  ES_StageCaps needs = *ES_Codec2_GetCaps(ES_CODEC2_OMBA2);
  // The pool is asked to hold one span line more than the codec's caps report.
  needs.spanLinesHeld += 1;
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 90, 12, 4, &needs);
  ES_Encoder* codec = ES_Codec2_Create(ES_CODEC2_OMBA2, 0, 1, 8, 2, &cmyk, &parameter, 8, 2, &cmyk,
                                       &parameter, pool, set, nullptr, ES_TagTable_Get(),
                                       ES_TagInverseTable_Get(), services.get());
  ASSERT_NE(codec, nullptr);
  const Omba2Page page = RandomOmba2Page(random, 90, 4, 12);
  codec->ops.SelectDescriptor(codec, 1, nullptr);
  ASSERT_EQ(codec->ops.BeginPass(codec, 90, 12, &cmyk), 0);
  // The 14 characters and the null fill the first 15 of the 16 bytes, and the last byte is zero
  // too. Only the 14 characters are compared below.
  char header[16] = "header of page";
  // The header goes to every plane after BeginPass and before any line, and must still open each
  // file.
  ASSERT_EQ(set->ops.TransferAll(set, header, 16), 0);
  for (int32_t y = 0; y < 12; ++y) {
    ES_SpanLine* line = codec->ops.GetLine(codec);
    LoadLine(page.lines[static_cast<size_t>(y)], line);
    // Lines the page marks as all literal are handed over with ES_PIXELS_ALL.
    if (page.allLiteral[static_cast<size_t>(y)]) line->pixelData = ES_PIXELS_ALL;
    ASSERT_EQ(codec->ops.PutLine(codec, line), 0);
  }
  ASSERT_EQ(codec->ops.EndPass(codec), 0);
  std::vector<std::vector<uint8_t>> planes;
  for (const std::string& path : paths) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), "header of page");
    // The decoder gets each file without its 16 header bytes.
    planes.emplace_back(bytes.begin() + 16, bytes.end());
  }
  // The setup must restate what the codec was created with, since the stream does not carry it.
  Omba2OracleSetup setup;
  setup.layout = 5;
  setup.units = 90;
  setup.height = 12;
  setup.pixelType = 4;
  setup.tagBits = 2;
  setup.fill = 0xFF;
  const Omba2OracleImage image = Omba2Decode(setup, planes);
  ASSERT_TRUE(image.ok) << image.error;
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 90; ++x) {
      // Type 4 carries all four bytes, so the whole unit is compared against the page pixel.
      const std::vector<uint8_t> p = page.lines[static_cast<size_t>(y)].pixel(x);
      const auto& u = image.units[static_cast<size_t>(y)][static_cast<size_t>(x)];
      ASSERT_EQ(std::vector<uint8_t>(u.begin(), u.end()), p) << x << "," << y;
    }
  // The codec goes first, then the plane set, then the streams the set was built from.
  codec->ops.Destroy(codec);
  set->ops.Destroy(set);
  for (ES_PlaneStream* s : streams) s->ops.Destroy(s);
}

// Seven 4-byte words make 28 bytes. The four predictor masks fill bytes 8 to 23, which puts the
// flags at 24.
TEST(Omba2RoundTrip, TheParameterRecordIsSevenWordsInOrder) {
  EXPECT_EQ(offsetof(ES_Codec2Parameter, layout), 0u);
  EXPECT_EQ(offsetof(ES_Codec2Parameter, farDistance), 4u);
  EXPECT_EQ(offsetof(ES_Codec2Parameter, predictorMask), 8u);
  EXPECT_EQ(offsetof(ES_Codec2Parameter, flags), 24u);
  EXPECT_EQ(sizeof(ES_Codec2Parameter), 28u);
}

}  // namespace
