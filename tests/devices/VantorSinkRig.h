// The job side of the Vantor EdgeSink2 sink for tests: plane files A0-A4 and
// B0-B4 with a write and a read set over each five, a page output that copies
// the planes to the test's write callback, a job context whose resource
// library gives the page budget, and the edge-sink manager that makes the sink
// from its spec; pages of span-line models go through the distributor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/OutputCapture.h"
#include "EdgeSink2/SinkTestServices.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "interface/HB_JobContext.h"

constexpr int32_t VANTOR_HANDLE = 6200;

struct VantorPageInput {
  int32_t flag = 0;
  ES_PixelFormat format{4, 4, 0, 0};
  int32_t width = 0;
  std::vector<LineModel> lines;
  std::vector<uint8_t> record = std::vector<uint8_t>(52, 0);
  int32_t linesToSend = -1;  // -1: all
};

struct VantorJobResult {
  bool created = false;
  int32_t startJob = 0, endJob = 0, destroy = 0;
  std::vector<int32_t> startPage, beginPass, endPass, endPage, putLine;
  bool anyFailure() const;
};

class VantorSinkRig {
 public:
  // budgetMiB: what the resource library answers for the page budget (type
  // 100, the spec's last word).
  explicit VantorSinkRig(int32_t budgetMiB = 0, size_t areaBytes = size_t{24} << 20);
  ~VantorSinkRig();
  VantorSinkRig(const VantorSinkRig&) = delete;
  VantorSinkRig& operator=(const VantorSinkRig&) = delete;

  SinkTestServices& services() { return out_; }
  SinkMessages& messages() { return messages_; }
  ES_Codec2Parameter* parameters() { return parameters_; }
  HB_JobContext* job() { return &job_; }
  ES_PlaneSet* set(int32_t i) { return sets_[i]; }  // 0 write A, 1 read A, 2 write B, 3 read B
  ES_PageOutput* output() { return output_; }

  // The manager for the spec (NULL when it cannot be made); maxWidth x maxHeight pages.
  ES_EdgeSink2Mgr* makeManager(const ES_SinkSpec& spec, int32_t maxWidth, int32_t maxHeight);
  // A job of the pages through a new manager; the bytes are in OutputCapture.
  VantorJobResult run(const ES_SinkSpec& spec, const std::vector<VantorPageInput>& pages);

  static int32_t budgetMiB;  // what the job context's resource library answers
  static int32_t askedNumber;

 private:
  static int32_t getNumber(int32_t type, int32_t number);
  SinkTestServices out_;
  SinkMessages messages_;
  std::string planeDirectory_;  // in memory where the system has one, else the test's
  bool ownDirectory_ = false;
  ES_PlaneStream* streams_[4][5]{};
  ES_PlaneSet* sets_[4]{};
  ES_PageOutput* output_ = nullptr;
  ES_Codec2Parameter parameters_[2]{};
  HB_JobContext job_{};
};

// A spec of the Vantor sink: codec, its parameter, both descriptors.
ES_SinkSpec VantorSpec(int32_t codecId, int32_t codecParameter, int32_t bits1,
                       ES_PixelFormat format1, int32_t bits0, ES_PixelFormat format0);
