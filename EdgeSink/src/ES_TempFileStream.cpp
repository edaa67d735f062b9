// Kept apart from ES_SpoolStream: a new file every pass, read back by a re-encode as it rewrites.
#include "EdgeSink/src/ES_TempFileStream.h"

#include "EdgeSink/src/ES_FileReadStream.h"
#include "EdgeSink/src/ES_StreamBase.h"
#include "services/SIF_Services.h"

namespace {

ES_TempFileStream* asTemp(ES_Stream* stream) {
  return reinterpret_cast<ES_TempFileStream*>(stream);
}

// The stream's handle is that file's descriptor, so it is cleared along with the file.
int32_t closeCurrent(ES_TempFileStream* temp) {
  if (temp->current == nullptr) return 0;
  int32_t result = SIF_Services_CloseFile(temp->base.services, temp->current);
  temp->current = nullptr;
  temp->base.handle = -1;
  return result;
}

// The reader works on the previous file's descriptor, so it is closed and detached before that
// file is closed.
int32_t closePrevious(ES_TempFileStream* temp) {
  if (temp->previous == nullptr) return 0;
  temp->reader->ops.Close(temp->reader);
  temp->reader->handle = -1;
  int32_t result = SIF_Services_CloseFile(temp->base.services, temp->previous);
  temp->previous = nullptr;
  return result;
}

int32_t tempOpen(ES_Stream* stream, uint8_t* buffer, int64_t size, int32_t direction,
                 int32_t handle) {
  // The handle argument is the output handle kept for Send; the stream's own handle becomes the
  // descriptor of a new temporary file created on each Open.
  ES_TempFileStream* temp = asTemp(stream);
  if (size < 0) return -1;
  ES_StreamBase_SelectWindow(stream, buffer, size, direction);
  // Files left behind by a failed delivery or an unfinished re-encode.
  closePrevious(temp);
  closeCurrent(temp);
  stream->handle = -1;
  temp->outputHandle = handle;
  // A new pass is delivered from its first byte.
  temp->sent = 0;
  stream->total = 0;
  temp->current = SIF_Services_CreateTempFile(stream->services);
  if (temp->current == nullptr) return -1;
  stream->handle = SIF_Services_FileNumber(stream->services, temp->current);
  return 0;
}

int32_t tempFlush(ES_Stream* stream) {
  return ES_StreamBase_Flush(stream, ES_StreamBase_DeliverToDescriptor);
}

int32_t tempClose(ES_Stream* stream) {
  return ES_StreamBase_CloseFile(stream, ES_StreamBase_DeliverToDescriptor);
}

int32_t tempSend(ES_Stream* stream) {
  ES_TempFileStream* temp = asTemp(stream);
  // On failure nothing is closed and sent keeps its count, so a later Send resumes after the bytes
  // already delivered.
  if (ES_StreamBase_DeliverFile(stream, temp->outputHandle, &temp->sent) != 0) return -1;
  stream->buffer.direction = ES_STREAM_WRITE;
  ES_StreamBase_UseOwnWindow(stream);
  stream->total = 0;
  temp->sent = 0;
  // Both files are closed even if the first close fails; the first non-zero result is returned.
  int32_t result = closeCurrent(temp);
  int32_t previous = closePrevious(temp);
  stream->handle = -1;
  return result != 0 ? result : previous;
}

int64_t tempWrite(ES_Stream* stream, const void* data, int64_t count) {
  return ES_StreamBase_Write(stream, data, count, ES_StreamBase_DeliverToDescriptor);
}

int64_t tempWriteOut(ES_Stream* stream, const void* data, int64_t count) {
  // Bytes go to the output handle, not into the temporary file.
  return ES_WriteOut(stream->callback, asTemp(stream)->outputHandle, data, count);
}

int32_t tempDestroy(ES_Stream* stream) {
  ES_TempFileStream* temp = asTemp(stream);
  // The files go before the reader, because closing the previous file goes through the reader.
  closeCurrent(temp);
  closePrevious(temp);
  temp->reader->ops.Destroy(temp->reader);
  return ES_StreamBase_Destroy(stream);
}

// Kind 2's operations, in slot order.
constexpr ES_StreamOps TEMP_FILE_OPS = {
    tempOpen,     tempClose, tempSend,           ES_StreamBase_NoRead, tempWrite,
    tempWriteOut, tempFlush, ES_StreamBase_Size, ES_StreamBase_Ensure, tempDestroy};

}  // namespace

