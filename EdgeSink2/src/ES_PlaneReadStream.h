// A plane read stream: reads one plane file by path (measuring it at Open).
#pragma once

#include "EdgeSink2/src/ES_PlaneStream.h"

struct SIF_Services;

// Its record; bytes is the size found at Open.
using ES_PlaneReadStream = ES_PlaneFileStream;

// A closed stream with its own copy of path; NULL for a NULL argument or when
// memory runs out.
ES_PlaneStream* ES_PlaneReadStream_Create(SIF_Services* services, const char* path);
