// A job over the engine's own command chain: its real page-manager interface,
// page manager and display list. A page is started, drawn by the test, finished
// and read back by the display-list test reader.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Imager/ImagerJobFixture.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_PageManager.h"
#include "support/DLTestReader.h"

class RealInterfaceTest : public ImagerJobTest {
 protected:
  static constexpr uint32_t kDLBytes = 3u << 20;

  RealInterfaceTest() : dl_(kDLBytes / 8), rb_((2u << 20) / 8) {
    own = IMG_Job_CreateWithChain(&IMG_COMMAND_CHAIN_LINKS, dl_.data(), kDLBytes, 0, 0, rb_.data(),
                                  2u << 20, 600, 600, 600, 600, 300, 300, 1200, 1600,
                                  directory.path().c_str(), edgeSinkSet(), colour);
    pmi = own != nullptr ? own->pageManagerInterface : nullptr;
    IMG_GraphicsContext_SetDefaults(&gc);
  }
  ~RealInterfaceTest() override {
    if (own != nullptr) IMG_Job_Destroy(own);
  }

  // A width x height page drawn inside one graphics attribute under the
  // graphics context's raster operation, read back over a white background:
  // in black, or in white under XOR (binary 7), so that painted pixels turn
  // black and a pixel painted twice turns white again.
  TestBitmap DrawPage(int32_t width, int32_t height, const std::function<void()>& draw) {
    const IMG_PageManagerInterfaceOperations& op = pmi->operations;
    EXPECT_EQ(op.StartPage(pmi, width, height, 0, pmParameter, 1), 0);
    const uint8_t level = IsXor() ? 0xFF : 0;
    EXPECT_EQ(op.SetSolidColor(pmi, IMG_PMIColour{level, level, level, 0}), 0);
    EXPECT_EQ(op.SetRop(pmi, gc.ropKind, gc.ropCode), 0);
    EXPECT_EQ(op.StartAttribute(pmi, 1), 0);
    draw();
    EXPECT_EQ(op.EndAttribute(pmi), 0);
    PM_PageDescriptor* page = nullptr;
    EXPECT_EQ(PM_PageManager_FinishPage(own->context.pageManager, &page), 0);
    DLTestReader reader;
    EXPECT_TRUE(reader.Read(page, kDLBytes)) << reader.error();
    TestBitmap got = reader.Paint(0xFFFFFF);
    EXPECT_EQ(op.EndPage(pmi), 0);
    return got;
  }

  bool IsXor() const { return gc.ropKind == 0 && gc.ropCode == 7; }

  IMG_Job* own = nullptr;
  IMG_PageManagerInterface* pmi = nullptr;
  IMG_GraphicsContext gc{};

 private:
  std::vector<uint64_t> dl_;
  std::vector<uint64_t> rb_;
};
