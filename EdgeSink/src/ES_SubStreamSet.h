// ES_SubStreamSet (kind 5): one ES_SpoolStream per colour plane; the planes
// reach the output one after another at Send, plane 0 first.
#pragma once

#include "EdgeSink/src/ES_Stream.h"

struct ES_SubStreamSet {
  ES_Stream base;
  ES_Stream** planes;
  int32_t count;
  int32_t outputHandle;  // -1 until Open
};

ES_Stream* ES_SubStreamSet_Create(int64_t bufferSize, int32_t planeCount, ES_WriteCallback callback,
                                  SIF_Services* services);
void ES_SubStreamSet_Attach(ES_Stream* stream);
