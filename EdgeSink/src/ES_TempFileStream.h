// ES_TempFileStream (kind 2): each Open starts a new temporary file; Send
// delivers the file to the output handle. A page can be read back and written
// again (the current file becomes the previous one, read by the inner reader,
// while a new current file is written).
#pragma once

#include <cstdio>

#include "EdgeSink/src/ES_Stream.h"

struct ES_TempFileStream {
  ES_Stream base;
  int32_t outputHandle;
  FILE* current;      // the file being written, or NULL
  FILE* previous;     // the file being read back, or NULL
  ES_Stream* reader;  // ES_FileReadStream over the previous file
  int64_t sent;       // bytes of the delivered file a failed Send already handed over
};

ES_Stream* ES_TempFileStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                    SIF_Services* services);
void ES_TempFileStream_Attach(ES_Stream* stream);
