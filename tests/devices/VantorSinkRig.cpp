/*
 * A test harness that drives the second-generation edge-sink manager over real plane files. The
 * constructor builds four plane sets of five streams each: write A, read A, write B and read B,
 * where the writer and reader of one letter share the same paths. It also builds a spool output,
 * codec parameters and a job context whose number callback hands out a budget. run sizes a manager
 * to the largest page and calls, in order, start job, then for each page start page, begin pass,
 * the line puts, end pass and end page, and finally end job and destroy, recording every return.
 */
#include "tests/devices/VantorSinkRig.h"

#include <stdlib.h>
#include <unistd.h>

#include "EdgeSink2/src/ES_PlaneReadStream.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"
#include "support/SecondarySinkSpec.h"

// These are static because getNumber is a plain function pointer with no context. Each constructor
// resets them, so the rig built last sets the answer.
int32_t VantorSinkRig::budgetMiB = 0;
int32_t VantorSinkRig::askedNumber = -1;

// The result counts as failed when no manager was made or when any recorded return is nonzero.
bool VantorJobResult::anyFailure() const {
  auto failed = [](const std::vector<int32_t>& v) {
    for (int32_t r : v)
      if (r != 0) return true;
    return false;
  };
  return !created || startJob != 0 || endJob != 0 || destroy != 0 || failed(startPage) ||
         failed(beginPass) || failed(endPass) || failed(endPage) || failed(putLine);
}

// Only a request of type 100 is answered: the number asked is recorded and the budget returned.
// Any other type gets 0.
int32_t VantorSinkRig::getNumber(int32_t type, int32_t number) {
  if (type != 100) return 0;
  askedNumber = number;
  return budgetMiB;
}

VantorSinkRig::VantorSinkRig(int32_t budget, size_t areaBytes) : out_(areaBytes) {
  budgetMiB = budget;
  askedNumber = -1;
  // The plane files are made and dropped page after page: in memory the tests
  // that run many jobs do not wait on the disk.
  char shm[] = "/dev/shm/pk_vantor_XXXXXX";
  // When /dev/shm is not writable or mkdtemp fails, the rig's output directory is used instead.
  // ownDirectory_ records whether the directory made here must be removed.
  ownDirectory_ = access("/dev/shm", W_OK) == 0 && mkdtemp(shm) != nullptr;
  planeDirectory_ = ownDirectory_ ? std::string(shm) + "/" : out_.directory().path();
  // Even g is a write set and odd g a read set; g below 2 names the files A0 to A4, and otherwise
  // B0 to B4.
  for (int32_t g = 0; g < 4; ++g) {
    for (int32_t i = 0; i < 5; ++i) {
      const std::string path = planeDirectory_ + (g < 2 ? "A" : "B") + std::to_string(i);
      streams_[g][i] = g % 2 == 0 ? ES_PlaneWriteStream_Create(out_.get(), path.c_str())
                                  : ES_PlaneReadStream_Create(out_.get(), path.c_str());
    }
    sets_[g] = g % 2 == 0 ? ES_PlaneWriteSet_Create(out_.get(), 5, streams_[g])
                          : ES_PlaneReadSet_Create(out_.get(), 5, streams_[g]);
  }
  output_ = ES_PlaneSpoolOutput_Create(&OutputCapture::write, VANTOR_HANDLE, 5, out_.get());
  // Every parameter gets the same values, and then index 1 alone gets a far distance of 1.
  for (ES_Codec2Parameter& p : parameters_) p = {5, 8, {31, 31, 3, 31}, 0};
  parameters_[1].farDistance = 1;
  job_.resourceGetNumber = &VantorSinkRig::getNumber;
}

VantorSinkRig::~VantorSinkRig() {
  if (output_ != nullptr) output_->ops.Destroy(output_);
  for (ES_PlaneSet* set : sets_)
    if (set != nullptr) set->ops.Destroy(set);
  // Readers first: a writer's Destroy removes its file.
  for (int32_t g : {1, 3, 0, 2})
    for (ES_PlaneStream* s : streams_[g])
      if (s != nullptr) s->ops.Destroy(s);
  // rmdir removes only an empty directory, so it relies on the writers' Destroy calls above having
  // removed their files.
  if (ownDirectory_) rmdir(planeDirectory_.c_str());
}

