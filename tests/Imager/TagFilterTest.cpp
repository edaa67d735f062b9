// Object brackets: one StartAttribute per object with the first request's tag,
// the EndAttribute at the balancing end, nothing while a clip is built, and an
// object left open by a failure closed at the next reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "PageManager/PageManagerTestServices.h"

namespace {

// Each call the filter makes through the recording callbacks appends one entry here, so a test can
// compare the whole call sequence at once.
std::vector<std::string> sent;
// The callbacks return these two values, so a test sets one to -1 to make the interface fail.
int32_t startResult = 0;
int32_t endResult = 0;

int32_t recordStart(IMG_PageManagerInterface*, int32_t tag) {
  sent.push_back("start " + std::to_string(tag));
  return startResult;
}

int32_t recordEnd(IMG_PageManagerInterface*) {
  sent.push_back("end");
  return endResult;
}

class TagFilterTest : public ::testing::Test {
 protected:
  // The globals live at namespace scope and persist from one test to the next, so each fixture
  // clears them before wiring the two callbacks and creating the filter.
  TagFilterTest() {
    sent.clear();
    startResult = endResult = 0;
    context.services = services.get();
    pmi.operations.StartAttribute = recordStart;
    pmi.operations.EndAttribute = recordEnd;
    filter = IMG_TagFilter2Bit_Create(&context, &pmi);
  }
  ~TagFilterTest() override { IMG_TagFilter2Bit_Destroy(filter); }

  // The request carries only the tag; its other three fields are zero or null.
  int32_t begin(int32_t tag) {
    const IMG_TagRequest request = {tag, 0, nullptr, nullptr};
    return IMG_TagFilter2Bit_BeginObject(filter, &pmi, &request);
  }
  int32_t end() { return IMG_TagFilter2Bit_EndObject(filter, &pmi); }

  PageManagerTestServices services{1u << 20, 1u << 20};
  IMG_JobContext context{};
  IMG_PageManagerInterface pmi{};
  IMG_TagFilter2Bit* filter = nullptr;
};

using Strings = std::vector<std::string>;

// A new filter starts with brushKind 1, clipMode 0 and fixedTag 0. A null context or a null
// interface refuses creation, and every call given a null filter returns -1. The setters change
// only their own fields and send nothing.
TEST_F(TagFilterTest, CreationDefaultsAndRefusals) {
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->brushKind, 1);
  EXPECT_EQ(filter->clipMode, 0);
  EXPECT_EQ(filter->fixedTag, 0);
  EXPECT_EQ(IMG_TagFilter2Bit_Create(nullptr, &pmi), nullptr);
  // The low-memory count is taken here so the check below shows that a refused creation holds on
  // to nothing.
  const int64_t before = services.lowInUse();
  EXPECT_EQ(IMG_TagFilter2Bit_Create(&context, nullptr), nullptr);
  EXPECT_EQ(services.lowInUse(), before);
  EXPECT_EQ(IMG_TagFilter2Bit_Destroy(nullptr), -1);
  EXPECT_EQ(IMG_TagFilter2Bit_ResetForObject(nullptr), -1);
  EXPECT_EQ(IMG_TagFilter2Bit_BeginObject(nullptr, &pmi, nullptr), -1);
  EXPECT_EQ(IMG_TagFilter2Bit_EndObject(nullptr, &pmi), -1);
  EXPECT_EQ(IMG_TagFilter2Bit_SetBrushTag(filter, 4), 0);
  EXPECT_EQ(filter->brushKind, 4);
  EXPECT_EQ(IMG_TagFilter2Bit_StartFixedTag(filter, 3), 0);
  EXPECT_EQ(filter->fixedTag, 3);
  EXPECT_EQ(IMG_TagFilter2Bit_EndFixedTag(filter), 0);
  EXPECT_EQ(filter->fixedTag, 0);
  EXPECT_TRUE(sent.empty());
}

