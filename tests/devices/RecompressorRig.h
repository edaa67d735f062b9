// The sink's side of the page recompressor for tests: plane files A0-A4 and
// B0-B4 with a write and a read set over each five, every stream wrapped so
// that its opens and transfers are counted and can fail, and the compressor
// life the recompressor runs, over streams in memory, as the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EdgeSink2/src/ES_PlaneReadStream.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"
#include "devices/src/SIF_ES_Recompressor.h"
#include "omba/CompressorPages.h"
#include "tests/EdgeSink2/SinkTestServices.h"

namespace rectest {

constexpr int kPlanes = 5;

// The four sets of the sink, by index.
enum Group { kWriteA = 0, kReadA = 1, kWriteB = 2, kReadB = 3, kGroups = 4 };

// What the wrapped streams count and where they fail: per group, the calls of
// Open and Transfer (from 0), the Transfer count at each Open of plane 0 (the
// start of a pass), and the call that fails (-1: none).
struct Faults {
  int opens[kGroups] = {};
  int transfers[kGroups] = {};
  int failOpen[kGroups] = {-1, -1, -1, -1};
  int failTransfer[kGroups] = {-1, -1, -1, -1};
  std::vector<int> passStarts[kGroups];
  void clear() { *this = Faults{}; }
};

// A plane stream that forwards to a real one, counting and failing calls.
struct Wrapped {
  ES_PlaneStream base;
  ES_PlaneStream* inner;
  Faults* faults;
  Group group;
  int plane;
  bool open;

