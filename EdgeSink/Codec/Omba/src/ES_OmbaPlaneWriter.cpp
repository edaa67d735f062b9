/*
 * Codes Omba commands into one bit stream per colour plane. Create fills the operation table that
 * the encoder calls through. Init binds bit writer i to sub-stream i of the plane set and must
 * come before any command. Each command is then written to every bound plane in the shared order
 * row, and a literal gives plane i only its own component plus the tag. A failed store in any
 * plane sets the shared failed flag, which stays set until the next Init.
 */
#include "EdgeSink/Codec/Omba/src/ES_OmbaPlaneWriter.h"

#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

// Valid because base is the first member, so the pointer Create hands out is the writer's own
// address.
ES_OmbaPlaneWriter* self(ES_OmbaWriter* writer) {
  return reinterpret_cast<ES_OmbaPlaneWriter*>(writer);
}

// Room callback of each bit writer, with the plane stream as owner; a stream without Ensure grants
// no room.
int64_t makeRoom(void* owner, int64_t wanted) {
  auto* stream = static_cast<ES_Stream*>(owner);
  if (stream->ops.Ensure == nullptr) return 0;
  return stream->ops.Ensure(stream, wanted);
}

// Every operation returns through here, so one failed plane makes every later call return -1.
int32_t result(ES_OmbaPlaneWriter* w) {
  for (int32_t i = 0; i < w->planeCount; ++i)
    if (w->planes[i].failed != 0) w->base.failed = 1;
  return w->base.failed != 0 ? -1 : 0;
}

int32_t init(ES_OmbaWriter* writer, ES_Stream* stream, int32_t components, int32_t tagFlag,
             int32_t tagFirst) {
  ES_OmbaPlaneWriter* w = self(writer);
  w->base.row = 0;
  w->base.failed = 0;
  w->planeSet = stream;
  w->planeCount = 0;
  // planeCount stays 0 on every early return, so the other operations then touch no plane.
  if (stream == nullptr || components < 1 || components > ES_OMBA_MAX_PLANES) return 1;
  if (ES_SubStreamSet_Count(stream) < components) return 1;
  for (int32_t i = 0; i < components; ++i) {
    ES_Stream* plane = ES_SubStreamSet_GetPlane(stream, i);
    if (plane == nullptr) return 1;
    w->planeStreams[i] = plane;
    ES_OmbaBitWriter_Bind(&w->planes[i], &plane->buffer.cursor, &plane->buffer.end, makeRoom,
                          plane);
  }
  w->planeCount = components;
  w->tagFlag = tagFlag != 0 ? 1 : 0;
  w->tagFirst = tagFirst != 0 ? 1 : 0;
  return 0;
}

int64_t finish(ES_OmbaWriter* writer) {
  ES_OmbaPlaneWriter* w = self(writer);
  int64_t total = 0;
  for (int32_t i = 0; i < w->planeCount; ++i) {
    ES_OmbaBitWriter_AlignWithOnes(&w->planes[i]);
    total += w->planes[i].bytes;
  }
  if (result(w) != 0) return -1;
  return total;
}

int32_t literal(ES_OmbaWriter* writer, const ES_OmbaLiteral* values) {
  ES_OmbaPlaneWriter* w = self(writer);
  for (int32_t i = 0; i < w->planeCount; ++i) {
    ES_OmbaBitWriter* plane = &w->planes[i];
    // Each plane repeats the literal code in the current row, so every plane carries the full
    // command sequence.
    ES_OmbaBitWriter_PutSymbol(plane, w->base.row, 0);
    if (w->tagFlag != 0 && w->tagFirst != 0) ES_OmbaBitWriter_PutPlaneTag(plane, values->tag);
    ES_OmbaBitWriter_PutResidual(plane, values->components[i]);
    if (w->tagFlag != 0 && w->tagFirst == 0) ES_OmbaBitWriter_PutPlaneTag(plane, values->tag);
  }
  return result(w);
}

