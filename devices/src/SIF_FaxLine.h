// The fax line of a fax job, as the KVR sink (its page geometry) and the DFax
// filter (its fitting) take it: the fax width table's choice, the output
// resolutions turned with it, the fax line width and the lines of the 8 mm
// cut.
#pragma once

#include <cstdint>

struct HB_JobContext;

// Fax widths are given at this resolution (dots per inch).
constexpr int64_t SIF_FAX_TABLE_RESOLUTION = 200;

struct SIF_FaxLine {
  int32_t paperCode;  // the code the table chose
  // R1 and R2: the job's horizontal and vertical output resolutions, exchanged
  // when the table's rotation flag is set.
  int64_t resolutionX;
  int64_t resolutionY;
  int64_t width;  // F = R1 x the table's line width / 200
  int64_t cut;    // trunc(8 x R2 / 25.4), the lines of 8 mm
};

// The fax line of the job (HB_Job_SelectFaxWidth).
SIF_FaxLine SIF_FaxLine_Select(HB_JobContext* job);
