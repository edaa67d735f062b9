// The PDF formatter: documents byte for byte against a model built from the
// format's text, page sizes in points, the spec refusals, the gray and component
// rules, and a write failing at every call of a job.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EdgeSink/Formatter/src/ES_EdgeSinkPDF.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "support/ExternalTools.h"
#include "tests/EdgeSink/DiffusionModel.h"
#include "tests/EdgeSink2/OutputCapture.h"
#include "tests/EdgeSink2/SinkTestServices.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestDirectory.h"

namespace {

const std::string MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkPDF";
constexpr int32_t HANDLE = 4242;
constexpr int32_t POOL_WIDTH = 64;

ES_SinkSpec pdfSpec(ES_PixelFormat format1, ES_PixelFormat format0, int32_t bits = 8) {
  ES_SinkSpec spec{};
  spec.formatterId = 0x6001;
  spec.codecId = 0;
  spec.descriptor1 = {bits, 0, format1};
  spec.descriptor0 = {bits, 0, format0};
  if (bits == 1) {
    spec.filterIds[0] = ES_FILTER_ERRORDIFFUSION;
    spec.filterIds[1] = ES_FILTER_SEP2CONTONE;
  }
  return spec;
}

std::string fmt(const char* format, long long a = 0, long long b = 0, long long c = 0,
                long long d = 0, long long e = 0, long long f = 0) {
  char text[512];
  std::snprintf(text, sizeof(text), format, a, b, c, d, e, f);
  return text;
}

// One page as the model sees it.
struct ModelPage {
  int32_t width, height, xres, yres;
  std::string space;
  int32_t bits;
  std::vector<uint8_t> image;
};

// The document the format's text gives for the pages, offsets counted here.
std::string modelDocument(const std::vector<ModelPage>& pages) {
  std::string doc;
  std::vector<long long> offsets(5 * pages.size() + 3, -1);
  auto mark = [&](size_t object) { offsets[object - 1] = static_cast<long long>(doc.size()); };
  doc += "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n";
  mark(1);
  doc += "1 0 obj\n<< \n/Type /Catalog \n/Outlines 2 0 R \n/Pages 3 0 R \n>> \nendobj\n";
  mark(2);
  doc += "2 0 obj\n<< \n/Type /Outlines \n/Count 0 \n>> \nendobj\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    const ModelPage& p = pages[i];
    const long long k = 5 * static_cast<long long>(i + 1) - 1;
    const long long mw = static_cast<long long>(std::ceil(p.width * 72.0 / p.xres));
    const long long mh = static_cast<long long>(std::ceil(p.height * 72.0 / p.yres));
    mark(k);
    doc +=
        fmt("%lld 0 obj\n<< \n/Type /Page \n/Parent 3 0 R \n/MediaBox [ 0 0 %lld %lld ] \n"
            "/Contents %lld 0 R \n/Resources %lld 0 R \n>> \nendobj\n",
            k, mw, mh, k + 3, k + 1);
    mark(k + 1);
    doc +=
        fmt("%lld 0 obj\n<< \n/ProcSet [ /PDF /ImageC ] \n/XObject << /Im1 %lld 0 R >> \n>> \n"
            "endobj\n",
            k + 1, k + 2);
    mark(k + 2);
    doc += fmt("%lld 0 obj\n<< \n/Type /XObject \n/Subtype /Image \n/Width %lld \n/Height %lld \n",
               k + 2, p.width, p.height);
    doc += "/ColorSpace /Device" + p.space + " \n";
    doc += fmt("/BitsPerComponent %lld \n/Length %lld 0 R\n>> \nstream\n", p.bits, k + 4);
    doc.append(p.image.begin(), p.image.end());
    doc += "\nendstream\nendobj\n";
    mark(k + 4);
    doc += fmt("%lld 0 obj\n%lld\nendobj\n", k + 4, static_cast<long long>(p.image.size()) + 1);
    char paint[200];
    std::snprintf(
        paint, sizeof(paint), "q\n%f 0 0 %f 0 0 cm\n/Im1 Do\nQ\n",
        static_cast<double>((72.0f / static_cast<float>(p.xres)) * static_cast<float>(p.width)),
        static_cast<double>((72.0f / static_cast<float>(p.yres)) * static_cast<float>(p.height)));
    mark(k + 3);
    doc += fmt("%lld 0 obj\n<< /Length %lld >> \nstream\n", k + 3,
               static_cast<long long>(std::string(paint).size()));
    doc += paint;
    doc += "endstream\nendobj\n";
  }
  mark(3);
  doc += "3 0 obj\n<< \n/Type /Pages \n/Kids [ ";
  for (size_t i = 0; i < pages.size(); ++i)
    doc += fmt("%lld 0 R ", 5 * static_cast<long long>(i + 1) - 1);
  doc += fmt("] \n/Count %lld \n>> \nendobj\n", static_cast<long long>(pages.size()));
  const long long xref = static_cast<long long>(doc.size());
  doc += fmt("xref\n0 %lld \n%.10lld %.5lld f \n", static_cast<long long>(offsets.size() + 1), 0,
             65535);
  for (long long o : offsets) doc += fmt("%.10lld %.5lld n \n", o, 0);
  doc += fmt("trailer\n<< \n/Size %lld \n/Root 1 0 R \n>> \nstartxref\n%lld\n%%%%EOF\n",
             static_cast<long long>(offsets.size() + 1), xref);
  return doc;
}

