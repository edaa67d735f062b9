// A job on the engine's own command chain (processor, terminator, page, the
// real page-manager interface, page manager and font services) whose shape
// table the test chooses: the engine's, or doubles that record what the page
// and the terminator ask of them. A page is started, so the interface draws.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Imager/ImagerJobFixture.h"
#include "Imager/src/IMG_CommandProcessor.h"
#include "Imager/src/IMG_Page.h"
#include "Imager/src/IMG_ShapeLinks.h"
#include "services/HB_MemPool.h"
#include "services/HB_Services.h"

class ChainTest : public ImagerJobTest {
 protected:
  ChainTest() : dl_(kDLBytes / 8), rb_(kRBBytes / 8) {
    links_ = IMG_COMMAND_CHAIN_LINKS;
    shapes = IMG_SHAPE_LINKS;
    links_.shapes = &shapes;
  }
  ~ChainTest() override {
    if (own != nullptr) IMG_Job_Destroy(own);
  }

  // Creates the job over the chosen table, starts it and a page of the given
  // size; false when a step fails.
  bool open(int32_t patternMode = 0, uint16_t width = 200, uint16_t height = 100) {
    if (!createJob() || IMG_Job_StartJob(own, patternMode) != 0) return false;
    std::vector<uint8_t> record = pageRecord(2, width, height);
    if (IMG_Job_StartPage(own, record.data(), nullptr, pmParameter) != 0) return false;
    processor = own->processor;
    page = IMG_CommandProcessor_GetPage(processor);
    pmi = own->pageManagerInterface;
    return page != nullptr;
  }

  // The job alone: no page started (no fallback can run), no processor.
  bool createJob() {
    own = IMG_Job_CreateWithChain(&links_, dl_.data(), kDLBytes, 0, 0, rb_.data(), kRBBytes, 600,
                                  600, 600, 600, 300, 300, 1200, 1600, directory.path().c_str(),
                                  edgeSinkSet(), colour);
    if (own != nullptr) pmi = own->pageManagerInterface;
    return own != nullptr;
  }

  // Bytes of the display-list pool's low end in use (what the chain allocates from).
  int64_t poolInUse() const {
    HB_MemPoolStatistics record;
    HB_MemPool_GetStatistics(own->services->displayListPool, &record);
    return record.lowTakenBytes - record.lowRing.freeBytes;
  }

  static constexpr uint32_t kDLBytes = 3u << 20;
  static constexpr uint32_t kRBBytes = 2u << 20;

  IMG_ShapeLinks shapes;
  IMG_Job* own = nullptr;
  IMG_CommandProcessor* processor = nullptr;
  IMG_Page* page = nullptr;
  IMG_PageManagerInterface* pmi = nullptr;

 private:
  IMG_CommandChainLinks links_;
  std::vector<uint64_t> dl_;
  std::vector<uint64_t> rb_;
};
