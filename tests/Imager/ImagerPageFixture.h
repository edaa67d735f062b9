// An Imager job with the engine's own command chain over heap areas, its
// page-manager interface and a started page, for the brushes and bitmap
// shapes: they draw through the real interface into the real page manager,
// and the finished display list is read back with the test reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Imager/ImagerJobFixture.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_PageManager.h"
#include "support/DLTestReader.h"

class ImagerPageTest : public ImagerJobTest {
 protected:
  static constexpr uint32_t kDLBytes = 6u << 20;
  static constexpr uint32_t kRBBytes = 2u << 20;

  ImagerPageTest() : dl_(kDLBytes / 8), rb_(kRBBytes / 8) {
    own = IMG_Job_CreateWithChain(&IMG_COMMAND_CHAIN_LINKS, dl_.data(), kDLBytes, 0, 0, rb_.data(),
                                  kRBBytes, 600, 600, 600, 600, 600, 600, 1200, 1600,
                                  directory.path().c_str(), edgeSinkSet(), colour);
    pmi = own != nullptr ? own->pageManagerInterface : nullptr;
    context = own != nullptr ? &own->context : nullptr;
  }
  ~ImagerPageTest() override {
    if (pageOpen) pmi->operations.EndPage(pmi);
    if (own != nullptr) IMG_Job_Destroy(own);
  }

  int32_t startPage(int32_t width, int32_t height) {
    const int32_t result = pmi->operations.StartPage(pmi, width, height, 0, pmParameter, 1);
    pageOpen = result == 0;
    return result;
  }
  // Finishes the page and reads its display list; NULL (with a test failure)
  // when the list cannot be read.
  PM_PageDescriptor* finishAndRead(DLTestReader* reader) {
    PM_PageDescriptor* page = nullptr;
    EXPECT_EQ(PM_PageManager_FinishPage(own->context.pageManager, &page), 0);
    if (page == nullptr) return nullptr;
    EXPECT_TRUE(reader->Read(page, kDLBytes)) << reader->error();
    return page;
  }

  IMG_Job* own = nullptr;
  IMG_PageManagerInterface* pmi = nullptr;
  IMG_JobContext* context = nullptr;
  bool pageOpen = false;

 private:
  std::vector<uint64_t> dl_;
  std::vector<uint64_t> rb_;
};
