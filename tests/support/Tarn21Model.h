// A plain model of the Tarn21 encoder, written from the codec's rules and not
// from the engine: the bit code, the tolerance table, the raster kernels of
// every pixel kind in their plain and lane forms, the span coders of modes 0
// and 1, the band pre-filter of mode 3, and the rate control (line and page
// targets, sets and modes, the page re-encode). It gives the bytes a page must
// come out as, so that tests can compare the engine's output byte for byte.
//
// Limits: a page re-encode is modelled for the raster modes (2 and 3) only,
// since a span mode's decisions depend on the span structure the decoder gives
// back; the model refuses (ok = false) a job that would need one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Tarn21RateTable.h"

namespace tn21_model {

// Processor forms of the raster kernels: the plain form and the lane form of
// the MMX and SSE members. The span kernels give the same results in both.
enum class Form { Plain, Lanes };

// The near-match tolerance by pending run length.
std::array<uint8_t, 64> Thresholds(int32_t quality);

// Bits as '0'/'1' characters, packed MSB first and padded with 1-bits.
std::vector<uint8_t> PackBits(const std::string& bits);

// One raster coder: a pass of the code over lines of raster pixels of a kind
// (0, 1, 2, 3, 4, 5, 9, 10, 31, 55, 130), as the line coder holds them after
// loading (kinds 4 and 5 hold their colour bytes in bytes 0-2, 0 in byte 3).
struct RasterState;
class RasterCoder {
 public:
  RasterCoder(int32_t kind, int32_t width, int32_t quality, int32_t distance, Form form);
  ~RasterCoder();
  RasterCoder(const RasterCoder&) = delete;
  RasterCoder& operator=(const RasterCoder&) = delete;
  // Codes one line of `width` pixels of the kind's size.
  void CodeLine(const uint8_t* pixels);
  // Whole bytes written so far (the page end not included).
  std::vector<uint8_t> Written() const;
  // The page end; every byte of the page.
  std::vector<uint8_t> Finish();
  // The last line as coded (after near matches and spread errors).
  std::vector<uint8_t> Coded() const;

 private:
  RasterState* state_;
};

// A span of a model line: solid (one colour) or literal (its pixels), with its
// tag class (0-3) and the same-as-above flag. Colours are pixel words, byte 0
// lowest; 1-byte kinds use the low byte.
struct Span {
  int32_t x0;
  int32_t x1;
  bool literal;
  int32_t tagClass;
  bool sameAbove;
  uint32_t colour;
  std::vector<uint32_t> pixels;
};
struct Line {
  std::vector<Span> spans;
};

// A parameter set and a mode's rate record, as the rate table holds them.
using Set = tn21_test::RateSet;
using Record = tn21_test::RateRecord;

// One page of a job: the pass kind (0, 3, 4, 31, 55), the parameter word's
// mode and set ranges (after its 0-means rules), the four rate records, the
// form of the raster kernels, and the page counter.
struct Job {
  int32_t kind = 0;
  int32_t width = 0;
  int32_t firstMode = 0;
  int32_t lastMode = 3;
  int32_t firstSet = 0;
  int32_t lastSet = 7;
  std::array<Record, 4> records;
  Form form = Form::Plain;
  int32_t pageCounter = 0;
};

struct Result {
  bool ok = true;                   // false: the job needs what the model leaves out
  int64_t endPass = 0;              // the page's bytes, or -1
  std::vector<uint8_t> bytes;       // what the page sends (nothing after -1)
  std::vector<int64_t> putLine;     // PutLine results of the first pass
  std::vector<int64_t> pageBytes;   // whole bytes so far after each line the first pass codes
  // The messages in order, each up to and including its byte count
  // ("Page(0) Fail, TN21-Omba(0,0,1), 123 byte", "Line(2) Fail, ...").
  std::vector<std::string> messages;
  int64_t lineTarget = 0;           // of the first pass
  int64_t pageTarget = 0;
};

// The targets as the encoder works them out: trunc(raw / ratio) in extended
// precision.
int64_t Target(int64_t raw, float ratio);
// A float ratio that gives exactly `target`, with raw / ratio well past it
// (about target + 0.75), so that a rounded target would come out one more.
float RatioFor(int64_t raw, int64_t target);

Result Encode(const Job& job, const std::vector<Line>& lines);

// Pass bytes per pixel (B) of a kind: pixel bytes, plus 1 with a tag.
int32_t PassBytes(int32_t kind);

}  // namespace tn21_model
