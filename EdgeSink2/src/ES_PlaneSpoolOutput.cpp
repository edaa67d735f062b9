/*
 * Delivers a page by copying each active plane's file to the job's output through the write
 * callback, reusing one buffer of ES_PLANESPOOL_CHUNK bytes owned by the record. For each plane in
 * index order, the plane is opened, copied in chunks and closed. The naming options are accepted
 * but have no effect, since no file is moved.
 */
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"

#include "EdgeSink2/src/ES_PlaneSet.h"
#include "services/SIF_Services.h"

namespace {

ES_PlaneSpoolOutput* self(ES_PageOutput* output) {
  return reinterpret_cast<ES_PlaneSpoolOutput*>(output);
}

// Copies one open plane file to the output; 0, or -1 on a read error or a short write.
int32_t copyPlane(ES_PlaneSpoolOutput* output, ES_PlaneStream* stream) {
  for (;;) {
    // Each pass reads up to one chunk and writes exactly what was read. A 150000-byte plane goes
    // out as 65536, 65536 and 18928 bytes, then a read of 0 ends the copy.
    int64_t got = stream->ops.Transfer(stream, output->buffer, ES_PLANESPOOL_CHUNK);
    if (got == 0) return 0;
    if (got < 0 || got > ES_PLANESPOOL_CHUNK) return -1;
    if (ES_PageOutput_Write(output->head.callback, output->head.handle, output->buffer, got) < got)
      return -1;
  }
}

int32_t spoolOutputPlanes(ES_PageOutput* base, ES_PlaneSet* readSet) {
  ES_PlaneSpoolOutput* output = self(base);
  if (readSet == nullptr) return -1;
  int32_t planes = readSet->ops.Active(readSet);
  for (int32_t i = 0; i < planes; ++i) {
    ES_PlaneStream* stream = readSet->ops.Get(readSet, i);
    if (stream == nullptr) return -1;
    // A plane that cannot be opened would leave the page short: the page fails.
    if (stream->ops.Open(stream) != 0) return -1;
    int32_t result = copyPlane(output, stream);
    // The plane is closed whether or not the copy succeeded, and the close result is not looked
    // at; only the copy result decides the page.
    stream->ops.Close(stream);
    if (result != 0) return -1;
  }
  return 0;
}

int32_t spoolOption(ES_PageOutput* base, int32_t which, const ES_PageOutputArgs* args) {
  ES_PlaneSpoolOutput* output = self(base);
  switch (which) {
    case ES_PAGEOUTPUT_SET_HANDLE:
      return ES_PageOutputHead_SetHandle(&output->head, args);
    case ES_PAGEOUTPUT_WRITE:
      return ES_PageOutputHead_Write(&output->head, args);
    // These return 0 even for NULL args, unlike options 0 and 1, where the head functions give -1.
    case ES_PAGEOUTPUT_SET_BASENAME:
    case ES_PAGEOUTPUT_SET_NAMES:
      return 0;  // the planes leave by the write callback: names play no part
    default:
      return -1;
  }
}

int32_t spoolDestroy(ES_PageOutput* base) {
  ES_PlaneSpoolOutput* output = self(base);
  SIF_Services* services = output->head.services;
  SIF_Services_Free(services, output->buffer);
  SIF_Services_Free(services, output);
  return 0;
}

constexpr ES_PageOutputOps OPS = {
    ES_PageOutputHead_GetWriteCallback, ES_PageOutputHead_GetHandle, ES_PageOutputHead_Reserved,
    spoolOutputPlanes,                  spoolOption,                 ES_PageOutputHead_NextPage,
    spoolDestroy};

}  // namespace

ES_PageOutput* ES_PlaneSpoolOutput_Create(ES_WriteCallback callback, int32_t handle,
                                          int32_t /*planeCount*/, SIF_Services* services) {
  if (services == nullptr) return nullptr;
  auto* output =
      static_cast<ES_PlaneSpoolOutput*>(SIF_Services_Alloc(services, sizeof(ES_PlaneSpoolOutput)));
  if (output == nullptr) return nullptr;
  // The buffer is allocated before the head is filled, so a failure frees only the record.
  output->buffer = static_cast<uint8_t*>(SIF_Services_Alloc(services, ES_PLANESPOOL_CHUNK));
  if (output->buffer == nullptr) {
    SIF_Services_Free(services, output);
    return nullptr;
  }
  ES_PageOutputHead_Init(&output->head, OPS, services, callback, handle);
  return &output->head.base;
}
