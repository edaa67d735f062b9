/*
 * Shared machinery behind every stream kind: setting up and freeing a stream's head and own
 * window, choosing and resetting the window, and the write-direction Flush, Write, Size and
 * Ensure, which each kind steers with a deliver function that sends bytes to a descriptor or to
 * the output. Write fills the window until a write no longer fits, then flushes through the kind's
 * own Flush slot and delivers the data directly, so the operation slots must be filled before any
 * write. The descriptor helpers loop over write, read and lseek in pieces of at most IO_PIECE and
 * resume after EINTR. DeliverFile joins these: it flushes a file-backed stream, turns it to read
 * direction and copies the file out window by window through ES_WriteOut.
 */
#include "EdgeSink/src/ES_StreamBase.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/SIF_Services.h"

namespace {
// Largest piece handed to one read or write call.
constexpr int64_t IO_PIECE = int64_t{1} << 30;
}  // namespace

bool ES_StreamBase_Init(ES_Stream* stream, int32_t kind, int64_t capacity, int32_t direction,
                        ES_WriteCallback callback, SIF_Services* services) {
  // Slots are zeroed here, so a stream from Init alone has no operations until Create or an attach
  // fills them.
  std::memset(&stream->ops, 0, sizeof(stream->ops));
  stream->callback = callback;
  stream->handle = -1;
  stream->kind = kind;
  stream->total = 0;
  stream->services = services;
  ES_StreamBuffer& b = stream->buffer;
  b.own = nullptr;
  b.ownCapacity = capacity;
  // A capacity of 0 leaves own null, and the window collapses to start == limit == null with no
  // room at all.
  if (capacity > 0) {
    b.own = static_cast<uint8_t*>(SIF_Services_Alloc(services, static_cast<size_t>(capacity)));
    if (b.own == nullptr) return false;
  }
  b.caller = nullptr;
  b.callerSize = 0;
  b.direction = direction;
  // Direction is set before this because the reset reads it to place cursor and end.
  ES_StreamBase_UseOwnWindow(stream);
  return true;
}

void ES_StreamBase_Release(ES_Stream* stream) {
  SIF_Services_Free(stream->services, stream->buffer.own);
  stream->buffer.own = nullptr;
}

ES_Stream* ES_StreamBase_Create(size_t recordBytes, int32_t kind, int64_t capacity,
                                int32_t direction, ES_WriteCallback callback,
                                SIF_Services* services, const ES_StreamOps& ops) {
  // The whole kind record is one allocation with the head at its start, which is what lets the
  // kinds cast the head back to their record.
  auto* stream = static_cast<ES_Stream*>(SIF_Services_Alloc(services, recordBytes));
  if (stream == nullptr) return nullptr;
  if (!ES_StreamBase_Init(stream, kind, capacity, direction, callback, services)) {
    SIF_Services_Free(services, stream);
    return nullptr;
  }
  // Operations are copied only after Init has succeeded, since Init zeroes them.
  stream->ops = ops;
  return stream;
}

int32_t ES_StreamBase_Destroy(ES_Stream* stream) {
  SIF_Services* services = stream->services;
  ES_StreamBase_Release(stream);
  SIF_Services_Free(services, stream);
  return 0;
}

void ES_StreamBase_SelectWindow(ES_Stream* stream, uint8_t* buffer, int64_t size,
                                int32_t direction) {
  ES_StreamBuffer& b = stream->buffer;
  b.caller = buffer;
  b.callerSize = size;
  b.direction = direction;
  // The caller's buffer wins only when strictly larger: with an own window of 4096, a caller
  // buffer of 8192 is used and one of 4096 is not; a null buffer falls back to the own window.
  if (buffer != nullptr && b.ownCapacity < size) {
    b.start = buffer;
    b.limit = buffer + size;
  } else {
    b.start = b.own;
    b.limit = b.own + (b.own != nullptr ? b.ownCapacity : 0);
  }
  ES_StreamBase_ResetWindow(stream);
}

int32_t ES_StreamBase_OpenHandle(ES_Stream* stream, uint8_t* buffer, int64_t size,
                                 int32_t direction, int32_t handle) {
  if (size < 0) return -1;
  ES_StreamBase_SelectWindow(stream, buffer, size, direction);
  stream->handle = handle;
  // A handle of -1 or one lseek cannot position, such as a pipe, gives -1, which is clamped to a
  // total of 0.
  int64_t offset = ES_Descriptor_Offset(handle);
  stream->total = offset > 0 ? offset : 0;
  return 0;
}

