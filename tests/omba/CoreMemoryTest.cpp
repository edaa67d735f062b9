// Memory of the cores: everything comes through the caller's allocator, a
// core fits in exactly work_size bytes of a bump allocator, and every failed
// allocation is reported and cleaned up.
#include <gtest/gtest.h>

#include <vector>

#include "OmbaHarness.h"

using namespace ombatest;

namespace {

// An arena allocator that never reuses memory: used only grows, and frees are only counted.
struct Bump {
  std::vector<uint8_t> arena;
  size_t used = 0;
  int granularity = 8;
  int allocations = 0;
  int frees = 0;
  int fail_at = -1;  // allocation number that fails
};

// Every call is counted, including the one made to fail. Sizes are rounded up to the granularity
// (13 bytes becomes 16 with 8), and a request that would pass the arena's end gets null.
void* bump_allocate(size_t size, void* user) {
  auto* b = static_cast<Bump*>(user);
  if (b->allocations++ == b->fail_at) return nullptr;
  const size_t rounded = (size + static_cast<size_t>(b->granularity) - 1) /
                         static_cast<size_t>(b->granularity) * static_cast<size_t>(b->granularity);
  if (b->used + rounded > b->arena.size()) return nullptr;
  void* p = b->arena.data() + b->used;
  b->used += rounded;
  return p;
}

// Nothing is given back to the arena, so used keeps the total of everything allocated.
void bump_free(void*, void* user) { ++static_cast<Bump*>(user)->frees; }

}  // namespace

TEST(OmbaCoreMemory, CoresFitInWorkSize) {
  struct Shape {
    int width, bits, tag;
    bool separated;
  };
  for (const Shape s : {Shape{1, 8, 0, false}, Shape{640, 24, 0, true}, Shape{333, 32, 2, false},
                        Shape{4000, 1, 0, true}}) {
    for (bool encoder : {true, false}) {
      const int64_t size =
          encoder ? omba::CoreEnc::work_size(s.width, s.bits, s.tag, true, false, s.separated, 8)
                  : omba::CoreDec::work_size(s.width, s.bits, s.tag, true, false, s.separated, 8);
      Bump bump;
      // The arena is exactly the work size, so any allocation beyond it would fail and leave the
      // core not ready.
      bump.arena.resize(static_cast<size_t>(size));
      omba::Allocator allocator;
      allocator.set(bump_allocate, &bump, bump_free, &bump);
      Params p;
      p.width = s.width;
      p.bits = s.bits;
      p.tag_bits = s.tag;
      p.separated = s.separated;
      omba::Status status;
      omba::Info info = make_info(p, 1, &status);
      info.set_allocator(&allocator);
      // The core object itself is taken from the allocator, so work_size must also cover its own
      // size.
      void* memory = allocator.allocate(encoder ? sizeof(omba::CoreEnc) : sizeof(omba::CoreDec));
      ASSERT_NE(memory, nullptr);
      omba::Core* core = encoder ? static_cast<omba::Core*>(new (memory) omba::CoreEnc(info))
                                 : static_cast<omba::Core*>(new (memory) omba::CoreDec(info));
      EXPECT_TRUE(status.is_clear()) << status.number() << " width " << s.width;
      // All of the arena is used: work_size must equal the core object plus all its allocations
      // rounded to 8, neither more nor less.
      EXPECT_EQ(bump.used, static_cast<size_t>(size)) << "width " << s.width;
      const bool ready = encoder ? static_cast<omba::CoreEnc*>(core)->ready()
                                 : static_cast<omba::CoreDec*>(core)->ready();
      EXPECT_TRUE(ready);
      // The object was built with placement new, so its destructor is called explicitly and its
      // memory is freed through the same allocator.
      core->~Core();
      allocator.free(memory);
      // The destructor frees every allocation the core made.
      EXPECT_EQ(bump.frees, bump.allocations);
    }
  }
}

namespace {

// Builds a core over a bump allocator failing at one allocation; whether it
// became ready.
bool build(bool encoder, Bump& bump, omba::Status& status) {
  // The core lives on the stack here, so its destructor runs on return and every allocation it
  // freed shows in bump.frees.
  omba::Allocator allocator;
  allocator.set(bump_allocate, &bump, bump_free, &bump);
  Params p;
  p.separated = true;
  omba::Info info = make_info(p, 1, &status);
  info.set_allocator(&allocator);
  if (encoder) {
    omba::CoreEnc core(info);
    return core.ready();
  }
  omba::CoreDec core(info);
  return core.ready();
}

}  // namespace

TEST(OmbaCoreMemory, EveryFailedAllocationIsReportedAndCleanedUp) {
  for (bool encoder : {true, false}) {
    Bump whole;
    whole.arena.resize(1 << 20);
    omba::Status ok;
    ASSERT_TRUE(build(encoder, whole, ok));
    // The number of allocations a whole build makes bounds the failures tried below, one for each
    // allocation.
    const int count = whole.allocations;
    EXPECT_EQ(whole.frees, count);
    for (int fail = 0; fail < count; ++fail) {
      Bump bump;
      bump.arena.resize(1 << 20);
      bump.fail_at = fail;
      omba::Status status;
      EXPECT_FALSE(build(encoder, bump, status)) << fail;
      // A failure at the first allocation gives error 160; any later failure gives 46 for the
      // encoder or 35 for the decoder.
      EXPECT_EQ(status.number(), fail == 0 ? 160 : (encoder ? 46 : 35)) << fail;
      // The failed call allocated nothing, so everything else that was allocated must have been
      // freed.
      EXPECT_EQ(bump.frees, bump.allocations - 1) << fail;
    }
  }
}
