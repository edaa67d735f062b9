// The resource library of the tests, loaded by path as the engine loads its
// resource library: RES_GetBuffer and RES_GetNumber answer from tables the
// tests set, and every call is recorded. Built a second time without
// RES_GetNumber (PK_TEST_RESOURCE_NO_NUMBER).
//
// Plain arrays only: a library that instantiates standard templates may carry
// unique symbols, which keep it loaded after its last dlclose, and the tests
// check that the engine unloads it.
#include <cstdint>

#define RES_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t MAX_ENTRIES = 256;
constexpr int32_t MAX_CALLS = 4096;

struct BufferEntry {
  int32_t type;
  int32_t number;
  const void* table;
};
struct NumberEntry {
  int32_t type;
  int32_t number;
  int32_t value;
};
struct Call {
  int32_t kind;  // 0 RES_GetBuffer, 1 RES_GetNumber
  int32_t type;
  int32_t number;
};

BufferEntry buffers[MAX_ENTRIES];
int32_t bufferCount = 0;
NumberEntry numbers[MAX_ENTRIES];
int32_t numberCount = 0;
Call calls[MAX_CALLS];
int32_t callCount = 0;

void record(int32_t kind, int32_t type, int32_t number) {
  if (callCount < MAX_CALLS) calls[callCount] = Call{kind, type, number};
  ++callCount;
}

template <typename Entry>
Entry* find(Entry* entries, int32_t count, int32_t type, int32_t number) {
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].type == type && entries[i].number == number) return &entries[i];
  return nullptr;
}

template <typename Entry>
Entry* findOrAdd(Entry* entries, int32_t* count, int32_t type, int32_t number) {
  Entry* entry = find(entries, *count, type, number);
  if (entry != nullptr || *count == MAX_ENTRIES) return entry;
  entry = &entries[(*count)++];
  entry->type = type;
  entry->number = number;
  return entry;
}

}  // namespace

RES_EXPORT void* RES_GetBuffer(int32_t type, int32_t number) {
  record(0, type, number);
  const BufferEntry* entry = find(buffers, bufferCount, type, number);
  return entry == nullptr ? nullptr : const_cast<void*>(entry->table);
}

#ifndef PK_TEST_RESOURCE_NO_NUMBER
RES_EXPORT int32_t RES_GetNumber(int32_t type, int32_t number) {
  record(1, type, number);
  const NumberEntry* entry = find(numbers, numberCount, type, number);
  return entry == nullptr ? 0 : entry->value;
}
#endif

RES_EXPORT void TestResource_SetBuffer(int32_t type, int32_t number, const void* table) {
  BufferEntry* entry = findOrAdd(buffers, &bufferCount, type, number);
  if (entry != nullptr) entry->table = table;
}

RES_EXPORT void TestResource_SetNumber(int32_t type, int32_t number, int32_t value) {
  NumberEntry* entry = findOrAdd(numbers, &numberCount, type, number);
  if (entry != nullptr) entry->value = value;
}

RES_EXPORT void TestResource_Reset() {
  bufferCount = 0;
  numberCount = 0;
  callCount = 0;
}

RES_EXPORT int32_t TestResource_CallCount() {
  return callCount < MAX_CALLS ? callCount : MAX_CALLS;
}

// Call i: its kind (0 buffer, 1 number), type and number; -1 for no such call.
RES_EXPORT int32_t TestResource_GetCall(int32_t i, int32_t* type, int32_t* number) {
  if (i < 0 || i >= TestResource_CallCount()) return -1;
  *type = calls[i].type;
  *number = calls[i].number;
  return calls[i].kind;
}
