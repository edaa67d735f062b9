// Fallback rasterisation end to end: the page manager over a display-list area
// so small that it falls back many times renders, through the renderer, the
// distributor's secondary chain (Omba base pages in temporary files) and the
// final pass into an Omba page file, the same pixels and classes as the same
// page drawn over an area large enough for no fallback. Both outputs are read
// back with the engine's Omba decoder.
//
// The renderer's neighbours that the engine does not have yet (image and
// pattern read-back, image painters, the pixel path) are the renderer tests'
// doubles: their pixels follow the records' geometry and cells only, so the
// records kept across a fallback must come back alike for the pages to match.
// Pages without images and patterns also go through the engine's own wiring.
// Raster operations other than copy need the raster-operation walk, which the
// engine does not have yet; they are left out of the compared pages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "PageManager/src/PM_BlockPool.h"
#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_DLRasterManager.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_PageManager.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "doubles/RNDT_RendererNeighbours.h"
#include "platform/PK_MessageSink.h"
#include "services/HB_Services.h"
#include "support/OutputServices.h"
#include "support/SecondarySinkSpec.h"
#include "support/TestDirectory.h"

namespace {

constexpr int32_t RESOLUTION = 100;
constexpr int32_t EXTRA = 220;                    // the device's largest page: 320 x 320
constexpr int32_t CAPACITY = RESOLUTION + EXTRA;  // of the renderer and the page manager
constexpr int32_t HANDLE = 987;                   // the output handle of the job
const ES_PixelFormat RGB_FORMAT = {2, 4, 2, 1};   // the job's pixels, and the fallback's
const ES_PixelFormat INK_FORMAT = {4, 4, 0, 3};   // four inks in memory order
const int32_t RGB_PAGE[4] = {2, 4, 2, 1};         // the page manager's page formats
const int32_t INK_PAGE[4] = {4, 4, 0, 3};

// Output of the job: what the write callback receives.
std::vector<uint8_t> gOutput;
int32_t captureOutput(int32_t, const void* data, uint32_t count, uint32_t* written) {
  const auto* p = static_cast<const uint8_t*>(data);
  gOutput.insert(gOutput.end(), p, p + count);
  *written = count;
  return 1;
}

// Omba pages of four-byte pixels: three colours and the span flags for RGB
// pages, four inks and the tag for ink pages.
ES_SinkSpec ombaSpec(bool ink) {
  ES_SinkSpec spec = {};
  spec.formatterId = 0;
  spec.codecId = 1;
  const ES_PageDescriptor d =
      ink ? ES_PageDescriptor{8, 8, INK_FORMAT} : ES_PageDescriptor{8, 255, RGB_FORMAT};
  spec.descriptor1 = d;
  spec.descriptor0 = d;
  return spec;
}

// One decoded pixel: its four bytes (the fourth only on ink pages) and class.
struct Pixel {
  uint8_t bytes[4];
  uint8_t cls;
  bool operator==(const Pixel& o) const {
    return std::memcmp(bytes, o.bytes, 4) == 0 && cls == o.cls;
  }
};
using Page = std::vector<std::vector<Pixel>>;

std::vector<Pixel> expand(const ES_SpanLine* line, int32_t width, bool ink) {
  std::vector<Pixel> out(static_cast<size_t>(width), Pixel{{0xEE, 0xEE, 0xEE, 0xEE}, 9});
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    for (int32_t x = std::max<int32_t>(s.x0, 0); x <= s.x1 && x < width; ++x) {
      const uint8_t* p = (s.flags & ES_SPAN_LITERAL) != 0
                             ? s.value.pixels + static_cast<size_t>(x - s.x0) * 4
                             : s.value.color;
      Pixel& o = out[static_cast<size_t>(x)];
      std::memcpy(o.bytes, p, 4);
      if (!ink) o.bytes[3] = 0;
      o.cls = static_cast<uint8_t>(s.flags & ES_SPAN_TAG_MASK);
    }
  }
  return out;
}

// Reads the Omba pages of a job's output back with the engine's decoder.
std::vector<Page> decodeJob(SIF_Services* services, const std::string& path, bool ink,
                            const std::vector<std::pair<int32_t, int32_t>>& sizes) {
  const ES_SinkSpec spec = ombaSpec(ink);
  std::vector<Page> pages;
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  ES_StageCaps needs = {0, 0, 4, 0, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(services, CAPACITY, CAPACITY, 4, &needs);
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_FILEREAD, 2 * CAPACITY * 4, 4, nullptr, services);
  const ES_PageDescriptor& d = spec.descriptor1;
  ES_Encoder* decoder =
      ES_OmbaDecoder_Create(d.bitsPerComponent, d.tagMode, &d.pixelFormat, d.bitsPerComponent,
                            d.tagMode, &d.pixelFormat, pool, stream, nullptr, services);
  EXPECT_NE(decoder, nullptr);
  ES_OmbaDecoder_Attach(decoder, &spec);
  for (const auto& [width, height] : sizes) {
    // The 32-byte header of pages with span flags, the 16-byte one of the others.
    uint8_t header[32];
    if (read(fd, header, 4) != 4) break;
    EXPECT_EQ(header[3], ink ? 0xBA : 0xBB);
    const ssize_t rest = header[3] == 0xBB ? 28 : 12;
    if (read(fd, header + 4, rest) != rest) break;
    decoder->ops.SelectDescriptor(decoder, 1, nullptr);
    EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd), 0);
    EXPECT_EQ(decoder->ops.BeginPass(decoder, width, height, &d.pixelFormat), 0);
    Page page;
    for (int32_t y = 0; y < height; ++y) {
      ES_SpanLine* line = decoder->ops.GetLine(decoder);
      if (line == nullptr) break;
      page.push_back(expand(line, width, ink));
      decoder->ops.PutLine(decoder, line);
    }
    EXPECT_EQ(decoder->ops.EndPass(decoder), 0);
    decoder->ops.ReleaseDescriptor(decoder, 0);
    pages.push_back(page);
    uint8_t byte;
    while (pread(fd, &byte, 1, lseek(fd, 0, SEEK_CUR)) == 1 && byte == 0xFF) lseek(fd, 1, SEEK_CUR);
  }
  decoder->ops.Destroy(decoder);
  stream->ops.Destroy(stream);
  close(fd);
  return pages;
}

// Failure injection into the renderer's passes: called with the distributor
// before each line is put and before each pass ends; a non-zero result makes
// the operation fail (the line still goes to the chain, which returns it).
std::function<int32_t(ES_Distributor*)> gBeforePut;
std::function<void(ES_Distributor*)> gBeforeEnd;

