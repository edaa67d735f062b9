#include "EdgeSink2/src/ES_PlaneReadStream.h"

#include <cstring>

#include "platform/PK_File.h"
#include "services/SIF_Services.h"

namespace {

ES_PlaneReadStream* self(ES_PlaneStream* stream) {
  return reinterpret_cast<ES_PlaneReadStream*>(stream);
}

void closeFile(ES_PlaneReadStream* stream) {
  if (stream->file != nullptr) fclose(stream->file);
  stream->file = nullptr;
  stream->size = 0;
}

int32_t readOpen(ES_PlaneStream* base) {
  ES_PlaneReadStream* stream = self(base);
  closeFile(stream);
  FILE* file = PK_File_Open(stream->path, "rb", 0);
  if (file == nullptr) return -1;
  if (PK_File_Seek(file, 0, 2) != 0) {
    fclose(file);
    return -1;
  }
  int64_t size = ftello(file);
  if (size < 0 || PK_File_Seek(file, 0, 0) != 0) {
    fclose(file);
    return -1;
  }
  stream->file = file;
  stream->size = size;
  return 0;
}

int32_t readClose(ES_PlaneStream* base) {
  ES_PlaneReadStream* stream = self(base);
  if (stream->file == nullptr) return -1;
  int result = fclose(stream->file);
  stream->file = nullptr;
  stream->size = 0;
  return result == 0 ? 0 : -1;
}

int64_t readSize(ES_PlaneStream* base) { return self(base)->size; }

int64_t readTransfer(ES_PlaneStream* base, void* bytes, int64_t count) {
  ES_PlaneReadStream* stream = self(base);
  if (stream->file == nullptr || count < 0 || (bytes == nullptr && count > 0)) return -1;
  if (count == 0) return 0;
  size_t got = fread(bytes, 1, static_cast<size_t>(count), stream->file);
  // A read error is not the end of the file: a short copy must not pass as whole.
  if (got == 0 && ferror(stream->file)) return -1;
  return static_cast<int64_t>(got);
}

int32_t readOption(ES_PlaneStream* base, int32_t which, const char** out) {
  if (which != ES_PLANESTREAM_OPTION_PATH || out == nullptr) return -1;
  *out = self(base)->path;
  return 0;
}

int32_t readDestroy(ES_PlaneStream* base) {
  ES_PlaneReadStream* stream = self(base);
  SIF_Services* services = stream->services;
  closeFile(stream);
  SIF_Services_Free(services, stream->path);
  SIF_Services_Free(services, stream);
  return 0;
}

}  // namespace

ES_PlaneStream* ES_PlaneReadStream_Create(SIF_Services* services, const char* path) {
  if (services == nullptr || path == nullptr) return nullptr;
  auto* stream =
      static_cast<ES_PlaneReadStream*>(SIF_Services_Alloc(services, sizeof(ES_PlaneReadStream)));
  if (stream == nullptr) return nullptr;
  size_t length = strlen(path);
  stream->path = static_cast<char*>(SIF_Services_Alloc(services, length + 1));
  if (stream->path == nullptr) {
    SIF_Services_Free(services, stream);
    return nullptr;
  }
  memcpy(stream->path, path, length + 1);
  stream->base.ops = {readOpen, readClose, readSize, readTransfer, readOption, readDestroy};
  stream->services = services;
  stream->file = nullptr;
  stream->size = 0;
  return &stream->base;
}
