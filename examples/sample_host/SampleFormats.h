// The output formats the sample job can be written in: for each, the job
// record's chain description (render and descriptor formats, formatter, codec,
// filters) and the name the output file takes.
#pragma once

#include <cstdint>

#include "interface/HB_Records.h"

// type (0 black, 2 RGB, 4 four inks), bytes per pixel, placement, order.
struct SamplePixelFormat {
  int32_t type;
  int32_t bytesPerPixel;
  int32_t placement;
  int32_t order;
};

struct SampleFormat {
  const char* name;
  const char* extension;
  const char* summary;
  int32_t formatterId;
  int32_t codecId;
  SamplePixelFormat renderFormat;
  SamplePixelFormat descriptorFormat;  // the lines the formatter receives
  int32_t bitsPerComponent;
  int32_t tagMode;
  int32_t filterIds[4];          // 0 ends the list
  bool picturesInFileDirectory;  // the formatter writes its pictures there
  int32_t codecParameter = 0;
  int32_t secondBitsPerComponent = 0;  // of the second description; 0: as the first
  uint16_t deviceMaxWidth = 0;         // the device's widest line; 0: the page's width
  int32_t chainSelector = 1;           // every page through the first (1) or second (2) description
  int32_t filterParameters[4] = {};    // one for each filter id
};

// NULL for an unknown name.
const SampleFormat* SampleFormat_Find(const char* name);
// The formats in the order the help text lists them; count in *count.
const SampleFormat* SampleFormat_All(int32_t* count);
// The span dump of the lines the format's formatter is handed: the same
// render and descriptor formats, bits per component (which choose the colour
// output), tag mode, chain and filter list (a fax job is one that lists the
// fax filter), through the span-dump formatter, which has no codec and runs
// no filter.
SampleFormat SampleFormat_SpanDumpOf(const SampleFormat& format);
// Fills the job record for the format.
void SampleFormat_FillJob(const SampleFormat& format, HB_JobParameters* job);
