#include "EdgeSink2/src/ES_PlaneWriteStream.h"

#include <unistd.h>
#include <cerrno>

#include "platform/PK_File.h"

namespace {

// Plane files become the job's output files when they are renamed: they get the
// permissions of an ordinary new file (the process's umask applies).
constexpr mode_t FILE_PERMISSIONS = 0666;

ES_PlaneWriteStream* self(ES_PlaneStream* stream) { return ES_PlaneFileStream_Of(stream); }

int32_t writeOpen(ES_PlaneStream* base) {
  ES_PlaneWriteStream* stream = self(base);
  ES_PlaneFileStream_Shut(stream);
  stream->file = PK_File_Open(stream->path, "wb", FILE_PERMISSIONS);
  return stream->file != nullptr ? 0 : -1;
}

int64_t writeTransfer(ES_PlaneStream* base, void* bytes, int64_t count) {
  ES_PlaneWriteStream* stream = self(base);
  if (stream->file == nullptr || count < 0 || (bytes == nullptr && count > 0)) return -1;
  if (count == 0) return 0;
  size_t put = fwrite(bytes, 1, static_cast<size_t>(count), stream->file);
  if (put != static_cast<size_t>(count)) return -1;
  stream->bytes += count;
  return count;
}

int32_t writeOption(ES_PlaneStream*, int32_t, const char**) { return 0; }

int32_t writeDestroy(ES_PlaneStream* base) {
  ES_PlaneWriteStream* stream = self(base);
  if (stream->file != nullptr) {
    fclose(stream->file);
    stream->file = nullptr;
  }
  // A plane file left behind (the page was copied, or never delivered) goes.
  if (unlink(stream->path) != 0 && errno != ENOENT) return -1;
  ES_PlaneFileStream_Free(stream);
  return 0;
}

constexpr ES_PlaneStreamOps OPS = {writeOpen,     ES_PlaneFileStream_Close,
                                   ES_PlaneFileStream_Size, writeTransfer,
                                   writeOption,   writeDestroy};

}  // namespace

ES_PlaneStream* ES_PlaneWriteStream_Create(SIF_Services* services, const char* path) {
  return ES_PlaneFileStream_Create(services, path, OPS);
}
