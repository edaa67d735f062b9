// A plane read stream: reads one plane file by path (measuring it at Open).
#pragma once

#include <cstdint>
#include <cstdio>

#include "EdgeSink2/src/ES_PlaneStream.h"

struct SIF_Services;

struct ES_PlaneReadStream {
  ES_PlaneStream base;
  SIF_Services* services;
  char* path;  // own copy
  FILE* file;  // NULL while closed
  int64_t size;
};

// A closed stream with its own copy of path; NULL for a NULL argument or when
// memory runs out.
ES_PlaneStream* ES_PlaneReadStream_Create(SIF_Services* services, const char* path);
