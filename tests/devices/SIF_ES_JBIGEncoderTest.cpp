// The JBIG codec: pages of packed 1-bit lines become raster records in plane
// 0, the first holding exactly the header the core wrote at Start; the joined
// payloads decode with jbigkit to the page; a fax job is coded in stripes of
// 128 with VLENGTH, any other page as one stripe; pixel-format checks with
// their reports; write and close failures; a full buffer splits into records;
// widths that end inside a byte, coded and uncoded.
#include <gtest/gtest.h>

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink2/Omba2/MemoryPlaneSet.h"
#include "EdgeSink2/SinkTestServices.h"
#include "JbigOracle.h"
#include "devices/src/SIF_ES_JBIGEncoder.h"
#include "devices/src/SIF_ES_Registry.h"
#include "interface/HB_JobContext.h"

namespace {

const ES_PixelFormat BILEVEL{0, 1, 0, 0};
const ES_PixelFormat CMYK{4, 4, 2, 0};
const std::string MODULE = "devices/src/SIF_ES_JBIGEncoder";

// The records of a plane: 'R' 0xA4 0xB1, the length element in its shortest
// form, the data. Empty with ok false when the bytes break the rule.
struct Records {
  bool ok = true;
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint8_t> joined() const {
    std::vector<uint8_t> all;
    for (const auto& d : data) all.insert(all.end(), d.begin(), d.end());
    return all;
  }
};

Records splitRecords(const std::vector<uint8_t>& b) {
  Records r;
  size_t i = 0;
  while (i < b.size()) {
    if (i + 4 > b.size() || b[i] != 'R' || b[i + 1] != 0xA4 || b[i + 2] != 0xB1) {
      r.ok = false;
      return r;
    }
    const uint8_t type = b[i + 3];
    i += 4;
    uint32_t length = 0;
    const size_t width = type == 0xA1 ? 1 : type == 0xA2 ? 2 : type == 0xA4 ? 4 : 0;
    if (width == 0 || i + width > b.size()) {
      r.ok = false;
      return r;
    }
    for (size_t k = 0; k < width; ++k) length |= static_cast<uint32_t>(b[i + k]) << (8 * k);
    i += width;
    const bool shortest = (width == 1 && length < 256) ||
                          (width == 2 && length >= 256 && length < 32767) ||
                          (width == 4 && length >= 32767);
    if (!shortest || i + length > b.size()) {
      r.ok = false;
      return r;
    }
    r.data.emplace_back(b.begin() + static_cast<ptrdiff_t>(i),
                        b.begin() + static_cast<ptrdiff_t>(i + length));
    i += length;
  }
  return r;
}

class JbigCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    ES_StageCaps needs{0, 0, 2, 1, 0, 0, 1, 1};
    pool_ = ES_LinePool_Create(out_.get(), 32766, 4, 1, &needs);
    ASSERT_NE(pool_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(ES_LinePool_Release(pool_), 0); }

