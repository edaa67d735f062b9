// The BMP and span-dump formatters: picture headers, palettes, names, row order
// and padding; the dump read back by a small reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EdgeSink/Formatter/src/ES_EdgeSinkBMP.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "tests/EdgeSink2/OutputCapture.h"
#include "tests/EdgeSink2/SinkTestServices.h"
#include "tests/EdgeSink2/SpanLineProducer.h"
#include "tests/support/ExternalTools.h"

namespace {

// BeginPass receives this handle in a two-entry list closed by -1; page() takes the handle as a
// parameter, so a test can pass -1 in its place, and then no ras_ picture is written.
constexpr int32_t HANDLE = 321;
// The span dump writes these four values back as the first four words of each pass.
const ES_PixelFormat RGB = {2, 4, 2, 1};

// Reads four bytes as a little-endian word, as BMP headers store it. The top byte is cast first
// because a byte of 128 or more shifted left by 24 as an int would overflow. For example, bytes
// 0x36 0x04 0 0 give 1078.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Reads two-byte header fields, such as the planes word at 26 and the bits-per-pixel word at 28.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Holds one line pool and one formatter made from a formatter id. Its destructor checks that every
// line was given back and every byte freed, so each test also checks for leaks and lost lines.
struct Sink {
  SinkTestServices env;
  SinkMessages messages;
  ES_LinePool* pool;
  ES_Formatter* f;
  // The environment's bytes in use before the pool and formatter exist. The destructor compares
  // against this value, so anything the two allocate and keep shows up as a failure.
  int64_t before;
  // The window lent to BeginPass. FailedWritesFailTheirStep clears it, so each write goes out as
  // its own output call.
  std::vector<uint8_t> lent = std::vector<uint8_t>(4096);
  // The width is the pool's line width. BeginPass refuses a page one pixel wider than this (17
  // with 16, 65 with 64).
  Sink(int32_t id, int32_t width = 64, int32_t xres = 600, int32_t yres = 300) {
    // OutputCapture is shared state, so it is emptied first; the dump tests read everything
    // captured since this point.
    OutputCapture::reset();
    before = env.bytesInUse();
    ES_StageCaps needs{1, 0, 2, 0, 0, 0, 1, 1};
    pool = ES_LinePool_Create(env.get(), width, 200, 4, &needs);
    ES_SinkSpec spec{};
    spec.formatterId = id;
    // The tests use 0x6005 for the BMP pictures and 0x6006 for the span dump.
    f = ES_EdgeSink_Create(&spec, pool, 1, &OutputCapture::write, xres, yres, env.get());
  }
  ~Sink() {
    // Every line taken from the pool must come back, including when PutLine fails.
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
    EXPECT_EQ(f->ops.Destroy(f), 0);  // gives back the pool reference it was handed
    // Everything allocated since the constructor must have been freed by Destroy.
    EXPECT_EQ(env.bytesInUse(), before);
  }
  // A page of producer lines, each expanded before it is handed over.
  std::vector<std::vector<uint8_t>> page(const ES_PixelFormat& format, int32_t width,
                                         int32_t height, int32_t handle, uint32_t seed,
                                         std::vector<ES_SpanLine>* copies = nullptr,
                                         std::vector<std::vector<ES_Span>>* spans = nullptr) {
    // Each row is stored as ExpandLine returns it: 5 bytes per pixel. The tests read bytes 0 to 2
    // of each pixel as colour and compare byte 4 with the tag picture.
    std::vector<std::vector<uint8_t>> rows;
    // The handle list is closed by -1.
    const int32_t handles[2] = {handle, -1};
    EXPECT_EQ(f->ops.StartPage(f, 1, nullptr), 0);
    EXPECT_EQ(f->ops.BeginPass(f, lent.data(), static_cast<int64_t>(lent.size()), width, height,
                               &format, nullptr, handles, 0),
              0);
    for (int32_t y = 0; y < height; ++y) {
      // The formatter gives this line back to the pool; the destructor checks this.
      ES_SpanLine* line = ES_LinePool_GetLine(pool);
      // What the buffer held before: only literal pixels are written anew.
      std::memset(line->pixels, 0xA5, static_cast<size_t>(width) * 4);
      FillTestLine(line, width, y, seed, {0, 1, 2, 3});
      if (format.bytesPerPixel == 1) {
        // One byte per pixel: keep the first byte of each producer pixel.
        for (int32_t i = 0; i < line->spanCount; ++i) {
          ES_Span& s = line->spans[i];
          if ((s.flags & ES_SPAN_LITERAL) == 0) continue;
          // Going upward in x makes the in-place compaction sound. Pixel x reads byte 4x, and 4x
          // is never below x. Earlier writes land only below x, so no byte is overwritten before
          // it is read.
          for (int32_t x = s.x0; x <= s.x1; ++x) line->pixels[x] = line->pixels[x * 4];
          // The span now points at its pixel's first byte in the compacted buffer.
          s.value.pixels = line->pixels + s.x0;
        }
      }
      rows.push_back(ExpandLine(line, width));
      // The copy keeps pixelData, which the dump test compares with each line's flag word.
      if (copies != nullptr) copies->push_back(*line);
      // The spans are taken out now because after PutLine the line belongs to the pool again and
      // may be refilled.
      if (spans != nullptr) spans->emplace_back(line->spans, line->spans + line->spanCount);
      if (format.bytesPerPixel == 1)
        for (int32_t x = 0; x < width; ++x) {
          // ExpandLine reads 4-byte pixels: fix the literal ones to their one byte.
          for (int32_t i = 0; i < line->spanCount; ++i) {
            const ES_Span& s = line->spans[i];
            if ((s.flags & ES_SPAN_LITERAL) != 0 && x >= s.x0 && x <= s.x1)
              rows.back()[static_cast<size_t>(x) * 5] = line->pixels[x];
          }
        }
      // The formatter returns 0 on success.
      EXPECT_EQ(f->ops.PutLine(f, line), 0);
    }
    EXPECT_EQ(f->ops.EndPass(f), 0);
    EXPECT_EQ(f->ops.EndPage(f, 0), 0);
    return rows;
  }
};

TEST(EdgeSinkBMP, PicturesByteForByte) {
  Sink sink(0x6005);
  ASSERT_NE(sink.f, nullptr);
  sink.f->ops.StartJob(sink.f, nullptr, 0);
  const int32_t width = 5, height = 3;
  const auto rows = sink.page(RGB, width, height, HANDLE, 4);
  const std::string dir = sink.env.directory().path();
  const std::vector<uint8_t> tag = ReadFileBytes(dir + "tag_001.bmp");
  const std::vector<uint8_t> ras = ReadFileBytes(dir + "ras_001.bmp");
  // 1078 is the 54-byte header plus a 1024-byte palette of 256 entries. Tag rows of 5 bytes are
  // padded to 8, and 24-bit rows of 15 bytes are padded to 16, each over 3 rows.
  ASSERT_EQ(tag.size(), 1078u + 8 * 3);
  ASSERT_EQ(ras.size(), 54u + 16 * 3);
  struct Field {
    size_t at, size;
    uint32_t tag, ras;
  };
  // The standard BMP header fields, in order: file size, reserved word, pixel offset, info size
  // 40, width 5, height 3, planes, bits 8 or 24, no compression, image size, two resolutions and
  // two colour counts.
  for (const Field& f :
       {Field{2, 4, 1078 + 24, 54 + 48}, Field{6, 4, 0, 0}, Field{10, 4, 1078, 54},
        Field{14, 4, 40, 40}, Field{18, 4, 5, 5}, Field{22, 4, 3, 3}, Field{26, 2, 1, 1},
        Field{28, 2, 8, 24}, Field{30, 4, 0, 0}, Field{34, 4, 24, 48}, Field{38, 4, 0, 0},
        Field{42, 4, 0, 0}, Field{46, 4, 0, 0}, Field{50, 4, 0, 0}}) {
    SCOPED_TRACE(f.at);
    EXPECT_EQ(f.size == 4 ? le32(tag, f.at) : le16(tag, f.at), f.tag);
    EXPECT_EQ(f.size == 4 ? le32(ras, f.at) : le16(ras, f.at), f.ras);
  }
  EXPECT_EQ(tag[0], 'B');
  EXPECT_EQ(tag[1], 'M');
  EXPECT_EQ(ras[0], 'B');
  const uint32_t palette[8] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0,
                               0x00FFFF00, 0x00FF00FF, 0x0000FFFF, 0x00FFFFFF};
  // Entries 8 to 255 all repeat entry 7.
  for (size_t i = 0; i < 256; ++i)
    EXPECT_EQ(le32(tag, 54 + 4 * i), palette[std::min<size_t>(i, 7)]) << i;
  // Row y of the page is row height - 1 - y of the file; padding bytes are 0.
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom-up. With height 3, page row 0 is file row 2, at 1078 + 16 in the tag
    // file and 54 + 32 in the other.
    const size_t t = 1078 + 8 * static_cast<size_t>(height - 1 - y);
    const size_t r = 54 + 16 * static_cast<size_t>(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = &rows[static_cast<size_t>(y)][static_cast<size_t>(x) * 5];
      EXPECT_EQ(tag[t + static_cast<size_t>(x)], p[4]);
      for (int b = 0; b < 3; ++b)
        EXPECT_EQ(ras[r + static_cast<size_t>(x) * 3 + static_cast<size_t>(b)], p[b]);
    }
    // Tag rows pad 5 bytes to 8, so bytes 5 to 7 are padding; the 24-bit row pads only byte 15.
    for (size_t pad = 5; pad < 8; ++pad) EXPECT_EQ(tag[t + pad], 0);
    EXPECT_EQ(ras[r + 15], 0);
  }
  EXPECT_EQ(sink.f->ops.EndJob(sink.f, 0), 0);
  EXPECT_TRUE(OutputCapture::get().bytes.empty());  // nothing through the job's output
}

