// An Imager job over heap areas, with the recording command chain, a colour
// object from an output pool, a private temporary directory and a capture of
// the reports posted to the message sink.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Imager/src/IMG_Job.h"
#include "Renderer/src/RND_CstParameter.h"
#include "doubles/IMGT_CommandChain.h"
#include "support/OutputServices.h"
#include "support/TestDirectory.h"

struct ImagerJobSetup {
  uint32_t dlSize = 3u << 20;
  uint32_t rbSize = 2u << 20;
  uint16_t outputX = 600, outputY = 600, inputX = 600, inputY = 600;
  uint16_t imageX = 300, imageY = 600;
  uint16_t deviceWidth = 1200, deviceHeight = 1600;
};

class ImagerJobTest : public ::testing::Test {
 protected:
  ImagerJobTest() : output_(1u << 20) {
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
    RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
    colour = RND_CstParameter_Create(block.data(), output_.get(), nullptr);
  }
  ~ImagerJobTest() override {
    if (job != nullptr) IMG_Job_Destroy(job);
    RND_CstParameter_Destroy(colour);
  }

  // Creates the job over fresh areas; NULL when creation fails.
  IMG_Job* create(const ImagerJobSetup& s = ImagerJobSetup{}) {
    // Fresh areas each time: the pools poison what they leave behind.
    dl_ = std::vector<uint64_t>((s.dlSize + 7) / 8);
    rb_ = std::vector<uint64_t>((s.rbSize + 7) / 8);
    job = IMG_Job_CreateWithChain(chain.links(), dl_.data(), s.dlSize, 0, 0, rb_.data(), s.rbSize,
                                  s.outputX, s.outputY, s.inputX, s.inputY, s.imageX, s.imageY,
                                  s.deviceWidth, s.deviceHeight, directory.path().c_str(),
                                  edgeSinkSet(), colour);
    return job;
  }

  // A page descriptor of the given kind and size.
  static std::vector<uint8_t> pageRecord(uint16_t kind, uint16_t width, uint16_t height,
                                         uint16_t orientation = 1) {
    std::vector<uint8_t> record(20, 0);
    auto put = [&](size_t at, uint16_t v) {
      record[at] = static_cast<uint8_t>(v);
      record[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(4, kind);
    put(6, width);
    put(8, height);
    put(10, orientation);
    return record;
  }

  int32_t startPage(uint16_t kind = 2) {
    std::vector<uint8_t> record = pageRecord(kind, 800, 1000);
    return IMG_Job_StartPage(job, record.data(), nullptr, pmParameter);
  }

  // The REQUIRE reports posted since the capture began, by condition text.
  std::vector<std::string> failures() const {
    std::vector<std::string> texts;
    for (const std::string& line : messages.lines()) {
      if (line.rfind("REQUIRE(", 0) != 0) continue;
      size_t end = line.find(") failed\n");
      texts.push_back(line.substr(8, end - 8));
    }
    return texts;
  }

  static ES_Distributor* edgeSinkSet() {
    static int token;
    return reinterpret_cast<ES_Distributor*>(&token);
  }

  IMGT_CommandChain chain;
  TestDirectory directory;
  MessageCapture messages;
  RND_CstParameter* colour = nullptr;
  IMG_Job* job = nullptr;
  const int32_t pmParameter[4] = {3, 4, 2, 1};

 private:
  OutputServices output_;
  std::vector<uint64_t> dl_;
  std::vector<uint64_t> rb_;
};
