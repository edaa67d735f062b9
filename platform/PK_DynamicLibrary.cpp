/*
 * Thin wrappers over dlopen, dlsym and dlclose that turn null or empty arguments into a failure
 * result; libraries bind all symbols at load and stay local.
 */
#include "platform/PK_DynamicLibrary.h"

#include <dlfcn.h>

PK_LibraryHandle PK_Library_Load(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* PK_Library_Resolve(PK_LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

int PK_Library_Free(PK_LibraryHandle library) {
  if (library == nullptr) return -1;
  return dlclose(library);
}
