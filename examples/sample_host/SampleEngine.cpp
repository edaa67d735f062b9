/*
 * Loads the engine library by path and resolves each export listed in SAMPLE_ENGINE_EXPORTS. On
 * failure, error_ holds the reason and library_ is null.
 */
#include "examples/sample_host/SampleEngine.h"

#include <dlfcn.h>

SampleEngine::SampleEngine(const std::string& path) {
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* why = dlerror();
    error_ = why != nullptr ? why : "cannot load " + path;
    return;
  }
  bool complete = true;
// Only the first missing name goes into error_, but lookup continues for the rest.
#define SAMPLE_ENGINE_RESOLVE(name)                                   \
  name = reinterpret_cast<decltype(&::name)>(dlsym(library_, #name)); \
  if (name == nullptr && complete) {                                  \
    error_ = path + " has no " #name;                                 \
    complete = false;                                                 \
  }
  SAMPLE_ENGINE_EXPORTS(SAMPLE_ENGINE_RESOLVE)
#undef SAMPLE_ENGINE_RESOLVE
  if (!complete) {
    // A library missing any export is closed, so library_ is non-null only when every export
    // resolved.
    dlclose(library_);
    library_ = nullptr;
  }
}

SampleEngine::~SampleEngine() {
  if (library_ != nullptr) dlclose(library_);
}
