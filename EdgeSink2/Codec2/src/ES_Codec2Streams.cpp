/*
 * Owns the per-stream output buffers of an output stage and moves their bytes to the planes. Init
 * takes the buffers, and Open empties them and opens the planes. PutByte fills a buffer and
 * WriteBlock flushes it when full, while WriteRest flushes the tail before Close. A write failure
 * sets failed, which stays set until the next Open and turns Close into -1.
 */
#include "EdgeSink2/Codec2/src/ES_Codec2Streams.h"

#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "services/SIF_Services.h"

namespace {

// Closes every active plane, also after one close failed. 0, or -1.
int32_t closePlanes(ES_PlaneSet* planes) {
  if (planes->ops.CloseAll(planes) == 0) return 0;
  // Falls back to closing each active stream one by one, so one failing close leaves no plane
  // open; the result stays -1.
  const int32_t active = planes->ops.Active(planes);
  for (int32_t i = 0; i < active; ++i) {
    ES_PlaneStream* stream = planes->ops.Get(planes, i);
    if (stream != nullptr) stream->ops.Close(stream);
  }
  return -1;
}

}  // namespace

bool ES_Codec2Streams_Init(ES_Codec2Streams* streams, const ES_Codec2StreamKind* kind,
                           ES_PlaneSet* planes, SIF_Services* services) {
  streams->kind = kind;
  streams->planes = planes;
  streams->services = services;
  for (int32_t k = 0; k < kind->count; ++k) {
    streams->blocks[k].buffer =
        static_cast<uint8_t*>(SIF_Services_Alloc(services, ES_CODEC2_BLOCK_BYTES));
    if (streams->blocks[k].buffer == nullptr) {
      ES_Codec2Streams_Free(streams);
      return false;
    }
  }
  return true;
}

void ES_Codec2Streams_Free(ES_Codec2Streams* streams) {
  for (int32_t k = streams->kind->count - 1; k >= 0; --k) {
    SIF_Services_Free(streams->services, streams->blocks[k].buffer);
    streams->blocks[k].buffer = nullptr;
  }
}

void ES_Codec2Streams_Destroy(ES_Codec2Streams* streams, void* record) {
  SIF_Services* services = streams->services;
  ES_Codec2Streams_Free(streams);
  SIF_Services_Free(services, record);
}

int32_t ES_Codec2Streams_Open(ES_Codec2Streams* streams, int32_t active) {
  streams->failed = 0;
  // Every fill starts at 0 and failed is cleared, so a failure on an earlier page does not spoil
  // this one.
  for (int32_t k = 0; k < streams->kind->count; ++k) streams->blocks[k].fill = 0;
  ES_PlaneSet* planes = streams->planes;
  if (planes->ops.SetActive(planes, active) != 0) {
    streams->active = 0;
    return -1;
  }
  if (planes->ops.OpenAll(planes) != 0) {
    closePlanes(planes);
    streams->active = 0;
    return -1;
  }
  streams->active = active;
  return 0;
}

void ES_Codec2Streams_WriteBlock(ES_Codec2Streams* streams, int32_t k) {
  ES_Codec2Block& b = streams->blocks[k];
  if (streams->planes->ops.TransferOne(streams->planes, k, b.buffer, ES_CODEC2_BLOCK_BYTES) != 0) {
    // The block is lost: the page is spoilt, which the end of the image reports.
    ES_ReportFatalError(streams->services, streams->kind->module, streams->kind->blockLines[k]);
    streams->failed = 1;
  }
  // Emptied even on failure: the block is dropped and the buffer takes the next bytes from the
  // start.
  b.fill = 0;
}

void ES_Codec2Streams_WriteRest(ES_Codec2Streams* streams, int32_t k) {
  const ES_Codec2Block& b = streams->blocks[k];
  // An empty buffer makes no transfer. fill is not reset here; the next Open clears it.
  if (b.fill > 0 && streams->planes->ops.TransferOne(streams->planes, k, b.buffer, b.fill) != 0) {
    ES_ReportFatalError(streams->services, streams->kind->module, streams->kind->endLines[k]);
    streams->failed = 1;
  }
}

int32_t ES_Codec2Streams_Close(ES_Codec2Streams* streams) {
  const int32_t closed = closePlanes(streams->planes);
  streams->active = 0;
  return closed != 0 || streams->failed != 0 ? -1 : 0;
}