// A line of solid spans of 4-byte pixels {a, b, c, d} changing every 3 pixels,
// with a literal span in the middle.
void fillLine(ES_SpanLine* line, int32_t width, int32_t y, int32_t bytes) {
  int32_t n = 0;
  for (int32_t x = 0; x < width;) {
    int32_t len = std::min(3, width - x);
    ES_Span& s = line->spans[n++];
    s.x0 = static_cast<int16_t>(x);
    s.x1 = static_cast<int16_t>(x + len - 1);
    if (n % 4 == 2) {
      s.flags = ES_SPAN_LITERAL | 2;
      s.value.pixels = line->pixels + static_cast<size_t>(x) * bytes;
      for (int32_t i = 0; i < len * bytes; ++i)
        s.value.pixels[i] = static_cast<uint8_t>(7 * (x * bytes + i) + 13 * y);
    } else {
      s.flags = 0;
      for (int b = 0; b < 4; ++b) s.value.color[b] = static_cast<uint8_t>(40 * n + 10 * b + y);
    }
    x += len;
  }
  line->spanCount = n;
  line->pixelData = ES_PIXELS_SOME;
}

// The pixel bytes of a line before any rearrangement.
std::vector<uint8_t> pixelsOf(const ES_SpanLine* line, int32_t bytes) {
  std::vector<uint8_t> out;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    for (int32_t x = s.x0; x <= s.x1; ++x) {
      const uint8_t* p = (s.flags & ES_SPAN_LITERAL) != 0
                             ? s.value.pixels + static_cast<size_t>(x - s.x0) * bytes
                             : s.value.color;
      out.insert(out.end(), p, p + bytes);
    }
  }
  return out;
}

struct Job {
  SinkTestServices env;
  SinkMessages messages;
  ES_LinePool* pool = nullptr;
  ES_Formatter* f = nullptr;
  int64_t before = 0;
  std::vector<uint8_t> lent = std::vector<uint8_t>(1000);

  explicit Job(const ES_SinkSpec& spec, int32_t poolBytes = 4, int32_t poolWidth = POOL_WIDTH,
               int32_t height = 8000, int32_t xres = 600, int32_t yres = 600) {
    OutputCapture::reset();
    before = env.bytesInUse();
    ES_StageCaps needs{1, 0, 2, 2, 1, 3, 1, 1};
    pool = ES_LinePool_Create(env.get(), poolWidth, height, poolBytes, &needs);
    ES_LinePool_AddRef(pool);
    f = ES_EdgeSink_Create(&spec, pool, 1, &OutputCapture::write, xres, yres, env.get());
  }
  ~Job() {
    if (f != nullptr) {
      EXPECT_EQ(f->ops.Destroy(f), 0);
      EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
      EXPECT_EQ(pool->freePlanarCount, pool->planarLineCount);
      EXPECT_EQ(ES_LinePool_Release(pool), 0);
    } else {
      ES_LinePool_Release(pool);
      ES_LinePool_Release(pool);
    }
    EXPECT_EQ(env.bytesInUse(), before);
  }
  // One page; the image bytes the renderer handed over, per line.
  int32_t page(int32_t flag, const ES_PixelFormat& format, int32_t width, int32_t height,
               std::vector<uint8_t>* pixels = nullptr, int32_t* ended = nullptr) {
    EXPECT_EQ(f->ops.StartPage(f, flag, nullptr), 0);
    const int32_t handles[2] = {HANDLE, -1};
    const int32_t base[2] = {-1, -1};
    const int32_t begun = f->ops.BeginPass(f, lent.data(), static_cast<int64_t>(lent.size()), width,
                                           height, &format, base, handles, 0);
    int32_t end = -99;
    if (begun == 0) {
      end = 0;
      for (int32_t y = 0; y < height; ++y) {
        ES_SpanLine* line = ES_LinePool_GetLine(pool);  // as the distributor takes them
        EXPECT_NE(line, nullptr);
        fillLine(line, width, y, format.bytesPerPixel);
        if (pixels != nullptr) {
          std::vector<uint8_t> p = pixelsOf(line, format.bytesPerPixel);
          pixels->insert(pixels->end(), p.begin(), p.end());
        }
        if (f->ops.PutLine(f, line) != 0) end = -98;
      }
      if (end == 0) end = f->ops.EndPass(f);
    }
    if (ended != nullptr) *ended = end;
    EXPECT_EQ(f->ops.EndPage(f, 0), 0);
    return begun;
  }
  std::string output() const {
    const auto& b = OutputCapture::get().bytes;
    return std::string(b.begin(), b.end());
  }
};