  // The second descriptor has 8 bits per component unless bits0 says otherwise.
  ES_Encoder* make(int32_t layout = 1, int32_t bits0 = 8) {
    ES_LinePool_AddRef(pool_);
    ES_Encoder* c =
        SIF_ES2_CreateCodec(0x2101, 0, layout, 1, 0, &BILEVEL, nullptr, bits0, 0, &CMYK, nullptr,
                            pool_, planes_.get(), nullptr, nullptr, nullptr, out_.get());
    EXPECT_NE(c, nullptr);
    return c;
  }
  static SIF_ES_JBIGEncoderObject* object(ES_Encoder* c) {
    return reinterpret_cast<SIF_ES_JBIGEncoderObject*>(c);
  }
  // Every line of the picture as a planar line; the results of PutPlanarLine.
  std::vector<int64_t> feed(ES_Encoder* c, const BilevelPicture& p) {
    std::vector<int64_t> results;
    for (uint32_t y = 0; y < p.height; ++y) {
      ES_PlanarLine* line = ES_LinePool_GetPlanarLine(pool_, ES_LAYOUT_PLANAR);
      EXPECT_NE(line, nullptr);
      std::memcpy(line->planes[0], p.row(y), p.rowBytes());
      results.push_back(c->ops.PutPlanarLine(c, line));
    }
    return results;
  }
  // A page through the codec; the plane's records.
  Records page(const BilevelPicture& p, HB_JobContext* job) {
    ES_Encoder* c = make();
    EXPECT_EQ(c->ops.SelectDescriptor(c, 1, job), 0);
    EXPECT_EQ(c->ops.BeginPass(c, static_cast<int32_t>(p.width), static_cast<int32_t>(p.height),
                               &BILEVEL),
              0);
    for (int64_t r : feed(c, p)) EXPECT_EQ(r, 0);
    EXPECT_EQ(c->ops.EndPass(c), 0);
    EXPECT_EQ(object(c)->total, static_cast<int64_t>(splitRecords(planes_.plane(0)).joined().size()));
    EXPECT_EQ(c->ops.ReleaseDescriptor(c, 0), 0);
    EXPECT_EQ(c->ops.Destroy(c), 0);
    return splitRecords(planes_.plane(0));
  }
  void expectDecodes(const Records& records, const BilevelPicture& p) {
    ASSERT_TRUE(records.ok);
    BilevelPicture decoded;
    std::string error;
    ASSERT_TRUE(DecodeJbig(records.joined(), &decoded, &error)) << error;
    ASSERT_EQ(decoded.width, p.width);
    ASSERT_EQ(decoded.height, p.height);
    EXPECT_EQ(decoded.bits, p.bits);
  }

  SinkTestServices out_{size_t{8} << 20};
  SinkMessages messages_;
  ES_LinePool* pool_ = nullptr;
  MemoryPlaneSet planes_;
};

TEST_F(JbigCodec, APageIsOneStripeAndTheFirstRecordIsTheHeader) {
  const BilevelPicture p = MakePicture(Pattern::Text, 203, 150, 21);
  const Records records = page(p, nullptr);
  ASSERT_TRUE(records.ok);
  ASSERT_GE(records.data.size(), 2u);
  ASSERT_EQ(records.data[0].size(), 20u);
  const uint8_t header[20] = {0, 0, 1, 0, 0, 0, 0, 203, 0, 0, 0, 150, 0, 0, 0, 150, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(records.data[0].data(), header, 20), 0);
  EXPECT_EQ(ReadJbigLayout(records.joined()).stripes(), 1u);
  for (size_t i = 1; i < records.data.size(); ++i) EXPECT_FALSE(records.data[i].empty());
  expectDecodes(records, p);
}

TEST_F(JbigCodec, AFaxPageIsCodedInStripesOf128WithVariableLength) {
  HB_JobContext job{};
  job.faxFlag = 1;
  const BilevelPicture p = MakePicture(Pattern::Halftone, 1728, 300, 22);
  const Records records = page(p, &job);
  expectDecodes(records, p);
  const JbigLayout layout = ReadJbigLayout(records.joined());
  ASSERT_TRUE(layout.ok) << layout.error;
  EXPECT_EQ(layout.header[15], 128);
  EXPECT_EQ(layout.header[19], JBIG_OPTION_VLENGTH);
  ASSERT_EQ(layout.elements.size(), 4u);
  EXPECT_EQ(layout.elements[2].kind, JbigElement::NewLen);
  EXPECT_EQ(layout.elements[2].value, 300u);
}