int32_t run(ES_OmbaWriter* writer, int32_t symbol, int64_t length) {
  ES_OmbaPlaneWriter* w = self(writer);
  // Zero lengths and symbols outside 1..5 write nothing but still report the failure state.
  if (length > 0 && symbol >= 1 && symbol <= 5)
    for (int32_t i = 0; i < w->planeCount; ++i)
      ES_OmbaBitWriter_PutRun(&w->planes[i], w->base.row, symbol, length);
  return result(w);
}

int32_t tableSwitch(ES_OmbaWriter* writer) {
  ES_OmbaPlaneWriter* w = self(writer);
  for (int32_t i = 0; i < w->planeCount; ++i)
    ES_OmbaBitWriter_PutTableSwitch(&w->planes[i], w->base.row);
  // Flipped only after the switch code is written, since that code belongs to the old row.
  w->base.row ^= 1;
  return result(w);
}

// 1-bits to the byte boundary of plane i, then 0xFF bytes until the plane
// stream's size is a multiple of `multiple`.
void alignPlane(ES_OmbaPlaneWriter* w, int32_t i, int32_t multiple) {
  ES_OmbaBitWriter* plane = &w->planes[i];
  ES_OmbaBitWriter_AlignWithOnes(plane);
  if (multiple <= 1) return;
  ES_Stream* stream = w->planeStreams[i];
  const int64_t size = stream->ops.Size(stream, ES_SIZE_POSITION);
  if (size < 0) {
    plane->failed = 1;
    return;
  }
  // Starts at size % multiple and writes one 0xFF per step until it reaches multiple. For example,
  // size 10 and multiple 4 write two bytes, giving 12. An already aligned size writes none, and a
  // failed store ends the loop.
  for (int64_t k = size % multiple; k != 0 && k < multiple && plane->failed == 0; ++k)
    ES_OmbaBitWriter_PutByte(plane, 0xFF);
}

int32_t endOfPage(ES_OmbaWriter* writer) {
  ES_OmbaPlaneWriter* w = self(writer);
  for (int32_t i = 0; i < w->planeCount; ++i) {
    ES_OmbaBitWriter_PutEndOfPage(&w->planes[i], w->base.row);
    alignPlane(w, i, 4);
  }
  return result(w);
}

int32_t align(ES_OmbaWriter* writer, int32_t multiple) {
  ES_OmbaPlaneWriter* w = self(writer);
  // Pads every plane in turn.
  for (int32_t i = 0; i < w->planeCount; ++i) alignPlane(w, i, multiple);
  return result(w);
}

int32_t unsupported(ES_OmbaWriter*) { return -1; }

int32_t destroy(ES_OmbaWriter* writer) {
  ES_OmbaPlaneWriter* w = self(writer);
  SIF_Services_Free(w->services, w);
  return 0;
}

}  // namespace

ES_OmbaWriter* ES_OmbaPlaneWriter_Create(SIF_Services* services) {
  auto* w =
      static_cast<ES_OmbaPlaneWriter*>(SIF_Services_Alloc(services, sizeof(ES_OmbaPlaneWriter)));
  if (w == nullptr) return nullptr;
  w->base.ops = {init, finish, literal, run, tableSwitch, endOfPage, align, unsupported, destroy};
  w->base.row = 0;
  w->base.failed = 0;
  w->planeSet = nullptr;
  w->services = services;
  for (int32_t i = 0; i < ES_OMBA_MAX_PLANES; ++i) {
    w->planes[i] = {};
    w->planeStreams[i] = nullptr;
  }
  w->planeCount = 0;
  w->tagFlag = 0;
  w->tagFirst = 0;
  return &w->base;
}

int64_t ES_OmbaPlaneWriter_PlaneBytes(const ES_OmbaWriter* writer, int32_t plane) {
  const auto* w = reinterpret_cast<const ES_OmbaPlaneWriter*>(writer);
  if (plane < 0 || plane >= w->planeCount) return 0;
  return w->planes[plane].bytes;
}