TEST(EdgeSinkBMP, GrayPagesAreEightBitPicturesOfGrayLevels) {
  Sink sink(0x6005);
  sink.f->ops.StartJob(sink.f, nullptr, 0);
  // The two pages come from the same seed, so they differ only in format. Each one is written to
  // its own numbered ras_ file.
  const auto black = sink.page({0, 1, 0, 0}, 6, 2, HANDLE, 9);  // amounts of black
  const auto gray = sink.page({1, 1, 0, 0}, 6, 2, HANDLE, 9);   // gray levels
  const std::string dir = sink.env.directory().path();
  for (int page : {1, 2}) {
    const std::vector<uint8_t> ras = ReadFileBytes(dir + "ras_00" + std::to_string(page) + ".bmp");
    // Rows of 6 bytes are padded to 8, over 2 rows, after the 1078 bytes of header and palette.
    ASSERT_EQ(ras.size(), 1078u + 8 * 2);
    EXPECT_EQ(le16(ras, 28), 8u);
    EXPECT_EQ(le32(ras, 10), 1078u);
    // The palette is a ramp, so entry i is gray level i.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(le32(ras, 54 + 4 * i), 0x010101u * i);
    const auto& rows = page == 1 ? black : gray;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        const uint8_t v = rows[static_cast<size_t>(y)][static_cast<size_t>(x) * 5];
        // The amounts-of-black page is stored inverted, so 255 - v, and the gray page is stored as
        // is.
        EXPECT_EQ(ras[1078 + 8 * static_cast<size_t>(1 - y) + static_cast<size_t>(x)],
                  page == 1 ? 255 - v : v);
      }
  }
}

