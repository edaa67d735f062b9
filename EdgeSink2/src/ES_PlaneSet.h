// Plane sets: the plane streams of a page grouped so that a codec or formatter
// can address them by index and act on the first "active" ones at once. A set
// never owns its streams.
#pragma once

#include <cstdint>

#include "EdgeSink2/src/ES_PlaneStream.h"

struct ES_PlaneSet;
struct SIF_Services;

// Ten operations in slot order, each taking the set first. "Active" streams are
// streams 0 to active count - 1.
struct ES_PlaneSetOps {
  // The number of streams in the set.
  int32_t (*Count)(ES_PlaneSet* set);
  // n from 0 to the count: active count := n, 0; otherwise -1.
  int32_t (*SetActive)(ES_PlaneSet* set, int32_t n);
  int32_t (*Active)(ES_PlaneSet* set);
  // Stream i, or NULL when i is not an active index.
  ES_PlaneStream* (*Get)(ES_PlaneSet* set, int32_t i);
  // Open on every active stream; the first failure stops it with -1; else 0.
  int32_t (*OpenAll)(ES_PlaneSet* set);
  // Transfer(bytes, count) on every active stream; a stream that does not move
  // all count bytes stops it with -1; else 0.
  int32_t (*TransferAll)(ES_PlaneSet* set, void* bytes, int64_t count);
  // Transfer on active stream i: 0 when it moved all count bytes, else -1.
  int32_t (*TransferOne)(ES_PlaneSet* set, int32_t i, void* bytes, int64_t count);
  // out[i] := Size of active stream i; a negative size stops it with -1; else 0.
  int32_t (*Sizes)(ES_PlaneSet* set, int64_t* out);
  // Close on every active stream; a negative result stops it with -1; else 0.
  int32_t (*CloseAll)(ES_PlaneSet* set);
  // Frees the stream array and the record (not the streams); 0.
  int32_t (*Destroy)(ES_PlaneSet* set);
};

// The head of every set record.
struct ES_PlaneSet {
  ES_PlaneSetOps ops;
};

// ES_PlaneWriteSet and ES_PlaneReadSet share this record.
struct ES_PlaneStreamSet {
  ES_PlaneSet base;
  SIF_Services* services;
  int32_t count;
  int32_t active;            // 0 at create
  ES_PlaneStream** streams;  // own copy of the array of references
};

// A set over a copy of the array of count stream references, active count 0.
// NULL for a count below 0, a NULL array with a count above 0, or when memory
// runs out.
ES_PlaneSet* ES_PlaneWriteSet_Create(SIF_Services* services, int32_t count,
                                     ES_PlaneStream* const* streams);
ES_PlaneSet* ES_PlaneReadSet_Create(SIF_Services* services, int32_t count,
                                    ES_PlaneStream* const* streams);
