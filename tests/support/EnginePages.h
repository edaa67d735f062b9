// One engine driven through the exports with a started job: each page goes
// into its own Omba file and is read back with the engine's own decoder, so a
// test sees what the whole engine (job layer, Imager, page manager, renderer,
// output) made of its calls. The colour set-up is left out (the test library
// holds no colour tables) and colours stop before the device stage, so every
// pixel carries the colour word itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/JobRecords.h"
#include "support/OutputServices.h"
#include "support/TestDirectory.h"

struct HB_Handle;

class EnginePages {
 public:
  // adjust: changes to the records before the engine is initialised.
  EnginePages(uint16_t width, uint16_t height,
              const std::function<void(JobRecords&)>& adjust = nullptr);
  ~EnginePages();  // ends the job and the engine, expecting both to succeed
  EnginePages(const EnginePages&) = delete;
  EnginePages& operator=(const EnginePages&) = delete;

  bool ready() const { return started_; }
  HB_Handle* handle() const { return handle_; }
  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }

  // Starts a page of the engine's size, lets draw make its calls, shows and
  // ends the page: the decoded pixel words, row by row (zero words where the
  // page could not be read back, after a failed expectation).
  std::vector<uint32_t> page(const std::function<void()>& draw);
  // The object class of each pixel of the last page (its span's class).
  const std::vector<uint8_t>& classes() const { return classes_; }

 private:
  TestDirectory dir_;
  JobRecords records_{dir_};
  OutputServices output_{1u << 20};
  HB_Handle* handle_ = nullptr;
  bool started_ = false;
  uint16_t width_, height_;
  int pages_ = 0;
  std::vector<uint8_t> classes_;
};

// 1 where a word, masked, differs from the paper's word, masked.
std::vector<uint8_t> InkOf(const std::vector<uint32_t>& words, uint32_t paper,
                           uint32_t mask = 0xFFFFFFFFu);
