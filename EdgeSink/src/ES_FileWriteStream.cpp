/*
 * A write-only stream in front of a file descriptor given to Open. Write collects bytes in the
 * window, and flushes deliver them to the descriptor. WriteOut hands bytes straight to the
 * callback for the handle, bypassing anything still pending in the window. Close flushes first
 * and, if that fails, returns -1 without switching back to the stream's own window. The read slot
 * refuses.
 */
#include "EdgeSink/src/ES_FileWriteStream.h"

#include "EdgeSink/src/ES_StreamBase.h"

namespace {

int32_t fileWriteFlush(ES_Stream* stream) {
  return ES_StreamBase_Flush(stream, ES_StreamBase_DeliverToDescriptor);
}

int32_t fileWriteClose(ES_Stream* stream) {
  // Pending bytes must reach the descriptor before the window is switched back.
  if (fileWriteFlush(stream) != 0) return -1;
  ES_StreamBase_UseOwnWindow(stream);
  return 0;
}

int32_t fileWriteSend(ES_Stream*) { return 0; }

int64_t fileWriteWrite(ES_Stream* stream, const void* data, int64_t count) {
  return ES_StreamBase_Write(stream, data, count, ES_StreamBase_DeliverToDescriptor);
}

int64_t fileWriteWriteOut(ES_Stream* stream, const void* data, int64_t count) {
  // Bytes written here reach the output ahead of any still buffered, so callers order records
  // accordingly.
  return ES_WriteOut(stream->callback, stream->handle, data, count);
}

// Kind 3's operations, in slot order.
constexpr ES_StreamOps FILE_WRITE_OPS = {
    ES_StreamBase_OpenHandle, fileWriteClose,       fileWriteSend,  ES_StreamBase_NoRead,
    fileWriteWrite,           fileWriteWriteOut,    fileWriteFlush, ES_StreamBase_Size,
    ES_StreamBase_Ensure,     ES_StreamBase_Destroy};

}  // namespace

ES_Stream* ES_FileWriteStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                     SIF_Services* services) {
  return ES_StreamBase_Create(sizeof(ES_Stream), ES_STREAM_FILEWRITE, bufferSize, ES_STREAM_WRITE,
                              callback, services, FILE_WRITE_OPS);
}

void ES_FileWriteStream_Attach(ES_Stream* stream) { stream->ops = FILE_WRITE_OPS; }