// RGB pixels of the renderer (type 2, spare byte last, order 1) as the document holds them.
std::vector<uint8_t> asRgb(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    out.push_back(pixels[i + 2]);
    out.push_back(pixels[i + 1]);
    out.push_back(pixels[i]);
  }
  return out;
}

const ES_PixelFormat RENDER_RGB = {2, 4, 2, 1};
const ES_PixelFormat RENDER_CMYK = {4, 4, 0, 0};
const ES_PixelFormat RENDER_GRAY = {0, 1, 0, 0};

TEST(EdgeSinkPDF, OneAndThreePageJobsByteForByte) {
  for (int pages : {1, 3}) {
    SCOPED_TRACE(pages);
    Job job(pdfSpec(RENDER_RGB, RENDER_CMYK));
    ASSERT_NE(job.f, nullptr);
    ASSERT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    std::vector<ModelPage> model;
    const int sizes[3][2] = {{7, 5}, {64, 3}, {1, 9}};
    for (int i = 0; i < pages; ++i) {
      std::vector<uint8_t> pixels;
      int32_t ended = -1;
      const int32_t flag = i == 1 ? 0 : 1;
      const ES_PixelFormat& format = flag != 0 ? RENDER_RGB : RENDER_CMYK;
      ASSERT_EQ(job.page(flag, format, sizes[i][0], sizes[i][1], &pixels, &ended), 0);
      EXPECT_EQ(ended, 0);
      model.push_back({sizes[i][0], sizes[i][1], 600, 600, flag != 0 ? "RGB" : "CMYK", 8,
                       flag != 0 ? asRgb(pixels) : pixels});
    }
    ASSERT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    EXPECT_EQ(job.output(), modelDocument(model));
    for (int32_t h : OutputCapture::get().handles) EXPECT_EQ(h, HANDLE);
  }
}

