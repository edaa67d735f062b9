#include "EdgeSink/src/ES_FileWriteStream.h"

#include "EdgeSink/src/ES_StreamBase.h"

namespace {

int32_t fileWriteFlush(ES_Stream* stream) {
  return ES_StreamBase_Flush(stream, ES_StreamBase_DeliverToDescriptor);
}

int32_t fileWriteClose(ES_Stream* stream) {
  if (fileWriteFlush(stream) != 0) return -1;
  ES_StreamBase_UseOwnWindow(stream);
  return 0;
}

int32_t fileWriteSend(ES_Stream*) { return 0; }

int64_t fileWriteWrite(ES_Stream* stream, const void* data, int64_t count) {
  return ES_StreamBase_Write(stream, data, count, ES_StreamBase_DeliverToDescriptor);
}

int64_t fileWriteWriteOut(ES_Stream* stream, const void* data, int64_t count) {
  return ES_WriteOut(stream->callback, stream->handle, data, count);
}

}  // namespace

ES_Stream* ES_FileWriteStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                     SIF_Services* services) {
  ES_Stream* stream = ES_StreamBase_Create(sizeof(ES_Stream), ES_STREAM_FILEWRITE, bufferSize,
                                           ES_STREAM_WRITE, callback, services);
  if (stream == nullptr) return nullptr;
  ES_FileWriteStream_Attach(stream);
  return stream;
}

void ES_FileWriteStream_Attach(ES_Stream* stream) {
  ES_StreamOps& ops = stream->ops;
  ops.Open = ES_StreamBase_OpenHandle;
  ops.Close = fileWriteClose;
  ops.Send = fileWriteSend;
  ops.Read = ES_StreamBase_NoRead;
  ops.Write = fileWriteWrite;
  ops.WriteOut = fileWriteWriteOut;
  ops.Flush = fileWriteFlush;
  ops.Size = ES_StreamBase_Size;
  ops.Ensure = ES_StreamBase_Ensure;
  ops.Destroy = ES_StreamBase_Destroy;
}
