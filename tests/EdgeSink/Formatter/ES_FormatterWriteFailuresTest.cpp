// The first-generation formatters that frame their pages with headers (Omba
// with either encoder, Omba-Sep, the Mirol image form, QPD with either
// encoder, PDF, VOLMIRA and BMP) with their output failing at each of their
// writes in turn: one job of two pages, the output refusing that write alone
// and, again, every write from it on. Whatever write fails, the job says so,
// at the page's BeginPass, a PutLine or EndPass, or at EndJob; none reports a
// failed header, trailer or page as written. BMP writes its pictures itself:
// its files are made to fail by the process's file-size limit, at their
// headers and at their rows. And QPD's page trailer, written into its stream
// after the page's data, fails the page when that write or the flush behind
// it fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EdgeSink/Formatter/src/ES_EdgeSinkQPD.h"
#include "tests/EdgeSink/Formatter/FormatterJob.h"
#include "tests/EdgeSink/Tarn21/TN21TestSupport.h"

namespace {

using namespace formatter_test;
using omba_test::Literal;
using omba_test::Solid;

const ES_PixelFormat RGB = {2, 4, 2, 1};   // the renderer's colour pixels
const ES_PixelFormat CMYK = {4, 4, 0, 0};  // four inks

constexpr int32_t kWidth = 16;

struct FormatterCase {
  const char* name;
  int32_t formatterId, codecId;
  ES_PixelFormat format;
  int32_t tagMode;
  bool tarn21;  // the encoder takes its rate tables from the job's resources
};

const FormatterCase kFormatters[] = {
    {"Omba, 32-byte header", 0, 1, RGB, 255, false}, {"Omba, 16-byte header", 0, 1, CMYK, 0, false},
    {"Omba of Tarn21 pages", 0, 2, CMYK, 0, true},   {"Omba-Sep", 0x6000, 1, CMYK, 0, false},
    {"Mirol image", 0x2000, 2, CMYK, 0, true},       {"QPD uncompressed", 0x6002, 0, RGB, 0, false},
    {"QPD Omba-coded", 0x6002, 1, RGB, 0, false},    {"PDF", 0x6001, 0, RGB, 0, false},
    {"VOLMIRA", 0x6004, 4, RGB, 0, false},
};

ES_SinkSpec specOf(const FormatterCase& c, tn21_test::Resources* resources) {
  ES_SinkSpec spec{};
  spec.formatterId = c.formatterId;
  spec.codecId = c.codecId;
  spec.descriptor1 = {8, c.tagMode, c.format};
  spec.descriptor0 = {8, c.tagMode, c.format};
  if (c.tarn21) {
    spec.jobContext = resources->context();
    tn21_test::RateSet set;
    set.distance = 1;
    resources->SetTable(1001, tn21_test::Lenient({set}));
    resources->SetTable(1000, tn21_test::Lenient({set}));
  }
  return spec;
}

// Lines of solid runs and literal pixels in the pass format.
std::vector<omba_test::Line> pageLines(int32_t height, uint32_t seed) {
  std::vector<omba_test::Line> lines;
  for (int32_t y = 0; y < height; ++y) {
    std::vector<uint32_t> literal;
    for (int32_t x = 0; x < 8; ++x) literal.push_back((seed + 977u * (x + 3u * y)) * 2654435761u);
    lines.push_back(
        omba_test::Line{{Solid(0, 7, 0x10203040u + seed + uint32_t(y)), Literal(8, literal)}});
  }
  return lines;
}

struct JobOutcome {
  bool failed = false;  // some step reported the failure
  int32_t writes = 0;   // calls of the write callback
};

// A job of two pages through the formatter, the output failing as set.
JobOutcome runJob(const FormatterCase& c, int32_t failOnly, int32_t failFrom) {
  tn21_test::Resources resources;
  MessageCapture messages;  // the failures' reports stay out of the test's output
  FormatterJob job(specOf(c, &resources), kWidth, 8);
  EXPECT_NE(job.f, nullptr);
  JobOutcome out;
  if (job.f == nullptr) return out;
  TheOutput().failOnly = failOnly;
  TheOutput().failFrom = failFrom;
  out.failed = job.f->ops.StartJob(job.f, nullptr, 0) != 0;
  for (uint32_t page = 0; page < 2; ++page) {
    const PageResult r = job.page(0, c.format, kWidth, pageLines(5, page));
    out.failed = out.failed || r.startPage != 0 || r.beginPass != 0 || r.endPass != 0;
    for (int32_t put : r.putLine) out.failed = out.failed || put != 0;
  }
  out.failed = out.failed || job.f->ops.EndJob(job.f, 0) != 0;
  out.writes = static_cast<int32_t>(TheOutput().calls.size());
  return out;
}

TEST(FormatterWriteFailures, EveryFailedWriteOfAJobIsReported) {
  for (const FormatterCase& c : kFormatters) {
    SCOPED_TRACE(c.name);
    const JobOutcome whole = runJob(c, -1, -1);
    ASSERT_FALSE(whole.failed) << "the job fails with a working output";
    ASSERT_GT(whole.writes, 0);
    for (int32_t k = 0; k < whole.writes; ++k) {
      SCOPED_TRACE(testing::Message() << "write " << k << " of " << whole.writes);
      EXPECT_TRUE(runJob(c, k, -1).failed) << "that write alone failing";
      EXPECT_TRUE(runJob(c, -1, k).failed) << "every write from it on failing";
    }
  }
}

// The process's file-size limit while it lives: writes past it fail (EFBIG)
// instead of raising the signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

TEST(FormatterWriteFailures, BmpPicturesThatCannotBeWrittenFailThePage) {
  // A page of 16 x 40: the tag picture holds 1078 + 16 x 40 = 1718 bytes, the
  // raster picture 54 + 48 x 40 = 1974.
  constexpr int32_t kHeight = 40;
  struct Case {
    const char* what;
    rlim_t limit;
  };
  const Case cases[] = {
      {"no header fits", 40},
      {"the tag header does not fit", 1000},
      {"the raster rows do not fit", 1800},
  };
  ES_SinkSpec spec{};
  spec.formatterId = 0x6005;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageCapture messages;
    FormatterJob job(spec, kWidth, 4);
    ASSERT_NE(job.f, nullptr);
    ASSERT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    PageResult r;
    {
      const FileSizeLimit limit(c.limit);
      r = job.page(0, RGB, kWidth, pageLines(kHeight, 7));
    }
    EXPECT_EQ(r.beginPass, 0);
    EXPECT_EQ(r.endPass, -1);
    // With room again the next page is whole.
    EXPECT_EQ(job.page(0, RGB, kWidth, pageLines(kHeight, 8)).endPass, 0);
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    for (const std::string& name : job.env.files())
      unlink((job.env.directory().path() + name).c_str());
  }
}