int32_t putLine(ES_Distributor* distributor) {
  int32_t injected = gBeforePut ? gBeforePut(distributor) : 0;
  int32_t result = ES_Distributor_PutLine(distributor);
  return injected != 0 ? injected : result;
}

int32_t endPass(ES_Distributor* distributor) {
  if (gBeforeEnd) gBeforeEnd(distributor);
  return ES_Distributor_EndPass(distributor);
}

bool inFallbackPass(const ES_Distributor* distributor) {
  return distributor->state == ES_DISTRIBUTOR_SECONDARY_PASS;
}

// Page-manager calls of a page, replayed alike on every engine.
using Step = std::function<int32_t(PM_PageManager*)>;
struct PageScript {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Step> steps;
};

// A job: imaging services over a display-list area of the given size, the
// renderer (wired to the real distributor), the edge-sink manager with an
// Omba primary chain, and the page manager; the trace lines are collected.
class Engine {
 public:
  // doubles: the renderer's missing neighbours are the doubles; without them
  // the renderer keeps the engine's own table (solid pages only).
  Engine(size_t displayListBytes, bool ink, bool doubles = true)
      : ink_(ink), output_(size_t{24} << 20) {
    PK_MessageSink_Attach(&Engine::collect, this);
    dl_.resize((displayListBytes + 15) / 16);
    raster_.resize((size_t{3} << 20) / 16);
    void* areas[2] = {dl_.data(), raster_.data()};
    size_t sizes[2] = {dl_.size() * 16, raster_.size() * 16};
    hb_ = HB_Services_Create(areas, sizes, 2, imaging_.path().c_str());
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
    RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
    colour_ = RND_CstParameter_Create(block.data(), output_.get(), nullptr);
    renderer_ = RND_Renderer_Create(hb_, RESOLUTION, RESOLUTION, EXTRA, EXTRA, colour_);
    if (renderer_ == nullptr) return;
    RNDT_ResetNeighbours();
    links_ = doubles ? RNDT_NeighbourLinks() : RND_DLRENDERER_LINKS;
    links_.BeginPass = ES_Distributor_BeginPass;
    links_.GetLine = ES_Distributor_GetLine;
    links_.PutLine = putLine;
    links_.EndPass = endPass;
    gBeforePut = nullptr;
    gBeforeEnd = nullptr;
    renderer_->state->links = &links_;
    gOutput.clear();
    pageOutput_ = ES_PlaneSpoolOutput_Create(&captureOutput, HANDLE, 1, output_.get());
    // The secondary chain: Omba pages of three colours and the span flags, or
    // of four inks and the image tag.
    const ES_SinkSpec primary = ombaSpec(ink), secondary = SecondarySinkSpec_Make();
    manager_ = ES_EdgeSink2Mgr_Create(CAPACITY, CAPACITY, 4, RESOLUTION, RESOLUTION, &primary,
                                      &secondary, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                      pageOutput_, output_.get(), nullptr);
    if (manager_ == nullptr) return;
    distributor_ = ES_EdgeSink2Mgr_GetDistributor(manager_);
    pm_ = PM_PageManager_Create(hb_, renderer_, distributor_, RESOLUTION, RESOLUTION, EXTRA, EXTRA,
                                33);
    if (pm_ != nullptr) baseline_ = inUse();
  }
  ~Engine() {
    gBeforePut = nullptr;
    gBeforeEnd = nullptr;
    if (pm_ != nullptr) PM_PageManager_Destroy(pm_);
    if (manager_ != nullptr) ES_EdgeSink2Mgr_Destroy(manager_);
    if (pageOutput_ != nullptr) pageOutput_->ops.Destroy(pageOutput_);
    if (renderer_ != nullptr) RND_Renderer_Destroy(renderer_);
    if (colour_ != nullptr) RND_CstParameter_Destroy(colour_);
    HB_Services_Destroy(hb_);
    PK_MessageSink_Attach(nullptr, nullptr);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool ready() const { return pm_ != nullptr; }
  RND_DLRendererLinks& links() { return links_; }
  PM_Generator* handle() const { return pm_->generator; }
  PM_PageManager* pm() const { return pm_; }
  HB_Services* services() const { return hb_; }
  ES_EdgeSink2Mgr* manager() const { return manager_; }
  SIF_Services* output() const { return output_.get(); }
  PM_DLGenerator* generator() const { return PM_DLGenerator_Of(pm_->generator); }
  const std::vector<std::string>& messages() const { return messages_; }
  int count(const std::string& text) const {
    return static_cast<int>(std::count(messages_.begin(), messages_.end(), text));
  }
  int fallbacks() const { return count("PM : Fallback succeeded \n"); }
  // Bytes of the display-list area handed out (both ends) and not returned.
  int64_t inUse() const {
    HB_MemPoolStatistics s;
    HB_MemPool_GetStatistics(hb_->displayListPool, &s);
    return s.lowTakenBytes - s.lowRing.freeBytes + s.highTakenBytes - s.highRing.freeBytes;
  }
  int64_t baseline() const { return baseline_; }
  std::vector<std::string> imagingFiles() const { return imaging_.entries(); }
  std::vector<std::string> outputFiles() const { return output_.files(); }

  // Runs the pages as one job; the results of the page-manager steps and of
  // the final render, in order, per page.
  std::vector<std::vector<int32_t>> run(const std::vector<PageScript>& pages) {
    std::vector<std::vector<int32_t>> results;
    int32_t handle = HANDLE;
    EXPECT_EQ(ES_EdgeSink2Mgr_StartJob(manager_, &handle, 0), 0);
    for (const PageScript& page : pages) results.push_back(runPage(page));
    EXPECT_EQ(ES_EdgeSink2Mgr_EndJob(manager_, 0), 0);
    return results;
  }

  std::vector<int32_t> runPage(const PageScript& page) {
    std::vector<int32_t> results;
    int record = 0;
    EXPECT_EQ(ES_EdgeSink2Mgr_StartPage(manager_, 1, &record), 0);
    results.push_back(
        PM_PageManager_StartPage(pm_, page.width, page.height, 0, ink_ ? INK_PAGE : RGB_PAGE));
    for (const Step& step : page.steps) results.push_back(step(pm_));
    PM_PageDescriptor* descriptor = nullptr;
    int32_t finished = PM_PageManager_FinishPage(pm_, &descriptor);
    results.push_back(finished);
    if (finished == 0) {
      const int32_t outputs[2] = {HANDLE, -1};
      const ES_PixelFormat& format = ink_ ? INK_FORMAT : RGB_FORMAT;
      results.push_back(
          RND_Renderer_RenderPage(renderer_, distributor_, descriptor, &format, 0, outputs));
    }
    results.push_back(PM_PageManager_ReleasePage(pm_));
    EXPECT_EQ(ES_EdgeSink2Mgr_EndPage(manager_, 0), 0);
    return results;
  }

  // The job's output read back.
  std::vector<Page> decoded(const std::vector<PageScript>& pages) const {
    const std::string file = output_.directory().path() + "job.omba";
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(gOutput.data(), 1, gOutput.size(), f);
    std::fclose(f);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const PageScript& p : pages) sizes.push_back({p.width, p.height});
    std::vector<Page> result = decodeJob(output_.get(), file, ink_, sizes);
    unlink(file.c_str());
    return result;
  }