void ES_StreamBase_UseOwnWindow(ES_Stream* stream) {
  ES_StreamBuffer& b = stream->buffer;
  b.caller = nullptr;
  b.callerSize = 0;
  b.start = b.own;
  b.limit = b.own + (b.own != nullptr ? b.ownCapacity : 0);
  ES_StreamBase_ResetWindow(stream);
}

// In read direction cursor and end both sit at limit, so nothing counts as unread until a refill
// moves bytes in.
void ES_StreamBase_ResetWindow(ES_Stream* stream) {
  ES_StreamBuffer& b = stream->buffer;
  if (b.direction == ES_STREAM_WRITE) {
    b.cursor = b.start;
    b.end = b.limit;
  } else {
    b.cursor = b.limit;
    b.end = b.limit;
  }
}

int64_t ES_StreamBase_Pending(const ES_Stream* stream) {
  const ES_StreamBuffer& b = stream->buffer;
  return b.direction == ES_STREAM_WRITE ? b.cursor - b.start : 0;
}

int64_t ES_StreamBase_Unread(const ES_Stream* stream) {
  const ES_StreamBuffer& b = stream->buffer;
  return b.direction == ES_STREAM_READ ? b.end - b.cursor : 0;
}

// The delivered count is clamped to 0..pending so a deliver returning -1 or too much cannot
// corrupt total or the memmove; e.g. pending 100 and 30 delivered add 30 to total, move the other
// 70 to start, leave cursor at start+70 and return -1.
int32_t ES_StreamBase_Flush(ES_Stream* stream, ES_StreamDeliver deliver) {
  const int64_t pending = ES_StreamBase_Pending(stream);
  if (pending <= 0) return 0;
  ES_StreamBuffer& b = stream->buffer;
  int64_t delivered = std::clamp<int64_t>(deliver(stream, b.start, pending), 0, pending);
  stream->total += delivered;
  if (delivered == pending) {
    b.cursor = b.start;
    return 0;
  }
  // What went out is no longer pending: a later flush sends only the rest.
  if (delivered > 0) {
    std::memmove(b.start, b.start + delivered, static_cast<size_t>(pending - delivered));
    b.cursor -= delivered;
  }
  return -1;
}

int64_t ES_StreamBase_Write(ES_Stream* stream, const void* data, int64_t count,
                            ES_StreamDeliver deliver) {
  ES_StreamBuffer& b = stream->buffer;
  // A read-direction stream, a negative count or null data with bytes to write all give 0, just as
  // a failure does.
  if (b.direction != ES_STREAM_WRITE || count < 0 || (data == nullptr && count > 0)) return 0;
  if (count == 0) return 0;
  // Data that fits goes into the window; anything larger bypasses the window entirely, even if it
  // would fit after a flush.
  if (b.end - b.cursor >= count) {
    std::memcpy(b.cursor, data, static_cast<size_t>(count));
    b.cursor += count;
    return count;
  }
  // The flush goes through the slot so the kind's own flush runs and pending bytes leave before
  // the new data, keeping order.
  if (stream->ops.Flush(stream) != 0) return 0;
  int64_t delivered = std::clamp<int64_t>(deliver(stream, data, count), 0, count);
  stream->total += delivered;
  // A partial direct delivery still adds its bytes to total but reports 0.
  return delivered == count ? count : 0;
}

// Example: write direction, total 1000, 200 pending gives TOTAL 1000, WINDOW 200, POSITION 1200;
// read direction, total 1000, 300 unread gives POSITION 700.
int64_t ES_StreamBase_Size(ES_Stream* stream, int32_t which) {
  switch (which) {
    case ES_SIZE_TOTAL:
      return stream->total;
    case ES_SIZE_WINDOW:
      return stream->buffer.direction == ES_STREAM_WRITE ? ES_StreamBase_Pending(stream)
                                                         : ES_StreamBase_Unread(stream);
    case ES_SIZE_POSITION:
      return stream->buffer.direction == ES_STREAM_WRITE
                 ? stream->total + ES_StreamBase_Pending(stream)
                 : stream->total - ES_StreamBase_Unread(stream);
    default:
      return -1;
  }
}

