// ES_VOLMIRAEncoder (encoder type 4): the delta-row coder of the VOLMIRA raster
// language. Each scan line is coded against the line above: pixels that did not
// change are skipped, runs of one colour become repeat codes, the rest literal
// codes; wholly white lines are not sent but counted into the header of the next
// line record (or one trailing record at the end of the page).
//
// Line codes, each first skipping pixels that keep the colour of the line above
// and then painting its own; colours are three bytes, bytes 2, 1 and 0 of the
// pixel's 4-byte word:
//   short repeat  1sss sccc + colour                    (skip 0-15, count 0-7)
//   long repeat   0100 + 14-bit skip + 14-bit count [+ 00 + colour when count > 0]
//   long literal  0000 + 14-bit skip + 14-bit count + count colours + count mod 4 zeros
// A repeat of count 0 only skips. Skips and counts longer than 14 bits are split
// into several codes.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"

// The longest skip or count of one code.
constexpr int32_t ES_VOLMIRA_MAX_FIELD = 0x3FFF;
// Bytes in front of a line's codes: the longest line-record header.
constexpr int32_t ES_VOLMIRA_LINE_HEADER_ROOM = 12;

struct ES_VOLMIRAEncoder {
  ES_Encoder base;
  ES_LinePool* pool;
  ES_Stream* stream;
  ES_Stream* secondStream;  // none when made by the formatter
  SIF_Services* services;
  int32_t width;
  int32_t height;
  ES_PixelFormat pixelFormat;
  int32_t linesCoded;
  int32_t inPass;
  uint8_t* buffer;         // line-record header room, then one line's codes
  int64_t codeCapacity;    // bytes of codes the buffer takes (sized from the pool's width)
  uint32_t blankLines;     // blank lines not yet sent
  ES_SpanLine* previous;   // the line above, held from the pool; NULL at a pass start
};

// The pool reference given becomes the encoder's own. NULL without memory.
ES_Encoder* ES_VOLMIRAEncoder_Create(ES_LinePool* pool, ES_Stream* stream,
                                     ES_Stream* secondStream, SIF_Services* services);
void ES_VOLMIRAEncoder_Attach(ES_Encoder* encoder);

// Codes one line against the line above (NULL: the first line of a pass) into
// out, which has room for capacity bytes: the number of bytes, 0 for a blank
// line, or -1 when the codes would not fit or a line's spans do not cover 0 to
// width - 1 one after the other.
int64_t ES_VOLMIRAEncoder_CodeLine(const ES_SpanLine* line, const ES_SpanLine* previous,
                                   int32_t width, uint8_t* out, int64_t capacity);
// Bytes of codes a line of the width can need at most.
int64_t ES_VOLMIRAEncoder_CodeBound(int32_t width);
