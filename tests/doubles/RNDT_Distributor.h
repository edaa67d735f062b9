// Test double of the distributor's pass operations (BeginPass, GetLine,
// PutLine, EndPass) for the renderer's tests: hands out span lines from a small
// pool of its own, optionally pre-filled as a replayed base page, records every
// call and a copy of every line it is given, returns each line to its pool, and
// fails on request at any step. The renderer reaches it through its table of
// neighbour operations (RNDT_DistributorLinks).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "Renderer/src/RND_DLRendererLinks.h"

struct ES_Distributor;

// One span of a line that was put, with its pixels copied out.
struct RNDT_PutSpan {
  uint32_t flags = 0;
  int32_t x0 = 0;
  int32_t x1 = 0;
  uint32_t word = 0;           // solid spans
  std::vector<uint8_t> bytes;  // literal spans: bytes per pixel x pixels
  bool pointerRight = true;    // literal: value == line pixels + x0 * bytes per pixel
};

struct RNDT_PutLine {
  int32_t pixelData = 0;
  std::vector<RNDT_PutSpan> spans;
};

class RNDT_Distributor {
 public:
  // Lines of `capacity` spans and 4 x capacity pixel bytes; `poolLines` of them.
  explicit RNDT_Distributor(int32_t capacity, int32_t poolLines = 3);
  ~RNDT_Distributor();
  RNDT_Distributor(const RNDT_Distributor&) = delete;
  RNDT_Distributor& operator=(const RNDT_Distributor&) = delete;

  ES_Distributor* handle() { return reinterpret_cast<ES_Distributor*>(this); }

  // Failure injection: a non-zero result from BeginPass, EndPass or PutLine of
  // line `putFailsAt` (the line still goes back to the pool, as a chain would
  // return it), or no line from GetLine at `getFailsAt`.
  int32_t beginResult = 0;
  int32_t endResult = 0;
  int32_t putFailsAt = -1;
  int32_t getFailsAt = -1;
  // When set, each line handed out is first filled by it (a replayed base page).
  std::function<void(int32_t y, ES_SpanLine* line)> baseLine;

  // What happened.
  std::vector<std::string> calls;  // "begin", "get", "put", "end" in order
  int32_t mode = -1;
  uint8_t* buffer = nullptr;
  int64_t bufferBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  ES_PixelFormat format{};
  int32_t baseFiles[2] = {0, 0};
  int32_t outputFiles[2] = {0, 0};
  std::vector<RNDT_PutLine> lines;  // copies of the lines put
  // Lines handed out and not put back.
  int32_t linesOut() const { return static_cast<int32_t>(all_.size() - free_.size()); }
  // Forgets the calls and lines recorded and the failures asked for.
  void Reset();
  // Calls of one kind.
  int count(const std::string& call) const;

  // The operations.
  int32_t BeginPass(int32_t mode, uint8_t* buffer, int64_t size, int32_t width, int32_t height,
                    const ES_PixelFormat* format, const int32_t* baseFiles,
                    const int32_t* outputFiles, int32_t extra);
  ES_SpanLine* GetLine();
  int32_t PutLine();
  int32_t EndPass();

 private:
  int32_t capacity_;
  std::vector<ES_SpanLine*> all_;
  std::vector<ES_SpanLine*> free_;
  ES_SpanLine* current_ = nullptr;
  int32_t nextLine_ = 0;
};

// A table with the four pass operations of the double; every other entry is
// copied from `others`.
RND_DLRendererLinks RNDT_DistributorLinks(const RND_DLRendererLinks& others);
