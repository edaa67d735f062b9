/*
 * Exercises the rop-reduction command checks: the one-step checks (graphics colour, image colour,
 * clip usage) and the step-pair checks (graphics shape equality, image shape equality, equality),
 * plus their construction, reference counting, comparison and rebinding. The fixture keeps one
 * running drawing-attribute snapshot that every command sequence is created and fed against.
 * before() changes that snapshot without recording, open() starts a new sequence after closing the
 * previous one, and feed() adds commands while judge() evaluates a check after each one. clear()
 * releases checks before destroying sequences, and TearDown compares memory in use with the value
 * taken at set-up, so any object left alive fails the test.
 */
#include <functional>
#include <string>
#include <vector>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandCheck.h"
#include "Imager/RopReduction/src/IMG_CommandCheckOneStep.h"
#include "Imager/RopReduction/src/IMG_CommandCheckStepPair.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

using Commands = std::vector<IMG_Command*>;

// One evaluation: status is Evaluate's return value, and the other fields are copied out of the
// result record.
struct Answer {
  int32_t status;
  int acceptable;
  std::string message;
  IMG_Command* command;
};

// Cases reuse the fixture within one test, so each looping test calls clear() and restores the
// running state itself between cases.
class CommandCheckTest : public RopTest {
 protected:
  void SetUp() override {
    // Taken before anything is allocated; TearDown expects memory in use to return to exactly this
    // value.
    baseline = inUse();
    // The reducer's running snapshot is a tracking copy of the filter's.
    IMG_DrawingAttribute* page = IMG_DrawingAttribute_CreateDefault(context);
    ASSERT_NE(page, nullptr);
    // The copy is made before the default is destroyed; only the copy lives on as the running
    // snapshot.
    running = IMG_DrawingAttribute_Copy(page);
    IMG_DrawingAttribute_Destroy(page);
    ASSERT_NE(running, nullptr);
  }
  void TearDown() override {
    // Runs before the snapshot is destroyed, so no sequence or check outlives the state it was
    // built against.
    clear();
    IMG_DrawingAttribute_Destroy(running);
    EXPECT_EQ(inUse(), baseline);
  }

  // Releases the checks made so far, then their steps.
  void clear() {
    // Checks go first so that none outlives the sequence it was created over; a non-zero release
    // fails the test.
    for (IMG_CommandCheck* c : checks) EXPECT_EQ(IMG_CommandCheck_Release(c), 0);
    checks.clear();
    // Destroying a sequence also disposes of the commands added to it, which is why added commands
    // are never released here.
    for (IMG_CommandSequence* s : steps) EXPECT_EQ(IMG_CommandSequence_Destroy(s), 0);
    steps.clear();
  }
  IMG_CommandCheck* keep(IMG_CommandCheck* c) {
    // A null check is reported but not stored, because releasing null returns -1 and would fail
    // clear().
    EXPECT_NE(c, nullptr);
    if (c != nullptr) checks.push_back(c);
    return c;
  }
  IMG_CommandSequence* open(int32_t kind = 1, int32_t code = 0x88) {
    // At most the newest sequence stays open; a step-pair check judges the open sequence against
    // an earlier, already closed one.
    if (!steps.empty()) IMG_CommandSequence_Close(steps.back());
    // Every sequence is built against the same running snapshot, so state applied with before() is
    // what the step starts under.
    IMG_CommandSequence* s = IMG_CommandSequence_Create(context, kind, code, running);
    EXPECT_NE(s, nullptr);
    steps.push_back(s);
    return s;
  }
  IMG_Command* add(IMG_CommandSequence* s, IMG_Command* c) {
    EXPECT_NE(c, nullptr);
    // A failed add fails the test, but the command is still returned so the caller can compare
    // pointers.
    EXPECT_EQ(IMG_CommandSequence_AddCommand(s, c, running), 0);
    return c;
  }
  void addAll(IMG_CommandSequence* s, const Commands& list) {
    for (IMG_Command* c : list) add(s, c);
  }
  // State in force before recording started.
  void before(const Commands& list) {
    // Commands applied here are recorded in no step, so they form the state already in force when
    // the next sequence opens.
    for (IMG_Command* c : list) {
      EXPECT_EQ(IMG_DrawingAttribute_ApplyCommand(running, c), 0);
      // No sequence holds the command, so the reference from its constructor is dropped right
      // after it is applied.
      IMG_Command_Release(c);
    }
  }
  Answer judge(IMG_CommandCheck* check) {
    // The record is preset to acceptable 9 and message "unset", so a check that never writes its
    // result cannot pass as a fresh answer.
    IMG_CommandCheckResult r = {9, nullptr, "unset"};
    Answer a;
    a.status = IMG_CommandCheck_Evaluate(check, &r);
    a.acceptable = r.acceptable;
    // A missing message becomes "" so that cases can expect "" for acceptance.
    a.message = r.message != nullptr ? r.message : "";
    a.command = r.command;
    return a;
  }
  // Adds the commands one by one, judging each up to the first refusal or
  // failure, which is answered (else the answer for the last).
  Answer feed(IMG_CommandSequence* s, IMG_CommandCheck* check, const Commands& list) {
    // With an empty list nothing is judged and the answer keeps status -1.
    Answer a{-1, 0, "", nullptr};
    bool judging = true;
    for (IMG_Command* c : list) {
      add(s, c);
      // Later commands are still added, so the step owns them and clear() disposes of them, but
      // they are not judged. For {A, B, C} with B refused, A and B are judged, C is only added,
      // and B's answer is returned.
      if (!judging) continue;
      a = judge(check);
      judging = a.status == 0 && a.acceptable != 0;
    }
    return a;
  }

