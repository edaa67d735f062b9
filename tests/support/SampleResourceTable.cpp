/*
 * Loads the sample resource library from the build directory, looks up RES_GetBuffer and copies
 * the first bytes of the table it returns before closing the library. The returned vector
 * therefore holds no pointer into unloaded memory; a missing library, symbol or table records a
 * gtest failure and leaves it empty.
 */
#include "support/SampleResourceTable.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

std::vector<uint8_t> SampleResourceTable(const std::string& buildDirectory, int32_t type,
                                         int32_t number, size_t bytes) {
  std::vector<uint8_t> table;
  void* library =
      dlopen((buildDirectory + "/examples/libsample_resource.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  if (library == nullptr) return table;
  using GetBuffer = const void* (*)(int32_t, int32_t);
  const auto get = reinterpret_cast<GetBuffer>(dlsym(library, "RES_GetBuffer"));
  const auto* data = get != nullptr ? static_cast<const uint8_t*>(get(type, number)) : nullptr;
  EXPECT_NE(data, nullptr) << "table " << type << "/" << number;
  if (data != nullptr) table.assign(data, data + bytes);
  dlclose(library);
  return table;
}
