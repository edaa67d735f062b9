/*
 * Implements stream kind 0 on top of the shared stream base. Create builds the stream with
 * DIRECT_OPS. Write collects bytes in the window, and Flush and Send deliver them to the output.
 * WriteOut sends bytes straight through the callback. Send switches back to the stream's own
 * window only after a successful flush. Attach puts the operation table back onto an existing
 * stream.
 */
#include "EdgeSink/src/ES_DirectStream.h"

#include "EdgeSink/src/ES_StreamBase.h"

namespace {

// Close has nothing of its own to release.
int32_t directClose(ES_Stream*) { return 0; }

int32_t directFlush(ES_Stream* stream) {
  return ES_StreamBase_Flush(stream, ES_StreamBase_DeliverToOutput);
}

int32_t directSend(ES_Stream* stream) {
  // When the flush fails, -1 is returned and the window is left as it was.
  if (directFlush(stream) != 0) return -1;
  ES_StreamBase_UseOwnWindow(stream);
  return 0;
}

int64_t directWrite(ES_Stream* stream, const void* data, int64_t count) {
  return ES_StreamBase_Write(stream, data, count, ES_StreamBase_DeliverToOutput);
}

int64_t directWriteOut(ES_Stream* stream, const void* data, int64_t count) {
  int64_t written = ES_WriteOut(stream->callback, stream->handle, data, count);
  // Total grows only for a complete write. A short write returns its count but leaves total
  // unchanged.
  if (written == count) stream->total += count;
  return written;
}

// Kind 0's operations, in slot order.
constexpr ES_StreamOps DIRECT_OPS = {ES_StreamBase_OpenHandle,
                                     directClose,
                                     directSend,
                                     ES_StreamBase_NoRead,
                                     directWrite,
                                     directWriteOut,
                                     directFlush,
                                     ES_StreamBase_Size,
                                     ES_StreamBase_Ensure,
                                     ES_StreamBase_Destroy};

}  // namespace

ES_Stream* ES_DirectStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                  SIF_Services* services) {
  return ES_StreamBase_Create(sizeof(ES_Stream), ES_STREAM_DIRECT, bufferSize, ES_STREAM_WRITE,
                              callback, services, DIRECT_OPS);
}

// Only the operation table is replaced; the buffer, handle and total stay as they are.
void ES_DirectStream_Attach(ES_Stream* stream) { stream->ops = DIRECT_OPS; }