TEST(EdgeSinkBMP, NamesRefusalsAndPagesWithoutOutput) {
  Sink sink(0x6005, 16);
  sink.f->ops.StartJob(sink.f, nullptr, 0);
  // A handle of -1 yields tag pictures only.
  for (int page = 1; page <= 100; ++page) sink.page(RGB, 1, 1, -1, static_cast<uint32_t>(page));
  const std::string dir = sink.env.directory().path();
  // Page numbers are padded to three digits.
  for (const char* name : {"tag_001.bmp", "tag_010.bmp", "tag_100.bmp"})
    EXPECT_FALSE(ReadFileBytes(dir + name).empty()) << name;
  for (const std::string& name : sink.env.files())
    EXPECT_EQ(name.rfind("ras_", 0), std::string::npos);
  // Four inks and a page wider than the pool are refused before any file opens.
  const int32_t handles[2] = {HANDLE, -1};
  const ES_PixelFormat ink{4, 4, 0, 0};
  // The refusal is also reported as a fatal message that names the source and a location in it.
  EXPECT_EQ(sink.f->ops.BeginPass(sink.f, nullptr, 0, 4, 4, &ink, nullptr, handles, 0), -1);
  EXPECT_TRUE(sink.messages.has(SinkMessages::fatal("EdgeSink/Formatter/src/ES_EdgeSinkBMP", 281)));
  EXPECT_EQ(sink.f->ops.BeginPass(sink.f, nullptr, 0, 17, 4, &RGB, nullptr, handles, 0), -1);
  // Neither refused pass opened a file, so exactly the 100 tag pictures remain.
  EXPECT_EQ(sink.env.files().size(), 100u);
  char name[40];
  // A number longer than three digits is written out in full.
  ES_EdgeSinkBMP_FileName(name, sizeof(name), "ras_", 1234);
  EXPECT_STREQ(name, "ras_1234.bmp");
}

