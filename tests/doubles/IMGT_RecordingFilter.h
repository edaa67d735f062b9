// A recording command filter: the next filter of a chain, or the target of a
// replay, that writes every call down as one line "Name(arg,arg,...)":
// integers as they came, floats with %g, points as (x,y), records and buffers
// as their bytes in hex ("-" for NULL). Buffers the call hands over (by the
// filter interface's ownership rules or the record's ownership flags) are
// freed through the job context's services after they were written down.
// The call numbered failAt (from 1) fails; every other call succeeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Imager/src/IMG_CommandFilter.h"
#include "doubles/IMGT_CallLine.h"

class IMGT_RecordingFilter;

struct IMGT_RecordingFilterRecord {
  IMG_CommandFilter base;
  IMGT_RecordingFilter* owner;
};

class IMGT_RecordingFilter {
 public:
  explicit IMGT_RecordingFilter(IMG_JobContext* context);
  IMGT_RecordingFilter(const IMGT_RecordingFilter&) = delete;
  IMGT_RecordingFilter& operator=(const IMGT_RecordingFilter&) = delete;

  IMG_CommandFilter* filter() { return &record_.base; }

  std::vector<std::string> calls;
  int32_t failAt = 0;  // 0: no call fails
  int32_t callCount = 0;
  void clear() {
    calls.clear();
    callCount = 0;
  }
  std::string joined() const;  // the calls separated by " "

  // Used by the slot functions.
  int32_t note(const std::string& line);
  void release(const void* buffer);
  IMG_JobContext* context() const { return context_; }

 private:
  IMGT_RecordingFilterRecord record_{};
  IMG_JobContext* context_;
};
