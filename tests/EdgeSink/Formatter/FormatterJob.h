// Drives a first-generation formatter made by the factory through a job as the
// distributor does (StartJob, per page StartPage, BeginPass, the lines, EndPass,
// EndPage, then EndJob), collecting what it writes through the write callback,
// which can be made to fail from a chosen call on, or at that call only. A
// test may change the formatter's tables after each attach (a stream double,
// for instance). The destructor checks that
// every line went back to the pool and that nothing of the output area is left.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "tests/EdgeSink/Omba/OmbaTestSupport.h"

namespace formatter_test {

using omba_test::Line;

struct Output {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> calls;
  int32_t failFrom = -1;  // calls from this index on fail (EIO)
  int32_t failOnly = -1;  // the call of this index fails (EIO)
};

inline Output& TheOutput() {
  static Output output;
  return output;
}

inline int32_t Collect(int32_t, const void* data, uint32_t count, uint32_t* written) {
  Output& o = TheOutput();
  const int32_t index = static_cast<int32_t>(o.calls.size());
  o.calls.push_back(count);
  if ((o.failFrom >= 0 && index >= o.failFrom) || index == o.failOnly) {
    *written = 0;
    errno = EIO;
    return 0;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  o.bytes.insert(o.bytes.end(), p, p + count);
  *written = count;
  return 1;
}

constexpr int32_t OUTPUT_HANDLE = 4321;  // no descriptor of this process

struct PageResult {
  int32_t startPage = -99;
  int32_t beginPass = -99;
  std::vector<int32_t> putLine;
  int32_t endPass = -99;
  int32_t endPage = -99;
};

struct FormatterJob {
  OutputServices env{size_t{8} << 20};
  ES_LinePool* pool = nullptr;
  ES_Formatter* f = nullptr;
  int64_t before = 0;

  // A pool of `lines` span lines of `width` 4-byte pixels with the Omba margins.
  FormatterJob(const ES_SinkSpec& spec, int32_t width, int32_t lines = 6, int32_t xres = 600,
               int32_t yres = 600) {
    TheOutput() = Output();
    formatterId = spec.formatterId;
    before = env.bytesInUse();
    pool = omba_test::MakePool(env.get(), width, lines);
    ES_LinePool_AddRef(pool);  // the test's own, to look at the pool to the end
    f = ES_EdgeSink_Create(&spec, pool, 1, Collect, xres, yres, env.get());
  }
  ~FormatterJob() {
    if (f != nullptr) {
      EXPECT_EQ(f->ops.Destroy(f), 0);
      EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount) << "a line was not returned";
      EXPECT_EQ(ES_LinePool_Release(pool), 0);
    } else {
      ES_LinePool_Release(pool);
      ES_LinePool_Release(pool);
    }
    EXPECT_EQ(env.bytesInUse(), before);
    EXPECT_TRUE(env.files().empty()) << "a temporary file was left";
  }
  FormatterJob(const FormatterJob&) = delete;
  FormatterJob& operator=(const FormatterJob&) = delete;

  // One page through the formatter, its lines filled in the pass format.
  // putLines: how many of the lines to put (-1: all).
  PageResult page(int32_t flag, const ES_PixelFormat& format, int32_t width,
                  const std::vector<Line>& lines, int32_t height = -1, int32_t putLines = -1) {
    PageResult r;
    if (height < 0) height = static_cast<int32_t>(lines.size());
    if (putLines < 0) putLines = static_cast<int32_t>(lines.size());
    r.startPage = f->ops.StartPage(f, flag, nullptr);
    ES_EdgeSink_Attach(f, formatterId);  // as the distributor does at every pass
    if (afterAttach) afterAttach(f);
    const int32_t handles[2] = {OUTPUT_HANDLE, -1};
    const int32_t base[2] = {-1, -1};
    r.beginPass = f->ops.BeginPass(f, nullptr, 0, width, height, &format, base, handles, 0);
    if (r.beginPass == 0) {
      for (int32_t i = 0; i < putLines; ++i) {
        ES_SpanLine* line = ES_LinePool_GetLine(pool);  // as the distributor takes them
        EXPECT_NE(line, nullptr);
        if (line == nullptr) break;
        omba_test::Fill(line, lines[static_cast<size_t>(i)], format.bytesPerPixel);
        r.putLine.push_back(f->ops.PutLine(f, line));
      }
      r.endPass = f->ops.EndPass(f);
    }
    r.endPage = f->ops.EndPage(f, 0);
    return r;
  }
  int32_t formatterId = -1;
  std::function<void(ES_Formatter*)> afterAttach;
};

// Big-endian readers of collected bytes.
inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) << 24 | static_cast<uint32_t>(b.at(at + 1)) << 16 |
         static_cast<uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}
inline uint32_t Be16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) << 8 | b.at(at + 1);
}

}  // namespace formatter_test