// The span dump read back word by word.
struct DumpReader {
  // A reference, so the bytes must outlive the reader. at() throws if the dump is shorter than
  // expected instead of reading past its end.
  const std::vector<uint8_t>& b;
  size_t at = 0;
  // Dump words are big-endian, unlike the BMP header.
  uint32_t word() {
    uint32_t v = static_cast<uint32_t>(b.at(at)) << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 |
                 b.at(at + 3);
    at += 4;
    return v;
  }
};

TEST(EdgeSinkSpanDump, ReadBackLineByLine) {
  // The pool is wide enough for the 3000-pixel page and the 2500-span line.
  Sink sink(0x6006, 3000);
  ASSERT_NE(sink.f, nullptr);
  sink.f->ops.StartJob(sink.f, nullptr, 0);
  struct PageCase {
    int32_t width, height;
  };
  const PageCase pages[] = {{37, 5}, {3000, 2}};
  std::vector<std::vector<std::vector<ES_Span>>> spans(2);
  std::vector<std::vector<ES_SpanLine>> copies(2);
  std::vector<std::vector<std::vector<uint8_t>>> pixels(2);
  for (size_t p = 0; p < 2; ++p)
    pixels[p] = sink.page(RGB, pages[p].width, pages[p].height, HANDLE,
                          11 + static_cast<uint32_t>(p), &copies[p], &spans[p]);
  // One page of 2500 one-pixel spans: batches of 1000, 1000 and 500.
  {
    const int32_t handles[2] = {HANDLE, -1};
    sink.f->ops.StartPage(sink.f, 1, nullptr);
    ASSERT_EQ(
        sink.f->ops.BeginPass(sink.f, sink.lent.data(), 4096, 2500, 1, &RGB, nullptr, handles, 0),
        0);
    ES_SpanLine* line = ES_LinePool_GetLine(sink.pool);
    for (int32_t x = 0; x < 2500; ++x) {
      line->spans[x].flags = static_cast<uint32_t>(x % 4);
      line->spans[x].x0 = line->spans[x].x1 = static_cast<int16_t>(x);
      // The multiplier is odd, so its products modulo 2^32 differ for each x below 2500; every
      // span gets its own word.
      line->spans[x].value.word = static_cast<uint32_t>(x) * 2654435761u;
    }
    line->spanCount = 2500;
    // pixelData 0 makes the line's flag word 0, so no pixel block follows its spans.
    line->pixelData = 0;
    ASSERT_EQ(sink.f->ops.PutLine(sink.f, line), 0);
    ASSERT_EQ(sink.f->ops.EndPass(sink.f), 0);
    sink.f->ops.EndPage(sink.f, 0);
  }
  ASSERT_EQ(sink.f->ops.EndJob(sink.f, 0), 0);

  // A reference into the shared capture; it is read only after EndJob.
  const std::vector<uint8_t>& out = OutputCapture::get().bytes;
  DumpReader r{out};
  EXPECT_EQ(r.word(), 0xFFFFFFFFu);
  EXPECT_EQ(r.word(), 600u);
  EXPECT_EQ(r.word(), 300u);
  // Pages 0 and 1 come from page(); page 2 is the hand-built line of 2500 spans.
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const int32_t width = p < 2 ? pages[p].width : 2500;
    const int32_t height = p < 2 ? pages[p].height : 1;
    // Each pass repeats the pixel format, then the width and height.
    for (uint32_t v : {2u, 4u, 2u, 1u}) EXPECT_EQ(r.word(), v);
    EXPECT_EQ(r.word(), static_cast<uint32_t>(width));
    EXPECT_EQ(r.word(), static_cast<uint32_t>(height));
    EXPECT_EQ(r.word(), 2u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(r.word(), 0u);  // not empty
      EXPECT_EQ(r.word(), 0u);
      EXPECT_EQ(r.word(), 0u);
      // Each of the four groups ends with the last column and the last row.
      EXPECT_EQ(r.word(), static_cast<uint32_t>(width - 1));
      EXPECT_EQ(r.word(), static_cast<uint32_t>(height - 1));
    }
    for (int32_t y = 0; y < height; ++y) {
      const uint32_t count = r.word();
      const uint32_t flag = r.word();
      if (p == 2) {
        ASSERT_EQ(count, 2500u);
        EXPECT_EQ(flag, 0u);
        for (uint32_t x = 0; x < 2500; ++x) {
          EXPECT_EQ(r.word(), x % 4);
          EXPECT_EQ(r.word(), x);
          EXPECT_EQ(r.word(), x);
          const uint32_t v = x * 2654435761u;
          // The colour's bytes as they lie in memory.
          EXPECT_EQ(r.word(),
                    (v & 0xFF) << 24 | (v >> 8 & 0xFF) << 16 | (v >> 16 & 0xFF) << 8 | v >> 24);
        }
        continue;
      }
      const auto& expectedSpans = spans[p][static_cast<size_t>(y)];
      // Every later offset depends on the count, so a wrong count stops the trace rather than
      // misreading the rest.
      ASSERT_EQ(count, expectedSpans.size());
      EXPECT_EQ(flag, static_cast<uint32_t>(copies[p][static_cast<size_t>(y)].pixelData));
      for (const ES_Span& s : expectedSpans) {
        EXPECT_EQ(r.word(), s.flags);
        EXPECT_EQ(r.word(), static_cast<uint32_t>(s.x0));
        EXPECT_EQ(r.word(), static_cast<uint32_t>(s.x1));
        const uint32_t colour = r.word();
        // Literal spans carry 0 in the colour word; other spans carry color[0] in the top byte
        // down to color[3].
        if ((s.flags & ES_SPAN_LITERAL) != 0)
          EXPECT_EQ(colour, 0u);
        else
          EXPECT_EQ(colour, static_cast<uint32_t>(s.value.color[0]) << 24 | s.value.color[1] << 16 |
                                s.value.color[2] << 8 | s.value.color[3]);
      }
      // A nonzero flag means width * 4 pixel bytes follow the spans. Byte 3 of a literal pixel is
      // not checked. Mismatches are counted so one failure is reported instead of thousands.
      if (flag != 0) {
        // The pixel buffer: literal pixels at their places, zeros elsewhere.
        const size_t start = r.at;
        int32_t wrong = 0, firstWrong = -1;
        for (const ES_Span& s : expectedSpans)
          for (int32_t x = s.x0; x <= s.x1; ++x)
            for (int b = 0; b < 4; ++b) {
              const bool literal = (s.flags & ES_SPAN_LITERAL) != 0;
              if (literal && b == 3) continue;
              const uint8_t expected =
                  literal ? pixels[p][static_cast<size_t>(y)]
                                  [static_cast<size_t>(x) * 5 + static_cast<size_t>(b)]
                          : 0;
              if (out.at(start + static_cast<size_t>(x) * 4 + static_cast<size_t>(b)) != expected) {
                ++wrong;
                if (firstWrong < 0) firstWrong = x;
              }
            }
        EXPECT_EQ(wrong, 0) << "first at x = " << firstWrong;
        // The whole block is skipped, including bytes the spans do not cover.
        r.at += static_cast<size_t>(width) * 4;
      }
    }
  }
  // Nothing may trail after the last line.
  EXPECT_EQ(r.at, out.size());
}

