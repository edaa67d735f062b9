// libFuzzer target of the ICC profile reader: the bytes are a profile file (an
// in-memory file named by its /proc path). Whatever the bytes, the reader must
// return one of its codes, leave the status -1 unless it succeeded, give back
// every buffer it took from the pool and close the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Renderer/src/RND_IccTable.h"
#include "services/SIF_Services.h"

namespace {

struct State {
  SIF_Services* services;
  RND_IccTable* table;
  char path[RND_ICC_PATH_BYTES];
  int fd;
};

State* state() {
  static State* st = [] {
    auto* s = new State();
    const size_t bytes = size_t{8} << 20;
    void* areas[1] = {std::aligned_alloc(16, bytes)};
    const size_t sizes[1] = {bytes};
    s->services = SIF_Services_Create(areas, sizes, 1, "/tmp/");
    s->table = static_cast<RND_IccTable*>(SIF_Services_Alloc(s->services, sizeof(RND_IccTable)));
    s->fd = memfd_create("icc-fuzz", 0);
    std::memset(s->path, 0, sizeof s->path);
    std::snprintf(s->path, sizeof s->path, "/proc/self/fd/%d", s->fd);
    s->table->path = s->path;
    return s;
  }();
  return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  State* st = state();
  if (ftruncate(st->fd, 0) != 0) abort();
  if (size > 0 && pwrite(st->fd, data, size, 0) != static_cast<ssize_t>(size)) abort();
  int32_t header = RND_Icc_CheckHeader(st->table);
  int32_t result = RND_Icc_LoadProfile(st->services, st->table);
  bool known = result == 0 || (result <= -2 && result >= -8);
  if (!known || (header != 0 && result != header)) abort();
  if (result != 0 && st->table->status != RND_ICC_STATUS_UNUSABLE) abort();
  if (result == 0 && st->table->status != RND_ICC_STATUS_MATRIX &&
      st->table->status != RND_ICC_STATUS_GRID) {
    abort();
  }
  // Every buffer went back: one block of the pool is the table.
  SIF_MemPoolStatistics s;
  SIF_MemPool_GetStatistics(st->services->pool, &s);
  static int64_t baseline = -1;
  int64_t inUse = s.takenBytes - s.ring.freeBytes;
  if (baseline < 0) baseline = inUse;
  if (inUse != baseline) abort();
  return 0;
}
