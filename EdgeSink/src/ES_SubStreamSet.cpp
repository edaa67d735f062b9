/*
 * Fans each stream operation out over an array of ES_SpoolStream planes that the set owns and
 * destroys. Open splits the caller's buffer into equal shares, one per plane; Write expects count
 * bytes per plane laid out plane after plane; Close, Send and Flush visit the planes in order and
 * stop at the first failure; Size sums the planes and Ensure asks each for an equal share.
 * WriteOut alone bypasses the planes and goes through the callback to the output handle kept at
 * Open.
 */
#include "EdgeSink/src/ES_SubStreamSet.h"

#include "EdgeSink/src/ES_SpoolStream.h"
#include "EdgeSink/src/ES_StreamBase.h"
#include "services/SIF_Services.h"

namespace {

ES_SubStreamSet* asSet(ES_Stream* stream) { return reinterpret_cast<ES_SubStreamSet*>(stream); }

int32_t setOpen(ES_Stream* stream, uint8_t* buffer, int64_t size, int32_t direction,
                int32_t handle) {
  ES_SubStreamSet* set = asSet(stream);
  if (size < 0) return -1;
  set->outputHandle = handle;
  // The share rounds down: size 1000 over 3 planes gives 333 each at buffer, buffer+333 and
  // buffer+666, leaving the last byte unused; a null buffer hands each plane a null part.
  const int64_t share = size / set->count;
  for (int32_t i = 0; i < set->count; ++i) {
    uint8_t* part = buffer != nullptr ? buffer + i * share : nullptr;
    int32_t result = set->planes[i]->ops.Open(set->planes[i], part, share, direction, handle);
    // A failing plane stops the loop, and the planes before it stay opened.
    if (result != 0) return result;
  }
  return 0;
}

// One operation on every plane in plane order; the first non-zero result stops
// it and is the result.
int32_t everyPlane(ES_Stream* stream, int32_t (*ES_StreamOps::*operation)(ES_Stream*)) {
  ES_SubStreamSet* set = asSet(stream);
  for (int32_t i = 0; i < set->count; ++i) {
    int32_t result = (set->planes[i]->ops.*operation)(set->planes[i]);
    if (result != 0) return result;
  }
  return 0;
}

int32_t setClose(ES_Stream* stream) { return everyPlane(stream, &ES_StreamOps::Close); }

int32_t setSend(ES_Stream* stream) { return everyPlane(stream, &ES_StreamOps::Send); }

// count bytes to each plane; the data holds count bytes per plane, plane 0 first.
int64_t setWrite(ES_Stream* stream, const void* data, int64_t count) {
  ES_SubStreamSet* set = asSet(stream);
  if (count <= 0 || data == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < set->count; ++i) {
    // Plane i's bytes are at data + i*count, so data must hold count times the plane count; with
    // count 10 and 3 planes, bytes 0-9, 10-19 and 20-29. The result is count, not the sum over
    // planes.
    if (set->planes[i]->ops.Write(set->planes[i], bytes + i * count, count) != count) return 0;
  }
  return count;
}

int64_t setWriteOut(ES_Stream* stream, const void* data, int64_t count) {
  return ES_WriteOut(stream->callback, asSet(stream)->outputHandle, data, count);
}

int32_t setFlush(ES_Stream* stream) {
  // Any non-zero plane result becomes -1.
  return everyPlane(stream, &ES_StreamOps::Flush) != 0 ? -1 : 0;
}

int64_t setSize(ES_Stream* stream, int32_t which) {
  ES_SubStreamSet* set = asSet(stream);
  // The range is checked here; within it, a negative plane result is passed through and otherwise
  // the sizes add up, e.g. planes at 100 and 250 give 350.
  if (which < ES_SIZE_TOTAL || which > ES_SIZE_POSITION) return -1;
  int64_t sum = 0;
  for (int32_t i = 0; i < set->count; ++i) {
    int64_t size = set->planes[i]->ops.Size(set->planes[i], which);
    if (size < 0) return size;
    sum += size;
  }
  return sum;
}

int64_t setEnsure(ES_Stream* stream, int64_t count) {
  ES_SubStreamSet* set = asSet(stream);
  // The count is split evenly: 300 over 3 planes asks each for 100; -1 if any plane has less, else
  // the full count.
  const int64_t share = count / set->count;
  for (int32_t i = 0; i < set->count; ++i)
    if (set->planes[i]->ops.Ensure(set->planes[i], share) < share) return -1;
  return count;
}

// made is the number of planes actually created, which lets Create clean up after a partial build.
void destroyPlanes(ES_SubStreamSet* set, int32_t made) {
  for (int32_t i = 0; i < made; ++i) set->planes[i]->ops.Destroy(set->planes[i]);
  SIF_Services_Free(set->base.services, set->planes);
  set->planes = nullptr;
}

int32_t setDestroy(ES_Stream* stream) {
  ES_SubStreamSet* set = asSet(stream);
  destroyPlanes(set, set->count);
  return ES_StreamBase_Destroy(stream);
}

// Kind 5's operations, in slot order.
constexpr ES_StreamOps SUB_STREAM_SET_OPS = {setOpen,   setClose,    setSend,  ES_StreamBase_NoRead,
                                             setWrite,  setWriteOut, setFlush, setSize,
                                             setEnsure, setDestroy};

}  // namespace

