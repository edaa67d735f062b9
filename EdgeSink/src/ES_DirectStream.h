// ES_DirectStream (kind 0): the window in front of the output handle; bytes
// leave through ES_WriteOut when the window is flushed or at Send.
#pragma once

#include "EdgeSink/src/ES_Stream.h"

ES_Stream* ES_DirectStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                  SIF_Services* services);
void ES_DirectStream_Attach(ES_Stream* stream);
