/*
 * Implements both kinds of plane set with one record and one operation table, so a write set and a
 * read set differ only in what their streams do. The set copies the array of stream references.
 * SetActive picks how many leading streams the group operations act on. Each group operation walks
 * streams 0 to active - 1 and stops at the first failure.
 */
#include "EdgeSink2/src/ES_PlaneSet.h"

#include "services/SIF_Services.h"

namespace {

ES_PlaneStreamSet* self(ES_PlaneSet* set) { return reinterpret_cast<ES_PlaneStreamSet*>(set); }

int32_t setCount(ES_PlaneSet* set) { return self(set)->count; }

int32_t setSetActive(ES_PlaneSet* base, int32_t n) {
  ES_PlaneStreamSet* set = self(base);
  // n may equal count, making every stream active. 0 makes none active, and the group operations
  // then do nothing and give 0.
  if (n < 0 || n > set->count) return -1;
  set->active = n;
  return 0;
}

int32_t setActive(ES_PlaneSet* set) { return self(set)->active; }

ES_PlaneStream* setGet(ES_PlaneSet* base, int32_t i) {
  ES_PlaneStreamSet* set = self(base);
  // Indices at or beyond the active count are refused even when a stream exists there.
  if (i < 0 || i >= set->active) return nullptr;
  return set->streams[i];
}

int32_t setOpenAll(ES_PlaneSet* base) {
  ES_PlaneStreamSet* set = self(base);
  for (int32_t i = 0; i < set->active; ++i) {
    ES_PlaneStream* stream = set->streams[i];
    // Streams opened before a failing one are left open.
    if (stream == nullptr || stream->ops.Open(stream) != 0) return -1;
  }
  return 0;
}

int32_t setTransferAll(ES_PlaneSet* base, void* bytes, int64_t count) {
  ES_PlaneStreamSet* set = self(base);
  for (int32_t i = 0; i < set->active; ++i) {
    ES_PlaneStream* stream = set->streams[i];
    // Every stream gets the same buffer and count. Write streams each receive the same bytes, and
    // read streams each read into the one buffer in turn.
    if (stream == nullptr || stream->ops.Transfer(stream, bytes, count) != count) return -1;
  }
  return 0;
}

int32_t setTransferOne(ES_PlaneSet* base, int32_t i, void* bytes, int64_t count) {
  ES_PlaneStreamSet* set = self(base);
  if (i < 0 || i >= set->active) return -1;
  ES_PlaneStream* stream = set->streams[i];
  if (stream == nullptr) return -1;
  return stream->ops.Transfer(stream, bytes, count) == count ? 0 : -1;
}

int32_t setSizes(ES_PlaneSet* base, int64_t* out) {
  ES_PlaneStreamSet* set = self(base);
  // out may be NULL only when no stream is active; otherwise it needs one entry per active stream.
  if (out == nullptr && set->active > 0) return -1;
  for (int32_t i = 0; i < set->active; ++i) {
    ES_PlaneStream* stream = set->streams[i];
    if (stream == nullptr) return -1;
    int64_t size = stream->ops.Size(stream);
    if (size < 0) return -1;
    out[i] = size;
  }
  return 0;
}

int32_t setCloseAll(ES_PlaneSet* base) {
  ES_PlaneStreamSet* set = self(base);
  for (int32_t i = 0; i < set->active; ++i) {
    ES_PlaneStream* stream = set->streams[i];
    // Streams after a failing one are not closed.
    if (stream == nullptr || stream->ops.Close(stream) < 0) return -1;
  }
  return 0;
}

int32_t setDestroy(ES_PlaneSet* base) {
  ES_PlaneStreamSet* set = self(base);
  SIF_Services* services = set->services;
  SIF_Services_Free(services, set->streams);
  SIF_Services_Free(services, set);
  return 0;
}

ES_PlaneSet* createSet(SIF_Services* services, int32_t count, ES_PlaneStream* const* streams) {
  if (services == nullptr || count < 0 || (streams == nullptr && count > 0)) return nullptr;
  auto* set =
      static_cast<ES_PlaneStreamSet*>(SIF_Services_Alloc(services, sizeof(ES_PlaneStreamSet)));
  if (set == nullptr) return nullptr;
  // At least one slot, so that an empty set still has an array of its own.
  size_t slots = count > 0 ? static_cast<size_t>(count) : 1;
  set->streams =
      static_cast<ES_PlaneStream**>(SIF_Services_Alloc(services, slots * sizeof(ES_PlaneStream*)));
  if (set->streams == nullptr) {
    SIF_Services_Free(services, set);
    return nullptr;
  }
  // Only the references are copied; the streams stay with the caller and Destroy never frees them.
  for (int32_t i = 0; i < count; ++i) set->streams[i] = streams[i];
  set->base.ops = {setCount,       setSetActive,   setActive, setGet,      setOpenAll,
                   setTransferAll, setTransferOne, setSizes,  setCloseAll, setDestroy};
  set->services = services;
  set->count = count;
  set->active = 0;
  return &set->base;
}

}  // namespace

ES_PlaneSet* ES_PlaneWriteSet_Create(SIF_Services* services, int32_t count,
                                     ES_PlaneStream* const* streams) {
  // Both creators build the same record; which operations succeed depends on the streams passed
  // in.
  return createSet(services, count, streams);
}

ES_PlaneSet* ES_PlaneReadSet_Create(SIF_Services* services, int32_t count,
                                    ES_PlaneStream* const* streams) {
  return createSet(services, count, streams);
}