// Widths that end inside a byte, and one byte past a 32-bit word (40): the
// header gives the width, jbigkit decodes the records to the page, and what
// the lines hold past the width (the rest of the last byte, the byte after)
// changes no coded byte; print and fax pages alike.
TEST_F(JbigCodec, OddWidthsDecodeWhateverTheLinesHoldPastThem) {
  for (const uint32_t width : {1u, 7u, 9u, 40u})
    for (const int32_t fax : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "width " << width << (fax != 0 ? ", fax" : ""));
      HB_JobContext job{};
      job.faxFlag = fax;
      const BilevelPicture p = MakePicture(Pattern::Noise, width, 5, width + 40);
      std::vector<std::vector<uint8_t>> joined;
      for (const bool dirty : {false, true}) {
        ES_Encoder* c = make();
        ASSERT_EQ(c->ops.SelectDescriptor(c, 1, &job), 0);
        ASSERT_EQ(c->ops.BeginPass(c, static_cast<int32_t>(width), 5, &BILEVEL), 0);
        for (uint32_t y = 0; y < p.height; ++y) {
          ES_PlanarLine* line = ES_LinePool_GetPlanarLine(pool_, ES_LAYOUT_PLANAR);
          ASSERT_NE(line, nullptr);
          std::memset(line->planes[0], dirty ? 0xFF : 0x00, p.rowBytes() + 1);
          const uint8_t pad = static_cast<uint8_t>(0xFF >> (width % 8 == 0 ? 8 : width % 8));
          for (uint32_t k = 0; k < p.rowBytes(); ++k)
            line->planes[0][k] = p.row(y)[k] | (k + 1 == p.rowBytes() && dirty ? pad : 0);
          ASSERT_EQ(c->ops.PutPlanarLine(c, line), 0);
        }
        EXPECT_EQ(c->ops.EndPass(c), 0);
        EXPECT_EQ(c->ops.Destroy(c), 0);
        const Records records = splitRecords(planes_.plane(0));
        expectDecodes(records, p);
        joined.push_back(records.joined());
        const JbigLayout layout = ReadJbigLayout(joined.back());
        ASSERT_TRUE(layout.ok) << layout.error;
        EXPECT_EQ(layout.header[7], width);  // XD, big-endian
        EXPECT_EQ(layout.header[19], fax != 0 ? JBIG_OPTION_VLENGTH : 0);
      }
      EXPECT_EQ(joined[1], joined[0]);
    }
}

TEST_F(JbigCodec, WidestNoiseLinesDecode) {
  const BilevelPicture p = MakePicture(Pattern::Noise, 32766, 3, 23);
  const Records records = page(p, nullptr);
  expectDecodes(records, p);
  for (const auto& d : records.data) EXPECT_LE(d.size(), static_cast<size_t>(SIF_JBIG_BUFFER_BYTES));
}

TEST_F(JbigCodec, AFullBufferGoesOutAsARecordOfItsOwn) {
  ES_Encoder* c = make();
  ASSERT_EQ(c->ops.SelectDescriptor(c, 1, nullptr), 0);
  ASSERT_EQ(c->ops.BeginPass(c, 16, 2, &BILEVEL), 0);
  // The core's output as it would hand over bytes beyond the buffer.
  JBIG_Encoder* core = &object(c)->state;
  for (int32_t i = 0; i < 2 * SIF_JBIG_BUFFER_BYTES + 5; ++i)
    core->output(core, static_cast<uint8_t>(i), core->outputUser);
  ES_PlanarLine* line = ES_LinePool_GetPlanarLine(pool_, ES_LAYOUT_PLANAR);
  line->planes[0][0] = 0x81;
  line->planes[0][1] = 0x18;
  ASSERT_EQ(c->ops.PutPlanarLine(c, line), 0);
  const Records records = splitRecords(planes_.plane(0));
  ASSERT_TRUE(records.ok);
  ASSERT_GE(records.data.size(), 3u);
  // Header and the first bytes fill the first record, the second is full too.
  EXPECT_EQ(records.data[0].size(), static_cast<size_t>(SIF_JBIG_BUFFER_BYTES));
  EXPECT_EQ(records.data[1].size(), static_cast<size_t>(SIF_JBIG_BUFFER_BYTES));
  EXPECT_EQ(records.data[2].size(), 25u);
  EXPECT_EQ(records.data[1][0], static_cast<uint8_t>(SIF_JBIG_BUFFER_BYTES - 20));
  // One line short of the height: Finish leaves the stripe open and succeeds.
  EXPECT_EQ(c->ops.EndPass(c), 0);
  EXPECT_EQ(c->ops.Destroy(c), 0);
}

