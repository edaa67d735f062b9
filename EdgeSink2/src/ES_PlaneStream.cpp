#include "EdgeSink2/src/ES_PlaneStream.h"

#include <cstring>

#include "services/SIF_Services.h"

ES_PlaneStream* ES_PlaneStream_Alloc(SIF_Services* services, const char* path, size_t recordBytes,
                                     char** pathCopy) {
  if (services == nullptr || path == nullptr) return nullptr;
  auto* stream = static_cast<ES_PlaneStream*>(SIF_Services_Alloc(services, recordBytes));
  if (stream == nullptr) return nullptr;
  size_t length = strlen(path);
  char* copy = static_cast<char*>(SIF_Services_Alloc(services, length + 1));
  if (copy == nullptr) {
    SIF_Services_Free(services, stream);
    return nullptr;
  }
  memcpy(copy, path, length + 1);
  *pathCopy = copy;
  return stream;
}

void ES_PlaneStream_Free(SIF_Services* services, ES_PlaneStream* stream, char* pathCopy) {
  SIF_Services_Free(services, pathCopy);
  SIF_Services_Free(services, stream);
}