// Only the outermost begin sends a start, carrying the tag of the first request (3, not 1). The
// inner end sends nothing, and the balancing outer end sends the single end.
TEST_F(TagFilterTest, NestedBeginsSendOneBracket) {
  IMG_TagFilter2Bit_ResetForObject(filter);
  EXPECT_EQ(begin(3), 0);
  EXPECT_EQ(begin(1), 0);
  EXPECT_EQ(end(), 0);
  EXPECT_EQ(sent, (Strings{"start 3"}));
  EXPECT_EQ(end(), 0);
  EXPECT_EQ(sent, (Strings{"start 3", "end"}));
  // A second pair without a reset: an end without a new start.
  EXPECT_EQ(begin(2), 0);
  EXPECT_EQ(end(), 0);
  EXPECT_EQ(sent, (Strings{"start 3", "end", "end"}));
  IMG_TagFilter2Bit_ResetForObject(filter);  // balanced: nothing more
  EXPECT_EQ(sent.size(), 3u);
}

// After ResetForClip, no begin or end sends anything, even the unbalanced second end. The
// ResetForObject that follows sends nothing either. Only the begin after it sends "start 1".
TEST_F(TagFilterTest, NothingIsSentWhileAClipIsBuilt) {
  IMG_TagFilter2Bit_ResetForClip(filter);
  EXPECT_EQ(begin(1), 0);
  EXPECT_EQ(end(), 0);
  EXPECT_EQ(end(), 0);
  EXPECT_EQ(begin(1), 0);
  IMG_TagFilter2Bit_ResetForObject(filter);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(begin(1), 0);
  EXPECT_EQ(sent, (Strings{"start 1"}));
}

// An end with no begin raises endCount to 1. From then on both begin and end return -1 and send
// nothing, until the next reset.
TEST_F(TagFilterTest, EndBeforeBeginIsUnbalanced) {
  IMG_TagFilter2Bit_ResetForObject(filter);
  EXPECT_EQ(end(), 0);
  EXPECT_EQ(filter->endCount, 1);
  EXPECT_EQ(begin(1), -1);
  EXPECT_EQ(end(), -1);
  EXPECT_TRUE(sent.empty());
}

TEST_F(TagFilterTest, AnObjectLeftOpenIsClosedAtTheNextReset) {
  // Each pass leaves one object open: two begins and one end. Either kind of reset then sends the
  // missing end, sets clipMode to match its kind, and clears beginCount.
  for (bool forClip : {false, true}) {
    sent.clear();
    IMG_TagFilter2Bit_ResetForObject(filter);
    EXPECT_EQ(begin(1), 0);
    EXPECT_EQ(begin(1), 0);
    EXPECT_EQ(end(), 0);  // the shape failed before its outer end
    EXPECT_EQ(
        forClip ? IMG_TagFilter2Bit_ResetForClip(filter) : IMG_TagFilter2Bit_ResetForObject(filter),
        0);
    EXPECT_EQ(sent, (Strings{"start 1", "end"}));
    EXPECT_EQ(filter->clipMode, forClip ? 1 : 0);
    EXPECT_EQ(filter->beginCount, 0);
  }
  // A failing close is reported, the reset still happens, and it is not retried.
  IMG_TagFilter2Bit_ResetForObject(filter);
  begin(2);
  endResult = -1;
  sent.clear();
  // The reset's own close fails, so it returns -1, but beginCount is still zeroed. The second
  // reset finds nothing open, returns 0 and adds nothing, so sent holds a single "end".
  EXPECT_EQ(IMG_TagFilter2Bit_ResetForObject(filter), -1);
  EXPECT_EQ(filter->beginCount, 0);
  EXPECT_EQ(IMG_TagFilter2Bit_ResetForObject(filter), 0);
  EXPECT_EQ(sent, (Strings{"end"}));
}

// A failing start returns -1 and leaves beginCount at 0. A failing end returns -1, but endCount
// has already risen to 1.
TEST_F(TagFilterTest, InterfaceFailuresGiveMinusOne) {
  IMG_TagFilter2Bit_ResetForObject(filter);
  startResult = -1;
  EXPECT_EQ(begin(1), -1);
  EXPECT_EQ(filter->beginCount, 0);
  startResult = 0;
  EXPECT_EQ(begin(1), 0);
  endResult = -1;
  EXPECT_EQ(end(), -1);
  EXPECT_EQ(filter->endCount, 1);  // not rolled back
  sent.clear();
  endResult = 0;
  IMG_TagFilter2Bit_ResetForObject(filter);  // the end was sent: nothing open
  EXPECT_TRUE(sent.empty());
}

}  // namespace