TEST_F(JbigCodec, PixelFormatMismatchesAreReported) {
  struct Case {
    ES_PixelFormat format;
    int line;
  };
  for (const Case& k : {Case{{1, 1, 0, 0}, 183}, Case{{0, 2, 0, 0}, 189}, Case{{0, 1, 1, 0}, 196},
                        Case{{0, 1, 0, 3}, 196}}) {
    ES_Encoder* c = make();
    messages_.clear();
    ASSERT_EQ(c->ops.SelectDescriptor(c, 1, nullptr), 0);
    EXPECT_EQ(c->ops.BeginPass(c, 16, 2, &k.format), -1);
    ASSERT_EQ(messages_.lines().size(), 2u);
    EXPECT_EQ(messages_.lines()[0], SinkMessages::fatal(MODULE, k.line));
    EXPECT_EQ(messages_.lines()[1], SinkMessages::fatal(MODULE, 262));
    EXPECT_EQ(c->ops.Destroy(c), 0);
  }
  ES_Encoder* c = make();
  EXPECT_EQ(c->ops.BeginPass(c, 16, 2, &BILEVEL), -1);  // no descriptor
  ASSERT_EQ(c->ops.SelectDescriptor(c, 1, nullptr), 0);
  EXPECT_EQ(c->ops.BeginPass(c, 16, 0, &BILEVEL), -1);  // the core refuses YD 0
  EXPECT_EQ(object(c)->buffer, nullptr);
  EXPECT_EQ(c->ops.BeginPass(c, 32769, 2, &BILEVEL), -1);  // nor XD 32769
  EXPECT_EQ(object(c)->buffer, nullptr);
  EXPECT_EQ(c->ops.Destroy(c), 0);
}

TEST_F(JbigCodec, FailuresFreeTheBufferOnEveryPath) {
  const int64_t before = out_.bytesFree();
  const BilevelPicture p = MakePicture(Pattern::Noise, 64, 4, 24);
  // A failed record write fails the line.
  {
    ES_Encoder* c = make();
    planes_.clearCounts();
    planes_.failTransferCall = 2;  // the first record's data
    ASSERT_EQ(c->ops.SelectDescriptor(c, 1, nullptr), 0);
    ASSERT_EQ(c->ops.BeginPass(c, 64, 4, &BILEVEL), 0);
    const std::vector<int64_t> r = feed(c, p);
    EXPECT_EQ(r[0], -1);
    // A short pass: Finish still runs, the buffer goes, the result is 0.
    EXPECT_EQ(c->ops.EndPass(c), 0);
    EXPECT_EQ(object(c)->buffer, nullptr);
    EXPECT_EQ(c->ops.Destroy(c), 0);
    planes_.failTransferCall = -1;
  }
  // EndPass without a pass: Finish fails (-1), nothing leaks.
  {
    ES_Encoder* c = make();
    ASSERT_EQ(c->ops.SelectDescriptor(c, 1, nullptr), 0);
    ASSERT_EQ(c->ops.BeginPass(c, 64, 4, &BILEVEL), 0);
    for (int64_t r : feed(c, p)) EXPECT_EQ(r, 0);
    planes_.failClose = true;
    EXPECT_EQ(c->ops.EndPass(c), -2);
    planes_.failClose = false;
    EXPECT_EQ(c->ops.EndPass(c), -1);
    EXPECT_EQ(c->ops.Destroy(c), 0);
  }
  // A pass begun and never ended: Destroy frees its buffer.
  {
    ES_Encoder* c = make();
    ASSERT_EQ(c->ops.SelectDescriptor(c, 1, nullptr), 0);
    ASSERT_EQ(c->ops.BeginPass(c, 64, 4, &BILEVEL), 0);
    ASSERT_EQ(c->ops.BeginPass(c, 64, 4, &BILEVEL), 0);
    EXPECT_EQ(c->ops.Destroy(c), 0);
  }
  EXPECT_EQ(out_.bytesFree(), before);
}

