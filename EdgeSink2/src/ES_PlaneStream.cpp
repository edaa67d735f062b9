/*
 * Holds the parts that the read and write plane streams share: creating the record with a private
 * copy of the path, shutting or closing the file, and reporting the byte count. Each kind supplies
 * its own Open, Transfer, Option and Destroy.
 */
#include "EdgeSink2/src/ES_PlaneStream.h"

#include <cstring>

#include "services/SIF_Services.h"

ES_PlaneStream* ES_PlaneFileStream_Create(SIF_Services* services, const char* path,
                                          const ES_PlaneStreamOps& ops) {
  if (services == nullptr || path == nullptr) return nullptr;
  auto* stream =
      static_cast<ES_PlaneFileStream*>(SIF_Services_Alloc(services, sizeof(ES_PlaneFileStream)));
  if (stream == nullptr) return nullptr;
  size_t length = strlen(path);
  char* copy = static_cast<char*>(SIF_Services_Alloc(services, length + 1));
  // A failed path copy frees the record, so nothing is left allocated.
  if (copy == nullptr) {
    SIF_Services_Free(services, stream);
    return nullptr;
  }
  memcpy(copy, path, length + 1);
  stream->base.ops = ops;
  stream->services = services;
  stream->path = copy;
  stream->file = nullptr;
  stream->bytes = 0;
  return &stream->base;
}

void ES_PlaneFileStream_Shut(ES_PlaneFileStream* stream) {
  // Used by Open to drop a file left open before reopening it. It is also used by read Destroy,
  // where a failed close does not matter.
  if (stream->file != nullptr) fclose(stream->file);
  stream->file = nullptr;
  stream->bytes = 0;
}

void ES_PlaneFileStream_Free(ES_PlaneFileStream* stream) {
  // Does not close the file; callers shut it first.
  SIF_Services* services = stream->services;
  SIF_Services_Free(services, stream->path);
  SIF_Services_Free(services, stream);
}

int32_t ES_PlaneFileStream_Close(ES_PlaneStream* base) {
  ES_PlaneFileStream* stream = ES_PlaneFileStream_Of(base);
  if (stream->file == nullptr) return -1;
  // A write stream's buffered bytes reach the file here: a failed close means
  // a short file.
  int result = fclose(stream->file);
  stream->file = nullptr;
  stream->bytes = 0;
  return result == 0 ? 0 : -1;
}

int64_t ES_PlaneFileStream_Size(ES_PlaneStream* base) {
  return ES_PlaneFileStream_Of(base)->bytes;
}
