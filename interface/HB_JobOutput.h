// Output binding (a spool plug-in loaded by path, or an output file; once at
// initialisation or page by page), the file writer, the page output and plane
// streams of the edge sinks, and the two sink specs and render
// parameter records built from the job parameters.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_WriteCallback.h"
#include "interface/HB_Records.h"

struct HB_JobContext;

// Words of the codec parameter record of codecs 0x2001 and 0x2002.
constexpr int32_t HB_CODEC_PARAMETER_WORDS = 29;
// First formatter id of the second-generation plane-file formatters.
constexpr int32_t HB_FIRST_PLANE_FORMATTER = 0x6100;
// The filter id of fax fitting.
constexpr int32_t HB_FAX_FILTER_ID = 0x3007;

// Whether any byte of a path field is non-zero.
bool HB_Job_PathGiven(const char field[HB_PATH_BYTES]);
// Whether a path field holds its terminating NUL.
bool HB_Job_PathTerminated(const char field[HB_PATH_BYTES]);

// Binds the record's spool plug-in or output file and gives the write callback
// (the plug-in's SO_WriteSpool or HB_Job_WriteFile); NULL when the plug-in does
// not load or lacks the entry, the file cannot be opened, or the given path is
// not terminated within its field. Sets the two flags for what was bound; with
// neither path given the file writer is returned and nothing is bound.
ES_WriteCallback HB_Job_BindOutput(HB_JobContext* context, HB_OutputRecord* record,
                                   int32_t* spoolBound, int32_t* fileBound);
// With fileFlag, closes the record's descriptor (handle -1); otherwise frees a
// spool plug-in bound at initialisation.
void HB_Job_UnbindOutput(HB_JobContext* context, HB_OutputRecord* record, int32_t fileFlag);
// The file writer: writes every byte (interrupted calls and short writes are
// resumed); 1 when all count bytes were written, else 0. *written: the bytes
// written.
int32_t HB_Job_WriteFile(int32_t handle, const void* data, uint32_t count, uint32_t* written);
// The per-page binding of a page start with the caller's record: 0, -1, or the
// page output's code. A spool path is refused before anything is loaded.
int32_t HB_Job_BindPageOutput(HB_JobContext* context, const void* record);
// Closes the output file the current page opened (location and record handle
// -1); nothing when the page opened none.
void HB_Job_ClosePageOutput(HB_JobContext* context);

// The primary spec, the secondary spec and the context's chain and render
// fields from the job parameters. 0.
int32_t HB_Job_BuildSinkSpec(const HB_JobParameters* job, ES_SinkSpec* spec,
                             ES_SinkSpec* secondarySpec, HB_JobContext* context);
// The secondary chain of fallback base pages: Omba formatter and encoder;
// descriptor 0 {8, 255, {2, 4, 2, 1}}, descriptor 1 {8, 8, {4, 4, 2, 3}}.
void HB_Job_InitSecondarySinkSpec(ES_SinkSpec* spec);
// The constant record of codecs 0x2001 and 0x2002, else NULL.
const int32_t* HB_Job_GetCodecParameter(int32_t codecId);

// The page output and, for the plane formatters, the two rounds of plane files
// with their write and read sets. 0, or -1 with everything made undone.
int32_t HB_Job_CreateOutputStreams(const ES_SinkSpec* spec, ES_WriteCallback writeCallback,
                                   HB_JobContext* context, const int32_t* codecRecord);
// Destroys the page output, the plane streams (removing their files) and the
// sets, whatever is present. 0, or -1 when a part would not go.
int32_t HB_Job_CloseOutputStreams(HB_JobContext* context);
