// Formatter factory of the first generation (formatter ids below 0x6100), and
// the pieces its formatters share: the chosen page descriptor, the pass, the
// making of records, streams and encoders, records written through a stream,
// refusals at create and the destroy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_WriteCallback.h"

struct ES_Stream;
struct SIF_Services;

// primary: 1 for the job's page chain, 0 for the secondary (fallback) chain.
// NULL for an id without a formatter in this build, 0x6003 included.
ES_Formatter* ES_EdgeSink_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                 ES_WriteCallback callback, int32_t xResolution,
                                 int32_t yResolution, SIF_Services* services);
// Refills the formatter's table (and its chain's) for its id: 1, or 0 for any
// other id (second-generation ids included), table unchanged.
int32_t ES_EdgeSink_Attach(ES_Formatter* formatter, int32_t formatterId);

// What a first-generation formatter keeps of the page descriptor StartPage chose.
struct ES_FormatterPage {
  int32_t flag;  // ES_DESCRIPTOR_NONE outside a page
  int32_t bits;  // ES_DESCRIPTOR_NONE outside a page
  int32_t tagModeLow;
  int32_t tagModeHigh;
  const ES_PixelFormat* chosen;  // into the formatter's spec copy; NULL outside a page
};
// Descriptor 1 of the spec for a flag other than 0, else descriptor 0.
void ES_FormatterPage_Choose(ES_FormatterPage* page, const ES_SinkSpec* spec, int32_t flag);
void ES_FormatterPage_Release(ES_FormatterPage* page);
inline bool ES_FormatterPage_IsChosen(const ES_FormatterPage* page) {
  return page->chosen != nullptr && page->bits != ES_DESCRIPTOR_NONE;
}
// Whether a descriptor is chosen; when none is, reports `line` of `module`.
bool ES_FormatterPage_Require(const ES_FormatterPage* page, SIF_Services* services,
                              const char* module, int32_t line);

// What a first-generation formatter keeps of the pass it is in.
struct ES_FormatterPass {
  ES_PixelFormat format;  // the renderer's
  int32_t width;
  int32_t height;
  int64_t lineBytes;      // width times the chosen bytes per pixel
  ES_PixelFormat chosen;  // a copy of the chosen descriptor's
};
// Keeps the renderer's pixel format (when given), the width and the height.
void ES_FormatterPass_Keep(ES_FormatterPass* pass, int32_t width, int32_t height,
                           const ES_PixelFormat* pixelFormat);
// The pass on a chosen descriptor: -1 without a pixel format or for a negative
// size; else keeps the pass, copies the chosen pixel format and takes the line
// bytes from it; 0.
int32_t ES_FormatterPass_Choose(ES_FormatterPass* pass, const ES_FormatterPage* page, int32_t width,
                                int32_t height, const ES_PixelFormat* pixelFormat);

// A formatter's record of `bytes`, zero-filled, from the services; NULL without memory.
void* ES_EdgeSink_NewRecord(SIF_Services* services, size_t bytes);
// Bytes of one full line of the pool (its total width times its bytes per pixel).
int64_t ES_EdgeSink_PoolLineBytes(const ES_LinePool* pool);
// Window of a formatter's stream: the buffer factor of the spec's codec times the
// span lines its codec holds times one full pool line (0 or less: no window).
int64_t ES_EdgeSink_StreamSize(const ES_SinkSpec* spec, const ES_LinePool* pool);
// The encoder of `type` on span lines, with the spec's two page descriptors
// (descriptor 1 first), writing into `stream` with no second stream.
ES_Encoder* ES_EdgeSink_CreateEncoder(const ES_SinkSpec* spec, int32_t type, int32_t parameter,
                                      ES_LinePool* pool, ES_Stream* stream, SIF_Services* services);
// Opens the stream of a pass: the pass buffer, write direction, the first handle of
// the output handle pair (-1 without one). The stream's result.
int32_t ES_EdgeSink_OpenStream(ES_Stream* stream, uint8_t* buffer, int64_t size,
                               const int32_t* outputHandles);
// Writes a record through the stream: straight to the output ahead of anything
// pending (out), or into the window. Whether it went whole.
bool ES_EdgeSink_WriteRecord(ES_Stream* stream, const void* bytes, int64_t count, bool out);
// Whether a create is refused for its spec: `line` is that of the first check that
// failed, 0 when none did. A refusal reports `line` of `module`, then the create's
// own line.
bool ES_EdgeSink_Refused(SIF_Services* services, const char* module, int32_t line,
                         int32_t createLine);

// Operations of a formatter that has nothing to do at a boundary: 0.
int32_t ES_EdgeSink_NoStartPage(ES_Formatter* formatter, int32_t flag, const void* pageRecord);
int32_t ES_EdgeSink_NoEnd(ES_Formatter* formatter, int32_t reserved);  // EndJob or EndPage

// A formatter's Destroy: its encoder, its stream (either may be NULL), then the
// record, whatever a part answers. 0, or 1 when the encoder's destruction failed,
// 2 when (only) the stream's did.
int32_t ES_EdgeSink_DestroyParts(SIF_Services* services, void* record, ES_Encoder* encoder,
                                 ES_Stream* stream);
