// The single point through which the renderer hands a page to the edge sinks. A
// job has two formatter chains: the primary one makes the job's output, the
// secondary one (Omba formatter and encoder) stores fallback base pages in a file
// pair. Each page pass names its chain; the distributor routes the pass to that
// chain's formatter, hands the renderer fresh span lines from the line pool, and
// when the pass has a stored base page, reads it back through the Omba decoder so
// that every line arrives pre-filled with the base page. It also carries the job
// and page boundaries of the manager to the formatters. It owns none of the
// objects it refers to.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "EdgeSink/src/ES_Stream.h"

struct SIF_Services;

// States (recorded, not enforced).
constexpr int32_t ES_DISTRIBUTOR_IDLE = 0;
constexpr int32_t ES_DISTRIBUTOR_IN_JOB = 1;
constexpr int32_t ES_DISTRIBUTOR_PRIMARY_PASS = 2;
constexpr int32_t ES_DISTRIBUTOR_SECONDARY_PASS = 3;

// Chain selectors of BeginPass.
constexpr int32_t ES_PASS_PRIMARY = 0;
constexpr int32_t ES_PASS_SECONDARY = 1;

struct ES_Distributor {
  ES_SinkSpec primarySpec;
  ES_SinkSpec secondarySpec;
  SIF_Services* services;
  ES_LinePool* pool;  // used without a reference of its own
  ES_Formatter* primary;
  ES_Formatter* secondary;
  ES_Stream* readStream;     // ES_FileReadStream over the stored base page
  ES_Encoder* decoder;       // the Omba decoder
  int32_t state;             // ES_DISTRIBUTOR_*
  int32_t replay;            // 1 while the current pass replays a base page
  ES_Formatter* current;     // formatter of the current pass
  ES_SpanLine* currentLine;  // handed to the renderer and not yet passed on
};

// Copies both specs and stores the rest: state idle, no replay, current
// formatter the primary one. NULL when memory runs out (reported).
ES_Distributor* ES_Distributor_Create(const ES_SinkSpec* primarySpec, ES_Formatter* primary,
                                      const ES_SinkSpec* secondarySpec, ES_Formatter* secondary,
                                      ES_Stream* readStream, ES_Encoder* decoder, ES_LinePool* pool,
                                      SIF_Services* services);
// Frees the record only; 0.
int32_t ES_Distributor_Destroy(ES_Distributor* distributor);

// StartJob(outputHandle, reserved) on the primary formatter and StartJob(NULL, 0)
// on the secondary one (both are started whatever the first gives); the
// primary's result (non-zero when it refuses the job), the secondary's ignored.
int32_t ES_Distributor_StartJob(ES_Distributor* distributor, int32_t* outputHandle,
                                int32_t reserved);
// EndJob on the primary formatter (a failure is returned at once), then on the
// secondary one. The last result, or -1 when neither formatter is present.
int32_t ES_Distributor_EndJob(ES_Distributor* distributor, int32_t reserved);
// StartPage / EndPage on the primary formatter; its result.
int32_t ES_Distributor_StartPage(ES_Distributor* distributor, int32_t flag, const void* pageRecord);
int32_t ES_Distributor_EndPage(ES_Distributor* distributor, int32_t reserved);

// Starts a page pass on the chain named by mode (ES_PASS_PRIMARY or
// ES_PASS_SECONDARY). baseFiles: a pair whose first word is the descriptor of a
// stored base page to replay, or -1 (NULL counts as -1). buffer, size,
// pixelFormat, outputHandles and extra go to the formatter's BeginPass. A page
// wider than the pool's lines is refused. A secondary pass opens a page of the
// secondary formatter: descriptor 1 for a pass of four inks (pixel type 4),
// which the secondary spec's descriptor 1 must store whole (type 4, 4 bytes,
// tag mode 8; else the pass is refused), descriptor 0 for every other pass.
// 0, or the first failure's result.
int32_t ES_Distributor_BeginPass(ES_Distributor* distributor, int32_t mode, uint8_t* buffer,
                                 int64_t size, int32_t width, int32_t height,
                                 const ES_PixelFormat* pixelFormat, const int32_t* baseFiles,
                                 const int32_t* outputHandles, int32_t extra);
// The next span line for the renderer (the decoder's next line in a replay, else
// a fresh pool line), or NULL.
ES_SpanLine* ES_Distributor_GetLine(ES_Distributor* distributor);
// Hands the line of the last GetLine to the current formatter, which owns it from
// now on. 0, its failure, or -1 with no formatter or no line to hand.
int32_t ES_Distributor_PutLine(ES_Distributor* distributor);
// Ends the pass (the decoder's page in a replay, the formatter's pass, and for a
// secondary pass the secondary formatter's page). 0, or the first failure's result.
int32_t ES_Distributor_EndPass(ES_Distributor* distributor);

// Reads and checks the header of the stored base page on fd, opens the read
// stream behind it and begins the page on the decoder. Two headers are taken:
// the 32-byte Omba page header ending in 255 (a page of the secondary spec's
// descriptor 0, in the pixel format it names), and, when the secondary spec's
// descriptor 1 is the ink form, the 16-byte header that the secondary chain
// writes for a page of the pass's size in that form (a page of descriptor 1).
// The header's width and height must be the pass's, and its pixels must fit the
// pool's lines. 0; -1 for a bad magic, header or size; -2 for a bad end word;
// or the stream's or decoder's result.
int32_t ES_Distributor_OpenBasePage(ES_Distributor* distributor, int32_t fd, int32_t width,
                                    int32_t height);
