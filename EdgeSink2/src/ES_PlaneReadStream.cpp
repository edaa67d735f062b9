#include "EdgeSink2/src/ES_PlaneReadStream.h"

#include "platform/PK_File.h"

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
  closeFile(stream);
  ES_PlaneStream_Free(stream->services, base, stream->path);
  return 0;
}

}  // namespace

ES_PlaneStream* ES_PlaneReadStream_Create(SIF_Services* services, const char* path) {
  char* copy = nullptr;
  ES_PlaneStream* base = ES_PlaneStream_Alloc(services, path, sizeof(ES_PlaneReadStream), &copy);
  if (base == nullptr) return nullptr;
  ES_PlaneReadStream* stream = self(base);
  stream->base.ops = {readOpen, readClose, readSize, readTransfer, readOption, readDestroy};
  stream->services = services;
  stream->path = copy;
  stream->file = nullptr;
  stream->size = 0;
  return &stream->base;
}
