// The command-filter base: linking, chain destruction front to back, flushing
// last to first with a failure stopping the walk, and the slot order that
// recorded commands are replayed by.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Imager/src/IMG_CommandFilter.h"
#include "Imager/src/IMG_Job.h"

namespace {

// Shared log that namedFlush and namedDestroy append to; SetUp clears it, so each test compares
// only the calls it caused itself.
std::vector<std::string> events;

// The callbacks cast an IMG_CommandFilter* back to NamedFilter*, which works only while base stays
// the first member. flushResult is what this filter's flush hands back.
struct NamedFilter {
  IMG_CommandFilter base;
  const char* name;
  int32_t flushResult;
};

// Logs "flush <name>" and returns the filter's chosen result, so any link in a chain can be made
// to fail.
int32_t namedFlush(IMG_CommandFilter* f) {
  auto* n = reinterpret_cast<NamedFilter*>(f);
  events.push_back(std::string("flush ") + n->name);
  return n->flushResult;
}

// Logs before passing destruction on, so the log lists this filter ahead of those behind it:
// destroying a in a->b->c gives "destroy a", "destroy b", "destroy c".
int32_t namedDestroy(IMG_CommandFilter* f) {
  auto* n = reinterpret_cast<NamedFilter*>(f);
  events.push_back(std::string("destroy ") + n->name);
  IMG_CommandFilter_DestroyNext(f);
  return 0;
}

// Init has to run before the two operations are set, because Init clears the whole table
// (InitClearsAndLinks sees DrawLine null after the 0xA5 fill). A failing ASSERT here returns only
// from this helper.
void initNamed(NamedFilter* f, IMG_JobContext* context, const char* name, IMG_CommandFilter* next,
               int32_t pageCounter = 0) {
  ASSERT_EQ(IMG_CommandFilter_Init(&f->base, context, pageCounter, next), 0);
  f->base.operations.Flush = namedFlush;
  f->base.operations.Destroy = namedDestroy;
  f->name = name;
  f->flushResult = 0;
}

class CommandFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { events.clear(); }
  IMG_JobContext context{};
};

TEST_F(CommandFilterTest, InitClearsAndLinks) {
  NamedFilter last, front;
  // Filling with 0xA5 makes the null and zero checks below prove that Init writes those values
  // itself.
  std::memset(static_cast<void*>(&last), 0xA5, sizeof last);
  initNamed(&last, &context, "terminator", nullptr);
  EXPECT_EQ(last.base.next, nullptr);
  EXPECT_EQ(last.base.previous, nullptr);
  // The page number is the counter plus one: counter 0 gives 1, and counter 6 gives 7 further
  // down.
  EXPECT_EQ(last.base.pageNumber, 1);  // first page of a job: counter 0
  EXPECT_EQ(last.base.operations.DrawLine, nullptr);
  EXPECT_EQ(last.base.operations.EndFixedTag, nullptr);
  // Linking front to last also sets last.previous, so Init edits the filter it is given as next.
  initNamed(&front, &context, "front", &last.base, 6);
  EXPECT_EQ(front.base.next, &last.base);
  EXPECT_EQ(last.base.previous, &front.base);
  EXPECT_EQ(front.base.pageNumber, 7);

  IMG_CommandFilter spare;
  // A null filter or a null context is refused with -1 before anything is linked.
  EXPECT_EQ(IMG_CommandFilter_Init(nullptr, &context, 0, nullptr), -1);
  EXPECT_EQ(IMG_CommandFilter_Init(&spare, nullptr, 0, nullptr), -1);
  EXPECT_EQ(IMG_CommandFilter_DestroyNext(nullptr), -1);
  EXPECT_EQ(IMG_CommandFilter_FlushChain(nullptr), -1);
  EXPECT_TRUE(IMG_CommandFilter_CanRun(&front.base));
  // CanRun depends on the context pointer: clearing it alone turns the answer false.
  front.base.context = nullptr;
  EXPECT_FALSE(IMG_CommandFilter_CanRun(&front.base));
  EXPECT_FALSE(IMG_CommandFilter_CanRun(nullptr));
}

TEST_F(CommandFilterTest, DestroyRunsFrontToBackAndFlushBackToFront) {
  NamedFilter c, b, a;
  initNamed(&c, &context, "c", nullptr);
  initNamed(&b, &context, "b", &c.base);
  initNamed(&a, &context, "a", &b.base);
  // FlushChain called on the front filter reaches c first and a last, so it goes to the end of the
  // chain before flushing anything.
  EXPECT_EQ(IMG_CommandFilter_FlushChain(&a.base), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"flush c", "flush b", "flush a"}));
  events.clear();
  a.base.operations.Destroy(&a.base);
  EXPECT_EQ(events, (std::vector<std::string>{"destroy a", "destroy b", "destroy c"}));
}

TEST_F(CommandFilterTest, AFailingFlushStopsTheWalk) {
  struct Case {
    int32_t failing;  // 0: none, 1: the last filter, 2: the front filter
    std::vector<std::string> flushed;
    int32_t result;
  };
  // A failing last filter stops the walk before the front one is flushed. A failing front filter
  // is reached only after the terminator has flushed, and the chain still returns -1.
  const Case cases[] = {
      {0, {"flush terminator", "flush front"}, 0},
      {1, {"flush terminator"}, -1},
      {2, {"flush terminator", "flush front"}, -1},
  };
  for (const Case& k : cases) {
    events.clear();
    NamedFilter last, front;
    initNamed(&last, &context, "terminator", nullptr);
    initNamed(&front, &context, "front", &last.base);
    // Returning 5 rather than -1 shows that any non-zero flush result counts as a failure, and
    // that the chain reports -1, not the filter's own value.
    if (k.failing == 1) last.flushResult = 5;
    if (k.failing == 2) front.flushResult = -1;
    EXPECT_EQ(IMG_CommandFilter_FlushChain(&front.base), k.result) << k.failing;
    EXPECT_EQ(events, k.flushed) << k.failing;
  }
}

// Pins the table layout that replay depends on. Each listed operation must sit at its slot index
// times the pointer size, so moving or inserting a member breaks these pairs.
TEST_F(CommandFilterTest, SlotOrder) {
  using Ops = IMG_CommandFilterOperations;
  const std::pair<size_t, size_t> slots[] = {
      {offsetof(Ops, Destroy), 0},          {offsetof(Ops, DrawLine), 5},
      {offsetof(Ops, DrawBezier), 11},      {offsetof(Ops, DrawImage), 14},
      {offsetof(Ops, GetFontRegister), 21}, {offsetof(Ops, AddCirclePath), 27},
      {offsetof(Ops, DrawPath), 31},        {offsetof(Ops, SetClipRegion), 34},
      {offsetof(Ops, EndClip), 40},         {offsetof(Ops, SetRasterPattern), 44},
      {offsetof(Ops, SetRopMode), 46},      {offsetof(Ops, SetLineType), 52},
      {offsetof(Ops, AdjustStroke), 54},    {offsetof(Ops, EndFixedTag), 57},
  };
  // With 8-byte pointers, for example, DrawLine at slot 5 must sit at offset 40.
  for (const auto& [offset, slot] : slots) EXPECT_EQ(offset, slot * sizeof(void*));
  // The operation table starts the filter and is 58 pointer slots wide, so context comes right
  // after EndFixedTag at slot 57.
  EXPECT_EQ(offsetof(IMG_CommandFilter, context), 58 * sizeof(void*));
}

}  // namespace