TEST(EdgeSinkSpanDump, FailedWritesFailTheirStep) {
  // The job-start and pass words, then a line's head: each failure is told.
  for (int32_t fail : {0, 1, 2}) {
    SCOPED_TRACE(fail);
    Sink sink(0x6006);
    sink.lent.clear();  // no window: every write is a call
    // Failures 0 and 1 make BeginPass return -1; failure 2 lands on PutLine, after the pass has
    // begun.
    OutputCapture::get().failCall = fail;
    sink.f->ops.StartJob(sink.f, nullptr, 0);
    const int32_t handles[2] = {HANDLE, -1};
    // A page wider than the pool's lines is refused before anything is written.
    EXPECT_EQ(sink.f->ops.BeginPass(sink.f, nullptr, 0, 65, 1, &RGB, nullptr, handles, 0), -1);
    // OutputCapture has recorded no call yet, so neither StartJob nor the refused pass has written
    // anything.
    EXPECT_TRUE(OutputCapture::get().calls.empty());
    const int32_t begun =
        sink.f->ops.BeginPass(sink.f, nullptr, 0, 4, 1, &RGB, nullptr, handles, 0);
    if (fail < 2) {
      EXPECT_EQ(begun, -1);
      continue;
    }
    ASSERT_EQ(begun, 0);
    ES_SpanLine* line = ES_LinePool_GetLine(sink.pool);
    FillTestLine(line, 4, 0, 1, {0});
    // A failed write makes PutLine return 1; the destructor's pool check shows that the line still
    // came back.
    EXPECT_EQ(sink.f->ops.PutLine(sink.f, line), 1);  // the line went back all the same
    sink.f->ops.EndPass(sink.f);
  }
}

