/*
 * Fills the Imager job operation table with lambdas that each record an operation name in the
 * single double from get() and return the result a test set for that name, or 0. Some operations
 * also copy their arguments into the double's fields, and several choose a finer name from their
 * arguments so a test can count or fail those calls apart. StartPage and EndPage use the job
 * record's processor pointer as the open-page mark: StartPage sets it to a private marker only on
 * a zero result, and EndPage clears it. attach gives a job context both the table and the double's
 * job record.
 */
#include "doubles/HBT_ImagerDouble.h"

#include <cstring>

#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"

namespace {

// Stands for the open page's command processor.
int openPageMarker;

// The name is appended before the result is looked up, so a call shows in calls even when the test
// set a failing result for it; a name missing from the map answers 0.
int32_t answer(const char* name) {
  HBT_ImagerDouble& d = HBT_ImagerDouble::get();
  d.calls.emplace_back(name);
  auto found = d.result.find(name);
  return found == d.result.end() ? 0 : found->second;
}

const HB_JobImagerLinks links = {
    [](IMG_Job*, int32_t patternMode) {
      HBT_ImagerDouble::get().patternMode = patternMode;
      return answer("StartJob");
    },
    [](IMG_Job*) { return answer("EndJob"); },
    [](IMG_Job* job, const void* pageRecord, const void* parameterRecord,
       const int32_t* pm) {
      HBT_ImagerDouble& d = HBT_ImagerDouble::get();
      std::memcpy(&d.page, pageRecord, sizeof(d.page));
      std::memcpy(&d.parameters, parameterRecord, sizeof(d.parameters));
      std::memcpy(d.pmParameter, pm, sizeof(d.pmParameter));
      // With a page already open, the call is recorded as "StartPage refused" and the processor is
      // left as it is, so a second start without an end shows under that name; the three records
      // are copied first either way.
      if (job->processor != nullptr) return answer("StartPage refused");
      const int32_t r = answer("StartPage");
      // Only a zero result marks the page open; the marker's address is never read, only compared
      // with nullptr.
      if (r == 0) job->processor = reinterpret_cast<IMG_CommandProcessor*>(&openPageMarker);
      return r;
    },
    [](IMG_Job* job) {
      job->processor = nullptr;  // gone whatever the result
      return answer("EndPage");
    },
    [](IMG_Job*, const int32_t* location, const int32_t* rnd) {
      HBT_ImagerDouble& d = HBT_ImagerDouble::get();
      std::memcpy(d.location, location, sizeof(d.location));
      std::memcpy(d.rndParameter, rnd, sizeof(d.rndParameter));
      return answer("ShowPage");
    },
    [](IMG_Job*, float a, float b, float c, float dd, float e, float f) {
      HBT_ImagerDouble::get().axis = {a, b, c, dd, e, f};
      return answer("SetAxis");
    },
    [](IMG_Job*, RND_CstParameter* colour) {
      HBT_ImagerDouble::get().colour = colour;
      return answer("SetColorParameter");
    },
    [](IMG_Job*, uint16_t mode) { return answer(mode == 2 ? "SetDrawMode 2" : "SetDrawMode"); },
    [](IMG_Job*, uint8_t kind, int32_t code) {
      return answer(kind == 1 && code == 13 ? "SetRopMode 1 13" : "SetRopMode");
    },
    [](IMG_Job*, uint16_t method, uint16_t space, const uint8_t* data) {
      // The test short-circuits, so the three colour bytes are read only when method is 2 and
      // space is 4.
      const bool white = method == 2 && space == 4 && data[0] == 0xFF && data[1] == 0xFF &&
                         data[2] == 0xFF;
      return answer(white ? "SetSolidColor white" : "SetSolidColor");
    },
    [](IMG_Job*) { return answer("InitClip"); },
    [](IMG_Job*, float x1, float y1, float x2, float y2, uint16_t kind) {
      HBT_ImagerDouble::get().rectangles.push_back({x1, y1, x2, y2});
      return answer(kind == 0 ? "DrawRectangle" : "DrawRectangle kind");
    },
};

}  // namespace

const HB_JobImagerLinks HBT_ImagerDouble::LINKS = links;

HBT_ImagerDouble& HBT_ImagerDouble::get() {
  static HBT_ImagerDouble instance;
  return instance;
}

// Assigning a fresh value clears calls, results and every captured argument, and resets the job
// record so its processor is nullptr again.
void HBT_ImagerDouble::reset() { get() = HBT_ImagerDouble(); }

void HBT_ImagerDouble::attach(HB_Handle* handle) {
  handle->jobContext->imager = &LINKS;
  HB_Job_SetImager(handle->jobContext, &get().job);
}

int32_t HBT_ImagerDouble::count(const std::string& name) const {
  int32_t n = 0;
  // Whole names are compared, so "StartPage" does not count the "StartPage refused" calls.
  for (const auto& c : calls) n += c == name;
  return n;
}