  IMG_Command* solid(int32_t target, uint8_t r, uint8_t g, uint8_t b, int32_t form = 0) {
    // Only the three colour bytes are set; form picks how they are read, and form 1 with 255
    // counts as black in the graphics-colour cases.
    const IMG_SolidColorRecord record = {{r, g, b}};
    return IMG_Command_SetSolidColor(context, target, form, &record);
  }
  IMG_Command* black(int32_t target = 2) { return solid(target, 0, 0, 0); }
  IMG_Command* rect(float x, float width = 10) {
    // The rectangle spans x to x + width across and 5 to 25 down, so rect(0) is (0,5)-(10,25) and
    // rect(40) is (40,5)-(50,25), which do not overlap.
    const IMG_FloatPoint a = {x, 5}, b = {x + width, 25};
    return IMG_Command_DrawRectangle(context, &a, &b, 0);
  }
  IMG_Command* rectClip(float x, int32_t mode = 2) {
    // A 50 by 50 clip whose left edge is at x; mode defaults to 2, and the intersecting case
    // passes 1.
    const IMG_FloatPoint a = {x, 0}, b = {x + 50, 50};
    return IMG_Command_SetRectangleClip(context, mode, &a, &b);
  }
  IMG_Command* matrix(float tx) {
    // Translation by tx along x only; matrix(0) is the identity used to reset the state between
    // cases.
    const IMG_Matrix m = {1, 0, 0, 1, tx, 0};
    return IMG_Command_SetMatrix(context, &m);
  }
  Commands path(float x) {
    // Four commands in drawing order, building a rectangle path from (x,1) to (x+8,9) and drawing
    // it.
    const IMG_FloatPoint p = {x, 1}, q = {x + 8, 9};
    return {IMG_Command_InitPath(context), IMG_Command_MovePoint(context, &p),
            IMG_Command_AddRectanglePath(context, &q), IMG_Command_DrawPath(context)};
  }
  // A grey image (0 white, 255 black) of width x height pixels at (x, 20).
  IMG_Command* grey(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                    float x = 10) {
    // The fields a, d, ratioX, ratioY and widen are set to fixed values shared by every grey
    // image.
    IMG_ImageParameter p{};
    p.x = x, p.y = 20, p.a = 2, p.d = 2, p.ratioX = 1, p.ratioY = 1, p.widen = 1;
    // One byte per pixel, so a row holds width bytes and the data holds width * height; grey(2, 2,
    // ...) needs 4 pixel bytes. Width and height are cut to 16 bits.
    p.width = uint16_t(width), p.height = uint16_t(height), p.bytesPerRow = uint16_t(width);
    p.colorSpace = 1, p.order = 1, p.depth = 8, p.imageSize = width * height;
    return IMG_Command_DrawImage(context, &p, nullptr, nullptr, pixels.data(), 0);
  }
  // A 1-bit image over a two-entry RGB palette.
  IMG_Command* paletted(const std::vector<uint8_t>& palette, uint8_t bits, int32_t entries = 2) {
    // One row of eight 1-bit pixels, so the single byte bits covers the whole image.
    IMG_ImageParameter p{};
    p.a = p.d = 1, p.ratioX = p.ratioY = 1;
    p.width = 8, p.height = 1, p.bytesPerRow = 1, p.colorSpace = 2, p.order = 1, p.depth = 1;
    // Three palette bytes per RGB entry: {0,0,0,255,255,255} is 6 bytes for the default two
    // entries.
    p.imageSize = 1, p.paletteEntries = uint16_t(entries),
    p.paletteByteSize = int32_t(palette.size());
    return IMG_Command_DrawImage(context, &p, nullptr, palette.data(), &bits, 0);
  }
  IMG_Command* bwMaskPattern(int32_t target, uint8_t background) {
    // An 8 by 1 pattern of one byte, with the background grey written to all three channels; 255
    // passes the black-and-white test and 128 does not.
    IMG_MaskPatternRecord r{};
    r.width = 8, r.height = 1, r.byteCount = 1, r.transparency = 1;
    r.backgroundColor[0] = r.backgroundColor[1] = r.backgroundColor[2] = background;
    const uint8_t bits = 0x5A;
    return IMG_Command_SetMaskPattern(context, target, &r, &bits, 0);
  }

  int64_t baseline = 0;
  IMG_DrawingAttribute* running = nullptr;
  std::vector<IMG_CommandSequence*> steps;
  std::vector<IMG_CommandCheck*> checks;
};

// ---------------------------------------------------------------- one-step checks

