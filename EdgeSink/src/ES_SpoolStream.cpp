// Kept apart from ES_TempFileStream: sends from its window unless it overflowed; never read back.
#include "EdgeSink/src/ES_SpoolStream.h"

#include <cstring>

#include "EdgeSink/src/ES_StreamBase.h"
#include "services/SIF_Services.h"

namespace {

ES_SpoolStream* asSpool(ES_Stream* stream) { return reinterpret_cast<ES_SpoolStream*>(stream); }

int32_t closeFile(ES_SpoolStream* spool) {
  if (spool->file == nullptr) return 0;
  int32_t result = SIF_Services_CloseFile(spool->base.services, spool->file);
  spool->file = nullptr;
  spool->base.handle = -1;
  return result;
}

// Every byte written to the temporary file ends the direct state, so that Send
// delivers from the file (also for a write that bypassed an empty window).
int64_t deliverToFile(ES_Stream* stream, const void* data, int64_t count) {
  asSpool(stream)->direct = 0;
  return ES_Descriptor_Write(stream->handle, data, count);
}

int32_t spoolOpen(ES_Stream* stream, uint8_t* buffer, int64_t size, int32_t direction,
                  int32_t handle) {
  ES_SpoolStream* spool = asSpool(stream);
  if (size < 0) return -1;
  ES_StreamBase_SelectWindow(stream, buffer, size, direction);
  if (spool->file != nullptr) {  // left behind by a failed delivery: that page is dropped
    closeFile(spool);
    stream->total = 0;
  }
  spool->outputHandle = handle;
  spool->direct = 1;
  spool->sent = 0;
  spool->file = SIF_Services_CreateTempFile(stream->services);
  if (spool->file == nullptr) return -1;
  stream->handle = SIF_Services_FileNumber(stream->services, spool->file);
  return 0;
}

int32_t spoolFlush(ES_Stream* stream) { return ES_StreamBase_Flush(stream, deliverToFile); }

int32_t spoolClose(ES_Stream* stream) {
  if (asSpool(stream)->direct != 0) return 0;
  return ES_StreamBase_CloseFile(stream, deliverToFile);
}

int32_t spoolSend(ES_Stream* stream) {
  ES_SpoolStream* spool = asSpool(stream);
  ES_StreamBuffer& b = stream->buffer;
  if (spool->direct != 0) {
    int64_t pending = ES_StreamBase_Pending(stream);
    if (pending > 0) {
      int64_t written = ES_WriteOut(stream->callback, spool->outputHandle, b.start, pending);
      if (written != pending) {
        // What went out is no longer pending.
        if (written > 0) {
          std::memmove(b.start, b.start + written, static_cast<size_t>(pending - written));
          b.cursor -= written;
        }
        return -1;
      }
    }
  } else if (ES_StreamBase_DeliverFile(stream, spool->outputHandle, &spool->sent) != 0) {
    return -1;
  }
  b.direction = ES_STREAM_WRITE;
  ES_StreamBase_UseOwnWindow(stream);
  stream->total = 0;
  spool->sent = 0;
  spool->direct = 1;  // as after Open: a repeated Send delivers nothing more
  return closeFile(spool);
}

int64_t spoolWrite(ES_Stream* stream, const void* data, int64_t count) {
  return ES_StreamBase_Write(stream, data, count, deliverToFile);
}

int64_t spoolWriteOut(ES_Stream* stream, const void* data, int64_t count) {
  return ES_WriteOut(stream->callback, asSpool(stream)->outputHandle, data, count);
}

int32_t spoolDestroy(ES_Stream* stream) {
  closeFile(asSpool(stream));
  return ES_StreamBase_Destroy(stream);
}

// Kind 1's operations, in slot order.
constexpr ES_StreamOps SPOOL_OPS = {
    spoolOpen,     spoolClose, spoolSend,          ES_StreamBase_NoRead, spoolWrite,
    spoolWriteOut, spoolFlush, ES_StreamBase_Size, ES_StreamBase_Ensure, spoolDestroy};

}  // namespace

ES_Stream* ES_SpoolStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                 SIF_Services* services) {
  ES_Stream* stream = ES_StreamBase_Create(sizeof(ES_SpoolStream), ES_STREAM_SPOOL, bufferSize,
                                           ES_STREAM_WRITE, callback, services, SPOOL_OPS);
  if (stream == nullptr) return nullptr;
  ES_SpoolStream* spool = asSpool(stream);
  spool->file = nullptr;
  spool->outputHandle = -1;
  spool->direct = 1;
  spool->sent = 0;
  return stream;
}

void ES_SpoolStream_Attach(ES_Stream* stream) { stream->ops = SPOOL_OPS; }
