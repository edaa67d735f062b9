// A test double of the Imager job operations the job layer calls: records
// each call with its arguments, answers with the results a test sets, and keeps
// an Imager job record whose processor marks an open page as the Imager's does.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Imager/src/IMG_Job.h"
#include "interface/HB_JobImagerLinks.h"
#include "interface/HB_Records.h"

struct HB_JobContext;
struct HB_Handle;

struct HBT_ImagerDouble {
  std::vector<std::string> calls;         // operation names in call order
  std::map<std::string, int32_t> result;  // by operation name; 0 when not set
  IMG_Job job{};
  // What the last calls received.
  HB_PageDescriptor page{};
  HB_PageParameters parameters{};
  int32_t pmParameter[4] = {};
  int32_t location[2] = {};
  int32_t rndParameter[9] = {};
  std::array<float, 6> axis{};
  std::vector<std::array<float, 4>> rectangles;
  int32_t patternMode = -1;
  void* colour = nullptr;

  // The double answering every operation, and the table a context is given.
  static HBT_ImagerDouble& get();
  static void reset();
  static const HB_JobImagerLinks LINKS;

  // Gives the handle's job context the double's table and job.
  static void attach(HB_Handle* handle);
  int32_t count(const std::string& name) const;
};
