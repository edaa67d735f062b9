// Shared set-up of the display-list tests: the two memory areas with their
// services, a generator over them, and the trace lines the engine posts.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_Generator.h"
#include "platform/PK_MessageSink.h"
#include "services/HB_Services.h"
#include "support/DLTestReader.h"
#include "support/TestDirectory.h"

// Collects every trace line while alive.
class TraceCapture {
 public:
  TraceCapture() { PK_MessageSink_Attach(&TraceCapture::sink, this); }
  ~TraceCapture() { PK_MessageSink_Attach(nullptr, nullptr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines_)
      if (line == text) ++n;
    return n;
  }
  int countPrefix(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : lines_)
      if (line.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  void clear() { lines_.clear(); }

 private:
  static void sink(void* argument, int, const char* text) {
    static_cast<TraceCapture*>(argument)->lines_.emplace_back(text);
  }
  std::vector<std::string> lines_;
};

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

// The display-list and raster areas with their services.
class ServicesEnv {
 public:
  explicit ServicesEnv(size_t displayListBytes = 8u << 20, size_t rasterBytes = 1u << 20)
      : displayListBytes_(displayListBytes) {
    displayList_.reset(std::aligned_alloc(64, displayListBytes));
    raster_.reset(std::aligned_alloc(64, rasterBytes));
    void* areas[2] = {displayList_.get(), raster_.get()};
    size_t sizes[2] = {displayListBytes, rasterBytes};
    services_ = HB_Services_Create(areas, sizes, 2, directory_.path().c_str());
  }
  ~ServicesEnv() { HB_Services_Destroy(services_); }
  ServicesEnv(const ServicesEnv&) = delete;
  ServicesEnv& operator=(const ServicesEnv&) = delete;

  HB_Services* services() const { return services_; }
  size_t displayListBytes() const { return displayListBytes_; }
  const TestDirectory& directory() const { return directory_; }

 private:
  TestDirectory directory_;
  size_t displayListBytes_;
  std::unique_ptr<void, AlignedFree> displayList_;
  std::unique_ptr<void, AlignedFree> raster_;
  HB_Services* services_ = nullptr;
};

// Any non-NULL renderer: the generator only keeps it for the fallback.
inline RND_Renderer* TestRenderer() {
  static int renderer;
  return reinterpret_cast<RND_Renderer*>(&renderer);
}

inline constexpr int32_t PIXEL_FORMAT_RGB[4] = {3, 4, 2, 1};
inline constexpr int32_t PIXEL_FORMAT_INK[4] = {4, 4, 2, 1};
constexpr uint32_t ROP_COPY = 12;
constexpr uint32_t ROP_XOR = 6;

// A generator over fresh services, with a page of the given size started.
class GeneratorEnv {
 public:
  GeneratorEnv(int32_t width, int32_t height, size_t displayListBytes = 8u << 20,
               const int32_t* pixelFormat = PIXEL_FORMAT_RGB)
      : env_(displayListBytes) {
    handle_ = PM_Generator_Create(env_.services(), TestRenderer(), nullptr, width, height,
                                  PM_GENERATOR_DISPLAY_LIST);
    if (handle_ != nullptr && pixelFormat != nullptr)
      started_ = PM_Generator_StartPage(handle_, width, height, 0, pixelFormat) == 0;
  }
  ~GeneratorEnv() {
    if (handle_ != nullptr) {
      PM_Generator_ReleasePage(handle_);
      PM_Generator_Destroy(handle_);
    }
  }
  GeneratorEnv(const GeneratorEnv&) = delete;
  GeneratorEnv& operator=(const GeneratorEnv&) = delete;

  PM_Generator* handle() const { return handle_; }
  PM_DLGenerator* dl() const { return PM_DLGenerator_Of(handle_); }
  HB_Services* services() const { return env_.services(); }
  bool started() const { return started_; }
  const ServicesEnv& env() const { return env_; }

  // Starts an attribute of class 0 with a colour 0x00RRGGBB and a binary code.
  int32_t Attribute(uint32_t rgb, uint32_t code = ROP_COPY) {
    return PM_Generator_StartAttribute(handle_, 0, rgb << 8, nullptr, code);
  }
  // Finishes the page and reads it; the page is released by the destructor.
  PM_PageDescriptor* Finish() {
    PM_PageDescriptor* page = nullptr;
    if (PM_Generator_FinishPage(handle_, &page) != 0) return nullptr;
    return page;
  }
  bool Read(DLTestReader* reader) {
    PM_PageDescriptor* page = Finish();
    return page != nullptr && reader->Read(page, env_.displayListBytes());
  }

 private:
  ServicesEnv env_;
  PM_Generator* handle_ = nullptr;
  bool started_ = false;
};
