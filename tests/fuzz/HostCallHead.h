// Part of the host-call fuzz harness (HostCallFuzz.cpp): built into both
// variants, with or without PK_HOST_CALL_WIDE.
// The program's head: the job record, the output binding, resolutions and, in
// the wide variant, the spool descriptor, ICC profiles and plain image matrices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/HB_Records.h"
#include "tests/fuzz/HostCallInput.h"

namespace hostcall {

#if PK_HOST_CALL_WIDE
// The descriptor handed to the spool plug-in: the harness opens it after it
// has noted the process's descriptors and closes it after finalisation.
enum class SpoolHandle { kNone, kFile, kReadOnly, kClosed, kInvalid };
extern SpoolHandle spoolHandle;
// The name of the job's format (for the trace).
const char* wideFormatName();
#endif

#if !PK_HOST_CALL_WIDE
void fillJob(Reader& in, HB_JobParameters* job);
#else
void fillJob(Reader& in, HB_JobParameters* job, uint16_t* deviceMaxWidth);
#endif
uint16_t resolution(Reader& in);
void fillOutput(Reader& in, HB_OutputRecord* output, bool allowNone);
#if PK_HOST_CALL_WIDE
int openSpoolHandle(HB_OutputRecord* output);
std::string profileName(Reader& in);
void chooseProfiles(Reader& in, std::vector<uint8_t>& colour);
void plainMatrix(Reader& in, float m[8]);
#endif

}  // namespace hostcall