TEST(EdgeSinkPDF, PageSizesInPoints) {
  char text[64];
  ES_PDF_FormatFixed(text, sizeof(text), (72.0f / 600.0f) * 4961.0f);
  EXPECT_STREQ(text, "595.320007");
  ES_PDF_FormatFixed(text, sizeof(text), (72.0f / 600.0f) * 7016.0f);
  EXPECT_STREQ(text, "841.919983");
  // The numbers do not follow the host's locale.
  const char* was = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  ES_PDF_FormatFixed(text, sizeof(text), 2.5f);
  EXPECT_STREQ(text, "2.500000");
  if (was != nullptr) std::setlocale(LC_NUMERIC, "C");

  struct Case {
    int32_t width, height;
    const char* box;
    const char* cm;
  };
  // A4 and Letter at 600 dpi, one side at a time (a column of 1 pixel for the height).
  const Case cases[] = {{4961, 1, "/MediaBox [ 0 0 596 1 ]", "595.320007 0 0 0.120000 0 0 cm"},
                        {1, 7016, "/MediaBox [ 0 0 1 842 ]", "0.120000 0 0 841.919983 0 0 cm"},
                        {5100, 1, "/MediaBox [ 0 0 612 1 ]", "612.000000 0 0 0.120000 0 0 cm"},
                        {1, 6600, "/MediaBox [ 0 0 1 792 ]", "0.120000 0 0 792.000000 0 0 cm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    Job job(pdfSpec(RENDER_GRAY, RENDER_GRAY), 1, 5200);
    ASSERT_NE(job.f, nullptr);
    job.f->ops.StartJob(job.f, nullptr, 0);
    int32_t ended = -1;
    ASSERT_EQ(job.page(1, RENDER_GRAY, c.width, c.height, nullptr, &ended), 0);
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    EXPECT_NE(job.output().find(c.box), std::string::npos);
    EXPECT_NE(job.output().find(c.cm), std::string::npos);
  }
}

TEST(EdgeSinkPDF, SpecRefusalsInTheirOrder) {
  struct Case {
    const char* name;
    ES_SinkSpec spec;
    int line;
  };
  auto with = [](ES_SinkSpec s, auto change) {
    change(s);
    return s;
  };
  const ES_SinkSpec good = pdfSpec(RENDER_RGB, RENDER_CMYK);
  const Case cases[] = {
      {"codec",
       with(good,
            [](ES_SinkSpec& s) {
              s.codecId = 1;
              s.descriptor1.bitsPerComponent = 2;
            }),
       349},
      {"bits differ", with(good, [](ES_SinkSpec& s) { s.descriptor0.bitsPerComponent = 1; }), 354},
      {"bits",
       with(good,
            [](ES_SinkSpec& s) {
              s.descriptor0.bitsPerComponent = s.descriptor1.bitsPerComponent = 4;
            }),
       360},
      {"tag mode 1", with(good, [](ES_SinkSpec& s) { s.descriptor1.tagMode = 8; }), 365},
      {"tag mode 0",
       with(good,
            [](ES_SinkSpec& s) {
              s.descriptor0.tagMode = 8;
              s.descriptor1.pixelFormat.type = 5;
            }),
       365},
      {"type 1",
       with(good,
            [](ES_SinkSpec& s) {
              s.descriptor1.pixelFormat.type = 1;
              s.descriptor0.pixelFormat.type = 1;
            }),
       373},
      {"type 0", with(good, [](ES_SinkSpec& s) { s.descriptor0.pixelFormat.type = 5; }), 380},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job(c.spec);
    EXPECT_EQ(job.f, nullptr);
    const auto& lines = job.messages.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], SinkMessages::fatal(MODULE, c.line));
    EXPECT_EQ(lines[1], SinkMessages::fatal(MODULE, 212));
  }
  // 1-bit pages need the screening pair in its order.
  ES_SinkSpec swapped = pdfSpec(RENDER_RGB, RENDER_RGB, 1);
  std::swap(swapped.filterIds[0], swapped.filterIds[1]);
  {
    Job job(swapped);
    EXPECT_EQ(job.f, nullptr);
    ASSERT_EQ(job.messages.lines().size(), 2u);
    EXPECT_EQ(job.messages.lines()[0], SinkMessages::fatal(MODULE, 248));
    EXPECT_EQ(job.messages.lines()[1], "EdgeSink : Set screen filter!!\n");
  }
  // A pass without a page.
  Job job(good);
  ASSERT_NE(job.f, nullptr);
  const int32_t handles[2] = {HANDLE, -1};
  EXPECT_EQ(job.f->ops.BeginPass(job.f, nullptr, 0, 4, 4, &RENDER_RGB, nullptr, handles, 0), -1);
  EXPECT_TRUE(job.messages.has(SinkMessages::fatal(MODULE, 534)));
  EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
  EXPECT_TRUE(OutputCapture::get().bytes.empty());  // no page, nothing written
}

TEST(EdgeSinkPDF, GrayFollowsTheChosenDescriptor) {
  // Descriptor 1 is black amounts (type 0): inverted into DeviceGray; a page of
  // descriptor 0 of another type keeps its bytes.
  Job job(pdfSpec(RENDER_GRAY, RENDER_RGB), 4);
  ASSERT_NE(job.f, nullptr);
  job.f->ops.StartJob(job.f, nullptr, 0);
  std::vector<uint8_t> gray, rgb;
  ASSERT_EQ(job.page(1, RENDER_GRAY, 5, 2, &gray), 0);
  ASSERT_EQ(job.page(0, RENDER_RGB, 5, 2, &rgb), 0);
  ASSERT_EQ(job.f->ops.EndJob(job.f, 0), 0);
  for (uint8_t& v : gray) v = static_cast<uint8_t>(255 - v);
  const std::vector<ModelPage> model = {{5, 2, 600, 600, "Gray", 8, gray},
                                        {5, 2, 600, 600, "RGB", 8, asRgb(rgb)}};
  EXPECT_EQ(job.output(), modelDocument(model));
}