TEST_F(CommandCheckTest, GraphicsColorJudgesThePenInForceByDrawMode) {
  // flag goes to the graphics-colour constructor; before is applied unrecorded, and step is fed to
  // the check.
  struct Case {
    const char* what;
    int32_t flag;
    std::function<Commands()> before, step;
    int acceptable;
    const char* message;
  } cases[] = {
      {"black pen of the page start", 0, [] { return Commands{}; }, [&] { return Commands{rect(0)}; },
       1, ""},
      {"black set before recording", 0, [&] { return Commands{solid(2, 200, 0, 0), black(1)}; },
       [&] { return Commands{rect(0)}; }, 1, ""},
      {"grey 255 of form 1 is black", 0, [] { return Commands{}; },
       [&] { return Commands{solid(1, 255, 0, 0, 1), rect(0)}; }, 1, ""},
      {"grey 254 is not", 0, [] { return Commands{}; },
       [&] { return Commands{solid(1, 254, 0, 0, 1), rect(0)}; }, 0, "Graphics Color Not Black"},
      {"fill and stroke need both black", 0, [] { return Commands{}; },
       [&] { return Commands{IMG_Command_SetDrawMode(context, 2), solid(1, 0, 0, 9), rect(0)}; },
       0, "Graphics Color Not Black"},
      {"filling ignores the stroke", 0, [] { return Commands{}; },
       [&] { return Commands{IMG_Command_SetDrawMode(context, 0), solid(1, 0, 0, 9), rect(0)}; },
       1, ""},
      {"a pattern is not black", 0, [] { return Commands{}; },
       [&] { return Commands{bwMaskPattern(1, 255), rect(0)}; }, 0, "Graphics Color Not Black"},
      {"black-and-white pattern", 1, [] { return Commands{}; },
       [&] { return Commands{bwMaskPattern(1, 255), rect(0)}; }, 1, ""},
      {"black and grey pattern", 1, [] { return Commands{}; },
       [&] { return Commands{bwMaskPattern(1, 128), rect(0)}; }, 0,
       "Graphics Color Not BW Pattern"},
      {"solid black is no pattern", 1, [] { return Commands{}; },
       [&] { return Commands{rect(0)}; }, 0, "Graphics Color Not BW Pattern"},
      // An image under a graphics check is not acceptable, no failure.
      {"an image", 0, [] { return Commands{}; },
       [&] { return Commands{grey(1, 1, {255})}; }, 0, "Graphics Color Not Black"},
      {"attributes only", 0, [] { return Commands{}; },
       [&] { return Commands{solid(2, 9, 9, 9), IMG_Command_SetDrawMode(context, 0)}; }, 1, ""},
  };
  // The sequences are opened with kind 0 and code 13, and each case is judged from its first
  // command up to its first refusal.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    before(k.before());
    IMG_CommandSequence* s = open(0, 13);
    IMG_CommandCheck* check = keep(IMG_CommandCheckGraphicsColor_Create(context, s, k.flag));
    const Answer a = feed(s, check, k.step());
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.acceptable, k.acceptable);
    EXPECT_EQ(a.message, k.message);
    // The answer names the step's last command, the one just judged, whether or not it was
    // accepted.
    IMG_Command* last = nullptr;
    IMG_CommandSequence_GetLastCommand(s, &last);
    EXPECT_EQ(a.command, last);
    clear();
    // Resets the pen to black target 2 and draw mode 1, undoing changes such as the red and black
    // set in "black set before recording", so each case starts from the same state.
    before({black(2), IMG_Command_SetDrawMode(context, 1)});
  }
}

