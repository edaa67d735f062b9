// A plane write stream: writes one plane file by path, a new file per Open; its
// Destroy removes a file left at the path.
#pragma once

#include "EdgeSink2/src/ES_PlaneStream.h"

struct SIF_Services;

// Its record; bytes is the count written since Open.
using ES_PlaneWriteStream = ES_PlaneFileStream;

// A closed stream with its own copy of path; NULL for a NULL argument or when
// memory runs out.
ES_PlaneStream* ES_PlaneWriteStream_Create(SIF_Services* services, const char* path);
