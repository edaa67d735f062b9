// Where the engine's diagnostic lines go. Every trace entry and reporter of the
// engine hands its formatted text to the sink attached here; with none attached
// (the default) the text is discarded. Tests attach a sink to see the lines.
#pragma once

#include <cstdarg>

// kind: which entry produced the text (see PK_MessageKind).
typedef void (*PK_MessageSinkFn)(void* argument, int kind, const char* text);

enum PK_MessageKind {
  PK_MESSAGE_HB_TRACE = 1,   // HB_Services_Trace
  PK_MESSAGE_SIF_TRACE = 2,  // SIF_Services_Trace (the edge-sink reporter's sink)
  PK_MESSAGE_IMG_LOG = 3,    // the Imager log
};

void PK_MessageSink_Attach(PK_MessageSinkFn sink, void* argument);
bool PK_MessageSink_Attached();
// Formats into a bounded buffer (truncating) and hands the text to the sink, if any.
void PK_MessageSink_VPost(int kind, const char* format, va_list args);
void PK_MessageSink_Post(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
