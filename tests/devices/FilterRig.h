// The surroundings of a device filter under test: a line pool, a job context
// whose resource library answers from tables the test sets, and a recording
// next stage that checks every line it is handed (spans following each other
// over 0 to width - 1, literal pointers at their own pixels in the line's
// buffer) and keeps its pixels, or the bytes of the planes of planar lines.
// The filter is made through the registry's create path and driven a page at
// a time from line models.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink2/SinkTestServices.h"
#include "interface/HB_JobContext.h"

// Resource tables by (type, number), served to every job context of the tests.
struct FilterResources {
  static std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>>& tables();
  static void* getBuffer(int32_t type, int32_t number);
  static std::vector<std::pair<int32_t, int32_t>>& asked();
};

// A screen table: W, H, S and the thresholds row by row.
std::vector<uint8_t> ScreenTable(int32_t w, int32_t h, int32_t s,
                                 const std::vector<uint8_t>& thresholds);

struct Screen {
  int32_t w, h, s;
  std::vector<uint8_t> t;
};
// Enters the screen as number k (resource table 102, k + 3000).
void SetScreen(int32_t number, const Screen& screen);
// The threshold rule, one pixel at a time: the packed bits of line n.
std::vector<uint8_t> Screened(const std::vector<uint8_t>& samples, const Screen& screen, int32_t n);

struct ReceivedLine {
  std::vector<uint8_t> pixels;  // width x bpp, from the spans
  std::vector<ES_Span> spans;
  int32_t pixelData = 0;
  std::string fault;  // empty when the line keeps the rules
};

struct ReceivedPlanes {
  int32_t layout = 0;
  std::vector<std::vector<uint8_t>> planes;  // planeBytes of each plane present
};

// The next stage. Lines handed to it go back to the pool after recording.
struct RecordingStage {
  ES_Encoder base;
  ES_LinePool* pool = nullptr;
  int32_t bpp = 1;         // of the lines it expands
  int32_t planeBytes = 0;  // bytes kept of each plane
  int32_t selectResult = 0;
  int32_t beginResult = 0;
  int64_t endResult = 0;
  bool giveLines = true;  // GetLine hands out pool lines
  uint32_t staleFlags = 0;  // left in the first span of a line GetLine hands out (a used line)
  int32_t units = 0;      // when above 0, the width lines must cover in place of the pass width
  // What it saw.
  int32_t flag = -1;
  const void* job = nullptr;
  int32_t width = -1, height = -1;
  ES_PixelFormat format{};
  int32_t selects = 0, releases = 0, begins = 0, ends = 0, destroyed = 0;
  std::vector<ReceivedLine> lines;
  std::vector<ReceivedPlanes> planar;

  RecordingStage();
  ES_Encoder* stage() { return &base; }
};

// A pool with span and planar lines to spare.
ES_LinePool* MakeFilterPool(SIF_Services* services, int32_t width, int32_t bpp,
                            int32_t spanLines = 6, int32_t planarLines = 4);

// A job context over the test resource library.
HB_JobContext MakeFilterJob(uint16_t xResolution, uint16_t yResolution, int32_t formatterId = 0,
                            int32_t fax = 0);

// The result codes of one page through a filter.
struct PageRun {
  int32_t select = 0, begin = 0;
  std::vector<int64_t> puts;
  int64_t end = 0;
};

// Drives a page of line models (all of one width) through stage: select the
// descriptor, begin, every line from the pool loaded from its model, end.
PageRun RunPage(ES_Encoder* stage, ES_LinePool* pool, int32_t flag, HB_JobContext* job,
                const ES_PixelFormat& format, int32_t width, const std::vector<LineModel>& lines);

// The pixels a line model stands for (span by span; LineModel::pixels looks
// each pixel up on its own).
std::vector<uint8_t> ModelPixels(const LineModel& m);

// One filter made through the registry (second generation, or the first for
// type 0x1000) over a recording stage and a pool of its own.
struct FilterBench {
  SinkTestServices out{size_t{8} << 20};
  ES_LinePool* pool = nullptr;
  RecordingStage next;
  ES_Encoder* filter = nullptr;

  FilterBench(int32_t type, int32_t parameter, int32_t mode, int32_t poolWidth, int32_t poolBpp,
              int32_t bits1, const ES_PixelFormat& format1, int32_t bits0,
              const ES_PixelFormat& format0, int32_t spanLines = 6, int32_t planarLines = 4);
  ~FilterBench();
  FilterBench(const FilterBench&) = delete;
  FilterBench& operator=(const FilterBench&) = delete;
  // Every line of the pool is back.
  bool poolWhole() const;
};
