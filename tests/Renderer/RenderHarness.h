// Test harness of the display-list renderer: builds display lists in memory
// from plain descriptions of objects (every kind, solid colours, images and
// patterns), renders them through the renderer into the distributor double,
// and computes what every line must hold with a naive per-pixel reference
// renderer that reads the descriptions, never the display list.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "PageManager/src/PM_DLFormat.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "RendererAreas.h"
#include "doubles/RNDT_Distributor.h"
#include "doubles/RNDT_RendererNeighbours.h"

// What objects of one attribute are painted with.
struct TestAttribute {
  enum Source { SOLID, IMAGE, PATTERN };
  Source source = SOLID;
  uint32_t cls = 0;
  uint8_t colour[4] = {0, 0, 0, 12};
  int image = -1;    // index into TestPage::images
  int pattern = -1;  // index into TestPage::patterns
};

struct TestRun {
  int32_t dy;  // lines below the object's first line
  int32_t x0;
  int32_t x1;
};

struct TestObject {
  int attribute = 0;  // objects of a later attribute lie on top
  uint32_t kind = PM_DLOBJ_RUN;
  int32_t firstLine = 0;
  int32_t lineCount = 1;                 // kinds 0x00-0x30
  int32_t x0 = 0, x1 = 0;                // kind 0x00 (u16 values)
  int32_t x = 0, dx = 0;                 // kind 0x10 (16.16)
  int32_t l = 0, r = 0, dl = 0, dr = 0;  // kinds 0x20, 0x30 (16.16)
  std::vector<TestRun> runs;             // kind 0x40, sorted by dy
  // Kind 0x40 written with these codes after runs[0] instead of the encoded
  // runs, with a data length of 4 + rawLength: bytes past it lie in memory
  // but outside the object's data.
  std::vector<uint8_t> rawCodes;
  int32_t rawLength = -1;
};

struct TestImage {
  int16_t x = 0, y = 0;
  uint16_t dw = 1, dh = 1, sw = 1, sh = 1;
  uint8_t seed = 0;
  // Rows of four-byte pixels for the engine's own read-back (empty for the
  // doubles, which make up their pixels from the seed).
  std::vector<uint8_t> pixels;
};

struct TestPattern {
  uint8_t kind = 0;  // 0 or 1
  int16_t ox = 0, oy = 0;
  uint16_t w = 1, h = 1;
  uint8_t a[4] = {};
  uint8_t b[4] = {};
  std::vector<uint8_t> cells;
};

// One base-page line: spans over the page with, for literal spans, pixels.
struct TestBaseSpan {
  int32_t x0, x1;
  uint32_t cls;
  bool literal;
  uint8_t colour[4];
  std::vector<uint8_t> pixels;  // 4 bytes per pixel for literal spans
};

class TestPage {
 public:
  TestPage(int32_t width, int32_t height, int32_t outputKind);

  int32_t width, height, outputKind;
  std::vector<TestAttribute> attributes;
  std::vector<TestObject> objects;  // in drawing order
  std::vector<TestImage> images;
  std::vector<TestPattern> patterns;
  std::vector<uint8_t> lineFlags;               // empty: none
  std::vector<std::vector<TestBaseSpan>> base;  // empty: no base page
  int32_t ropFlag = 0;

  // Writes the display list and returns its descriptor (valid while the page
  // lives). The list can be rendered once.
  PM_PageDescriptor* Build();
  // The bytes of display-list memory from the descriptor's base.
  size_t MemoryBytes() const { return memory_.size(); }
  // The raster records written, by index.
  std::vector<PM_DLRaster*> imageRecords;
  std::vector<PM_DLPatternRaster*> patternRecords;

  // Random content.
  void AddRandom(std::mt19937& random, int objectCount, bool withRaster);
  void AddRandomBase(std::mt19937& random);

 private:
  uint8_t* place(size_t bytes, size_t align);
  PM_DLRef ref(const void* p) const;
  std::vector<uint8_t> memory_;
  size_t used_ = 16;
  std::vector<PM_DLRef> heads_;
  std::vector<uint8_t> flags_;
  PM_DLLineTable table_{};
  PM_PageDescriptor page_{};
};

// Run-list codes of runs (after the first) as the page manager writes them.
std::vector<uint8_t> EncodeRunList(const std::vector<TestRun>& runs);

// One rendered line, expanded: bytes-per-pixel bytes and a class per pixel.
struct ExpandedLine {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> classes;
  bool operator==(const ExpandedLine&) const = default;
};

// How the page is rendered and how the reference reads it.
struct RenderSetup {
  ES_PixelFormat format{2, 4, 2, 1};
  bool colour = false;  // a walk with conversion (types 0, 1, 3, 4 of output kind 0)
  int32_t offsets[4] = {0, 1, 2, 3};
};

// The reference: what every line of the page must hold.
std::vector<ExpandedLine> ReferenceRender(const TestPage& page, const RenderSetup& setup);

// Expands a line put into the distributor; empty with `problem` set when its
// spans break the rules of a span line (gaps, overlaps, bad pointers, bad
// pixel-data flag, equal solid neighbours left unjoined).
ExpandedLine ExpandPut(const RNDT_PutLine& line, int32_t width, int32_t bytesPerPixel,
                       std::string* problem);

// A renderer over fresh areas, with a colour object that asks for no set-up,
// wired to the distributor double and the neighbour doubles.
class RendererRig {
 public:
  // With `own`, the renderer keeps the engine's own neighbours but the
  // distributor; `outputMode` is the colour block's output mode (4 or 5 give
  // one gray byte).
  explicit RendererRig(int32_t capacityWidth = 512, int32_t capacityHeight = 512, bool own = false,
                       uint16_t outputMode = 0);
  ~RendererRig();
  RendererRig(const RendererRig&) = delete;
  RendererRig& operator=(const RendererRig&) = delete;

  RND_Renderer* renderer = nullptr;
  RND_DLRenderer* state() const { return renderer->state; }
  RNDT_Distributor distributor;
  RND_DLRendererLinks links;
  ImagingAreas areas;
  OutputArea output;
  RND_CstParameter* colour = nullptr;

  // Renders a final pass of the page into the double; the result of the call.
  int32_t Render(PM_PageDescriptor* page, const ES_PixelFormat& format);
  // Feeds the page's base lines (if any) through the double's replay hook.
  void ReplayBase(const TestPage& page);
};
