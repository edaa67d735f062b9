#include "EdgeSink/src/ES_DirectStream.h"

#include "EdgeSink/src/ES_StreamBase.h"

namespace {

int32_t directClose(ES_Stream*) { return 0; }

int32_t directFlush(ES_Stream* stream) {
  return ES_StreamBase_Flush(stream, ES_StreamBase_DeliverToOutput);
}

int32_t directSend(ES_Stream* stream) {
  if (directFlush(stream) != 0) return -1;
  ES_StreamBase_UseOwnWindow(stream);
  return 0;
}

int64_t directWrite(ES_Stream* stream, const void* data, int64_t count) {
  return ES_StreamBase_Write(stream, data, count, ES_StreamBase_DeliverToOutput);
}

int64_t directWriteOut(ES_Stream* stream, const void* data, int64_t count) {
  int64_t written = ES_WriteOut(stream->callback, stream->handle, data, count);
  if (written == count) stream->total += count;
  return written;
}

}  // namespace

ES_Stream* ES_DirectStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                  SIF_Services* services) {
  ES_Stream* stream = ES_StreamBase_Create(sizeof(ES_Stream), ES_STREAM_DIRECT, bufferSize,
                                           ES_STREAM_WRITE, callback, services);
  if (stream == nullptr) return nullptr;
  ES_DirectStream_Attach(stream);
  return stream;
}

void ES_DirectStream_Attach(ES_Stream* stream) {
  ES_StreamOps& ops = stream->ops;
  ops.Open = ES_StreamBase_OpenHandle;
  ops.Close = directClose;
  ops.Send = directSend;
  ops.Read = ES_StreamBase_NoRead;
  ops.Write = directWrite;
  ops.WriteOut = directWriteOut;
  ops.Flush = directFlush;
  ops.Size = ES_StreamBase_Size;
  ops.Ensure = ES_StreamBase_Ensure;
  ops.Destroy = ES_StreamBase_Destroy;
}