// Resolutions that differ across and down the page. The pictures carry none
// (the header's two resolution words stay 0) and are as wide and high as the
// page in pixels, whatever the resolutions; netpbm reads them at that size.
// The span dump's job words carry the resolution across, then the one down.
TEST(EdgeSinkDiagnostics, NonSquareResolutions) {
  struct Case {
    int32_t xres, yres;
  };
  for (const Case& c : {Case{600, 300}, Case{300, 600}}) {
    SCOPED_TRACE(testing::Message() << c.xres << "x" << c.yres);
    {
      Sink sink(0x6005, 64, c.xres, c.yres);
      ASSERT_NE(sink.f, nullptr);
      sink.f->ops.StartJob(sink.f, nullptr, 0);
      const auto rows = sink.page(RGB, 6, 3, HANDLE, 17);
      EXPECT_EQ(sink.f->ops.EndJob(sink.f, 0), 0);
      const std::string dir = sink.env.directory().path();
      for (const char* name : {"ras_001.bmp", "tag_001.bmp"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> picture = ReadFileBytes(dir + name);
        ASSERT_GE(picture.size(), 54u);
        EXPECT_EQ(le32(picture, 18), 6u);
        EXPECT_EQ(le32(picture, 22), 3u);
        EXPECT_EQ(le32(picture, 38), 0u);  // across
        EXPECT_EQ(le32(picture, 42), 0u);  // down
        // Without bmptopnm, only the header fields are checked.
        if (!HaveCommands({"bmptopnm"})) continue;
        int status = 0;
        int width = 0, height = 0;
        const std::string ppm = RunCommand("bmptopnm " + dir + name + " 2>/dev/null", &status);
        const std::vector<uint8_t> pixels =
            PpmPixels(std::vector<uint8_t>(ppm.begin(), ppm.end()), &width, &height);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(width, 6);
        EXPECT_EQ(height, 3);
        // Only the 24-bit picture is compared pixel by pixel, and only when the converter gave 3
        // bytes for each of the 18 pixels.
        if (std::string(name) != "ras_001.bmp" || pixels.size() != 6u * 3 * 3) continue;
        // Red, green, blue of the handed pixels (blue, green, red, spare).
        for (int32_t y = 0; y < 3; ++y)
          for (int32_t x = 0; x < 6; ++x)
            for (int32_t k = 0; k < 3; ++k)
              EXPECT_EQ(pixels[static_cast<size_t>((y * 6 + x) * 3 + k)],
                        rows[static_cast<size_t>(y)][static_cast<size_t>(x * 5 + 2 - k)])
                  << x << "," << y;
      }
    }
    Sink dump(0x6006, 64, c.xres, c.yres);
    ASSERT_NE(dump.f, nullptr);
    dump.f->ops.StartJob(dump.f, nullptr, 0);
    dump.page(RGB, 4, 1, HANDLE, 3);
    ASSERT_EQ(dump.f->ops.EndJob(dump.f, 0), 0);
    DumpReader r{OutputCapture::get().bytes};
    EXPECT_EQ(r.word(), 0xFFFFFFFFu);
    // The resolution across is written first, then the one down, whatever their sizes.
    EXPECT_EQ(r.word(), static_cast<uint32_t>(c.xres));
    EXPECT_EQ(r.word(), static_cast<uint32_t>(c.yres));
  }
}

}  // namespace