TEST(EdgeSinkPDF, APageThatCannotBeWrittenIsNotCounted) {
  // Four inks in order 3 have no black source: the pass is refused before any
  // byte goes out, and the next page is the document's first.
  Job job(pdfSpec(RENDER_CMYK, RENDER_CMYK));
  ASSERT_NE(job.f, nullptr);
  job.f->ops.StartJob(job.f, nullptr, 0);
  EXPECT_EQ(job.page(1, {4, 4, 0, 3}, 4, 2), -1);
  EXPECT_TRUE(OutputCapture::get().bytes.empty());
  EXPECT_EQ(job.page(1, {0, 1, 0, 0}, 4, 2), -1);  // another type than the chosen one
  std::vector<uint8_t> pixels;
  ASSERT_EQ(job.page(1, RENDER_CMYK, 4, 2, &pixels), 0);
  ASSERT_EQ(job.f->ops.EndJob(job.f, 0), 0);
  EXPECT_EQ(job.output(), modelDocument({{4, 2, 600, 600, "CMYK", 8, pixels}}));
}

TEST(EdgeSinkPDF, AWriteFailingAtEveryCall) {
  // A clean two-page run counts the calls; then each call fails in turn.
  int32_t calls = 0;
  std::string clean;
  {
    Job job(pdfSpec(RENDER_RGB, RENDER_RGB));
    job.lent.resize(64);  // a small window: the pages go out in many calls
    job.f->ops.StartJob(job.f, nullptr, 0);
    job.page(1, RENDER_RGB, 20, 6);
    job.page(1, RENDER_RGB, 9, 4);
    ASSERT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    calls = static_cast<int32_t>(OutputCapture::get().calls.size());
    clean = job.output();
  }
  ASSERT_GT(calls, 10);
  for (int32_t fail = 0; fail < calls; ++fail) {
    SCOPED_TRACE(fail);
    Job job(pdfSpec(RENDER_RGB, RENDER_RGB));
    job.lent.resize(64);
    OutputCapture::get().failCall = fail;
    job.f->ops.StartJob(job.f, nullptr, 0);
    int32_t end1 = 0, end2 = 0;
    const int32_t begin1 = job.page(1, RENDER_RGB, 20, 6, nullptr, &end1);
    const int32_t begin2 = job.page(1, RENDER_RGB, 9, 4, nullptr, &end2);
    const int32_t endJob = job.f->ops.EndJob(job.f, 0);
    // The failure shows at the step whose bytes it lost, and the job ends
    // without a trailer.
    EXPECT_TRUE(begin1 != 0 || end1 != 0 || begin2 != 0 || end2 != 0 || endJob != 0);
    if (begin1 != 0 || end1 != 0 || begin2 != 0 || end2 != 0) {
      EXPECT_EQ(endJob, 1);
      EXPECT_EQ(job.output().find("trailer"), std::string::npos);
    }
  }
}

