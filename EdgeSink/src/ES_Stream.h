// Streams of the first-generation edge sinks: a buffer window in front of a file
// descriptor, a temporary file or the job's write callback. Six kinds share one
// table of ten operations; encoders and the decoder may write or read at the
// window's cursor themselves after Ensure.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_WriteCallback.h"

struct SIF_Services;
struct ES_Stream;

// Kinds (the kind argument of ES_Stream_Create).
constexpr int32_t ES_STREAM_DIRECT = 0;      // ES_DirectStream: through the write callback
constexpr int32_t ES_STREAM_SPOOL = 1;       // ES_SpoolStream: window, overflow to a temporary file
constexpr int32_t ES_STREAM_TEMPFILE = 2;    // ES_TempFileStream: a temporary file per Open
constexpr int32_t ES_STREAM_FILEWRITE = 3;   // ES_FileWriteStream: a file descriptor
constexpr int32_t ES_STREAM_FILEREAD = 4;    // ES_FileReadStream: reads a file descriptor
constexpr int32_t ES_STREAM_SUBSTREAMS = 5;  // ES_SubStreamSet: one ES_SpoolStream per plane

// Directions.
constexpr int32_t ES_STREAM_READ = 0;
constexpr int32_t ES_STREAM_WRITE = 1;

// Which values of Size.
constexpr int32_t ES_SIZE_TOTAL = 1;     // running total
constexpr int32_t ES_SIZE_WINDOW = 2;    // pending (write) or unread (read) bytes in the window
constexpr int32_t ES_SIZE_POSITION = 3;  // running total + pending, or total - unread

struct ES_StreamOps {
  // 0, or -1.
  int32_t (*Open)(ES_Stream* stream, uint8_t* buffer, int64_t size, int32_t direction,
                  int32_t handle);
  // End of a pass's data. 0, or -1.
  int32_t (*Close)(ES_Stream* stream);
  // Delivery of a pass. 0, or non-zero.
  int32_t (*Send)(ES_Stream* stream);
  // Bytes delivered (fewer than count at the end of the data), 0 on failure, -1 where unsupported.
  int64_t (*Read)(ES_Stream* stream, void* destination, int64_t count);
  // count, or 0 on failure; -1 where unsupported.
  int64_t (*Write)(ES_Stream* stream, const void* data, int64_t count);
  // Straight to the output, ahead of anything pending: bytes written, 0 on failure; -1 where
  // unsupported.
  int64_t (*WriteOut)(ES_Stream* stream, const void* data, int64_t count);
  // 0, or -1 (bytes delivered before a failure are no longer pending).
  int32_t (*Flush)(ES_Stream* stream);
  // ES_SIZE_*: a byte count, or -1 for another value.
  int64_t (*Size)(ES_Stream* stream, int32_t which);
  // Room (write) or unread bytes (read) in the window after making room or refilling.
  int64_t (*Ensure)(ES_Stream* stream, int64_t count);
  // 0.
  int32_t (*Destroy)(ES_Stream* stream);
};

// The window. Write direction: bytes from start to cursor are pending, end is the
// end of the room. Read direction: bytes from cursor to end are unread. limit is
// the end of the window's memory in both directions.
struct ES_StreamBuffer {
  uint8_t* own;  // allocated at create
  int64_t ownCapacity;
  uint8_t* caller;  // given to Open
  int64_t callerSize;
  uint8_t* start;
  uint8_t* cursor;
  uint8_t* end;
  uint8_t* limit;
  int32_t direction;  // ES_STREAM_WRITE or ES_STREAM_READ
};

// The head of every stream; each kind's record continues after it.
struct ES_Stream {
  ES_StreamOps ops;
  ES_WriteCallback callback;  // kept by every re-attach
  ES_StreamBuffer buffer;
  int32_t handle;  // a file descriptor, or the output handle given to the callback
  int32_t kind;    // ES_STREAM_*, fixed at create
  int64_t total;   // running total (bytes)
  SIF_Services* services;
};

// A new stream of the kind with an own window of bufferSize bytes, or NULL (kind
// outside 0 to 5, negative size, plane count below 1 for kind 5, no memory).
ES_Stream* ES_Stream_Create(int32_t kind, int64_t bufferSize, int32_t planeCount,
                            ES_WriteCallback callback, SIF_Services* services);
// Refills the operation slots (and those of inner streams). 0, or -1 for a kind
// outside 0 to 5 or other than the stream's own.
int32_t ES_Stream_Attach(ES_Stream* stream, int32_t kind);

// Writes through the callback; when it fails with an invalid handle (EBADF), writes
// through the platform's WritePrinter directly. Bytes written (at most count), or
// 0 on failure or for a count outside 0 to 2^32 - 1.
int64_t ES_WriteOut(ES_WriteCallback callback, int32_t handle, const void* data, int64_t count);

// Kind 2 only (NULL otherwise): read back the page just written, and start writing
// a new attempt while the previous one is read. Both return the inner reader.
ES_Stream* ES_TempFileStream_BeginReadBack(ES_Stream* stream);
ES_Stream* ES_TempFileStream_BeginRewrite(ES_Stream* stream);

// Streams in read direction. Rewind: 0 or -1. SeekBack gives back count bytes
// read past the end of what the caller wanted: the new offset, or -1. Refill moves
// unread bytes to the window start and reads after them: bytes now in the window,
// 0 at end of file, -1 on a failed read.
int32_t ES_ReadStream_Rewind(ES_Stream* stream);
int64_t ES_ReadStream_SeekBack(ES_Stream* stream, int64_t count);
int64_t ES_ReadStream_Refill(ES_Stream* stream);

// Kind 5: number of planes, and plane stream i (NULL outside the set or for another kind).
int32_t ES_SubStreamSet_Count(const ES_Stream* stream);
ES_Stream* ES_SubStreamSet_GetPlane(ES_Stream* stream, int32_t index);
