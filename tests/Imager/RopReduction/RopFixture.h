// Shared ground of the ROP-reduction tests: the imaging services over a heap
// area with a job context, the pool's bytes in use, the Imager log's lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Imager/GeometryServices.h"
#include "platform/PK_MessageSink.h"
#include "services/HB_MemPool.h"

class RopTest : public ::testing::Test {
 protected:
  RopTest() : env(1u << 20) {
    context = &env.context;
    PK_MessageSink_Attach(&collect, this);
  }
  ~RopTest() override { PK_MessageSink_Attach(nullptr, nullptr); }

  int64_t inUse() const {
    HB_MemPoolStatistics record;
    HB_MemPool_GetStatistics(env.services->displayListPool, &record);
    return record.lowTakenBytes - record.lowRing.freeBytes;
  }

  bool logged(const std::string& start) const {
    for (const std::string& m : messages)
      if (m.rfind(start, 0) == 0) return true;
    return false;
  }

  GeometryServices env;
  IMG_JobContext* context;
  std::vector<std::string> messages;

 private:
  static void collect(void* self, int, const char* text) {
    static_cast<RopTest*>(self)->messages.emplace_back(text);
  }
};