TEST(EdgeSinkPDF, OneBitPagesAreTheDiffusionOfTheirPixels) {
  struct Case {
    ES_PixelFormat render;
    const char* space;
    int32_t planes;
  };
  for (const Case& c :
       {Case{RENDER_RGB, "RGB", 3}, Case{RENDER_CMYK, "CMYK", 4}, Case{RENDER_GRAY, "Gray", 1}}) {
    SCOPED_TRACE(c.space);
    Job job(pdfSpec(c.render, c.render, 1), c.render.bytesPerPixel);
    ASSERT_NE(job.f, nullptr);
    job.f->ops.StartJob(job.f, nullptr, 0);
    const int32_t width = 21, height = 7;
    std::vector<uint8_t> pixels;
    int32_t ended = -1;
    ASSERT_EQ(job.page(1, c.render, width, height, &pixels, &ended), 0);
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    // The document's components per pixel, then each plane diffused, then joined.
    std::vector<uint8_t> components = c.planes == 3 ? asRgb(pixels) : pixels;
    if (c.planes == 1)
      for (uint8_t& v : components) v = static_cast<uint8_t>(255 - v);  // black amounts
    std::vector<std::vector<std::vector<uint8_t>>> bits;
    for (int32_t k = 0; k < c.planes; ++k) {
      std::vector<std::vector<uint8_t>> rows(height);
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          rows[static_cast<size_t>(y)].push_back(
              components[static_cast<size_t>((y * width + x) * c.planes + k)]);
      bits.push_back(ModelDiffusion(rows, width));
    }
    std::vector<uint8_t> image;
    const int32_t rowBytes = (width * c.planes + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
      std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
      for (int32_t x = 0; x < width; ++x)
        for (int32_t k = 0; k < c.planes; ++k) {
          const int bit =
              (bits[static_cast<size_t>(k)][static_cast<size_t>(y)][static_cast<size_t>(x / 8)] >>
               (7 - x % 8)) &
              1;
          const int32_t at = x * c.planes + k;
          if (bit != 0) row[static_cast<size_t>(at / 8)] |= static_cast<uint8_t>(0x80 >> (at % 8));
        }
      image.insert(image.end(), row.begin(), row.end());
    }
    std::string got = job.output();
    const std::string expected = modelDocument({{width, height, 600, 600, c.space, 1, image}});
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
  }
}

TEST(EdgeSinkPDF, APageWhoseOffsetsPassTenDigitsIsRefused) {
  Job job(pdfSpec(RENDER_RGB, RENDER_RGB));
  ASSERT_NE(job.f, nullptr);
  job.f->ops.StartJob(job.f, nullptr, 0);
  ASSERT_EQ(job.page(1, RENDER_RGB, 4, 2), 0);
  const size_t written = OutputCapture::get().bytes.size();
  // As if the document had grown to just below 10^10 bytes.
  auto* pdf = reinterpret_cast<ES_EdgeSinkPDF*>(job.f);
  pdf->offset = 9999999999LL - 2000;
  EXPECT_EQ(job.page(1, RENDER_RGB, 4, 2), -1);
  EXPECT_EQ(OutputCapture::get().bytes.size(), written);  // nothing of it went out
  pdf->offset = 9999999999LL - 3000;
  EXPECT_EQ(job.page(1, RENDER_RGB, 4, 2), 0);
  EXPECT_EQ(pdf->pages, 2);
}

// Resolutions that differ across and down the page: each side of the page in
// points (72 an inch) from its own resolution, rounded up, and the painting
// matrix stretching the image over it. One side at a time (a column or a row
// of 1 pixel for the other), the page that is an inch square, and one pixel
// more on each side (rounded up); the last read back by qpdf (the content
// stream), pdfinfo (the page size) and pdfimages (the pixels per inch the
// image shows across and down).
TEST(EdgeSinkPDF, NonSquareResolutionsSizeEachSideApart) {
  struct Case {
    int32_t xres, yres, width, height;
    int32_t boxWidth, boxHeight;
    const char* cm;
    bool readBack = false;  // by the outside readers
  };
  const Case cases[] = {
      {600, 300, 4961, 1, 596, 1, "595.320007 0 0 0.240000 0 0 cm"},
      {600, 300, 1, 3508, 1, 842, "0.120000 0 0 841.919983 0 0 cm"},
      {600, 300, 600, 300, 72, 72, "72.000000 0 0 72.000000 0 0 cm"},
      {600, 300, 601, 301, 73, 73, "72.119995 0 0 72.239998 0 0 cm", true},
      {300, 600, 2480, 1, 596, 1, "595.200012 0 0 0.120000 0 0 cm"},
      {300, 600, 1, 7016, 1, 842, "0.240000 0 0 841.919983 0 0 cm"},
      {300, 600, 300, 600, 72, 72, "72.000000 0 0 72.000000 0 0 cm"},
      {300, 600, 301, 601, 73, 73, "72.239998 0 0 72.119995 0 0 cm", true},
  };
  const bool tools = HaveCommands({"qpdf", "pdfinfo", "pdfimages"});
  TestDirectory directory;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.xres << "x" << c.yres << ", " << c.width << " x " << c.height);
    Job job(pdfSpec(RENDER_GRAY, RENDER_GRAY), 1, 5200, 8000, c.xres, c.yres);
    ASSERT_NE(job.f, nullptr);
    job.f->ops.StartJob(job.f, nullptr, 0);
    int32_t ended = -1;
    ASSERT_EQ(job.page(1, RENDER_GRAY, c.width, c.height, nullptr, &ended), 0);
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    const std::string document = job.output();
    const std::string box =
        "/MediaBox [ 0 0 " + std::to_string(c.boxWidth) + " " + std::to_string(c.boxHeight) + " ]";
    EXPECT_NE(document.find(box), std::string::npos);
    EXPECT_NE(document.find(c.cm), std::string::npos);
    if (!tools || !c.readBack) continue;
    const std::string pdf = directory.path() + "page.pdf";
    FILE* file = std::fopen(pdf.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(document.data(), 1, document.size(), file), document.size());
    std::fclose(file);
    int status = 0;
    // The content stream, object 7.
    const std::string content =
        RunCommand("qpdf --show-object=7 --filtered-stream-data " + pdf, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(content, std::string("q\n") + c.cm + "\n/Im1 Do\nQ\n");
    std::string info;
    const std::vector<std::pair<double, double>> sizes = PdfPageSizes(pdf, 1, &status, &info);
    EXPECT_EQ(status, 0) << info;
    ASSERT_EQ(sizes.size(), 1u) << info;
    EXPECT_EQ(sizes[0].first, c.boxWidth);
    EXPECT_EQ(sizes[0].second, c.boxHeight);
    std::string list;
    const std::vector<PdfImageEntry> images = PdfImageList(pdf, &status, &list);
    ASSERT_EQ(images.size(), 1u) << list;
    EXPECT_EQ(images[0].width, c.width);
    EXPECT_EQ(images[0].height, c.height);
    EXPECT_EQ(images[0].xPpi, c.xres) << list;
    EXPECT_EQ(images[0].yPpi, c.yres) << list;
  }
}

}  // namespace

