/*
 * Holds the state and operations that both page outputs share, reached through the
 * ES_PageOutputHead that each output record begins with. It also holds the one write helper that
 * job bytes go through. The shared Option cases check the two-word argument record and pass the
 * bytes to ES_PageOutput_Write. That helper makes a single callback call and turns the callback's
 * report into a byte count.
 */
#include "EdgeSink2/src/ES_PageOutput.h"

#include <cstdint>

int64_t ES_PageOutput_Write(ES_WriteCallback callback, int32_t handle, const void* bytes,
                            int64_t count) {
  if (callback == nullptr || count < 0 || count > static_cast<int64_t>(UINT32_MAX)) return 0;
  if (bytes == nullptr && count > 0) return 0;
  // Starts at count, so a callback that reports success without storing a count is taken as having
  // written every byte.
  uint32_t written = static_cast<uint32_t>(count);
  if (callback(handle, bytes, static_cast<uint32_t>(count), &written) == 0) return 0;
  // A callback never reports more than it was given.
  return written <= count ? static_cast<int64_t>(written) : count;
}

namespace {

// This cast works for both page outputs because their records start with an ES_PageOutputHead,
// whose first member is the ES_PageOutput.
ES_PageOutputHead* headOf(ES_PageOutput* output) {
  return reinterpret_cast<ES_PageOutputHead*>(output);
}

}  // namespace

void ES_PageOutputHead_Init(ES_PageOutputHead* head, const ES_PageOutputOps& ops,
                            SIF_Services* services, ES_WriteCallback callback, int32_t handle) {
  head->base.ops = ops;
  head->services = services;
  head->callback = callback;
  head->handle = handle;
  head->pages = 0;
}

ES_WriteCallback ES_PageOutputHead_GetWriteCallback(ES_PageOutput* output) {
  return headOf(output)->callback;
}

int32_t ES_PageOutputHead_GetHandle(ES_PageOutput* output) { return headOf(output)->handle; }

int32_t ES_PageOutputHead_Reserved(ES_PageOutput*) { return 0; }

int32_t ES_PageOutputHead_NextPage(ES_PageOutput* output) {
  headOf(output)->pages += 1;
  return 0;
}

int32_t ES_PageOutputHead_SetHandle(ES_PageOutputHead* head, const ES_PageOutputArgs* args) {
  if (args == nullptr || args->word[0].number < INT32_MIN || args->word[0].number > INT32_MAX)
    return -1;
  head->handle = static_cast<int32_t>(args->word[0].number);
  return 0;
}

int32_t ES_PageOutputHead_Write(const ES_PageOutputHead* head, const ES_PageOutputArgs* args) {
  if (args == nullptr) return -1;
  int64_t count = args->word[1].number;
  if (count < 0 || count > static_cast<int64_t>(UINT32_MAX)) return -1;
  // A zero count succeeds without calling back. Anything short of a whole write is -1: for
  // example, a count of 10 with 7 reported written gives -1.
  if (count == 0) return 0;
  return ES_PageOutput_Write(head->callback, head->handle, args->word[0].pointer, count) == count
             ? 0
             : -1;
}