 private:
  static void collect(void* self, int, const char* text) {
    static_cast<Engine*>(self)->messages_.push_back(text);
  }

  bool ink_;
  TestDirectory imaging_;
  OutputServices output_;
  std::vector<std::array<uint64_t, 2>> dl_;
  std::vector<std::array<uint64_t, 2>> raster_;
  HB_Services* hb_ = nullptr;
  RND_CstParameter* colour_ = nullptr;
  RND_Renderer* renderer_ = nullptr;
  RND_DLRendererLinks links_{};
  ES_PageOutput* pageOutput_ = nullptr;
  ES_EdgeSink2Mgr* manager_ = nullptr;
  ES_Distributor* distributor_ = nullptr;
  PM_PageManager* pm_ = nullptr;
  int64_t baseline_ = 0;
  std::vector<std::string> messages_;
};

// ---------------------------------------------------------------------------
// Random pages

class PageMaker {
 public:
  // rasters: attributes with patterns and images among the others.
  PageMaker(uint32_t seed, bool ink, bool rasters = true)
      : rng_(seed), ink_(ink), rasters_(rasters) {}

  PageScript page(int32_t width, int32_t height, int attributes) {
    PageScript script;
    script.width = width;
    script.height = height;
    width_ = width;
    height_ = height;
    for (int a = 0; a < attributes; ++a) {
      if (chance(6)) clip(&script);
      attribute(&script);
      // An image is an attribute of its own: objects of one attribute share
      // their drawing order, and only sources alike may overlap in one.
      if (rasters_ && chance(15)) {
        script.steps.push_back(image());
      } else {
        int primitives = uniform(1, 6);
        for (int i = 0; i < primitives; ++i) script.steps.push_back(primitive());
      }
      script.steps.push_back([](PM_PageManager* pm) { return PM_PageManager_EndAttribute(pm); });
    }
    return script;
  }

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return uniform(0, 99) < percent; }
  double eighths(int lo, int hi) { return uniform(lo * 8, hi * 8) / 8.0; }
  std::shared_ptr<std::vector<uint8_t>> bytes(size_t n) {
    auto v = std::make_shared<std::vector<uint8_t>>(n);
    for (uint8_t& b : *v) b = static_cast<uint8_t>(uniform(0, 255));
    return v;
  }

  // A clip of one rectangle, of the page, or of a free figure (a thick line).
  void clip(PageScript* script) {
    switch (uniform(0, 2)) {
      case 0:
        script->steps.push_back([](PM_PageManager* pm) { return PM_PageManager_InitClip(pm); });
        break;
      case 1: {
        PM_Rectangle r = {uniform(-10, height_ / 2), uniform(height_ / 2, height_ + 10),
                          eighths(-10, width_ / 2), eighths(width_ / 2, width_ + 10)};
        script->steps.push_back([r](PM_PageManager* pm) {
          int32_t res = PM_PageManager_StartClip(pm, 1);
          if (res == 0) res = PM_PageManager_DrawRectangle(pm, &r);
          return res != 0 ? res : PM_PageManager_EndClip(pm);
        });
        break;
      }
      default: {
        PM_Trapezoid t = {uniform(0, height_ / 3),
                          uniform(height_ / 2, height_ - 1),
                          eighths(0, width_ / 2),
                          eighths(width_ / 2, width_),
                          0.5,
                          -0.25};
        int32_t type = uniform(0, 4);
        script->steps.push_back([t, type](PM_PageManager* pm) {
          int32_t res = PM_PageManager_StartClip(pm, type);
          if (res == 0) res = PM_PageManager_DrawTrapezoid(pm, &t);
          return res != 0 ? res : PM_PageManager_EndClip(pm);
        });
        break;
      }
    }
  }

  void attribute(PageScript* script) {
    const uint32_t colour = static_cast<uint32_t>(uniform(0, 0xFFFFFF)) << 8 |
                            (ink_ ? static_cast<uint32_t>(uniform(0, 255)) : 0);
    const int32_t cls = uniform(0, 2);
    // Patterns come from a small set: a pattern identifier names one pattern
    // only (the store may hand out the record it keeps for the identifier).
    std::shared_ptr<PM_Pattern> pattern;
    if (rasters_ && !ink_ && chance(20)) {
      if (patterns_.size() < 8 && (patterns_.empty() || chance(40))) {
        patterns_.push_back(newPattern(static_cast<uint32_t>(patterns_.size())));
      }
      pattern = patterns_[static_cast<size_t>(uniform(0, static_cast<int>(patterns_.size()) - 1))];
    }
    script->steps.push_back([colour, cls, pattern](PM_PageManager* pm) {
      return PM_PageManager_StartAttribute(pm, cls, colour, pattern.get(), 12);
    });
  }

  // A pattern of kind 0, 1 or 2 (kind 2 with at most two colours half the
  // time), with the identifier given or none; it owns its cells.
  std::shared_ptr<PM_Pattern> newPattern(uint32_t id) {
    auto pattern = std::shared_ptr<PM_Pattern>(new PM_Pattern{}, [](PM_Pattern* p) {
      delete[] p->data;
      delete p;
    });
    pattern->width = static_cast<uint32_t>(uniform(1, 9));
    pattern->height = static_cast<uint32_t>(uniform(1, 9));
    pattern->kind = static_cast<uint32_t>(uniform(0, 2));
    pattern->originX = uniform(0, 20);
    pattern->originY = uniform(0, 20);
    pattern->colourA = static_cast<uint32_t>(uniform(0, 0xFFFFFF)) << 8;
    pattern->colourB = static_cast<uint32_t>(uniform(0, 0xFFFFFF)) << 8;
    size_t n = pattern->width * pattern->height * (pattern->kind == 2 ? 4 : 1);
    pattern->data = new uint8_t[n];
    for (size_t i = 0; i < n; ++i) pattern->data[i] = static_cast<uint8_t>(uniform(0, 255));
    if (pattern->kind != 2) {
      for (size_t i = 0; i < n; ++i) pattern->data[i] = pattern->data[i] < 128 ? 0x00 : 0xFF;
    } else if (chance(50)) {
      for (size_t i = 0; i < n; i += 4)
        std::memset(&pattern->data[i], pattern->data[i] < 128 ? 0x10 : 0xE0, 4);
    }
    pattern->id = chance(50) ? PM_PATTERN_NO_ID : id;
    return pattern;
  }

  static double slopeTo(double x, double target, int n) {
    return n == 0 ? 0.0 : std::trunc((target - x) / n * 64) / 64;
  }

  Step primitive() {
    const int w = width_, h = height_;
    int y0 = uniform(-5, h - 1), y1 = std::min(y0 + uniform(0, 70), h + 5);
    double xa = eighths(-5, w - 1), xb = xa + eighths(0, 120);
    switch (uniform(0, 10)) {
      case 0:
      case 1: {
        PM_Rectangle r = {y0, y1, xa, xb};
        return [r](PM_PageManager* pm) { return PM_PageManager_DrawRectangle(pm, &r); };
      }
      case 2: {
        PM_Rectangle r = {y0, y1, xa, xb};
        return [r](PM_PageManager* pm) { return PM_PageManager_DrawRectangleFloor(pm, &r); };
      }
      case 3:
      case 4: {
        int n = y1 - y0;
        double l2 = eighths(0, w - 1), r2 = l2 + eighths(0, 80);
        PM_Trapezoid t = {y0, y1, xa, xb, slopeTo(xa, l2, n), slopeTo(xb, r2, n)};
        return [t](PM_PageManager* pm) { return PM_PageManager_DrawTrapezoid(pm, &t); };
      }
      case 5: {
        PM_Span s = {y0, xa, xb};
        return [s](PM_PageManager* pm) { return PM_PageManager_DrawSpan(pm, &s); };
      }
      case 6: {
        PM_Column c = {static_cast<int32_t>(xa), eighths(-5, h - 1), eighths(0, h + 5)};
        return [c](PM_PageManager* pm) { return PM_PageManager_DrawColumn(pm, &c); };
      }
      case 7: {
        PM_ThinLine l = {xa, y0 + 0.5, eighths(0, w - 1), y1 + 0.5};
        return [l](PM_PageManager* pm) { return PM_PageManager_DrawThinLine(pm, &l); };
      }
      case 8: {
        int mw = uniform(1, 60), mh = uniform(1, 40);
        auto bits = bytes(static_cast<size_t>((mw + 7) / 8) * mh);
        PM_Mask m = {
            uniform(-5, w - 1), uniform(-5, h - 1), mh, mw, static_cast<uint8_t>(uniform(0, 1)),
            bits->data()};
        return [m, bits](PM_PageManager* pm) { return PM_PageManager_DrawMask(pm, &m); };
      }
      case 9: {
        int sw = uniform(1, 12), sh = uniform(1, 8);
        auto bits = bytes(static_cast<size_t>((sw + 7) / 8) * sh);
        PM_ScaledMask m = {uniform(-5, w - 1),
                           uniform(-5, h - 1),
                           sh,
                           sw,
                           sh * uniform(1, 6),
                           sw * uniform(1, 6),
                           static_cast<uint8_t>(uniform(0, 1)),
                           bits->data()};
        return [m, bits](PM_PageManager* pm) { return PM_PageManager_DrawScaledMask(pm, &m); };
      }
      default: {
        int lines = uniform(1, 30), rw = uniform(2, 80);
        auto counts = std::make_shared<std::vector<uint16_t>>(lines, 0);
        auto runs = std::make_shared<std::vector<int16_t>>();
        for (int j = 0; j < lines; ++j) {
          for (int x = uniform(0, 5); x < rw; x += uniform(2, 12)) {
            int x1 = std::min(x + uniform(0, 6), rw - 1);
            runs->push_back(static_cast<int16_t>(x));
            runs->push_back(static_cast<int16_t>(x1));
            ++(*counts)[j];
            x = x1;
          }
        }
        PM_RunList r = {uniform(-5, w - 1),
                        uniform(-5, h - 1),
                        lines,
                        rw,
                        PM_RUNLIST_FORMAT,
                        static_cast<uint16_t>(lines),
                        static_cast<uint16_t>(runs->size() / 2),
                        counts->data(),
                        runs->data()};
        return [r, counts, runs](PM_PageManager* pm) { return PM_PageManager_DrawRunList(pm, &r); };
      }
    }
  }

  // An image of a random pixel type, its pixels written where the store says.
  Step image() {
    const uint8_t TYPES[] = {PM_PIXEL_RGB24, PM_PIXEL_BILEVEL, PM_PIXEL_INDEXED8, PM_PIXEL_RGB32};
    uint8_t type = TYPES[uniform(0, 3)];
    int sw = uniform(1, 90), sh = uniform(1, 60);
    int dw = sw * uniform(1, 3), dh = sh * uniform(1, 3);
    PM_ImageRecord record = {uniform(-10, width_ - 1),
                             uniform(-10, height_ - 1),
                             dw,
                             dh,
                             sw,
                             sh,
                             type,
                             0,
                             0,
                             nullptr,
                             nullptr};
    int64_t size = PM_DLRasterManager_DataBytes(type, sw, sh);
    bool palette = type == PM_PIXEL_BILEVEL || type == PM_PIXEL_INDEXED8;
    auto data = bytes(static_cast<size_t>(size));
    auto colours = bytes(PM_PALETTE_BYTES);
    return [record, data, colours, palette](PM_PageManager* pm) mutable {
      if (int32_t r = PM_PageManager_StartImage(pm, &record)) return r;
      if (record.buffer != nullptr && palette) {
        std::memcpy(record.buffer, colours->data(), PM_PALETTE_BYTES);
      }
      if (record.inFile) {
        std::fseek(record.file, 0, SEEK_END);
        std::fwrite(data->data(), 1, data->size(), record.file);
      } else if (record.buffer != nullptr) {
        std::memcpy(record.buffer + (palette ? PM_PALETTE_BYTES : 0), data->data(), data->size());
      }
      return PM_PageManager_EndImage(pm);
    };
  }

  std::mt19937 rng_;
  bool ink_;
  bool rasters_;
  std::vector<std::shared_ptr<PM_Pattern>> patterns_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

