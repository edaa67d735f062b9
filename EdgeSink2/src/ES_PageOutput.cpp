#include "EdgeSink2/src/ES_PageOutput.h"

#include <cstdint>

int64_t ES_PageOutput_Write(ES_WriteCallback callback, int32_t handle, const void* bytes,
                            int64_t count) {
  if (callback == nullptr || count < 0 || count > static_cast<int64_t>(UINT32_MAX)) return 0;
  if (bytes == nullptr && count > 0) return 0;
  uint32_t written = static_cast<uint32_t>(count);
  if (callback(handle, bytes, static_cast<uint32_t>(count), &written) == 0) return 0;
  // A callback never reports more than it was given.
  return written <= count ? static_cast<int64_t>(written) : count;
}

int32_t ES_PageOutput_WriteArgs(ES_WriteCallback callback, int32_t handle,
                                const ES_PageOutputArgs* args) {
  if (args == nullptr) return -1;
  int64_t count = args->word[1].number;
  if (count < 0 || count > static_cast<int64_t>(UINT32_MAX)) return -1;
  if (count == 0) return 0;
  return ES_PageOutput_Write(callback, handle, args->word[0].pointer, count) == count ? 0 : -1;
}