ES_Stream* ES_TempFileStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                    SIF_Services* services) {
  ES_Stream* stream =
      ES_StreamBase_Create(sizeof(ES_TempFileStream), ES_STREAM_TEMPFILE, bufferSize,
                           ES_STREAM_WRITE, callback, services, TEMP_FILE_OPS);
  if (stream == nullptr) return nullptr;
  ES_TempFileStream* temp = asTemp(stream);
  temp->outputHandle = -1;
  temp->current = nullptr;
  temp->previous = nullptr;
  temp->sent = 0;
  // The reader gets the same window size; if it cannot be made, the stream built so far is freed.
  temp->reader = ES_FileReadStream_Create(bufferSize, callback, services);
  if (temp->reader == nullptr) {
    ES_StreamBase_Destroy(stream);
    return nullptr;
  }
  return stream;
}

void ES_TempFileStream_Attach(ES_Stream* stream) {
  stream->ops = TEMP_FILE_OPS;
  ES_FileReadStream_Attach(asTemp(stream)->reader);
}

ES_Stream* ES_TempFileStream_BeginReadBack(ES_Stream* stream) {
  if (stream == nullptr || stream->kind != ES_STREAM_TEMPFILE) return nullptr;
  ES_TempFileStream* temp = asTemp(stream);
  if (temp->current == nullptr) return nullptr;
  // The end-seek result is overwritten at once, so total is 0 once the file is back at its start.
  tempFlush(stream);  // a failure shows in the page read back
  stream->total = ES_Descriptor_Seek(stream->handle, 0, 2);
  ES_Descriptor_Seek(stream->handle, 0, 0);
  stream->total = 0;
  // An older previous file is closed first, so only one file is read back at a time.
  closePrevious(temp);
  temp->previous = temp->current;
  // The current slot is emptied, so a later Open or BeginRewrite does not close the file now being
  // read back.
  temp->current = nullptr;
  temp->sent = 0;
  // The stream's descriptor still refers to the file now read back.
  temp->reader->ops.Open(temp->reader, nullptr, 0, ES_STREAM_READ, stream->handle);
  return temp->reader;
}

ES_Stream* ES_TempFileStream_BeginRewrite(ES_Stream* stream) {
  if (stream == nullptr || stream->kind != ES_STREAM_TEMPFILE) return nullptr;
  ES_TempFileStream* temp = asTemp(stream);
  if (temp->previous == nullptr) return nullptr;
  // A current file left from an earlier rewrite is closed first; if that fails, no new attempt
  // starts.
  if (temp->current != nullptr && closeCurrent(temp) != 0) return nullptr;
  stream->buffer.direction = ES_STREAM_WRITE;
  ES_StreamBase_UseOwnWindow(stream);
  stream->handle = -1;
  stream->total = 0;
  temp->sent = 0;
  // The new attempt writes into a fresh file while the previous one stays open for reading.
  temp->current = SIF_Services_CreateTempFile(stream->services);
  if (temp->current == nullptr) return nullptr;
  stream->handle = SIF_Services_FileNumber(stream->services, temp->current);
  ES_Stream* reader = temp->reader;
  int32_t previousFd = SIF_Services_FileNumber(stream->services, temp->previous);
  reader->ops.Close(reader);
  // Closing the reader, seeking the previous file to 0 and reopening makes the re-encode read the
  // earlier attempt from its first byte.
  ES_Descriptor_Seek(previousFd, 0, 0);
  reader->ops.Open(reader, nullptr, 0, ES_STREAM_READ, previousFd);
  return reader;
}