std::string firstDifference(const std::vector<Page>& a, const std::vector<Page>& b) {
  if (a.size() != b.size()) return "page count " + std::to_string(a.size());
  for (size_t p = 0; p < a.size(); ++p) {
    if (a[p].size() != b[p].size()) return "page " + std::to_string(p) + " lines";
    for (size_t y = 0; y < a[p].size(); ++y) {
      for (size_t x = 0; x < a[p][y].size(); ++x) {
        if (!(a[p][y][x] == b[p][y][x])) {
          return "page " + std::to_string(p) + " at " + std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
  }
  return "";
}

// Smallest display-list area that holds the page manager, its clip pools and
// a few display-list blocks.
constexpr size_t SMALL_AREA = 590 << 10;
constexpr size_t LARGE_AREA = 16 << 20;
// Room for two display-list blocks beside the page manager: enough for pages
// without images.
constexpr size_t SOLID_AREA = 572 << 10;

void expectAllSucceeded(const std::vector<std::vector<int32_t>>& results) {
  for (size_t p = 0; p < results.size(); ++p) {
    for (size_t i = 0; i < results[p].size(); ++i) {
      ASSERT_EQ(results[p][i], 0) << "page " << p << " step " << i;
    }
  }
}

// ---------------------------------------------------------------------------

TEST(FallbackTest, RandomPagesGiveTheSamePixelsWithManyFallbacks) {
  for (uint32_t seed : {11u, 12u}) {
    PageMaker maker(seed, false);
    std::vector<PageScript> pages = {maker.page(300, 240, 700), maker.page(211, 160, 400)};
    Engine large(LARGE_AREA, false);
    ASSERT_TRUE(large.ready());
    expectAllSucceeded(large.run(pages));
    EXPECT_EQ(large.fallbacks(), 0);
    std::vector<Page> expected = large.decoded(pages);

    Engine small(SMALL_AREA, false);
    ASSERT_TRUE(small.ready());
    expectAllSucceeded(small.run(pages));
    std::vector<Page> got = small.decoded(pages);
    ASSERT_EQ(expected.size(), pages.size());
    EXPECT_EQ(firstDifference(got, expected), "") << "seed " << seed;
    std::printf("seed %u: %d fallbacks\n", seed, small.fallbacks());
    EXPECT_GE(small.fallbacks(), 5) << "seed " << seed;
    // Every temporary file is gone and the area is back as it was.
    EXPECT_EQ(small.imagingFiles(), std::vector<std::string>{});
    EXPECT_EQ(small.inUse(), small.baseline());
  }
}

}  // namespace

namespace {

// A page of a few overlapping rectangles in their own colours.
PageScript rectanglesPage(int32_t count, uint32_t seed) {
  PageScript page;
  page.width = 200;
  page.height = 150;
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int32_t i = 0; i < count; ++i) {
    uint32_t colour = static_cast<uint32_t>(uniform(0, 0xFFFFFF)) << 8;
    int32_t y0 = uniform(0, 140);
    PM_Rectangle r = {y0, y0 + uniform(0, 40), uniform(0, 180) * 1.0, uniform(0, 200) * 1.0};
    int32_t cls = uniform(0, 2);
    page.steps.push_back([colour, cls, r](PM_PageManager* pm) {
      int32_t res = PM_PageManager_StartAttribute(pm, cls, colour, nullptr, 12);
      if (res == 0) res = PM_PageManager_DrawRectangle(pm, &r);
      return res != 0 ? res : PM_PageManager_EndAttribute(pm);
    });
  }
  return page;
}

// A page given up at step `from`: every step before it succeeded, it failed,
// the page finish was refused (no render) and the release succeeded.
void expectGivenUpAt(const std::vector<int32_t>& results, size_t from) {
  ASSERT_GT(results.size(), from + 2);
  for (size_t i = 0; i < from; ++i) EXPECT_EQ(results[i], 0) << "step " << i;
  EXPECT_NE(results[from], 0);
  EXPECT_EQ(results[results.size() - 2], 1) << "the finish";
  EXPECT_EQ(results.back(), 0) << "the release";
}

// After a page the engine left: no temporary file, the area as it was.
void expectClean(const Engine& engine) {
  EXPECT_EQ(engine.imagingFiles(), std::vector<std::string>{});
  EXPECT_EQ(engine.inUse(), engine.baseline());
  EXPECT_EQ(engine.generator()->pageState, PM_DLPAGE_NONE);
}

// An image whose spans arrive in two halves, with a step between them; the
// attribute draws with a pattern before and after it. The image is large
// enough to be kept in the page raster file.
struct ImageInTheMiddle {
  std::shared_ptr<PM_Pattern> pattern;
  std::shared_ptr<std::vector<uint8_t>> data;
  PM_ImageRecord record = {20, 30, 150, 100, 150, 50, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};

  ImageInTheMiddle() {
    pattern = std::shared_ptr<PM_Pattern>(new PM_Pattern{}, [](PM_Pattern* p) {
      delete[] p->data;
      delete p;
    });
    *pattern = {3, 1, 5, 3, PM_PATTERN_TWO_COLOUR, 0x11223300, 0xAABBCC00, new uint8_t[15], 7};
    for (int i = 0; i < 15; ++i) pattern->data[i] = (i % 3 == 0) ? 0xFF : 0x00;
    data = std::make_shared<std::vector<uint8_t>>(150 * 50 * 3);
    for (size_t i = 0; i < data->size(); ++i) (*data)[i] = static_cast<uint8_t>(i * 7 + i / 450);
  }

  PageScript page(const std::function<int32_t(PM_PageManager*)>& between) {
    PageScript script = rectanglesPage(6, 3);
    auto self = *this;
    script.steps.push_back([self, between](PM_PageManager* pm) mutable {
      PM_Generator* g = pm->generator;
      PM_Rectangle before = {10, 60, 5.0, 120.0}, after = {70, 140, 60.0, 190.0};
      if (PM_PageManager_StartAttribute(pm, 0, 0x55667700, self.pattern.get(), 12) != 0) return 10;
      if (PM_PageManager_DrawRectangle(pm, &before) != 0) return 11;
      if (PM_Generator_StartImage(g, &self.record) != 0) return 12;
      if (self.record.inFile != 1) return 13;
      std::fseek(self.record.file, 0, SEEK_END);
      std::fwrite(self.data->data(), 1, self.data->size(), self.record.file);
      if (PM_Generator_BeginImageSpans(g) != 0) return 14;
      for (int16_t y = 30; y < 130; ++y) {
        if (y == 80) {
          if (int32_t r = between(pm)) return r;
        }
        PM_ImageSpan span = {y, 20, static_cast<int16_t>(y < 80 ? 169 : 140)};
        if (PM_Generator_AddImageSpan(g, &span) != 0) return 15;
      }
      if (PM_Generator_EndImageSpans(g) != 0) return 16;
      if (PM_PageManager_DrawRectangle(pm, &after) != 0) return 17;
      return PM_PageManager_EndAttribute(pm);
    });
    PageScript more = rectanglesPage(4, 9);
    for (Step& step : more.steps) script.steps.push_back(step);
    return script;
  }
};

// Solid pages through the renderer as the engine wires it, doubles aside; pages
// of three colour bytes and ink pages.
TEST(FallbackTest, SolidPagesThroughTheEnginesOwnRenderer) {
  for (bool ink : {false, true}) {
    SCOPED_TRACE(ink ? "ink" : "three colour bytes");
    PageMaker maker(17, ink, false);
    std::vector<PageScript> pages = {maker.page(320, 320, 600)};
    Engine large(LARGE_AREA, ink, false);
    ASSERT_TRUE(large.ready());
    expectAllSucceeded(large.run(pages));
    std::vector<Page> expected = large.decoded(pages);
    Engine small(SOLID_AREA, ink, false);
    ASSERT_TRUE(small.ready());
    expectAllSucceeded(small.run(pages));
    EXPECT_EQ(firstDifference(small.decoded(pages), expected), "");
    std::printf("solid %s page: %d fallbacks\n", ink ? "ink" : "RGB", small.fallbacks());
    EXPECT_GE(small.fallbacks(), 3);
    expectClean(small);
  }
}

TEST(FallbackTest, AnImageWhoseSpansAreArrivingIsKeptAcrossAFallback) {
  ImageInTheMiddle scene;
  std::vector<PageScript> plain = {scene.page([](PM_PageManager*) { return 0; })};
  Engine large(LARGE_AREA, false);
  ASSERT_TRUE(large.ready());
  expectAllSucceeded(large.run(plain));
  std::vector<Page> expected = large.decoded(plain);

  Engine engine(LARGE_AREA, false);
  ASSERT_TRUE(engine.ready());
  const std::vector<uint8_t> bytes = *scene.data;
  std::vector<PageScript> pages = {scene.page([&](PM_PageManager* pm) -> int32_t {
    PM_DLGenerator* g = engine.generator();
    const PM_DLRaster* image = g->attribute.image;
    const PM_DLPatternRaster* pattern = g->attribute.pattern;
    if (PM_Generator_RequestFallback(pm->generator) != 0) return 20;
    // New records in the fresh store; the image's pixels lead the new page file.
    EXPECT_NE(g->attribute.image, nullptr);
    EXPECT_NE(g->attribute.pattern, nullptr);
    EXPECT_NE(g->attribute.image, image);
    EXPECT_NE(g->attribute.pattern, pattern);
    EXPECT_EQ(g->attribute.image->fileOffset, 0);
    EXPECT_EQ(g->attribute.pattern->patternKind, PM_PATTERN_TWO_COLOUR);
    std::vector<uint8_t> stored(bytes.size());
    FILE* file = g->store->pageFile;
    EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fread(stored.data(), 1, stored.size(), file), stored.size());
    EXPECT_EQ(stored, bytes);
    EXPECT_EQ(g->descriptor->fallbackFlag, 1);
    EXPECT_NE(g->descriptor->baseFiles[0], nullptr);
    EXPECT_EQ(g->descriptor->fallbackFiles[0], nullptr);
    return 0;
  })};
  expectAllSucceeded(engine.run(pages));
  EXPECT_EQ(engine.fallbacks(), 1);
  EXPECT_EQ(engine.count("PM : SaveImage is succeeded \n"), 1);
  EXPECT_EQ(engine.count("PM : RestoreImage is succeeded \n"), 1);
  EXPECT_EQ(engine.count("PM : RestorePattern is succeeded \n"), 1);
  EXPECT_EQ(firstDifference(engine.decoded(pages), expected), "");
  expectClean(engine);
}

TEST(FallbackTest, AFailedRestoreGivesThePageUp) {
  ImageInTheMiddle scene;
  Engine engine(LARGE_AREA, false);
  ASSERT_TRUE(engine.ready());
  PageScript page = scene.page([&](PM_PageManager* pm) -> int32_t {
    // The image's save file loses its bytes while the list is rendered.
    PM_DLRasterManager* store = engine.generator()->store;
    gBeforeEnd = [store](ES_Distributor* d) {
      if (inFallbackPass(d) && store->imageSaveFile != nullptr) {
        std::fflush(store->imageSaveFile);
        EXPECT_EQ(ftruncate(fileno(store->imageSaveFile), 0), 0);
      }
    };
    int32_t r = PM_Generator_RequestFallback(pm->generator);
    gBeforeEnd = nullptr;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(engine.generator()->pageState, PM_DLPAGE_FAILED);
    EXPECT_EQ(engine.generator()->attribute.image, nullptr);
    // Nothing more is drawn on the page.
    PM_ImageSpan span = {90, 20, 30};
    EXPECT_EQ(PM_Generator_AddImageSpan(pm->generator, &span), 1);
    return 0;
  });
  std::vector<int32_t> results = engine.runPage(page);
  // The scene's own step ends on the refused span; the page is not rendered.
  expectGivenUpAt(results, 7);
  expectClean(engine);
  // The next page is whole again.
  for (int32_t r : engine.runPage(rectanglesPage(10, 4))) EXPECT_EQ(r, 0);
  expectClean(engine);
}

TEST(FallbackTest, AFailedRenderGivesThePageUp) {
  PageMaker maker(21, false);
  std::vector<PageScript> pages = {maker.page(300, 240, 700), maker.page(211, 160, 200)};
  Engine large(LARGE_AREA, false);
  ASSERT_TRUE(large.ready());
  expectAllSucceeded(large.run(pages));
  std::vector<Page> expected = large.decoded(pages);

  Engine small(SMALL_AREA, false);
  ASSERT_TRUE(small.ready());
  int32_t handle = HANDLE;
  ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(small.manager(), &handle, 0), 0);
  // The second fallback pass of the first page fails at its tenth line.
  int passes = 0, lines = 0;
  gBeforePut = [&](ES_Distributor* d) -> int32_t {
    if (!inFallbackPass(d)) return 0;
    if (lines++ == 0) ++passes;
    return passes == 2 && lines == 10 ? 1 : 0;
  };
  gBeforeEnd = [&](ES_Distributor*) { lines = 0; };
  std::vector<int32_t> results = small.runPage(pages[0]);
  gBeforePut = nullptr;
  gBeforeEnd = nullptr;
  size_t failed = 0;
  while (failed < results.size() && results[failed] == 0) ++failed;
  EXPECT_EQ(small.fallbacks(), 1);  // and none after the failed one
  expectGivenUpAt(results, failed);
  expectClean(small);
  // The next page renders, with fallbacks, as without them.
  for (int32_t r : small.runPage(pages[1])) ASSERT_EQ(r, 0);
  EXPECT_GT(small.fallbacks(), 1);
  ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(small.manager(), 0), 0);
  expectClean(small);
  // The first page was never rendered; the output holds the second, whole.
  EXPECT_EQ(firstDifference(small.decoded({pages[1]}), {expected[1]}), "");
}