// One-bit pages at odd widths: 1, 7 and 9 pixels, and 40, one byte past a
// 32-bit word of one-bit components. A row of the image holds width x
// components bits, pixel after pixel, in whole bytes, the bits past the last
// pixel 0. Components of 0 and 255 diffuse without error, so the bits are
// those of the pixels themselves.
namespace {

// The bit of component k of pixel x on line y, as the document holds it.
int documentBit(int32_t k, int32_t x, int32_t y) { return (x + 2 * k + y) % 3 == 0 ? 1 : 0; }

// A line of one literal span whose pixels give the document bits above.
void fillBitLine(ES_SpanLine* line, const ES_PixelFormat& format, int32_t width, int32_t y) {
  const int32_t bytes = format.bytesPerPixel;
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* p = line->pixels + static_cast<size_t>(x) * bytes;
    std::fill_n(p, bytes, uint8_t{0});
    if (format.type == 0) {
      p[0] = documentBit(0, x, y) != 0 ? 0 : 255;  // the document holds 255 - v
    } else if (format.type == 4) {
      for (int32_t k = 0; k < 4; ++k) p[k] = documentBit(k, x, y) != 0 ? 255 : 0;
    } else {
      for (int32_t k = 0; k < 3; ++k) p[2 - k] = documentBit(k, x, y) != 0 ? 255 : 0;  // B, G, R
    }
  }
  line->spans[0].flags = ES_SPAN_LITERAL;
  line->spans[0].x0 = 0;
  line->spans[0].x1 = static_cast<int16_t>(width - 1);
  line->spans[0].value.pixels = line->pixels;
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_ALL;
}

// The rows of the image: the bits of every pixel, packed most significant bit
// first, each row in (width x components + 7) / 8 bytes.
std::vector<uint8_t> bitRows(int32_t components, int32_t width, int32_t height) {
  std::vector<uint8_t> image;
  const int32_t rowBytes = (width * components + 7) / 8;
  for (int32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int32_t x = 0; x < width; ++x)
      for (int32_t k = 0; k < components; ++k) {
        const int32_t at = x * components + k;
        if (documentBit(k, x, y) != 0)
          row[static_cast<size_t>(at / 8)] |= static_cast<uint8_t>(0x80 >> (at % 8));
      }
    image.insert(image.end(), row.begin(), row.end());
  }
  return image;
}

