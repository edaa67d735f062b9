/*
 * Creates streams by kind and re-attaches each kind's operations. Also holds the shared write-out
 * path, which sends to the output callback and falls back to the spooler, and the rewind,
 * seek-back and refill helpers of read streams, which keep total in step with the descriptor's
 * file offset.
 */
#include "EdgeSink/src/ES_Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "EdgeSink/src/ES_DirectStream.h"
#include "EdgeSink/src/ES_FileReadStream.h"
#include "EdgeSink/src/ES_FileWriteStream.h"
#include "EdgeSink/src/ES_SpoolStream.h"
#include "EdgeSink/src/ES_StreamBase.h"
#include "EdgeSink/src/ES_SubStreamSet.h"
#include "EdgeSink/src/ES_TempFileStream.h"
#include "platform/PK_Spooler.h"

ES_Stream* ES_Stream_Create(int32_t kind, int64_t bufferSize, int32_t planeCount,
                            ES_WriteCallback callback, SIF_Services* services) {
  if (services == nullptr || bufferSize < 0) return nullptr;
  switch (kind) {
    case ES_STREAM_DIRECT:
      return ES_DirectStream_Create(bufferSize, callback, services);
    case ES_STREAM_SPOOL:
      return ES_SpoolStream_Create(bufferSize, callback, services);
    case ES_STREAM_TEMPFILE:
      return ES_TempFileStream_Create(bufferSize, callback, services);
    case ES_STREAM_FILEWRITE:
      return ES_FileWriteStream_Create(bufferSize, callback, services);
    case ES_STREAM_FILEREAD:
      return ES_FileReadStream_Create(bufferSize, callback, services);
    case ES_STREAM_SUBSTREAMS:
      return ES_SubStreamSet_Create(bufferSize, planeCount, callback, services);
    default:
      return nullptr;
  }
}

int32_t ES_Stream_Attach(ES_Stream* stream, int32_t kind) {
  // The record of each kind differs: a stream is attached only as what it was made.
  if (stream == nullptr || kind != stream->kind) return -1;
  switch (kind) {
    case ES_STREAM_DIRECT:
      ES_DirectStream_Attach(stream);
      return 0;
    case ES_STREAM_SPOOL:
      ES_SpoolStream_Attach(stream);
      return 0;
    case ES_STREAM_TEMPFILE:
      ES_TempFileStream_Attach(stream);
      return 0;
    case ES_STREAM_FILEWRITE:
      ES_FileWriteStream_Attach(stream);
      return 0;
    case ES_STREAM_FILEREAD:
      ES_FileReadStream_Attach(stream);
      return 0;
    case ES_STREAM_SUBSTREAMS:
      ES_SubStreamSet_Attach(stream);
      return 0;
    default:
      return -1;
  }
}

int64_t ES_WriteOut(ES_WriteCallback callback, int32_t handle, const void* data, int64_t count) {
  // The callback takes a 32-bit size, so negative or larger counts are refused as 0 bytes written.
  if (callback == nullptr || count < 0 || count > int64_t{UINT32_MAX}) return 0;
  const uint32_t size = static_cast<uint32_t>(count);
  uint32_t written = size;
  errno = 0;
  // A non-zero callback result is success, and the count it reports is capped at the size asked
  // for.
  if (callback(handle, data, size, &written) != 0) return std::min(written, size);
  // After a failed callback, only an invalid-handle error retries through the spooler; any other
  // failure gives 0.
  if (!PK_Spooler_LastErrorIsInvalidHandle()) return 0;
  written = size;
  if (PK_Spooler_WritePrinter(handle, data, size, &written) != 0) return std::min(written, size);
  return 0;
}

int32_t ES_ReadStream_Rewind(ES_Stream* stream) {
  if (stream == nullptr || stream->buffer.direction != ES_STREAM_READ) return -1;
  stream->total = 0;
  ES_StreamBase_ResetWindow(stream);
  // The count and the window are reset before the seek to offset 0, so a failed seek still leaves
  // an empty window.
  return ES_Descriptor_Seek(stream->handle, 0, 0) == 0 ? 0 : -1;
}

int64_t ES_ReadStream_SeekBack(ES_Stream* stream, int64_t count) {
  if (stream == nullptr || stream->buffer.direction != ES_STREAM_READ || count < 0) return -1;
  // total is lowered first and then compared with the offset the seek reports; any other landing
  // place gives -1.
  stream->total -= count;
  ES_StreamBase_ResetWindow(stream);
  int64_t offset = ES_Descriptor_Seek(stream->handle, -count, 1);
  return offset >= 0 && offset == stream->total ? offset : -1;
}

int64_t ES_ReadStream_Refill(ES_Stream* stream) {
  if (stream == nullptr || stream->buffer.direction != ES_STREAM_READ) return -1;
  ES_StreamBuffer& b = stream->buffer;
  const int64_t length = b.limit - b.start;
  const int64_t unread = b.end - b.cursor;
  // Unread bytes move to the start of the window, and the read fills the rest of the window's full
  // length.
  if (unread > 0 && b.cursor != b.start)
    std::memmove(b.start, b.cursor, static_cast<size_t>(unread));
  bool failed = false;
  int64_t got = ES_Descriptor_Read(stream->handle, b.start + unread, length - unread, &failed);
  stream->total += got;
  if (failed) {
    ES_StreamBase_ResetWindow(stream);
    return -1;
  }
  // 0 means end of file with nothing left. Otherwise the result is the bytes now in the window,
  // e.g. 10 unread plus 90 read gives 100.
  if (unread == 0 && got == 0) return 0;
  b.cursor = b.start;
  b.end = b.start + unread + got;
  return unread + got;
}
