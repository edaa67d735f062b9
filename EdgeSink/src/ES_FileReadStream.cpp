/*
 * A read-only stream over a file descriptor handed to Open. Whatever direction is asked for, Open
 * uses read. Reads are served from the window, refilled from the descriptor when a short read runs
 * it dry, and a request too large for the window goes to the descriptor directly. Both write slots
 * refuse, and Close only returns the stream to its own window.
 */
#include "EdgeSink/src/ES_FileReadStream.h"

#include <algorithm>
#include <cstring>

#include "EdgeSink/src/ES_StreamBase.h"

namespace {

// Reads whatever direction Open is given.
int32_t fileReadOpen(ES_Stream* stream, uint8_t* buffer, int64_t size, int32_t, int32_t handle) {
  return ES_StreamBase_OpenHandle(stream, buffer, size, ES_STREAM_READ, handle);
}

int32_t fileReadClose(ES_Stream* stream) {
  ES_StreamBase_UseOwnWindow(stream);
  return 0;
}

int32_t fileReadSend(ES_Stream*) { return 0; }

// Requests fit for window refills are served in three ways. Say 10 bytes are unread and the
// capacity is 4096. A request for 4 is copied. A request for 30 copies 10, refills, then takes up
// to 20. A request for 10000 copies 10, then reads the remaining 9990 directly.
int64_t fileReadRead(ES_Stream* stream, void* destination, int64_t count) {
  if (count <= 0 || destination == nullptr) return 0;
  ES_StreamBuffer& b = stream->buffer;
  auto* out = static_cast<uint8_t*>(destination);
  int64_t unread = ES_StreamBase_Unread(stream);
  if (unread >= count) {
    std::memcpy(out, b.cursor, static_cast<size_t>(count));
    b.cursor += count;
    return count;
  }
  if (unread > 0) {
    std::memcpy(out, b.cursor, static_cast<size_t>(unread));
    b.cursor += unread;
  }
  int64_t done = unread;
  int64_t rest = count - unread;
  if (rest < b.limit - b.start) {
    // A failed or empty refill returns just the bytes already copied.
    if (ES_ReadStream_Refill(stream) <= 0) return done;
    // The refill may bring less than asked, so the copy is capped at what it holds.
    int64_t take = std::min(rest, static_cast<int64_t>(b.end - b.cursor));
    std::memcpy(out + done, b.cursor, static_cast<size_t>(take));
    b.cursor += take;
    return done + take;
  }
  bool failed = false;
  // The failure flag is not inspected; whatever count came back is added to the stream's total and
  // returned.
  int64_t got = ES_Descriptor_Read(stream->handle, out + done, rest, &failed);
  stream->total += got;
  return done + got;
}

int32_t fileReadFlush(ES_Stream*) { return 0; }

// Kind 4's operations, in slot order: no writing.
constexpr ES_StreamOps FILE_READ_OPS = {
    fileReadOpen,          fileReadClose,         fileReadSend,  fileReadRead,
    ES_StreamBase_NoWrite, ES_StreamBase_NoWrite, fileReadFlush, ES_StreamBase_Size,
    ES_StreamBase_Ensure,  ES_StreamBase_Destroy};

}  // namespace

ES_Stream* ES_FileReadStream_Create(int64_t bufferSize, ES_WriteCallback callback,
                                    SIF_Services* services) {
  return ES_StreamBase_Create(sizeof(ES_Stream), ES_STREAM_FILEREAD, bufferSize, ES_STREAM_READ,
                              callback, services, FILE_READ_OPS);
}

void ES_FileReadStream_Attach(ES_Stream* stream) { stream->ops = FILE_READ_OPS; }