// A stream double over QPD's stream: its Write or its Flush fails for the
// page trailer (the four bytes 46 42 45 44 written after the image data).
struct TrailerFault {
  static inline int64_t (*write)(ES_Stream*, const void*, int64_t) = nullptr;
  static inline int32_t (*flush)(ES_Stream*) = nullptr;
  static inline bool trailerWritten = false;
  static bool isTrailer(const void* data, int64_t count) {
    static const uint8_t TRAILER[4] = {0x46, 0x42, 0x45, 0x44};
    return count == 4 && std::memcmp(data, TRAILER, 4) == 0;
  }
  static int64_t failingWrite(ES_Stream* s, const void* data, int64_t count) {
    if (isTrailer(data, count)) return 0;
    return write(s, data, count);
  }
  static int64_t markingWrite(ES_Stream* s, const void* data, int64_t count) {
    if (isTrailer(data, count)) trailerWritten = true;
    return write(s, data, count);
  }
  static int32_t failingFlush(ES_Stream* s) {
    if (trailerWritten) return -1;
    return flush(s);
  }
};

TEST(FormatterWriteFailures, AQpdPageWhoseTrailerCannotBeWrittenFails) {
  for (int32_t codec : {0, 1}) {
    for (bool failFlush : {false, true}) {
      SCOPED_TRACE(testing::Message() << "codec " << codec << (failFlush ? ", flush" : ", write"));
      MessageCapture messages;
      const FormatterCase c = {"QPD", 0x6002, codec, RGB, 0, false};
      FormatterJob job(specOf(c, nullptr), kWidth, 8);
      ASSERT_NE(job.f, nullptr);
      job.afterAttach = [failFlush](ES_Formatter* f) {
        ES_Stream* stream = reinterpret_cast<ES_EdgeSinkQPD*>(f)->stream;
        TrailerFault::write = stream->ops.Write;
        TrailerFault::flush = stream->ops.Flush;
        TrailerFault::trailerWritten = false;
        stream->ops.Write = failFlush ? TrailerFault::markingWrite : TrailerFault::failingWrite;
        if (failFlush) stream->ops.Flush = TrailerFault::failingFlush;
      };
      ASSERT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
      const PageResult r = job.page(0, RGB, kWidth, pageLines(5, 3));
      EXPECT_EQ(r.beginPass, 0);
      EXPECT_NE(r.endPass, 0);
      EXPECT_TRUE(omba_test::Posted(messages,
                                    "EdgeSink : Fatal Error at "
                                    "EdgeSink/Formatter/src/ES_EdgeSinkQPD, 598\n"))
          << ::testing::PrintToString(messages.lines());
      job.afterAttach = nullptr;
      EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    }
  }
}

}  // namespace