ES_EdgeSink2Mgr* VantorSinkRig::makeManager(const ES_SinkSpec& spec, int32_t maxWidth,
                                            int32_t maxHeight) {
  const ES_SinkSpec secondary = SecondarySinkSpec_Make();
  return ES_EdgeSink2Mgr_Create(maxWidth, maxHeight, 4, 600, 600, &spec, &secondary, parameters_,
                                sets_[0], sets_[1], sets_[2], sets_[3], 0, output_, out_.get(),
                                &job_);
}

VantorJobResult VantorSinkRig::run(const ES_SinkSpec& spec,
                                   const std::vector<VantorPageInput>& pages) {
  VantorJobResult result;
  // Each dimension is at least 8, even for an empty page list.
  int32_t maxWidth = 8, maxHeight = 8;
  for (const VantorPageInput& p : pages) {
    maxWidth = std::max(maxWidth, p.width);
    maxHeight = std::max(maxHeight, static_cast<int32_t>(p.lines.size()));
  }
  ES_EdgeSink2Mgr* manager = makeManager(spec, maxWidth, maxHeight);
  // Without a manager, created stays false, so anyFailure reports the job as failed.
  if (manager == nullptr) return result;
  result.created = true;
  ES_Distributor* distributor = ES_EdgeSink2Mgr_GetDistributor(manager);
  int32_t handle = VANTOR_HANDLE;
  result.startJob = ES_EdgeSink2Mgr_StartJob(manager, &handle, 0);
  std::vector<uint8_t> lent(1 << 16);
  const int32_t noBase[2] = {-1, -1};
  const int32_t outputs[2] = {VANTOR_HANDLE, -1};
  for (const VantorPageInput& page : pages) {
    const int32_t height = static_cast<int32_t>(page.lines.size());
    result.startPage.push_back(ES_EdgeSink2Mgr_StartPage(manager, page.flag, page.record.data()));
    const int32_t begun = ES_Distributor_BeginPass(
        distributor, ES_PASS_PRIMARY, lent.data(), static_cast<int64_t>(lent.size()), page.width,
        height, &page.format, noBase, outputs, 0);
    result.beginPass.push_back(begun);
    int32_t put = 0;
    // A negative linesToSend sends every line; a smaller count lets a test end a pass short of the
    // page height.
    const int32_t lines = page.linesToSend < 0 ? height : page.linesToSend;
    // Lines are sent only when the pass began. A null line records -100 and stops the loop;
    // otherwise put keeps the first nonzero return.
    for (int32_t y = 0; begun == 0 && y < lines; ++y) {
      ES_SpanLine* line = ES_Distributor_GetLine(distributor);
      if (line == nullptr) {
        put = -100;
        break;
      }
      LoadLine(page.lines[static_cast<size_t>(y)], line);
      const int32_t r = ES_Distributor_PutLine(distributor);
      if (r != 0 && put == 0) put = r;
    }
    result.putLine.push_back(put);
    // EndPass is called only for a pass that began, and 0 is recorded otherwise. EndPage is always
    // called.
    result.endPass.push_back(begun == 0 ? ES_Distributor_EndPass(distributor) : 0);
    result.endPage.push_back(ES_EdgeSink2Mgr_EndPage(manager, 0));
  }
  result.endJob = ES_EdgeSink2Mgr_EndJob(manager, 0);
  result.destroy = ES_EdgeSink2Mgr_Destroy(manager);
  return result;
}

ES_SinkSpec VantorSpec(int32_t codecId, int32_t codecParameter, int32_t bits1,
                       ES_PixelFormat format1, int32_t bits0, ES_PixelFormat format0) {
  ES_SinkSpec spec{};
  // 0x6200 is the formatter id that SIF_ES2_CheckSink accepts.
  spec.formatterId = 0x6200;
  spec.codecId = codecId;
  spec.codecParameter = codecParameter;
  spec.descriptor1 = {bits1, 0, format1};
  spec.descriptor0 = {bits0, 0, format0};
  spec.last = 7;
  return spec;
}