TEST_F(JbigCodec, SpanLinesGoOutUncoded) {
  ES_Encoder* c = make();
  ASSERT_EQ(c->ops.SelectDescriptor(c, 1, nullptr), 0);
  ASSERT_EQ(c->ops.BeginPass(c, 20, 1, &BILEVEL), 0);
  planes_.clearCounts();
  ES_SpanLine* line = c->ops.GetLine(c);
  ASSERT_NE(line, nullptr);
  line->spans[0].flags = ES_SPAN_LITERAL;
  line->spans[0].x0 = 0;
  line->spans[0].x1 = 19;
  line->spans[0].value.pixels = line->pixels;
  for (int i = 0; i < 20; ++i) line->pixels[i] = static_cast<uint8_t>(i + 1);
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_ALL;
  EXPECT_EQ(c->ops.PutLine(c, line), 0);
  EXPECT_EQ(planes_.transferSizes(), std::vector<int64_t>{3});  // (20 + 7) / 8 bytes
  EXPECT_EQ(object(c)->total, 3);
  EXPECT_EQ(c->ops.Destroy(c), 0);
  // At widths that end inside a byte, and one byte past a 32-bit word: the
  // whole bytes of the line's bits, one bit a pixel, or a bit a component with
  // pixel-interleaved lines (4-bit lines of four-ink pixels).
  struct Case {
    int32_t layout, flag;
    int32_t width;
    int64_t bytes;
  };
  const Case cases[] = {
      {1, 1, 1, 1}, {1, 1, 7, 1},  {1, 1, 9, 2}, {1, 1, 40, 5},  {4, 1, 1, 1}, {4, 1, 7, 1},
      {4, 1, 9, 2}, {4, 1, 40, 5}, {1, 0, 1, 1}, {1, 0, 7, 1},   {1, 0, 9, 2}, {1, 0, 40, 5},
      {4, 0, 1, 1}, {4, 0, 7, 4},  {4, 0, 9, 5}, {4, 0, 40, 20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << "layout " << k.layout << ", flag " << k.flag << ", width " << k.width);
    ES_Encoder* e = make(k.layout, 1);
    ASSERT_EQ(e->ops.SelectDescriptor(e, k.flag, nullptr), 0);
    ASSERT_EQ(e->ops.BeginPass(e, k.width, 1, k.flag != 0 ? &BILEVEL : &CMYK), 0);
    planes_.clearCounts();
    ES_SpanLine* wide = e->ops.GetLine(e);
    ASSERT_NE(wide, nullptr);
    wide->spans[0] = ES_Span{};
    wide->spans[0].x1 = static_cast<int16_t>(k.width - 1);
    wide->spans[0].value.word = 0xFFFFFFFFu;
    wide->spanCount = 1;
    EXPECT_EQ(e->ops.PutLine(e, wide), 0);
    EXPECT_EQ(planes_.transferSizes(), std::vector<int64_t>{k.bytes});
    EXPECT_EQ(object(e)->total, k.bytes);
    EXPECT_EQ(e->ops.Destroy(e), 0);
  }
  // The registry fills the same table again by the spec's codec id.
  ES_Encoder* d = make();
  const ES_EncoderOps filled = d->ops;
  std::memset(&d->ops, 0, sizeof(d->ops));
  ES_SinkSpec spec{};
  spec.codecId = 0x2101;
  EXPECT_EQ(SIF_ES2_AttachCodec(d, &spec), 1);
  EXPECT_EQ(std::memcmp(&d->ops, &filled, sizeof(filled)), 0);
  EXPECT_EQ(d->ops.Destroy(d), 0);
}

}  // namespace
