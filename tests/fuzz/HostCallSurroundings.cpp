// Part of the host-call fuzz harness (HostCallFuzz.cpp): built into both
// variants, with or without PK_HOST_CALL_WIDE.
#include "tests/fuzz/HostCallSurroundings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Imager/src/IMG_Job.h"
#include "PageManager/src/PM_ClipManager.h"
#include "PageManager/src/PM_PageManager.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_Rasterizer.h"
#include "fonts/FNT_ScanContext.h"
#include "fonts/FNT_Services.h"
#include "interface/HB_JobContext.h"
#include "services/HB_MemBlock.h"
#include "services/HB_Services.h"
#include "services/SIF_Services.h"

namespace hostcall {

// ---------------------------------------------------------------------------
// The process's surroundings: directories, descriptors, the resource library.


std::string makeDirectory(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + name;
  pattern += ".XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back(0);
  if (mkdtemp(path.data()) == nullptr) std::abort();
  return std::string(path.data()) + "/";
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) std::abort();
  while (dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

std::vector<int> openDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) std::abort();
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

bool sameDescriptors(std::vector<int> a, std::vector<int> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), f)) > 0)
      bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
  }
  return bytes;
}

#if PK_HOST_CALL_WIDE
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void put32be(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The profiles the colour block may name besides the installed ones: the kept
// seeds of the profile reader, one cut short, one with a tag table past its end,
// one with a table offset beyond the file, and one that is no profile at all.
void writeProfiles(const std::string& dir) {
  const std::string seeds = PK_FUZZ_ICC_PROFILES;
  for (const char* name : {"matrix-gamma1.icc", "lcms-lut16-lab.icc", "lut8.icc"})
    writeFile(dir + name, fileBytes(seeds + "/" + name));
  std::vector<uint8_t> lut = fileBytes(seeds + "/lcms-lut16-xyz.icc");
  if (lut.size() < 200) std::abort();
  writeFile(dir + "short.icc", std::vector<uint8_t>(lut.begin(), lut.begin() + 200));
  std::vector<uint8_t> manyTags = lut;
  put32be(manyTags, 128, 0x7FFFFFFF);
  writeFile(dir + "tags.icc", manyTags);
  std::vector<uint8_t> farTable = lut;
  put32be(farTable, 128 + 4 + 4, 0xFFFFFF00);
  writeFile(dir + "offset.icc", farTable);
  writeFile(dir + "text.icc", std::vector<uint8_t>(300, 'x'));
}
#endif

// Made once and never destroyed: the exit handler below still reads it.
const Surroundings& surroundings() {
  static const Surroundings* s = [] {
    auto* made = new Surroundings;
    made->tempDirectory = makeDirectory("pk-fuzz-temp");
    made->outputDirectory = makeDirectory("pk-fuzz-out");
    made->resourcePath = PK_FUZZ_RESOURCE_LIBRARY;
#if PK_HOST_CALL_WIDE
    made->spoolPath = PK_FUZZ_SPOOL_LIBRARY;
    made->profileDirectory = makeDirectory("pk-fuzz-icc");
    writeProfiles(made->profileDirectory);
#endif
    // The directories go with the process (emptied first).
    std::atexit([] {
      const Surroundings& s = surroundings();
      for (const std::string& name : entries(s.outputDirectory))
        std::remove((s.outputDirectory + name).c_str());
      rmdir(s.outputDirectory.c_str());
      rmdir(s.tempDirectory.c_str());
#if PK_HOST_CALL_WIDE
      for (const std::string& name : entries(s.profileDirectory))
        std::remove((s.profileDirectory + name).c_str());
      rmdir(s.profileDirectory.c_str());
#endif
    });
    return made;
  }();
  return *s;
}

void report(const char* what) {
  std::fprintf(stderr, "host-call program: %s\n", what);
  std::abort();
}

void setPath(char field[HB_PATH_BYTES], const std::string& text) {
  std::memset(field, 0, HB_PATH_BYTES);
  std::memcpy(field, text.data(), std::min(text.size(), HB_PATH_BYTES - 1));
}

// ---------------------------------------------------------------------------
// The engine's pools: every object and buffer comes from the display-list and
// raster pools (each a low end of objects and a high end of display-list
// blocks and stored rasters) and the output pool, laid over the three areas
// that finalisation hands back to the heap whole. A block the engine forgets
// is therefore no leak to the sanitizer: the harness counts the bytes in use.



Pools poolsOf(const HB_Handle* handle) {
  Pools pools;
  pools.displayList = handle->imagerJob->services->displayListPool;
  pools.raster = handle->imagerJob->services->rasterPool;
  pools.output = handle->jobContext->services->pool;
  return pools;
}

// Bytes taken from an end less the bytes of its free ring (headers included).
PoolUse poolUse(const Pools& pools) {
  PoolUse use;
  HB_MemPoolStatistics figures;
  HB_MemPool_GetStatistics(pools.displayList, &figures);
  use.displayListLow = figures.lowTakenBytes - figures.lowRing.freeBytes;
  use.displayListHigh = figures.highTakenBytes - figures.highRing.freeBytes;
  HB_MemPool_GetStatistics(pools.raster, &figures);
  use.rasterLow = figures.lowTakenBytes - figures.lowRing.freeBytes;
  use.rasterHigh = figures.highTakenBytes - figures.highRing.freeBytes;
  SIF_MemPoolStatistics output;
  SIF_MemPool_GetStatistics(pools.output, &output);
  use.output = output.takenBytes - output.ring.freeBytes;
  return use;
}

bool pageOpen(const HB_Handle* handle) { return handle->imagerJob->processor != nullptr; }

// Blocks of the low end of the display-list pool that legitimately outlive a
// page: the saved clips left on the stack (the next page start frees them) and
// the text rasteriser's working buffers, which grow to the largest glyph so far
// and stay for the next.
int64_t keptBetweenPages(const HB_Handle* handle) {
  const IMG_JobContext& context = handle->imagerJob->context;
  int64_t bytes = 0;
  const PM_ClipManager* clip = context.pageManager->clipManager;
  for (int32_t level = 1; level <= clip->saveLevel; ++level)
    bytes += HB_MemBlock_BytesOfPayload(clip->saveStack[level]);
  const FNT_ScanContext* scan = context.fontServices->engine->rasterizer->holder->context;
  const void* buffers[] = {scan->table.heads,    scan->table.kept,      scan->table.own,
                           scan->spans.scratch,  scan->runs.lineCounts, scan->runs.runs,
                           scan->levels.lineCounts, scan->levels.runs, scan->antiAlias.coverage};
  for (const void* buffer : buffers) bytes += HB_MemBlock_BytesOfPayload(buffer);
  return bytes;
}

// What a page takes from the pools of the imaging side is its own: once the
// page has ended, the display-list pool (its objects at the low end, its
// display list and stored rasters at the high end) and the raster pool are back
// to what they held before it started, but for what outlives a page by design
// (keptBetweenPages). The output pool is compared at finalisation only: its
// formatters keep per-document tables and the job's trailer waits for the
// job's end.
PoolUse pageFigures(const Pools& pools, const HB_Handle* handle) {
  PoolUse use = poolUse(pools);
  use.displayListLow -= keptBetweenPages(handle);
  return use;
}

bool pageGaveBack(const PoolUse& atStart, const PoolUse& atEnd) {
  return atEnd.displayListLow == atStart.displayListLow &&
         atEnd.displayListHigh == atStart.displayListHigh &&
         atEnd.rasterLow == atStart.rasterLow && atEnd.rasterHigh == atStart.rasterHigh;
}

void tracePoolUse(const char* when, const PoolUse& use) {
  std::fprintf(stderr, "pools %s: display list %lld+%lld, raster %lld+%lld, output %lld\n", when,
               static_cast<long long>(use.displayListLow),
               static_cast<long long>(use.displayListHigh), static_cast<long long>(use.rasterLow),
               static_cast<long long>(use.rasterHigh), static_cast<long long>(use.output));
}

}  // namespace hostcall
