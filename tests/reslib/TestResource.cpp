// The resource library of the tests, loaded by path as the engine loads its
// resource library: RES_GetBuffer and RES_GetNumber answer from tables the
// tests set, and every call is recorded. Built a second time without
// RES_GetNumber (PK_TEST_RESOURCE_NO_NUMBER).
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#define RES_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Call {
  int32_t kind;  // 0 RES_GetBuffer, 1 RES_GetNumber
  int32_t type;
  int32_t number;
};

std::map<std::pair<int32_t, int32_t>, const void*>& buffers() {
  static std::map<std::pair<int32_t, int32_t>, const void*> table;
  return table;
}
std::map<std::pair<int32_t, int32_t>, int32_t>& numbers() {
  static std::map<std::pair<int32_t, int32_t>, int32_t> table;
  return table;
}
std::vector<Call>& calls() {
  static std::vector<Call> list;
  return list;
}

}  // namespace

RES_EXPORT void* RES_GetBuffer(int32_t type, int32_t number) {
  calls().push_back({0, type, number});
  auto found = buffers().find({type, number});
  return found == buffers().end() ? nullptr : const_cast<void*>(found->second);
}

#ifndef PK_TEST_RESOURCE_NO_NUMBER
RES_EXPORT int32_t RES_GetNumber(int32_t type, int32_t number) {
  calls().push_back({1, type, number});
  auto found = numbers().find({type, number});
  return found == numbers().end() ? 0 : found->second;
}
#endif

RES_EXPORT void TestResource_SetBuffer(int32_t type, int32_t number, const void* table) {
  buffers()[{type, number}] = table;
}

RES_EXPORT void TestResource_SetNumber(int32_t type, int32_t number, int32_t value) {
  numbers()[{type, number}] = value;
}

RES_EXPORT void TestResource_Reset() {
  buffers().clear();
  numbers().clear();
  calls().clear();
}

RES_EXPORT int32_t TestResource_CallCount() { return static_cast<int32_t>(calls().size()); }

// Call i: its kind (0 buffer, 1 number), type and number; -1 for no such call.
RES_EXPORT int32_t TestResource_GetCall(int32_t i, int32_t* type, int32_t* number) {
  if (i < 0 || i >= static_cast<int32_t>(calls().size())) return -1;
  *type = calls()[i].type;
  *number = calls()[i].number;
  return calls()[i].kind;
}