// A binary PBM (P4) or PPM (P6) as one value per sample, 1 for black or full,
// -1 for any other value or a sample past the file's end.
std::vector<int> netpbmSamples(const std::vector<uint8_t>& file, int32_t* width, int32_t* height) {
  std::vector<int> samples;
  const bool bitmap = file.size() > 1 && file[1] == '4';
  const std::vector<uint8_t> raster = NetpbmRaster(file, bitmap ? 4 : 6, width, height);
  if (raster.empty()) return samples;
  if (bitmap) {
    const size_t rowBytes = static_cast<size_t>(*width + 7) / 8;
    for (int32_t y = 0; y < *height; ++y)
      for (int32_t x = 0; x < *width; ++x) {
        const size_t byte = static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8;
        samples.push_back(byte < raster.size() ? (raster[byte] >> (7 - x % 8)) & 1 : -1);
      }
  } else {
    for (uint8_t v : raster) samples.push_back(v == 255 ? 1 : v == 0 ? 0 : -1);
  }
  return samples;
}

TEST(EdgeSinkPDFWidths, OneBitRowsInWholeBytesWithZeroPadding) {
  struct Case {
    ES_PixelFormat render;
    const char* space;
    int32_t components;
  };
  const bool readable = HaveCommands({"pdfimages"});
  for (const Case& c :
       {Case{RENDER_GRAY, "Gray", 1}, Case{RENDER_RGB, "RGB", 3}, Case{RENDER_CMYK, "CMYK", 4}}) {
    for (int32_t width : {1, 7, 9, 40}) {
      SCOPED_TRACE(::testing::Message() << c.space << ", width " << width);
      const int32_t height = 3;
      Job job(pdfSpec(c.render, c.render, 1), c.render.bytesPerPixel);
      ASSERT_NE(job.f, nullptr);
      job.f->ops.StartJob(job.f, nullptr, 0);
      ASSERT_EQ(job.f->ops.StartPage(job.f, 0, nullptr), 0);
      const int32_t handles[2] = {HANDLE, -1};
      const int32_t base[2] = {-1, -1};
      ASSERT_EQ(job.f->ops.BeginPass(job.f, job.lent.data(), static_cast<int64_t>(job.lent.size()),
                                     width, height, &c.render, base, handles, 0),
                0);
      for (int32_t y = 0; y < height; ++y) {
        ES_SpanLine* line = ES_LinePool_GetLine(job.pool);
        ASSERT_NE(line, nullptr);
        fillBitLine(line, c.render, width, y);
        ASSERT_EQ(job.f->ops.PutLine(job.f, line), 0);
      }
      ASSERT_EQ(job.f->ops.EndPass(job.f), 0);
      ASSERT_EQ(job.f->ops.EndPage(job.f, 0), 0);
      ASSERT_EQ(job.f->ops.EndJob(job.f, 0), 0);
      const std::vector<uint8_t> image = bitRows(c.components, width, height);
      ASSERT_EQ(image.size(), static_cast<size_t>(height * ((width * c.components + 7) / 8)));
      EXPECT_EQ(job.output(), modelDocument({{width, height, 600, 600, c.space, 1, image}}));
      if (!readable || c.components == 4) continue;
      // An outside reader takes the image apart by its rows: pdfimages writes a
      // one-bit gray image as a PBM (1 black, the document's 0) and an RGB one
      // as a PPM of 0 and 255.
      const std::string pdf = job.env.directory().path() + "page.pdf";
      WriteWholeFile(pdf, OutputCapture::get().bytes);
      int status = 0;
      const std::string said =
          RunCommand("pdfimages " + pdf + " " + job.env.directory().path() + "image 2>&1", &status);
      ASSERT_EQ(status, 0) << said;
      const std::string picture =
          job.env.directory().path() + (c.components == 1 ? "image-000.pbm" : "image-000.ppm");
      int32_t w = 0, h = 0;
      const std::vector<int> samples = netpbmSamples(ReadFileBytes(picture), &w, &h);
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
      ASSERT_EQ(samples.size(), static_cast<size_t>(width * height * c.components));
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          for (int32_t k = 0; k < c.components; ++k) {
            const int expected =
                c.components == 1 ? 1 - documentBit(k, x, y) : documentBit(k, x, y);
            EXPECT_EQ(samples[static_cast<size_t>((y * width + x) * c.components + k)], expected)
                << x << "," << y << " component " << k;
          }
      std::remove(pdf.c_str());
      std::remove(picture.c_str());
    }
  }
}

}  // namespace