TEST(FallbackTest, TheLowMemoryHandlerDoesNothingOutsideAPage) {
  Engine engine(SMALL_AREA, false);
  ASSERT_TRUE(engine.ready());
  // Before the first page and after a release: no fallback, no file, no pass.
  EXPECT_EQ(PM_DLGenerator_OnLowMemory(engine.handle()), 1);
  for (int32_t r : engine.runPage(rectanglesPage(5, 1))) ASSERT_EQ(r, 0);
  EXPECT_EQ(PM_DLGenerator_OnLowMemory(engine.handle()), 1);
  EXPECT_EQ(PM_Generator_RequestFallback(engine.handle()), 1);
  EXPECT_EQ(engine.count("PM : Exec Fallback from [PM-IF] \n"), 0);
  // Running out of memory outside a page fails the allocation, nothing else.
  std::vector<void*> filler;
  while (void* p = HB_Services_Alloc(engine.services(), 4096)) filler.push_back(p);
  for (void* p : filler) HB_Services_Free(engine.services(), p);
  EXPECT_EQ(engine.count("PM : Exec Fallback from [PM-IF] \n"), 0);
  EXPECT_EQ(engine.fallbacks(), 0);
  expectClean(engine);
}

TEST(FallbackTest, TargetFilesThatCannotBeMadeLeaveTheListAsItWas) {
  std::vector<PageScript> pages = {rectanglesPage(40, 5)};
  Engine large(LARGE_AREA, false);
  ASSERT_TRUE(large.ready());
  expectAllSucceeded(large.run(pages));
  std::vector<Page> expected = large.decoded(pages);

  Engine engine(LARGE_AREA, false);
  ASSERT_TRUE(engine.ready());
  std::vector<FILE*> files;
  pages[0].steps.insert(pages[0].steps.begin() + 20, [&](PM_PageManager* pm) -> int32_t {
    // Every file slot but one is taken: the second target cannot be made.
    while (FILE* f = HB_Services_CreateTempFile(engine.services())) files.push_back(f);
    HB_Services_CloseFile(engine.services(), files.back());
    files.pop_back();
    EXPECT_EQ(PM_Generator_RequestFallback(pm->generator), 1);
    for (FILE* f : files) HB_Services_CloseFile(engine.services(), f);
    EXPECT_EQ(engine.generator()->descriptor->fallbackFlag, 0);
    EXPECT_EQ(engine.generator()->descriptor->fallbackFiles[0], nullptr);
    return 0;
  });
  expectAllSucceeded(engine.run(pages));
  pages[0].steps.erase(pages[0].steps.begin() + 20);
  EXPECT_EQ(firstDifference(engine.decoded(pages), expected), "");
  expectClean(engine);
}