// Failures of the flush or refill are not reported; callers compare the returned room or unread
// count with the count they asked for.
int64_t ES_StreamBase_Ensure(ES_Stream* stream, int64_t count) {
  ES_StreamBuffer& b = stream->buffer;
  if (b.direction == ES_STREAM_WRITE) {
    if (b.end - b.cursor < count) stream->ops.Flush(stream);
    return b.end - b.cursor;
  }
  if (b.end - b.cursor < count) ES_ReadStream_Refill(stream);
  return b.end - b.cursor;
}

int64_t ES_StreamBase_DeliverToDescriptor(ES_Stream* stream, const void* data, int64_t count) {
  return ES_Descriptor_Write(stream->handle, data, count);
}

int64_t ES_StreamBase_DeliverToOutput(ES_Stream* stream, const void* data, int64_t count) {
  return ES_WriteOut(stream->callback, stream->handle, data, count);
}

// A zero-byte write or an error other than EINTR stops the loop with the bytes written so far.
int64_t ES_Descriptor_Write(int32_t fd, const void* data, int64_t count) {
  if (fd < 0 || count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, static_cast<size_t>(std::min(count - done, IO_PIECE)));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

// A read of 0 bytes is end of file and stops the loop without setting *failed, so a short count
// with *failed false means the file ended.
int64_t ES_Descriptor_Read(int32_t fd, void* data, int64_t count, bool* failed) {
  *failed = false;
  if (count <= 0) return 0;
  if (fd < 0) {
    *failed = true;
    return 0;
  }
  auto* bytes = static_cast<uint8_t*>(data);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, bytes + done, static_cast<size_t>(std::min(count - done, IO_PIECE)));
    if (n > 0) {
      done += n;
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *failed = true;
      break;
    }
  }
  return done;
}

int64_t ES_Descriptor_Offset(int32_t fd) {
  if (fd < 0) return -1;
  return lseek(fd, 0, SEEK_CUR);
}

int64_t ES_Descriptor_Seek(int32_t fd, int64_t offset, int32_t origin) {
  if (fd < 0) return -1;
  // Any origin other than 0 or 1 is taken as the end.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  return lseek(fd, static_cast<off_t>(offset), whence);
}

int64_t ES_StreamBase_NoRead(ES_Stream*, void*, int64_t) { return -1; }
int64_t ES_StreamBase_NoWrite(ES_Stream*, const void*, int64_t) { return -1; }

int32_t ES_StreamBase_CloseFile(ES_Stream* stream, ES_StreamDeliver deliver) {
  if (ES_StreamBase_Flush(stream, deliver) != 0) return -1;
  ES_StreamBase_ResetWindow(stream);
  // Seeking to the end both measures the file for total and leaves the offset there for further
  // appends.
  int64_t size = ES_Descriptor_Seek(stream->handle, 0, 2);
  if (size < 0) return -1;
  stream->total = size;
  return 0;
}

int32_t ES_StreamBase_DeliverFile(ES_Stream* stream, int32_t outputHandle, int64_t* sent) {
  // The flush comes before the turn to read direction, because pending bytes only count in write
  // direction.
  if (ES_StreamBase_Flush(stream, ES_StreamBase_DeliverToDescriptor) != 0) return -1;
  ES_StreamBuffer& b = stream->buffer;
  b.direction = ES_STREAM_READ;
  if (ES_ReadStream_Rewind(stream) != 0) return -1;
  // Resuming after a failed delivery: with *sent 5000 the file is positioned at byte 5000 and
  // total starts there.
  if (*sent > 0) {
    if (ES_Descriptor_Seek(stream->handle, *sent, 0) != *sent) return -1;
    stream->total = *sent;
  }
  for (;;) {
    int64_t inWindow = ES_ReadStream_Refill(stream);
    if (inWindow < 0) return -1;
    if (inWindow == 0) return 0;
    int64_t written = ES_WriteOut(stream->callback, outputHandle, b.cursor, inWindow);
    // The window is consumed before the result is checked, so a short write still adds to *sent
    // and a retry resumes after it.
    b.cursor = b.end;
    *sent += written;
    if (written != inWindow) return -1;
  }
}
