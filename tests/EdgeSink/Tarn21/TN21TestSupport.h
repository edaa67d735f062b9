// Shared helpers of the Tarn21 tests: rate tables (support/Tarn21RateTable)
// served by a job context of our own, a rig that codes pages through the
// encoder over a temporary-file stream (re-encodes included) and collects what
// reaches the output, the pixel setups of the pass kinds, and random span
// pages.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../Omba/OmbaTestSupport.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"
#include "interface/HB_JobContext.h"
#include "support/Tarn21RateTable.h"

namespace tn21_test {

using omba_test::CodecSetup;
using omba_test::Line;
using omba_test::Literal;
using omba_test::Pixel;
using omba_test::Services;
using omba_test::Solid;
using omba_test::Span;

// A job context with a resource library of its own: tables (type, number) and
// numbers.
class Resources {
 public:
  Resources();
  ~Resources();
  HB_JobContext* context() { return &context_; }
  void SetTable(int32_t number, const RateTable& table);
  void SetNumber(int32_t type, int32_t number, int32_t value) { numbers_[{type, number}] = value; }

 private:
  static void* buffer(int32_t type, int32_t number);
  static int32_t number(int32_t type, int32_t number);
  HB_JobContext context_;
  std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> tables_;
  std::map<std::pair<int32_t, int32_t>, int32_t> numbers_;
};

// The pass kinds, by name: the descriptor, the tag-mode word and the pass.
struct KindSetup {
  int32_t kind;
  CodecSetup setup;
};
const std::vector<KindSetup>& Kinds();
const CodecSetup& SetupOf(int32_t kind);
// Parameter word of one mode (0-3) and one set range.
int32_t Word(int32_t mode, int32_t firstSet = 0, int32_t lastSet = 0);

// What one page came to.
struct Page {
  int32_t beginPass = 0;
  std::vector<int64_t> putLine;
  int64_t endPass = 0;
  int32_t send = 0;
  std::vector<uint8_t> bytes;             // what reached the output
  std::vector<std::vector<Pixel>> coded;  // the lines as coded (last pass), coded bytes only
  std::vector<std::string> messages;
  int32_t freeLines = 0;  // after the page
};

// Output services shared by the rigs and the decoders of a test program (one
// area for all: making and poisoning an area per page would dominate).
const Services& SharedServices();

class Rig {
 public:
  Rig(int32_t kind, int32_t word, int32_t width, int32_t poolLines = 8);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  Resources& resources() { return resources_; }
  ES_Encoder* encoder() { return encoder_; }
  ES_TN21Encoder* record() { return reinterpret_cast<ES_TN21Encoder*>(encoder_); }
  ES_LinePool* pool() { return pool_; }
  const Services& env() const { return env_; }
  const CodecSetup& setup() const { return setup_; }
  // Codes one page (descriptor flag 1), as wide as the rig or narrower.
  Page Code(const std::vector<Line>& lines, int32_t width = 0);

 private:
  static void hook(void* argument, int32_t line, const ES_SpanLine* spans, const uint8_t* row);
  const Services& env_;
  Resources resources_;
  CodecSetup setup_;
  int32_t kind_;
  int32_t width_;
  ES_LinePool* pool_ = nullptr;
  ES_Stream* stream_ = nullptr;
  ES_Encoder* encoder_ = nullptr;
  Page* page_ = nullptr;
};

// The coded content (colour bytes, tag) of pixels, in the model decoder's terms.
std::vector<std::vector<Pixel>> CodedLines(const CodecSetup& setup,
                                           const std::vector<Line>& lines, int32_t width);
// Decodes with the model decoder and with our decoder; checks they agree and
// gives the model's lines (empty when the page does not decode).
std::vector<std::vector<Pixel>> DecodeBoth(const Services& env, const CodecSetup& setup,
                                           int32_t width, int32_t height,
                                           const std::vector<uint8_t>& bytes);

// Whether the lines hold this one.
bool Has(const std::vector<std::string>& lines, const std::string& line);

// A random span page: solid and literal spans of every tag class, lines that
// repeat the one above (same-above flags), pixels drawn from a few colours.
std::vector<Line> RandomPage(std::mt19937& random, int32_t width, int32_t height, int32_t kind,
                             bool withClasses);

}  // namespace tn21_test
