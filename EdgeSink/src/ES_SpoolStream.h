// ES_SpoolStream (kind 1): a page waits in the window and, when it outgrows the
// window, in a temporary file; both reach the output handle at Send.
#pragma once

#include <cstdio>

#include "EdgeSink/src/ES_Stream.h"

struct ES_SpoolStream {
  ES_Stream base;
  FILE* file;            // the temporary file of the current page, or NULL
  int32_t outputHandle;  // given to Open
  int32_t direct;        // 1 while everything of the page is in the window
  int64_t sent;          // bytes of the file a failed Send already delivered
};

ES_Stream* ES_SpoolStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                 SIF_Services* services);
void ES_SpoolStream_Attach(ES_Stream* stream);
