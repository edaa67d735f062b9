// The Imager job operations the job layer calls at job and page boundaries, at
// the page show and for the axis and colour parameters, with the Imager job's
// own argument forms. Each job context holds a table of them, the engine's own
// (the IMG_Job_ operations) from its creation; tests give a context a table of
// test doubles. A context whose table lacks an entry fails the step that needs
// it with -1 (a reset step of the page show, whose result is not looked at, is
// skipped).
#pragma once

#include <cstdint>

struct IMG_Job;
struct RND_CstParameter;

struct HB_JobImagerLinks {
  // Job boundaries; 0 or -1.
  int32_t (*StartJob)(IMG_Job* job, int32_t patternMode);
  int32_t (*EndJob)(IMG_Job* job);
  // pageRecord: an HB_PageDescriptor (kind 2, the final sizes); parameterRecord:
  // the 52-byte HB_PageParameters; pmParameter: the page manager's pixel format.
  int32_t (*StartPage)(IMG_Job* job, const void* pageRecord, const void* parameterRecord,
                       const int32_t* pmParameter);
  int32_t (*EndPage)(IMG_Job* job);
  // location: output handle and second handle; rndParameter: nine words.
  int32_t (*ShowPage)(IMG_Job* job, const int32_t* location, const int32_t* rndParameter);
  int32_t (*SetAxis)(IMG_Job* job, float a, float b, float c, float d, float e, float f);
  int32_t (*SetColorParameter)(IMG_Job* job, RND_CstParameter* colour);
  // The reset of the drawing state and the margins of the page show.
  int32_t (*SetDrawMode)(IMG_Job* job, uint16_t drawMethod);
  int32_t (*SetRopMode)(IMG_Job* job, uint8_t ropModeValue, int32_t code);
  int32_t (*SetSolidColor)(IMG_Job* job, uint16_t drawMethod, uint16_t colorSpace,
                           const uint8_t* data);
  int32_t (*InitClip)(IMG_Job* job);
  int32_t (*DrawRectangle)(IMG_Job* job, float x1, float y1, float x2, float y2, uint16_t kind);
};

// The engine's table: the Imager job's operations.
extern const HB_JobImagerLinks HB_JOB_IMAGER_LINKS;