// Each case feeds a single drawing command into a fresh kind 1 sequence, and the check is built
// with flag 0.
TEST_F(CommandCheckTest, ImageColorJudgesEveryPixel) {
  struct Case {
    const char* what;
    std::function<IMG_Command*()> drawing;
    int acceptable;
  } cases[] = {
      // Black and white palette entries pass whatever the pixels.
      {"1-bit black and white palette", [&] { return paletted({0, 0, 0, 255, 255, 255}, 0x3C); }, 1},
      {"1-bit palette with a grey entry", [&] { return paletted({0, 0, 0, 9, 9, 9}, 0x3C); }, 0},
      {"grey black and white", [&] { return grey(3, 1, {0, 255, 0}); }, 1},
      {"one grey pixel", [&] { return grey(3, 1, {0, 254, 255}); }, 0},
      // Rows beyond the data: never black and white.
      {"short data", [&] {
         // A 4 by 4 image whose data holds only 4 bytes, one row's worth, so three rows have no
         // data.
         IMG_ImageParameter p{};
         p.width = 4, p.height = 4, p.bytesPerRow = 4, p.colorSpace = 1, p.order = 1;
         p.depth = 8, p.imageSize = 4, p.a = p.d = 1;
         const uint8_t data[4] = {};
         return IMG_Command_DrawImage(context, &p, nullptr, nullptr, data, 0);
       }, 0},
      // Pixels no classifier reads: not acceptable, no failure.
      {"unknown colour kind", [&] {
         // A colour-space value that, per the case comment, no classifier reads; the check refuses
         // it without failing.
         IMG_ImageParameter p{};
         p.width = 1, p.height = 1, p.bytesPerRow = 1, p.colorSpace = 7, p.order = 1;
         p.depth = 8, p.imageSize = 1, p.a = p.d = 1;
         const uint8_t data[1] = {};
         return IMG_Command_DrawImage(context, &p, nullptr, nullptr, data, 0);
       }, 0},
      {"a graphics drawing", [&] { return rect(0); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    IMG_CommandSequence* s = open(1, 0x88);
    IMG_CommandCheck* check = keep(IMG_CommandCheckImageColor_Create(context, s, 0));
    const Answer a = feed(s, check, {k.drawing()});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.acceptable, k.acceptable);
    // Every refusal carries the same message, including the rectangle, which is no image at all.
    EXPECT_EQ(a.message, k.acceptable ? "" : "Image Color Not BW");
    clear();
  }
}

// A clip set unrecorded before the step counts as much as one set inside it.
TEST_F(CommandCheckTest, ClipUsageNamesTheClipInForce) {
  struct Case {
    const char* what;
    std::function<Commands()> before, step;
    int acceptable;
    const char* message;
  } cases[] = {
      {"no clip", [] { return Commands{}; }, [&] { return Commands{rect(0)}; }, 1, ""},
      {"InitClip alone", [] { return Commands{}; },
       [&] { return Commands{IMG_Command_InitClip(context), rect(0)}; }, 1, ""},
      {"SetRectangleClip before the drawing", [] { return Commands{}; },
       [&] { return Commands{rectClip(0), rect(0)}; }, 0, "SetRectangleClip used"},
      {"SetRectangleClip intersecting", [] { return Commands{}; },
       [&] { return Commands{rectClip(0, 1), rect(0)}; }, 0, "SetRectangleClip used"},
      {"ClipPath", [] { return Commands{}; },
       [&] {
         // A rectangle path that is made the clip before the drawing, so the message names
         // ClipPath rather than SetRectangleClip.
         const IMG_FloatPoint p = {0, 0}, q = {9, 9};
         return Commands{IMG_Command_InitPath(context), IMG_Command_MovePoint(context, &p),
                         IMG_Command_AddRectanglePath(context, &q),
                         IMG_Command_ClipPath(context, 2), rect(0)};
       },
       0, "ClipPath used"},
      {"clip in force when the step began", [&] { return Commands{rectClip(3)}; },
       [&] { return Commands{rect(0)}; }, 0, "SetRectangleClip used"},
      {"InitClip after a clip", [] { return Commands{}; },
       [&] { return Commands{rectClip(0), IMG_Command_InitClip(context), rect(0)}; }, 1, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    before(k.before());
    IMG_CommandSequence* s = open(1, 0x88);
    IMG_CommandCheck* check = keep(IMG_CommandCheckClipUsage_Create(context, s));
    const Answer a = feed(s, check, k.step());
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.acceptable, k.acceptable);
    EXPECT_EQ(a.message, k.message);
    clear();
    // Clears any clip left by the previous case, such as the one set by "clip in force when the
    // step began".
    before({IMG_Command_InitClip(context)});
  }
}

// ---------------------------------------------------------------- life cycle

TEST_F(CommandCheckTest, ConstructorsRefuseMissingArgumentsAndFlags) {
  // Opening b closes a; a serves as the one-step subject, and b as the later step judged against
  // a.
  IMG_CommandSequence* a = open(1, 0x88);
  IMG_CommandSequence* b = open(1, 0x66);
  // The same limits are passed to every image-shape constructor in this test.
  const int32_t limits[2] = {6, 0};
  // GraphicsColor accepts the flags 0 and 1 and refuses 2 and -1; ImageColor refuses 1 and accepts
  // 0.
  EXPECT_EQ(IMG_CommandCheckGraphicsColor_Create(context, a, 2), nullptr);
  EXPECT_EQ(IMG_CommandCheckGraphicsColor_Create(context, a, -1), nullptr);
  EXPECT_EQ(IMG_CommandCheckGraphicsColor_Create(nullptr, a, 0), nullptr);
  EXPECT_EQ(IMG_CommandCheckImageColor_Create(context, a, 1), nullptr);
  EXPECT_EQ(IMG_CommandCheckImageColor_Create(context, nullptr, 0), nullptr);
  EXPECT_EQ(IMG_CommandCheckClipUsage_Create(context, nullptr), nullptr);
  EXPECT_EQ(IMG_CommandCheckEquality_Create(context, b, nullptr), nullptr);
  EXPECT_EQ(IMG_CommandCheckGraphicsShapeEquality_Create(nullptr, b, a), nullptr);
  EXPECT_EQ(IMG_CommandCheckImageShapeEquality_Create(context, b, a, nullptr), nullptr);
  EXPECT_EQ(IMG_CommandCheckImageShapeEquality_Create(context, nullptr, a, limits), nullptr);
  // Refused arguments return null without writing any message.
  EXPECT_TRUE(messages.empty());
  // The types and a fresh result.
  struct Made {
    IMG_CommandCheck* check;
    int32_t type;
  } made[] = {
      {IMG_CommandCheckGraphicsColor_Create(context, a, 1), IMG_CHECK_GRAPHICS_COLOR},
      {IMG_CommandCheckImageColor_Create(context, a, 0), IMG_CHECK_IMAGE_COLOR},
      {IMG_CommandCheckGraphicsShapeEquality_Create(context, b, a),
       IMG_CHECK_GRAPHICS_SHAPE_EQUALITY},
      {IMG_CommandCheckImageShapeEquality_Create(context, b, a, limits),
       IMG_CHECK_IMAGE_SHAPE_EQUALITY},
      {IMG_CommandCheckEquality_Create(context, b, a), IMG_CHECK_EQUALITY},
      {IMG_CommandCheckClipUsage_Create(context, a), IMG_CHECK_CLIP_USAGE},
  };
  for (const Made& m : made) {
    // ASSERT before keep stops the test on null, so null is never stored for release.
    ASSERT_NE(m.check, nullptr);
    keep(m.check);
    EXPECT_EQ(m.check->type, m.type);
    EXPECT_EQ(m.check->references, 1u);
    EXPECT_EQ(m.check->cached.acceptable, 1);
    EXPECT_EQ(m.check->cached.command, nullptr);
    EXPECT_EQ(m.check->cached.message, nullptr);
  }
}

// Drains the object allocator, first in 4096-byte blocks and then in 64-byte blocks until both
// requests fail, so the next object allocation in any constructor fails.
TEST_F(CommandCheckTest, AllocationFailureIsReportedWithTheConstructorsLine) {
  IMG_CommandSequence* a = open(1, 0x88);
  IMG_CommandSequence* b = open(1, 0x66);
  std::vector<void*> taken;
  while (void* block = IMG_RopMemory_AllocObject(context, 4096, "filler", __FILE__, __LINE__))
    taken.push_back(block);
  while (void* block = IMG_RopMemory_AllocObject(context, 64, "filler", __FILE__, __LINE__))
    taken.push_back(block);
  const int32_t limits[2] = {6, 0};
  struct Case {
    const char* name;
    int line;
    std::function<IMG_CommandCheck*()> make;
  } cases[] = {
      {"IMG_CommandCheckGraphicsColor", 50,
       [&] { return IMG_CommandCheckGraphicsColor_Create(context, a, 0); }},
      {"IMG_CommandCheckImageColor", 46,
       [&] { return IMG_CommandCheckImageColor_Create(context, a, 0); }},
      {"IMG_CommandCheckGraphicsShapeEquality", 45,
       [&] { return IMG_CommandCheckGraphicsShapeEquality_Create(context, b, a); }},
      {"IMG_CommandCheckImageShapeEquality", 50,
       [&] { return IMG_CommandCheckImageShapeEquality_Create(context, b, a, limits); }},
      {"IMG_CommandCheckEquality", 54,
       [&] { return IMG_CommandCheckEquality_Create(context, b, a); }},
      {"IMG_CommandCheckClipUsage", 46,
       [&] { return IMG_CommandCheckClipUsage_Create(context, a); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    messages.clear();
    EXPECT_EQ(k.make(), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 returns 0 only when the message starts with the given prefix.
    EXPECT_EQ(messages[0].rfind(std::string("Cannot allocate object ") + k.name + " file = ", 0),
              0u);
    // The line number must appear followed by a newline, so a line number that merely begins with
    // the same digits does not match.
    EXPECT_NE(messages[0].find(" line = " + std::to_string(k.line) + "\n"), std::string::npos);
  }
  // Every filler block is returned; the failed constructors left nothing behind, so TearDown's
  // baseline check holds.
  for (void* block : taken) IMG_RopMemory_Free(context, block);
}

// These checks are not kept; the test releases each one itself so that TearDown finds no leak.
TEST_F(CommandCheckTest, ReferencesAssignAndDestroy) {
  IMG_CommandSequence* s = open(1, 0x88);
  IMG_CommandCheck* a = IMG_CommandCheckClipUsage_Create(context, s);
  IMG_CommandCheck* b = IMG_CommandCheckClipUsage_Create(context, s);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  IMG_CommandCheck* slot = nullptr;
  // Assigning into an empty slot adds a reference: 1 becomes 2.
  EXPECT_EQ(IMG_CommandCheck_Assign(&slot, a), 0);
  EXPECT_EQ(a->references, 2u);
  EXPECT_EQ(IMG_CommandCheck_Assign(&slot, a), 0);  // the same check: nothing
  EXPECT_EQ(a->references, 2u);
  EXPECT_EQ(IMG_CommandCheck_Destroy(a), -1);  // references remain: nothing freed
  // Reassigning moves the slot's reference: a goes from 2 to 1, and b from 1 to 2.
  EXPECT_EQ(IMG_CommandCheck_Assign(&slot, b), 0);
  EXPECT_EQ(a->references, 1u);
  EXPECT_EQ(b->references, 2u);
  EXPECT_EQ(IMG_CommandCheck_Release(b), 0);
  // Release left b at 1, so dropping the slot's reference frees b and clears the slot.
  EXPECT_EQ(IMG_CommandCheck_Assign(&slot, nullptr), 0);  // b's last reference: destroyed
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(IMG_CommandCheck_Assign(nullptr, a), -1);
  // a's last reference goes here, freeing it.
  EXPECT_EQ(IMG_CommandCheck_Release(a), 0);
  EXPECT_EQ(IMG_CommandCheck_Release(nullptr), -1);
  IMG_CommandCheckResult r;
  EXPECT_EQ(IMG_CommandCheck_Evaluate(nullptr, &r), -1);
  EXPECT_EQ(IMG_CommandCheckResult_Set(nullptr, 1, nullptr, nullptr), -1);
  // A count already at 0 refuses a release (the record is kept alive here by
  // a second reference taken away by hand).
  IMG_CommandCheck* c = keep(IMG_CommandCheckClipUsage_Create(context, s));
  c->references = 0;
  EXPECT_EQ(IMG_CommandCheck_Release(c), -1);
  c->references = 1;
}

TEST_F(CommandCheckTest, SharedCheckJudgesEachCommandOnce) {
  // Kind 0 with code 13 and flag 0 makes the check demand a black pen.
  IMG_CommandSequence* s = open(0, 13);
  IMG_CommandCheck* check = keep(IMG_CommandCheckGraphicsColor_Create(context, s, 0));
  IMG_Command* first = add(s, rect(0));
  // Two candidates ask after the same command: one evaluation, one answer.
  const Answer one = judge(check), two = judge(check);
  EXPECT_EQ(one.command, first);
  EXPECT_EQ(two.command, first);
  EXPECT_EQ(one.acceptable, 1);
  IMG_Command* current = nullptr;
  // The evaluator stands on the first command after judging, so the next command must move it by
  // exactly one.
  IMG_CommandEvaluator_GetCurrent(&check->evaluator, &current);
  EXPECT_EQ(current, first);
  // The next command moves the evaluator by exactly one.
  IMG_Command* red = add(s, solid(2, 255, 0, 0));
  EXPECT_EQ(judge(check).command, red);
  IMG_Command* second = add(s, rect(20));
  const Answer three = judge(check), four = judge(check);
  EXPECT_EQ(three.command, second);
  // The second rectangle is drawn under red, so it is refused, and the repeated judgement returns
  // the same refusal and message.
  EXPECT_EQ(three.acceptable, 0);
  EXPECT_EQ(four.acceptable, 0);
  EXPECT_EQ(four.message, "Graphics Color Not Black");
  // An empty step has nothing to judge.
  IMG_CommandSequence* empty = open(0, 13);
  IMG_CommandCheck* idle = keep(IMG_CommandCheckClipUsage_Create(context, empty));
  // With no command to judge, evaluation returns status -1.
  EXPECT_EQ(judge(idle).status, -1);
}

TEST_F(CommandCheckTest, CompareFindsChecksToShare) {
  // a receives a rectangle and is closed when b opens, and b when c opens; c stays open.
  IMG_CommandSequence* a = open(1, 0x66);
  add(a, rect(0));
  IMG_CommandSequence* b = open(0, 13);
  IMG_CommandSequence* c = open(0, 13);
  // Two limit pairs that differ, so only checks built with the same pair compare equal.
  const int32_t limits0[2] = {6, 0}, limits2[2] = {0, 5};
  auto pattern = [&](IMG_CommandSequence* s, int32_t f) {
    return keep(IMG_CommandCheckGraphicsColor_Create(context, s, f));
  };
  struct Case {
    const char* what;
    IMG_CommandCheck *x, *y;
    int32_t equal;
  } cases[] = {
      {"GraphicsColor flags 0 and 1", pattern(b, 0), pattern(b, 1), 0},
      {"GraphicsColor flags 0 and 0", pattern(b, 0), pattern(b, 0), 1},
      {"ClipUsage twice", keep(IMG_CommandCheckClipUsage_Create(context, b)),
       keep(IMG_CommandCheckClipUsage_Create(context, b)), 1},
      {"ClipUsage on other steps", keep(IMG_CommandCheckClipUsage_Create(context, b)),
       keep(IMG_CommandCheckClipUsage_Create(context, c)), 0},
      {"other types", pattern(b, 0), keep(IMG_CommandCheckClipUsage_Create(context, b)), 0},
      {"Equality twice", keep(IMG_CommandCheckEquality_Create(context, b, a)),
       keep(IMG_CommandCheckEquality_Create(context, b, a)), 1},
      {"Equality against other earlier steps",
       keep(IMG_CommandCheckEquality_Create(context, c, a)),
       keep(IMG_CommandCheckEquality_Create(context, c, b)), 0},
      {"step pair and one step", keep(IMG_CommandCheckEquality_Create(context, b, a)),
       keep(IMG_CommandCheckClipUsage_Create(context, b)), 0},
      {"image shapes of the same limits",
       keep(IMG_CommandCheckImageShapeEquality_Create(context, b, a, limits0)),
       keep(IMG_CommandCheckImageShapeEquality_Create(context, b, a, limits0)), 1},
      {"image shapes of other limits",
       keep(IMG_CommandCheckImageShapeEquality_Create(context, b, a, limits0)),
       keep(IMG_CommandCheckImageShapeEquality_Create(context, b, a, limits2)), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int32_t equal = -1;
    // Compare is run both ways to show the answer does not depend on argument order.
    EXPECT_EQ(IMG_CommandCheck_Compare(k.x, k.y, &equal), 0);
    EXPECT_EQ(equal, k.equal);
    EXPECT_EQ(IMG_CommandCheck_Compare(k.y, k.x, &equal), 0);
    EXPECT_EQ(equal, k.equal);
  }
  // A check that has judged a command cannot be compared.
  IMG_CommandCheck* started = keep(IMG_CommandCheckClipUsage_Create(context, c));
  IMG_CommandCheck* fresh = keep(IMG_CommandCheckClipUsage_Create(context, c));
  add(c, rect(0));
  EXPECT_EQ(judge(started).status, 0);
  int32_t equal = -1;
  // Once a check has judged a command, comparison fails with -1 instead of reporting inequality.
  EXPECT_EQ(IMG_CommandCheck_Compare(started, fresh, &equal), -1);
  EXPECT_EQ(IMG_CommandCheck_Compare(fresh, nullptr, &equal), -1);
}

TEST_F(CommandCheckTest, RebindersReinstallTheOperations) {
  // b is the step each check is built on; a is the earlier step for the pair checks.
  IMG_CommandSequence* a = open(1, 0x66);
  IMG_CommandSequence* b = open(1, 0x66);
  const int32_t limits[2] = {6, 0};
  struct Case {
    IMG_CommandCheck* check;
    int32_t (*rebind)(IMG_CommandCheck*);
  } cases[] = {
      {keep(IMG_CommandCheckGraphicsColor_Create(context, b, 0)),
       IMG_CommandCheckGraphicsColor_Rebind},
      {keep(IMG_CommandCheckImageColor_Create(context, b, 0)), IMG_CommandCheckImageColor_Rebind},
      {keep(IMG_CommandCheckClipUsage_Create(context, b)), IMG_CommandCheckClipUsage_Rebind},
      {keep(IMG_CommandCheckGraphicsShapeEquality_Create(context, b, a)),
       IMG_CommandCheckGraphicsShapeEquality_Rebind},
      {keep(IMG_CommandCheckImageShapeEquality_Create(context, b, a, limits)),
       IMG_CommandCheckImageShapeEquality_Rebind},
      {keep(IMG_CommandCheckEquality_Create(context, b, a)), IMG_CommandCheckEquality_Rebind},
  };
  for (const Case& k : cases) {
    // The copy keeps the function pointers installed by the constructor.
    const IMG_CommandCheck before = *k.check;
    k.check->compare = nullptr, k.check->destroy = nullptr, k.check->evaluate = nullptr;
    k.check->test = nullptr, k.check->map = nullptr;
    // Rebinding must install exactly the same five operations the constructor chose.
    EXPECT_EQ(k.rebind(k.check), 0);
    EXPECT_EQ(k.check->compare, before.compare);
    EXPECT_EQ(k.check->destroy, before.destroy);
    EXPECT_EQ(k.check->evaluate, before.evaluate);
    EXPECT_EQ(k.check->test, before.test);
    EXPECT_EQ(k.check->map, before.map);
    // Another kind's rebinder refuses the record.
    EXPECT_EQ((k.rebind == IMG_CommandCheckEquality_Rebind ? IMG_CommandCheckClipUsage_Rebind
                                                            : IMG_CommandCheckEquality_Rebind)(
                  k.check),
              -1);
  }
  EXPECT_EQ(IMG_CommandCheckEquality_Rebind(nullptr), -1);
}

// ---------------------------------------------------------------- step-pair checks

// Two steps of the two-step pattern: the mask image A, then B judged against it.
TEST_F(CommandCheckTest, ImageShapeEqualityKeepsToTheClassLimits) {
  // With the mask {255, 0, 0, 255} the white pixels are the second and third. B {0, 255, 255, 128}
  // is black (255) on both and is accepted, while B {9, 0, 255, 9} leaves the second white (0) and
  // is refused.
  const int32_t variant0[2] = {6, 0};  // where A is white B must be black
  const std::vector<uint8_t> mask = {255, 0, 0, 255};
  struct Case {
    const char* what;
    std::function<Commands()> earlier, later;
    int acceptable;
    const char* message;
  } cases[] = {
      {"black wherever the mask is white", [&] { return Commands{grey(2, 2, mask)}; },
       [&] { return Commands{grey(2, 2, {0, 255, 255, 128})}; }, 1, ""},
      {"one white pixel where the mask is white", [&] { return Commands{grey(2, 2, mask)}; },
       [&] { return Commands{grey(2, 2, {9, 0, 255, 9})}; }, 0,
       "Image Shape Pixel Map Not Equal"},
      {"other width", [&] { return Commands{grey(2, 2, mask)}; },
       [&] { return Commands{grey(4, 1, {255, 255, 255, 255})}; }, 0,
       "Image Shape Size Not Equal"},
      {"no counterpart", [&] { return Commands{solid(2, 1, 2, 3)}; },
       [&] { return Commands{grey(2, 2, mask)}; }, 0, "Image Shape Command Size Not Equal"},
      {"a second image beyond the mask's", [&] { return Commands{grey(2, 2, mask)}; },
       [&] { return Commands{grey(2, 2, {255, 255, 255, 255}), grey(2, 2, mask)}; }, 0,
       "Image Shape Command Size Not Equal"},
      // Mirrored images must land on the same pixels.
      {"shifted image", [&] { return Commands{grey(2, 2, mask)}; },
       [&] { return Commands{grey(2, 2, {255, 255, 255, 255}, 11)}; }, 0,
       "Image Shape Pixel Map Not Equal"},
      {"another matrix", [&] { return Commands{grey(2, 2, mask)}; },
       [&] { return Commands{matrix(3), grey(2, 2, {255, 255, 255, 255})}; }, 0,
       "Image Shape Pixel Map Not Equal"},
      {"another clip", [&] { return Commands{grey(2, 2, mask)}; },
       [&] { return Commands{rectClip(1), grey(2, 2, {255, 255, 255, 255})}; }, 0,
       "Image Shape Pixel Map Not Equal"},
      {"the same clip set in each step", [&] { return Commands{rectClip(1), grey(2, 2, mask)}; },
       [&] { return Commands{IMG_Command_InitClip(context), rectClip(1),
                             grey(2, 2, {255, 255, 255, 255})}; },
       1, ""},
      // Wrong category: not acceptable, no failure.
      {"a rectangle against the image", [&] { return Commands{grey(2, 2, mask)}; },
       [&] { return Commands{rect(0)}; }, 0, "Image Shape Pixel Map Not Equal"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // a holds the mask image A; opening b closes it, and the check judges b's commands against a.
    IMG_CommandSequence* a = open(1, 0x88);
    addAll(a, k.earlier());
    IMG_CommandSequence* b = open(1, 0x66);
    IMG_CommandCheck* check =
        keep(IMG_CommandCheckImageShapeEquality_Create(context, b, a, variant0));
    const Answer r = feed(b, check, k.later());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.acceptable, k.acceptable);
    EXPECT_EQ(r.message, k.message);
    clear();
    // Restores the clip and matrix for the next case, since before() changes are not undone by
    // clear().
    before({IMG_Command_InitClip(context), matrix(0)});
  }
}

// The last step of the four-step pattern (R2 15) against the black shape.
TEST_F(CommandCheckTest, GraphicsShapeEqualityNeedsTheSameShapeStateAndOneSolidColour) {
  auto mode = [&](int32_t m) { return IMG_Command_SetDrawMode(context, m); };
  // An all-zero hatch record on target 2, used only to make the pen something other than one solid
  // colour.
  auto hatch = [&] {
    IMG_HatchPatternRecord r{};
    return IMG_Command_SetHatchPattern(context, 2, &r);
  };
  // a is taken by value, so concat returns a new list and the caller's lists stay unchanged.
  auto concat = [](Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::function<Commands()> earlier, later;
    int acceptable;
  } cases[] = {
      {"the same rectangle in red", [&] { return Commands{rect(0)}; },
       [&] { return Commands{solid(2, 255, 0, 0), rect(0)}; }, 1},
      {"another rectangle", [&] { return Commands{rect(0)}; },
       [&] { return Commands{rect(1)}; }, 0},
      {"no counterpart", [&] { return Commands{solid(2, 1, 1, 1)}; },
       [&] { return Commands{rect(0)}; }, 0},
      {"the same path", [&] { return path(0); }, [&] { return path(0); }, 1},
      {"another path", [&] { return path(0); }, [&] { return path(30); }, 0},
      {"another draw mode", [&] { return Commands{rect(0)}; },
       [&] { return Commands{mode(0), rect(0)}; }, 0},
      {"another stroke width", [&] { return Commands{rect(0)}; },
       [&] { return Commands{IMG_Command_SetStrokeWidth(context, 3), rect(0)}; }, 0},
      {"stroke width does not matter when filling", [&] { return Commands{mode(0), rect(0)}; },
       [&] { return Commands{IMG_Command_SetStrokeWidth(context, 3), rect(0)}; }, 1},
      {"another fill rule when filling", [&] { return Commands{mode(0), rect(0)}; },
       [&] { return Commands{IMG_Command_SetFillRule(context, 1), rect(0)}; }, 0},
      {"another matrix", [&] { return Commands{rect(0)}; },
       [&] { return Commands{matrix(2), rect(0)}; }, 0},
      {"another clip", [&] { return Commands{rect(0)}; },
       [&] { return Commands{rectClip(4), rect(0)}; }, 0},
      {"a hatch colour", [&] { return Commands{rect(0)}; },
       [&] { return Commands{hatch(), rect(0)}; }, 0},
      {"fill and stroke of two colours", [&] { return Commands{mode(2), rect(0)}; },
       [&] { return Commands{solid(0, 9, 9, 9), solid(1, 8, 8, 8), rect(0)}; }, 0},
      {"fill and stroke of one colour", [&] { return Commands{mode(2), rect(0)}; },
       [&] { return Commands{solid(0, 9, 9, 9), solid(1, 9, 9, 9), rect(0)}; }, 1},
      {"two drawings of one colour", [&] { return Commands{rect(0), rect(40)}; },
       [&] { return Commands{solid(2, 9, 9, 9), rect(0), rect(40)}; }, 1},
      {"two drawings of two colours", [&] { return Commands{rect(0), rect(40)}; },
       [&] { return Commands{solid(2, 9, 9, 9), rect(0), solid(2, 7, 9, 9), rect(40)}; }, 0},
      {"paths across the steps", [&] { return concat(path(0), path(5)); },
       [&] { return concat(path(0), path(6)); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // r is the earlier step with kind 0 and code 13; e3 opens with code 15 and is judged against
    // r.
    IMG_CommandSequence* r = open(0, 13);
    addAll(r, k.earlier());
    IMG_CommandSequence* e3 = open(0, 15);
    IMG_CommandCheck* check = keep(IMG_CommandCheckGraphicsShapeEquality_Create(context, e3, r));
    const Answer a = feed(e3, check, k.later());
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.acceptable, k.acceptable);
    // Every refusal in this test carries this same message text.
    EXPECT_EQ(a.message, k.acceptable ? "" : "Grapchis Shape Not Equal");
    clear();
    // Restores every piece of state the cases change: pen, draw mode, stroke width, fill rule,
    // clip and matrix.
    before({black(2), mode(1), IMG_Command_SetStrokeWidth(context, 0),
            IMG_Command_SetFillRule(context, 0), IMG_Command_InitClip(context), matrix(0)});
  }
}

// The last XOR step against the first one.
TEST_F(CommandCheckTest, EqualityComparesDrawingStateAndClip) {
  struct Case {
    const char* what;
    std::function<Commands()> earlier, later;
    int acceptable;
  } cases[] = {
      {"the same colour and rectangle", [&] { return Commands{solid(2, 9, 8, 7), rect(0)}; },
       [&] { return Commands{solid(2, 9, 8, 7), rect(0)}; }, 1},
      {"another colour", [&] { return Commands{solid(2, 9, 8, 7), rect(0)}; },
       [&] { return Commands{solid(2, 9, 8, 6), rect(0)}; }, 0},
      {"another rectangle", [&] { return Commands{rect(0)}; }, [&] { return Commands{rect(2)}; },
       0},
      {"another path", [&] { return path(0); }, [&] { return path(1); }, 0},
      {"the same image", [&] { return Commands{grey(2, 1, {0, 255})}; },
       [&] { return Commands{grey(2, 1, {0, 255})}; }, 1},
      {"a shifted image", [&] { return Commands{grey(2, 1, {0, 255})}; },
       [&] { return Commands{grey(2, 1, {0, 255}, 12)}; }, 0},
      {"a clip only in the later step", [&] { return Commands{rect(0)}; },
       [&] { return Commands{rectClip(2), rect(0)}; }, 0},
      {"no counterpart", [&] { return Commands{solid(2, 1, 1, 1)}; },
       [&] { return Commands{rect(0)}; }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Both steps open with kind 0 and code 7; x2 is judged command by command against x1.
    IMG_CommandSequence* x1 = open(0, 7);
    addAll(x1, k.earlier());
    IMG_CommandSequence* x2 = open(0, 7);
    IMG_CommandCheck* check = keep(IMG_CommandCheckEquality_Create(context, x2, x1));
    const Answer a = feed(x2, check, k.later());
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.acceptable, k.acceptable);
    EXPECT_EQ(a.message, k.acceptable ? "" : "Command Not Equal");
    clear();
    // Resets the pen and clears the clip, since "a clip only in the later step" leaves a clip in
    // the running state.
    before({black(2), IMG_Command_InitClip(context)});
  }
}

TEST_F(CommandCheckTest, EqualitySharesEqualCommandsWithTheEarlierStep) {
  IMG_CommandSequence* x1 = open(0, 7);
  IMG_Command* colour = add(x1, solid(2, 9, 8, 7));
  IMG_Command* drawn = add(x1, rect(0));
  IMG_CommandSequence* x2 = open(0, 7);
  IMG_CommandCheck* check = keep(IMG_CommandCheckEquality_Create(context, x2, x1));
  IMG_Command* own = add(x2, solid(2, 9, 8, 7));
  // Read before judging, because afterwards the node holds the earlier step's command in place of
  // own.
  const int32_t ownSize = own->size;
  // References are compared as changes from these starting counts, not as absolute values.
  const int8_t held = colour->references, ownHeld = own->references;
  Answer a = judge(check);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.acceptable, 1);
  // The later step's node now holds the earlier step's command.
  EXPECT_EQ(a.command, colour);
  IMG_Command* last = nullptr;
  IMG_CommandSequence_GetLastCommand(x2, &last);
  EXPECT_EQ(last, colour);
  // The evaluator's two brushes moved from the earlier colour to the own one
  // (-2 / +2); the node took the earlier one and released the own one.
  EXPECT_EQ(colour->references, held - 2 + 1);
  EXPECT_EQ(own->references, ownHeld + 2 - 1);
  // The shared bytes grow by the size of each command replaced by the earlier step's copy, first
  // own's size and then the rectangle's.
  EXPECT_EQ(x2->sharedBytes, ownSize);
  // The cached answer stays valid for a second candidate.
  EXPECT_EQ(judge(check).command, colour);
  add(x2, rect(0));
  a = judge(check);
  EXPECT_EQ(a.acceptable, 1);
  EXPECT_EQ(a.command, drawn);
  EXPECT_EQ(x2->sharedBytes, ownSize + drawn->size);
  // A command found in nothing of the earlier step is judged as it is.
  IMG_Command* extra = add(x2, IMG_Command_SetDrawMode(context, 0));
  a = judge(check);
  EXPECT_EQ(a.acceptable, 1);
  // A command with no equal in x1 is accepted and stays the step's own command.
  EXPECT_EQ(a.command, extra);
}

}  // namespace
