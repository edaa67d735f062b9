/*
 * Implements the read kind of plane stream on top of the shared file stream record. Open reopens
 * the file by its stored path and records its size. Transfer reads from that file, and the path
 * option lets a page output find the file to move. Close and Size come from the shared code.
 */
#include "EdgeSink2/src/ES_PlaneReadStream.h"

#include "platform/PK_File.h"

namespace {

ES_PlaneReadStream* self(ES_PlaneStream* stream) { return ES_PlaneFileStream_Of(stream); }

int32_t readOpen(ES_PlaneStream* base) {
  ES_PlaneReadStream* stream = self(base);
  ES_PlaneFileStream_Shut(stream);
  FILE* file = PK_File_Open(stream->path, "rb", 0);
  if (file == nullptr) return -1;
  if (PK_File_Seek(file, 0, 2) != 0) {
    fclose(file);
    return -1;
  }
  // The position that ftello reports after the first seek is taken as the size. The file must then
  // seek back before the stream counts as open. Every failure closes the file and leaves the
  // stream closed.
  int64_t size = ftello(file);
  if (size < 0 || PK_File_Seek(file, 0, 0) != 0) {
    fclose(file);
    return -1;
  }
  stream->file = file;
  stream->bytes = size;
  return 0;
}

int64_t readTransfer(ES_PlaneStream* base, void* bytes, int64_t count) {
  ES_PlaneReadStream* stream = self(base);
  if (stream->file == nullptr || count < 0 || (bytes == nullptr && count > 0)) return -1;
  if (count == 0) return 0;
  size_t got = fread(bytes, 1, static_cast<size_t>(count), stream->file);
  // A read error is not the end of the file: a short copy must not pass as whole.
  if (got == 0 && ferror(stream->file)) return -1;
  // A read shorter than count is returned as it is; 0 without an error marks the end of the file.
  return static_cast<int64_t>(got);
}

int32_t readOption(ES_PlaneStream* base, int32_t which, const char** out) {
  if (which != ES_PLANESTREAM_OPTION_PATH || out == nullptr) return -1;
  *out = self(base)->path;
  return 0;
}

int32_t readDestroy(ES_PlaneStream* base) {
  ES_PlaneReadStream* stream = self(base);
  ES_PlaneFileStream_Shut(stream);
  ES_PlaneFileStream_Free(stream);
  return 0;
}

constexpr ES_PlaneStreamOps OPS = {readOpen,     ES_PlaneFileStream_Close,
                                   ES_PlaneFileStream_Size, readTransfer,
                                   readOption,   readDestroy};

}  // namespace

ES_PlaneStream* ES_PlaneReadStream_Create(SIF_Services* services, const char* path) {
  return ES_PlaneFileStream_Create(services, path, OPS);
}
