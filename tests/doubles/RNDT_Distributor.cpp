/*
 * Implements the distributor double and the table that routes the renderer's four pass operations
 * to it. The free functions cast the ES_Distributor handle back to the object, since handle() is
 * the object's own address, and forward each call. Lines come from a fixed pool built in the
 * constructor. GetLine takes one off the free list, and PutLine records a copy and puts it back,
 * so at most poolLines lines are out at once.
 */
#include "doubles/RNDT_Distributor.h"

#include <algorithm>
#include <cstring>

namespace {

// Valid only for pointers obtained from handle().
RNDT_Distributor* self(ES_Distributor* d) { return reinterpret_cast<RNDT_Distributor*>(d); }

int32_t beginPass(ES_Distributor* d, int32_t mode, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* format, const int32_t* baseFiles,
                  const int32_t* outputFiles, int32_t extra) {
  return self(d)->BeginPass(mode, buffer, size, width, height, format, baseFiles, outputFiles,
                            extra);
}
ES_SpanLine* getLine(ES_Distributor* d) { return self(d)->GetLine(); }
int32_t putLine(ES_Distributor* d) { return self(d)->PutLine(); }
int32_t endPass(ES_Distributor* d) { return self(d)->EndPass(); }

}  // namespace

// Each pool line gets `capacity` spans and capacity * 4 pixel bytes, with its working pointers
// starting at the bases.
RNDT_Distributor::RNDT_Distributor(int32_t capacity, int32_t poolLines) : capacity_(capacity) {
  for (int32_t i = 0; i < poolLines; ++i) {
    auto* line = new ES_SpanLine{};
    line->spanBase = new ES_Span[capacity];
    line->pixelBase = new uint8_t[static_cast<size_t>(capacity) * 4];
    line->spans = line->spanBase;
    line->pixels = line->pixelBase;
    all_.push_back(line);
    free_.push_back(line);
  }
}

// Frees every pool line, including any still handed out.
RNDT_Distributor::~RNDT_Distributor() {
  for (ES_SpanLine* line : all_) {
    delete[] line->spanBase;
    delete[] line->pixelBase;
    delete line;
  }
}

// Leaves the pool, any line still out and the pass fields from the last BeginPass untouched.
void RNDT_Distributor::Reset() {
  beginResult = endResult = 0;
  putFailsAt = getFailsAt = -1;
  baseLine = nullptr;
  calls.clear();
  lines.clear();
}

int RNDT_Distributor::count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// A missing format is recorded zeroed, and a missing file array as -999 in both slots. Only two
// entries of each array are read. Line numbering restarts, and a line still out is dropped from
// current_ without going back to the pool.
int32_t RNDT_Distributor::BeginPass(int32_t passMode, uint8_t* passBuffer, int64_t size,
                                    int32_t passWidth, int32_t passHeight,
                                    const ES_PixelFormat* passFormat, const int32_t* base,
                                    const int32_t* output, int32_t) {
  calls.push_back("begin");
  mode = passMode;
  buffer = passBuffer;
  bufferBytes = size;
  width = passWidth;
  height = passHeight;
  format = passFormat != nullptr ? *passFormat : ES_PixelFormat{};
  for (int i = 0; i < 2; ++i) {
    baseFiles[i] = base != nullptr ? base[i] : -999;
    outputFiles[i] = output != nullptr ? output[i] : -999;
  }
  nextLine_ = 0;
  current_ = nullptr;
  return beginResult;
}

ES_SpanLine* RNDT_Distributor::GetLine() {
  calls.push_back("get");
  // Every call uses up a line number, including one that fails, so getFailsAt counts GetLine calls
  // since BeginPass.
  int32_t y = nextLine_++;
  if (y == getFailsAt || free_.empty()) return nullptr;
  ES_SpanLine* line = free_.back();
  free_.pop_back();
  line->spanCount = 0;
  line->pixelData = 0;
  // Stale content a renderer must not rely on.
  std::memset(line->pixelBase, 0xCD, static_cast<size_t>(capacity_) * 4);
  // Runs after the counts are zeroed, so the filler sets the line's spans and pixel flag itself.
  if (baseLine) baseLine(y, line);
  current_ = line;
  return line;
}

int32_t RNDT_Distributor::PutLine() {
  calls.push_back("put");
  // A put without a line out, such as a second put in a row, returns -1 and records nothing.
  if (current_ == nullptr) return -1;
  ES_SpanLine* line = current_;
  current_ = nullptr;
  RNDT_PutLine copy;
  copy.pixelData = line->pixelData;
  // A format without bytes per pixel is taken as 4.
  int32_t bpp = format.bytesPerPixel > 0 ? format.bytesPerPixel : 4;
  for (int32_t i = 0; i < line->spanCount && i < capacity_; ++i) {
    const ES_Span& s = line->spans[i];
    RNDT_PutSpan span;
    span.flags = s.flags;
    span.x0 = s.x0;
    span.x1 = s.x1;
    if (s.flags & ES_SPAN_LITERAL) {
      const uint8_t* at = line->pixels + static_cast<ptrdiff_t>(s.x0) * bpp;
      span.pointerRight = s.value.pixels == at;
      // Literal pixels are copied only when x0..x1 lies inside the line's capacity. pointerRight
      // is still recorded either way.
      if (s.x0 >= 0 && s.x1 >= s.x0 && s.x1 < capacity_) {
        span.bytes.assign(at, at + static_cast<ptrdiff_t>(s.x1 - s.x0 + 1) * bpp);
      }
    } else {
      span.word = s.value.word;
    }
    copy.spans.push_back(std::move(span));
  }
  lines.push_back(std::move(copy));
  free_.push_back(line);
  // The line is already back in the pool before the failure check. putFailsAt is the index of this
  // put among the lines recorded since Reset.
  int32_t y = static_cast<int32_t>(lines.size()) - 1;
  return y == putFailsAt ? -1 : 0;
}

int32_t RNDT_Distributor::EndPass() {
  calls.push_back("end");
  return endResult;
}

RND_DLRendererLinks RNDT_DistributorLinks(const RND_DLRendererLinks& others) {
  RND_DLRendererLinks links = others;
  links.BeginPass = beginPass;
  links.GetLine = getLine;
  links.PutLine = putLine;
  links.EndPass = endPass;
  return links;
}
