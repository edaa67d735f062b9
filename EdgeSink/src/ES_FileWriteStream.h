// ES_FileWriteStream (kind 3): the window in front of a file descriptor given to
// Open (the fallback's base-page files).
#pragma once

#include "EdgeSink/src/ES_Stream.h"

ES_Stream* ES_FileWriteStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                     SIF_Services* services);
void ES_FileWriteStream_Attach(ES_Stream* stream);
