// What the Omba2 codec tests share: random pages of span lines (solid and
// literal spans of every class, image areas over image areas, repeated lines
// flagged "same as above"), a codec over a line pool and a plane set in memory,
// and the comparison of a page with what the test decoder rebuilds.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/Omba2/MemoryPlaneSet.h"
#include "EdgeSink2/Omba2/Omba2Oracle.h"
#include "EdgeSink2/SinkTestServices.h"

struct Omba2Config {
  int32_t layout = 1;
  ES_PixelFormat format{0, 1, 0, 0};
  int32_t bits = 8;
  int32_t tagMode = 0;
  int32_t flag = 1;  // 1: descriptor 1 (far distance 8), 0: descriptor 0 (far distance 1)
  int32_t farDistance1 = 8;
  int32_t farDistance0 = 1;
  uint32_t flags = ES_CODEC2_SAME_ABOVE_AS_UP;
  int32_t codecId = 0x2001;  // or 0x2002 (QSEG2, decoded by the QSEG2 test decoder)
};

struct Omba2Page {
  int32_t units = 0;
  int32_t unitBytes = 1;
  std::vector<LineModel> lines;
  std::vector<bool> allLiteral;  // the line's pixel-data flag is "every span literal"
};

struct PageShape {
  std::vector<uint32_t> classes{0, 1, 2, 3};
  double literalShare = 0.3;
  int32_t maxRun = 24;
  bool sameAbove = true;  // repeated lines get "same as above" spans
  bool noise = false;     // literal bytes are plain noise and no line repeats another
};

// A random page of height lines of `units` units.
Omba2Page RandomOmba2Page(std::mt19937& random, int32_t units, int32_t unitBytes, int32_t height,
                          const PageShape& shape = {});

struct Omba2OracleImage;
// Empty when the decoded image equals the page in every byte the format codes
// (and in the tags it codes).
std::string CompareOmba2Page(const Omba2Config& config, const Omba2Page& page,
                             const Omba2OracleImage& image);

class Omba2Harness {
 public:
  // width: page width in pixels (the pool's width); extraLines: pool lines
  // beyond the codec's two.
  Omba2Harness(const Omba2Config& config, int32_t width, int32_t height, int32_t extraLines = 0,
               size_t areaBytes = size_t{24} << 20);
  ~Omba2Harness();
  Omba2Harness(const Omba2Harness&) = delete;
  Omba2Harness& operator=(const Omba2Harness&) = delete;

  ES_Encoder* codec() const { return codec_; }
  ES_LinePool* pool() const { return pool_; }
  MemoryPlaneSet& planes() { return planes_; }
  SinkTestServices& services() { return services_; }
  const Omba2Config& config() const { return config_; }
  int32_t width() const { return width_; }
  // The descriptor of the next pages, and their width (at most the pool's).
  void setFlag(int32_t flag) { config_.flag = flag; }
  void setWidth(int32_t width) { width_ = width; }

  // Loads a page line into a pool line (NULL when none is free).
  ES_SpanLine* lineOf(const Omba2Page& page, int32_t y);
  // Selects the descriptor, begins the pass, puts every line, ends the pass:
  // the first failing result, or EndPass's.
  int64_t encode(const Omba2Page& page);
  // Decodes the planes of the last pass with the test decoder.
  Omba2OracleImage decode(const Omba2Page& page) const;
  // Empty when the decoded image equals the page in every coded byte (and tag).
  std::string compare(const Omba2Page& page, const Omba2OracleImage& image) const;

 private:
  Omba2Config config_;
  int32_t width_;
  SinkTestServices services_;
  MemoryPlaneSet planes_;
  ES_Codec2Parameter parameters_[2];
  ES_LinePool* pool_ = nullptr;
  ES_Encoder* codec_ = nullptr;
};

// The stream writes and plane opens of a pass fail in turn: each of the first
// two block transfers of a noise page of 2000 four-byte units and noiseHeight
// rows (one block during coding, the rest at the end), then the opening of
// each of the five planes of layout 5 on a small page. Every failure fails the
// pass with every line back in the pool and no plane left open; the small page
// codes once its plane opens again.
void ExpectFailedWritesAndOpensFailThePass(std::mt19937& random, Omba2Config config,
                                           int32_t noiseHeight);
