// Drives a first-generation device sink (type 8 or 9) the way the distributor
// does, without a window of its own (so every element of the command stream
// is one call of the write callback): job start, per page the page start, a
// pass of lines the test fills, the pass end and page end, then the job end
// and the destruction. The results of every step are kept.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "support/OutputServices.h"
#include "tests/EdgeSink2/OutputCapture.h"

constexpr int32_t SINK_JOB_HANDLE = 4242;

// Fills line y of a page (the line is a fresh pool line).
using LineFill = std::function<void(ES_SpanLine* line, int32_t y)>;

struct SinkPage {
  int32_t width = 64;
  int32_t height = 10;
  int32_t flag = 1;
  ES_PixelFormat format{0, 1, 0, 0};
  LineFill fill;
  std::vector<uint8_t> record = std::vector<uint8_t>(52, 0);
  int32_t linesToSend = -1;  // -1: the height
};

struct SinkJobResult {
  bool created = false;
  int32_t startJob = 0, endJob = 0, destroy = 0;
  std::vector<int32_t> startPage, beginPass, endPass, endPage;
  std::vector<int32_t> putLine;  // the first failing PutLine of each page, or 0
  bool anyFailure() const {
    auto failed = [](const std::vector<int32_t>& v) {
      for (int32_t r : v)
        if (r != 0) return true;
      return false;
    };
    return !created || startJob != 0 || endJob != 0 || destroy != 0 || failed(startPage) ||
           failed(beginPass) || failed(endPass) || failed(endPage) || failed(putLine);
  }
};

inline ES_SpanLine* SinkJob_Solid(ES_SpanLine* line, int32_t width, uint32_t colour) {
  line->spans[0].flags = 0;
  line->spans[0].x0 = 0;
  line->spans[0].x1 = static_cast<int16_t>(width - 1);
  line->spans[0].value.word = colour;
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_NONE;
  return line;
}

// Runs the pages through a sink made from spec over a pool of poolBytes-byte
// pixels maxWidth wide.
// prepare, when given, runs on the new sink before the job starts.
using SinkPrepare = std::function<void(ES_Formatter* sink, ES_LinePool* pool)>;
inline SinkJobResult RunFirstGenerationSink(OutputServices& services, const ES_SinkSpec& spec,
                                            const std::vector<SinkPage>& pages,
                                            const SinkPrepare& prepare = nullptr,
                                            int32_t poolBytes = 4, int32_t maxWidth = 1024) {
  SinkJobResult result;
  // The Omba encoder's margins, lines for every stage.
  ES_StageCaps needs{0, 0, 4, 2, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(services.get(), maxWidth, 16, poolBytes, &needs);
  if (pool == nullptr) return result;
  ES_LinePool_AddRef(pool);  // the sink's chain takes this one
  ES_Formatter* sink =
      ES_EdgeSink_Create(&spec, pool, 1, &OutputCapture::write, 600, 600, services.get());
  if (sink == nullptr) {
    ES_LinePool_Release(pool);
    ES_LinePool_Release(pool);
    return result;
  }
  result.created = true;
  if (prepare) prepare(sink, pool);
  int32_t handle = SINK_JOB_HANDLE;
  result.startJob = sink->ops.StartJob(sink, &handle, 0);
  const int32_t noBase[2] = {-1, -1};
  const int32_t outputs[2] = {SINK_JOB_HANDLE, -1};
  for (const SinkPage& page : pages) {
    result.startPage.push_back(sink->ops.StartPage(sink, page.flag, page.record.data()));
    const int32_t begun = sink->ops.BeginPass(sink, nullptr, 0, page.width, page.height,
                                              &page.format, noBase, outputs, 0);
    result.beginPass.push_back(begun);
    int32_t put = 0;
    const int32_t lines = page.linesToSend < 0 ? page.height : page.linesToSend;
    for (int32_t y = 0; begun == 0 && y < lines; ++y) {
      ES_SpanLine* line = ES_LinePool_GetLine(pool);
      if (line == nullptr) {
        put = -100;
        break;
      }
      page.fill(line, y);
      const int32_t r = sink->ops.PutLine(sink, line);
      if (r != 0 && put == 0) put = r;
    }
    result.putLine.push_back(put);
    result.endPass.push_back(begun == 0 ? sink->ops.EndPass(sink) : 0);
    result.endPage.push_back(sink->ops.EndPage(sink, 0));
  }
  result.endJob = sink->ops.EndJob(sink, 0);
  result.destroy = sink->ops.Destroy(sink);
  ES_LinePool_Release(pool);
  return result;
}
