// A one-plane spool output onto the output capture over the test's own
// services, made before each test and destroyed after it: by then the pool's
// bytes are back where they were after the output was made, and no temporary
// file is left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "tests/EdgeSink2/OutputCapture.h"
#include "tests/EdgeSink2/SinkTestServices.h"

// Not a descriptor of this process: no file offset.
constexpr int32_t kSpoolOutputHandle = 987;

template <class Base = ::testing::Test>
class SpoolOutputTest : public Base {
 protected:
  void SetUp() override {
    OutputCapture::reset();
    output_ = ES_PlaneSpoolOutput_Create(&OutputCapture::write, kSpoolOutputHandle, 1, out_.get());
    ASSERT_NE(output_, nullptr);
    baseline_ = out_.bytesInUse();
  }
  void TearDown() override {
    EXPECT_EQ(out_.bytesInUse(), baseline_) << "pool bytes leaked";
    EXPECT_EQ(output_->ops.Destroy(output_), 0);
    EXPECT_TRUE(out_.files().empty());
  }

  SinkTestServices out_;
  SinkMessages messages_;
  ES_PageOutput* output_ = nullptr;
  int64_t baseline_ = 0;
};