  static Wrapped* of(ES_PlaneStream* s) { return reinterpret_cast<Wrapped*>(s); }
  static int32_t Open(ES_PlaneStream* s) {
    Wrapped* w = of(s);
    Faults* f = w->faults;
    if (w->plane == 0) f->passStarts[w->group].push_back(f->transfers[w->group]);
    if (f->opens[w->group]++ == f->failOpen[w->group]) return -1;
    const int32_t r = w->inner->ops.Open(w->inner);
    w->open = r == 0;
    return r;
  }
  static int32_t Close(ES_PlaneStream* s) {
    of(s)->open = false;
    return of(s)->inner->ops.Close(of(s)->inner);
  }
  static int64_t Size(ES_PlaneStream* s) { return of(s)->inner->ops.Size(of(s)->inner); }
  static int64_t Transfer(ES_PlaneStream* s, void* bytes, int64_t count) {
    Wrapped* w = of(s);
    Faults* f = w->faults;
    if (f->transfers[w->group]++ == f->failTransfer[w->group]) return -1;
    return w->inner->ops.Transfer(w->inner, bytes, count);
  }
  static int32_t Option(ES_PlaneStream* s, int32_t which, const char** out) {
    return of(s)->inner->ops.Option(of(s)->inner, which, out);
  }
  static int32_t Destroy(ES_PlaneStream* s) { return of(s)->inner->ops.Destroy(of(s)->inner); }
};

// Takes every byte of the pool, in blocks halving in size; free them with
// the services' release.
std::vector<void*> Exhaust(SIF_Services* services);

// The whole file; empty when it cannot be read.
comptest::Bytes ReadFile(const std::string& path);

// The sink's side: plane files A0-A4 and B0-B4, a write and a read set over
// each five, and the recompressor over the four sets.
class Rig {
 public:
  explicit Rig(SinkTestServices& out) : out_(out) {
    for (int g = 0; g < kGroups; ++g) {
      ES_PlaneStream* heads[kPlanes];
      for (int i = 0; i < kPlanes; ++i) {
        const std::string p = path(g == kWriteA || g == kReadA, i);
        Wrapped& w = streams_[g][i];
        w.base.ops = {Wrapped::Open, Wrapped::Close, Wrapped::Size, Wrapped::Transfer,
                      Wrapped::Option, Wrapped::Destroy};
        w.inner = g == kWriteA || g == kWriteB ? ES_PlaneWriteStream_Create(out.get(), p.c_str())
                                               : ES_PlaneReadStream_Create(out.get(), p.c_str());
        w.faults = &faults;
        w.group = static_cast<Group>(g);
        w.plane = i;
        w.open = false;
        heads[i] = &w.base;
      }
      sets_[g] = g == kWriteA || g == kWriteB ? ES_PlaneWriteSet_Create(out.get(), kPlanes, heads)
                                              : ES_PlaneReadSet_Create(out.get(), kPlanes, heads);
    }
    recompressor = SIF_ES_Recompressor_Create(out.get(), sets_[kWriteA], sets_[kReadA],
                                              sets_[kWriteB], sets_[kReadB]);
  }
  ~Rig() {
    if (recompressor != nullptr) recompressor->ops.Destroy(recompressor);
    for (int g = kGroups - 1; g >= 0; --g) {
      // Readers first: a writer's Destroy removes its file.
      sets_[g]->ops.Destroy(sets_[g]);
    }
    for (int g : {kReadA, kReadB, kWriteA, kWriteB})
      for (Wrapped& w : streams_[g]) w.base.ops.Destroy(&w.base);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  std::string path(bool a, int i) const {
    return out_.directory().path() + (a ? "A" : "B") + std::to_string(i);
  }
  ES_PlaneSet* set(Group g) const { return sets_[g]; }

  // Stores the first `planes` streams in set A as the codec does (active
  // count, open, write, close); the counters start afresh.
  void store(const comptest::Streams& s, int planes = kPlanes) {
    ES_PlaneSet* w = sets_[kWriteA];
    ASSERT_EQ(w->ops.SetActive(w, planes), 0);
    ASSERT_EQ(w->ops.OpenAll(w), 0);
    for (int i = 0; i < planes; ++i)
      ASSERT_EQ(w->ops.TransferOne(w, i, const_cast<uint8_t*>(s.s[i].data()),
                                   static_cast<int64_t>(s.s[i].size())),
                0);
    ASSERT_EQ(w->ops.CloseAll(w), 0);
    faults.clear();
  }
  comptest::Streams files(bool a) const {
    comptest::Streams s;
    for (int i = 0; i < kPlanes; ++i) s.s[i] = ReadFile(path(a, i));
    return s;
  }
  bool anyOpen() const {
    for (const auto& group : streams_)
      for (const Wrapped& w : group)
        if (w.open) return true;
    return false;
  }

  // Setup, ProcessPage(read A, write B) and Release through the slots; the
  // work block's state just before Release is kept.
  int32_t process(int width, int height, int64_t budget, int bits = 8, int planes = kPlanes) {
    SIF_ES_Recompressor* r = recompressor;
    EXPECT_EQ(r->ops.Begin(r), 0);
    EXPECT_EQ(r->ops.Setup(r, width, height, bits, planes, &budget), 0);
    blockBytes = r->workLeft;
    EXPECT_EQ(r->ops.Idle(r), 0);
    const int32_t result = r->ops.ProcessPage(r, sets_[kReadA], sets_[kWriteB], 0);
    leftAfter = r->workLeft;
    EXPECT_EQ(r->compressor, nullptr);
    EXPECT_EQ(r->ops.Release(r), 0);
    EXPECT_EQ(r->workBase, nullptr);
    return result;
  }

  Faults faults;
  SIF_ES_Recompressor* recompressor = nullptr;
  size_t blockBytes = 0;
  size_t leftAfter = 0;

 private:
  SinkTestServices& out_;
  Wrapped streams_[kGroups][kPlanes]{};
  ES_PlaneSet* sets_[kGroups]{};
};

// The compressor life of the recompressor run over streams in memory.
struct Reference {
  int result = 0;
  bool compressed = false;
  bool third = false;
  int adjusted = 0;  // what AdjustThreshold gave after a second pass over target
  int level = 0;   // of the second pass
  int raised = 0;  // of the third
  comptest::Streams b;       // the second pass's planes
  comptest::Streams a;       // set A afterwards
};

// The recompressor's compressor life over streams in memory, for a page
// stored as `stored` and a budget.
Reference Model(const comptest::Streams& stored, int width, int height, int64_t budget);

}  // namespace rectest
