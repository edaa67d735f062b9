// Shared set-up of the page-buffer tests: a kind-1 generator over fresh
// services with a page started, and plain access to its RGB page buffer.
#pragma once

#include <cstring>
#include <vector>

#include "PageManager/src/PM_VBGenerator.h"
#include "tests/PageManager/DLTestEnv.h"

// Bytes of the high end of the display-list pool in use.
inline int64_t HighInUse(HB_Services* services) {
  HB_MemPoolStatistics s;
  HB_MemPool_GetStatistics(services->displayListPool, &s);
  return s.highTakenBytes - s.highRing.freeBytes;
}

class PageBufferEnv {
 public:
  PageBufferEnv(int32_t width, int32_t height, size_t displayListBytes = 2u << 20)
      : env_(displayListBytes), width_(width), height_(height) {
    handle_ = PM_Generator_Create(env_.services(), TestRenderer(), nullptr, width, height,
                                  PM_GENERATOR_PAGE_BUFFER);
    if (handle_ != nullptr)
      started_ = PM_Generator_StartPage(handle_, width, height, 0, PIXEL_FORMAT_RGB) == 0;
  }
  ~PageBufferEnv() {
    if (handle_ != nullptr) {
      PM_Generator_ReleasePage(handle_);
      PM_Generator_Destroy(handle_);
    }
  }
  PageBufferEnv(const PageBufferEnv&) = delete;
  PageBufferEnv& operator=(const PageBufferEnv&) = delete;

  PM_Generator* handle() const { return handle_; }
  PM_VBGenerator* vb() const { return PM_VBGenerator_Of(handle_); }
  HB_Services* services() const { return env_.services(); }
  const ServicesEnv& env() const { return env_; }
  bool started() const { return started_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // Starts an attribute of class 0 with a colour 0x00RRGGBB and a binary code.
  int32_t Attribute(uint32_t rgb, uint32_t code = ROP_COPY) {
    return PM_Generator_StartAttribute(handle_, 0, rgb << 8, nullptr, code);
  }
  // Pixel (x, y) of the page as 0x00RRGGBB.
  uint32_t At(int32_t x, int32_t y) const {
    const uint8_t* p = vb()->pageBuffer + static_cast<size_t>(y) * vb()->rowStride + 3 * x;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  std::vector<uint8_t> Snapshot() const {
    const uint8_t* p = vb()->pageBuffer;
    return std::vector<uint8_t>(p, p + static_cast<size_t>(width_) * height_ * 3);
  }

 private:
  ServicesEnv env_;
  int32_t width_;
  int32_t height_;
  PM_Generator* handle_ = nullptr;
  bool started_ = false;
};