ES_Stream* ES_SubStreamSet_Create(int64_t bufferSize, int32_t planeCount, ES_WriteCallback callback,
                                  SIF_Services* services) {
  if (planeCount < 1) return nullptr;
  // The set buffers nothing itself: its planes hold the windows.
  ES_Stream* stream = ES_StreamBase_Create(sizeof(ES_SubStreamSet), ES_STREAM_SUBSTREAMS, 0,
                                           ES_STREAM_WRITE, callback, services, SUB_STREAM_SET_OPS);
  if (stream == nullptr) return nullptr;
  ES_SubStreamSet* set = asSet(stream);
  set->count = planeCount;
  set->outputHandle = -1;
  set->planes = static_cast<ES_Stream**>(
      SIF_Services_Alloc(services, sizeof(ES_Stream*) * static_cast<size_t>(planeCount)));
  // No planes exist yet, so freeing the head and record is enough.
  if (set->planes == nullptr) {
    ES_StreamBase_Destroy(stream);
    return nullptr;
  }
  for (int32_t i = 0; i < planeCount; ++i) {
    set->planes[i] = ES_SpoolStream_Create(bufferSize, callback, services);
    if (set->planes[i] == nullptr) {
      // Only planes 0 to i-1 exist at this point.
      destroyPlanes(set, i);
      ES_StreamBase_Destroy(stream);
      return nullptr;
    }
  }
  return stream;
}

void ES_SubStreamSet_Attach(ES_Stream* stream) {
  stream->ops = SUB_STREAM_SET_OPS;
  ES_SubStreamSet* set = asSet(stream);
  // Each plane's slots are refilled as well, since the set calls them through their own tables.
  for (int32_t i = 0; i < set->count; ++i) ES_SpoolStream_Attach(set->planes[i]);
}

int32_t ES_SubStreamSet_Count(const ES_Stream* stream) {
  // The kind check keeps another stream's record from being read as a set.
  if (stream == nullptr || stream->kind != ES_STREAM_SUBSTREAMS) return 0;
  return reinterpret_cast<const ES_SubStreamSet*>(stream)->count;
}

ES_Stream* ES_SubStreamSet_GetPlane(ES_Stream* stream, int32_t index) {
  if (stream == nullptr || stream->kind != ES_STREAM_SUBSTREAMS) return nullptr;
  ES_SubStreamSet* set = asSet(stream);
  if (index < 0 || index >= set->count) return nullptr;
  return set->planes[index];
}