TEST(FallbackTest, DrawingOrderOverflowFallsBackAndNumbersAgain) {
  auto page = [](Engine* engine) {
    PageScript script = rectanglesPage(20, 6);
    script.steps.insert(script.steps.begin() + 10, [engine](PM_PageManager*) -> int32_t {
      // The next attribute would reach the last number.
      if (engine != nullptr) engine->generator()->sequence = PM_DLGENERATOR_LAST_SEQUENCE - 0x200;
      return 0;
    });
    return std::vector<PageScript>{script};
  };
  Engine large(LARGE_AREA, false);
  ASSERT_TRUE(large.ready());
  expectAllSucceeded(large.run(page(nullptr)));
  std::vector<Page> expected = large.decoded(page(nullptr));

  Engine engine(LARGE_AREA, false);
  ASSERT_TRUE(engine.ready());
  std::vector<PageScript> pages = page(&engine);
  expectAllSucceeded(engine.run(pages));
  EXPECT_EQ(engine.count("PM : Exec Fallback from [Overflow Number of DL Objects] \n"), 1);
  EXPECT_EQ(engine.fallbacks(), 1);
  EXPECT_EQ(firstDifference(engine.decoded(pages), expected), "");
}

// Flags of the descriptor across a fallback: a non-copy raster operation that
// is current when it runs marks the new part again; a pattern of colour cells
// marks only the part already rendered.
TEST(FallbackTest, RasterOperationAndPatternFlagsAcrossAFallback) {
  Engine engine(LARGE_AREA, false);
  ASSERT_TRUE(engine.ready());
  // The raster-operation walk is not in the engine yet: its lines are drawn as
  // the span walk draws them, which is enough for the flags.
  engine.links().RenderLinesRop = [](RND_DLRenderer* s, const PM_DLLineTable* table,
                                     RND_CstParameter* colour) {
    return RND_DLRenderer_RenderLines(s, table, colour);
  };
  PM_DLGenerator* g = engine.generator();
  uint8_t cells[4] = {0xFF, 0x00, 0x00, 0xFF};
  PM_Pattern masked = {0, 0, 2, 2, PM_PATTERN_MASK, 0x10203000, 0, cells, PM_PATTERN_NO_ID};
  PageScript page;
  page.width = 120;
  page.height = 80;
  page.steps.push_back([&](PM_PageManager* pm) -> int32_t {
    PM_Rectangle r = {5, 40, 5.0, 60.0};
    EXPECT_EQ(PM_PageManager_StartAttribute(pm, 0, 0x11111100, nullptr, 6), 0);
    EXPECT_EQ(PM_PageManager_DrawRectangle(pm, &r), 0);
    EXPECT_EQ(PM_Generator_RequestFallback(pm->generator), 0);
    EXPECT_EQ(g->descriptor->ropFlag, 1);
    EXPECT_EQ(g->descriptor->ropFlagBeforeFallback, 1);
    EXPECT_EQ(PM_PageManager_EndAttribute(pm), 0);
    EXPECT_EQ(PM_PageManager_StartAttribute(pm, 0, 0x22222200, &masked, 12), 0);
    EXPECT_EQ(PM_PageManager_DrawRectangle(pm, &r), 0);
    EXPECT_EQ(PM_Generator_RequestFallback(pm->generator), 0);
    EXPECT_EQ(g->descriptor->ropFlag, 0);
    EXPECT_EQ(g->descriptor->ropFlagBeforeFallback, 1);
    EXPECT_EQ(g->descriptor->patternFlag, 0);
    EXPECT_EQ(g->descriptor->patternFlagBeforeFallback, 1);
    // Objects of the attribute carry number 0 now; the next attribute 1.
    EXPECT_EQ(g->sequence, 0u);
    EXPECT_EQ(PM_PageManager_EndAttribute(pm), 0);
    EXPECT_EQ(PM_PageManager_StartAttribute(pm, 0, 0x33333300, nullptr, 12), 0);
    EXPECT_EQ(g->sequence, PM_DLOBJ_ORDER_STEP);
    return PM_PageManager_EndAttribute(pm);
  });
  expectAllSucceeded(engine.run({page}));
  EXPECT_EQ(engine.fallbacks(), 2);
  expectClean(engine);
}

}  // namespace
namespace {

// Memory running out inside a fallback: when the list has been rendered, the
// display-list area has no high-end memory left for the kept image.
TEST(FallbackTest, MemoryRunningOutWhileRestoringGivesThePageUp) {
  ImageInTheMiddle scene;
  Engine engine(LARGE_AREA, false);
  ASSERT_TRUE(engine.ready());
  HB_MemPool* pool = engine.services()->displayListPool;
  const int32_t budget = pool->budget;
  PageScript page = scene.page([&](PM_PageManager* pm) -> int32_t {
    gBeforeEnd = [pool](ES_Distributor* d) {
      if (inFallbackPass(d)) pool->budget = pool->high;
    };
    EXPECT_EQ(PM_Generator_RequestFallback(pm->generator), 1);
    gBeforeEnd = nullptr;
    pool->budget = budget;
    EXPECT_EQ(engine.generator()->pageState, PM_DLPAGE_FAILED);
    return 0;
  });
  expectGivenUpAt(engine.runPage(page), 7);
  EXPECT_EQ(engine.fallbacks(), 0);
  expectClean(engine);
  for (int32_t r : engine.runPage(rectanglesPage(10, 4))) EXPECT_EQ(r, 0);
  expectClean(engine);
}

}  // namespace
namespace {

// Another layer's allocation that finds the display-list area full calls the
// low-memory handler, whose fallback makes room; the page is unchanged by it.
TEST(FallbackTest, AnAllocationOfAnotherLayerRunsTheFallback) {
  auto pages = [](Engine* engine, std::vector<void*>* filler) {
    PageScript page = rectanglesPage(60, 8);
    page.steps.insert(page.steps.begin() + 30, [engine, filler](PM_PageManager*) -> int32_t {
      if (engine == nullptr) return 0;
      while (void* p = HB_Services_Alloc(engine->services(), 1024)) filler->push_back(p);
      return 0;
    });
    page.steps.insert(page.steps.begin() + 45, [engine, filler](PM_PageManager*) -> int32_t {
      if (engine == nullptr) return 0;
      for (void* p : *filler) HB_Services_Free(engine->services(), p);
      filler->clear();
      return 0;
    });
    return std::vector<PageScript>{page};
  };
  std::vector<void*> filler;
  Engine large(LARGE_AREA, false);
  ASSERT_TRUE(large.ready());
  expectAllSucceeded(large.run(pages(nullptr, nullptr)));
  std::vector<Page> expected = large.decoded(pages(nullptr, nullptr));

  Engine small(SMALL_AREA, false);
  ASSERT_TRUE(small.ready());
  std::vector<PageScript> script = pages(&small, &filler);
  expectAllSucceeded(small.run(script));
  EXPECT_GE(small.count("PM : Exec Fallback from [PM-IF] \n"), 1);
  EXPECT_EQ(small.fallbacks(), small.count("PM : Exec Fallback from [PM-IF] \n"));
  EXPECT_EQ(firstDifference(small.decoded(script), expected), "");
  expectClean(small);
}

// A page left without its finish (the next page started at once) takes its
// base pair and page raster file with it.
TEST(FallbackTest, APageLeftUnfinishedTakesItsFilesWithIt) {
  Engine engine(SMALL_AREA, false);
  ASSERT_TRUE(engine.ready());
  PageMaker maker(41, false);
  PageScript page = maker.page(300, 240, 400);
  ASSERT_EQ(PM_PageManager_StartPage(engine.pm(), 300, 240, 0, RGB_PAGE), 0);
  for (const Step& step : page.steps) ASSERT_EQ(step(engine.pm()), 0);
  EXPECT_GT(engine.fallbacks(), 1);
  EXPECT_NE(engine.generator()->descriptor->baseFiles[0], nullptr);
  EXPECT_GE(engine.imagingFiles().size(), 3u);
  ASSERT_EQ(PM_PageManager_StartPage(engine.pm(), 100, 100, 0, RGB_PAGE), 0);
  EXPECT_EQ(engine.imagingFiles().size(), 1u);  // the new page's raster file
  EXPECT_EQ(PM_PageManager_ReleasePage(engine.pm()), 0);
  expectClean(engine);
}

// Ink pages (four ink bytes per colour word) store their base pages in the
// secondary chain's ink form: the four inks whole and the image tag. Drawn over
// an area so small that they fall back many times, they give the same inks and
// tags as over an area large enough for none. (Text and white that a base page
// kept come back as class 0, which the job's tagged output does not tell from
// graphics either.)
TEST(FallbackTest, InkPagesWithManyFallbacksGiveTheSameInksAndTags) {
  for (uint32_t seed : {31u, 32u}) {
    PageMaker maker(seed, true);
    std::vector<PageScript> pages = {maker.page(300, 240, 700), maker.page(200, 100, 30)};
    Engine large(LARGE_AREA, true);
    ASSERT_TRUE(large.ready());
    expectAllSucceeded(large.run(pages));
    EXPECT_EQ(large.fallbacks(), 0);
    std::vector<Page> expected = large.decoded(pages);
    ASSERT_EQ(expected.size(), 2u);
    // The first page has the fourth ink and both tags.
    bool fourthInk = false, image = false, other = false;
    for (const auto& line : expected[0]) {
      for (const Pixel& p : line) {
        fourthInk |= p.bytes[3] != 0;
        image |= p.cls == 2;
        other |= p.cls == 0 && p.bytes[3] != 0;
      }
    }
    EXPECT_TRUE(fourthInk && image && other) << "seed " << seed;

    Engine small(SMALL_AREA, true);
    ASSERT_TRUE(small.ready());
    expectAllSucceeded(small.run(pages));
    EXPECT_EQ(firstDifference(small.decoded(pages), expected), "") << "seed " << seed;
    std::printf("ink seed %u: %d fallbacks\n", seed, small.fallbacks());
    EXPECT_GE(small.fallbacks(), 5) << "seed " << seed;
    expectClean(small);
  }
}

}  // namespace
