// ES_FileReadStream (kind 4): reads a file descriptor given to Open through the
// window (stored base pages, and the read-back of ES_TempFileStream).
#pragma once

#include "EdgeSink/src/ES_Stream.h"

ES_Stream* ES_FileReadStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                    SIF_Services* services);
void ES_FileReadStream_Attach(ES_Stream* stream);
