#include "EdgeSink2/src/ES_PlaneWriteStream.h"

#include <unistd.h>
#include <cerrno>

#include "platform/PK_File.h"

namespace {

// Plane files become the job's output files when they are renamed: they get the
// permissions of an ordinary new file (the process's umask applies).
constexpr mode_t FILE_PERMISSIONS = 0666;

ES_PlaneWriteStream* self(ES_PlaneStream* stream) {
  return reinterpret_cast<ES_PlaneWriteStream*>(stream);
}

int32_t writeOpen(ES_PlaneStream* base) {
  ES_PlaneWriteStream* stream = self(base);
  if (stream->file != nullptr) fclose(stream->file);
  stream->file = PK_File_Open(stream->path, "wb", FILE_PERMISSIONS);
  stream->count = 0;
  return stream->file != nullptr ? 0 : -1;
}

int32_t writeClose(ES_PlaneStream* base) {
  ES_PlaneWriteStream* stream = self(base);
  if (stream->file == nullptr) return -1;
  // Buffered bytes reach the file here: a failed close means a short file.
  int result = fclose(stream->file);
  stream->file = nullptr;
  stream->count = 0;
  return result == 0 ? 0 : -1;
}

int64_t writeSize(ES_PlaneStream* base) { return self(base)->count; }

int64_t writeTransfer(ES_PlaneStream* base, void* bytes, int64_t count) {
  ES_PlaneWriteStream* stream = self(base);
  if (stream->file == nullptr || count < 0 || (bytes == nullptr && count > 0)) return -1;
  if (count == 0) return 0;
  size_t put = fwrite(bytes, 1, static_cast<size_t>(count), stream->file);
  if (put != static_cast<size_t>(count)) return -1;
  stream->count += count;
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
  ES_PlaneStream_Free(stream->services, base, stream->path);
  return 0;
}

}  // namespace

ES_PlaneStream* ES_PlaneWriteStream_Create(SIF_Services* services, const char* path) {
  char* copy = nullptr;
  ES_PlaneStream* base = ES_PlaneStream_Alloc(services, path, sizeof(ES_PlaneWriteStream), &copy);
  if (base == nullptr) return nullptr;
  ES_PlaneWriteStream* stream = self(base);
  stream->base.ops = {writeOpen, writeClose, writeSize, writeTransfer, writeOption, writeDestroy};
  stream->services = services;
  stream->path = copy;
  stream->file = nullptr;
  stream->count = 0;
  return &stream->base;
}
