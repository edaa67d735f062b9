/*
 * Checks the recorded drawing commands the ROP reduction stores and replays, using the RopTest
 * fixture's context, pool environment (env, inUse, logged) and test doubles that build commands
 * and record calls as strings. Each command kind is built through IMGT_MakeCommand, replayed into
 * an IMGT_RecordingFilter and matched against the same call made directly, while reference counts
 * and pool usage are tracked. Further tests cover the category and size table, buffer hand-over
 * against copying, allocation failures that must leave nothing behind, the 127-reference limit,
 * validity and rebinding, content comparison down to single record bytes, and the saturating image
 * size.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "doubles/IMGT_CommandStream.h"
#include "doubles/IMGT_RecordingFilter.h"

namespace {

// Selects the four kinds whose test builder takes a form byte: form 0 makes a path-category
// command (see the Bezier check below), form 1 the drawn one. Every other kind is always built
// with form 1.
bool isShape(uint16_t kind) {
  return kind == IMG_COMMAND_ELLIPSE || kind == IMG_COMMAND_CIRCLE ||
         kind == IMG_COMMAND_ROUND_RECTANGLE || kind == IMG_COMMAND_BEZIER;
}

class CommandTest : public RopTest {
 protected:
  // Seeds the output with -7 so that an unwritten flag would show. It expects Compare itself to
  // succeed (0) and returns its verdict, which the tests read as 1 for equal and 0 for unequal.
  int32_t equal(IMG_Command* a, IMG_Command* b) {
    int32_t e = -7;
    EXPECT_EQ(IMG_Command_Compare(a, b, &e), 0);
    return e;
  }
};

// Every kind replays as the call it was made from, with the same arguments and
// bytes, whether its buffers move (hand-over, one reference) or are copied;
// the pool is back where it was once the references are gone.
TEST_F(CommandTest, EveryKindReplaysAsItsCall) {
  // Runs every combination. A shape kind gets 2 forms × 2 hand-over settings × 2 reference counts
  // = 8 runs, and any other kind gets 4.
  for (uint16_t kind : IMG_COMMAND_KINDS)
    for (uint8_t drawn = 0; drawn <= (isShape(kind) ? 1 : 0); ++drawn)
      for (int32_t handOver = 0; handOver <= 1; ++handOver)
        for (int32_t refs = 1; refs <= 2; ++refs) {
          SCOPED_TRACE(testing::Message() << std::hex << kind << std::dec << " drawn "
                                          << int(drawn) << " hand-over " << handOver << " refs "
                                          << refs);
          // Non-shape kinds always use form 1, so the drawn loop runs once for them and its value
          // is ignored.
          const uint8_t form = isShape(kind) ? drawn : 1;
          // Taken before either filter or the command allocates, so the check at the end proves
          // that every buffer and the command itself went back to the pool.
          const int64_t baseline = inUse();
          IMGT_RecordingFilter direct(context), replayed(context);
          // The direct call gives the reference string each replay must reproduce.
          ASSERT_EQ(IMGT_CallDirect(direct.filter(), context, kind, 2, form), 0);
          IMG_Command* command = IMGT_MakeCommand(context, kind, 2, handOver, form);
          ASSERT_NE(command, nullptr);
          EXPECT_EQ(command->kind, kind);
          IMG_Command* second = nullptr;
          if (refs == 2) {
            // A second holder forces the replay to copy the buffers instead of moving them, even
            // with hand-over.
            ASSERT_EQ(IMG_Command_AddReference(&second, command), 0);
          }
          ASSERT_EQ(IMG_Command_Replay(command, replayed.filter(), handOver), 0);
          if (refs == 2) {
            // The other holder's command still has everything: a second replay
            // gives the same call again.
            ASSERT_EQ(IMG_Command_Replay(command, replayed.filter(), handOver), 0);
            // Dropping the second reference here leaves the final Release below as the one that
            // destroys the command.
            EXPECT_EQ(IMG_Command_Release(second), 0);
          }
          // Each replay records exactly one call, so refs replays give refs strings.
          ASSERT_EQ(replayed.calls.size(), size_t(refs));
          std::string expected = direct.calls.at(0);
          // Without hand-over a rectangle set lends its own arrays, not owned by the target.
          if (kind == IMG_COMMAND_DRAW_RECTANGLE_SET && handOver == 0)
            expected.replace(expected.size() - 3, 3, ",0)");
          for (const std::string& call : replayed.calls) EXPECT_EQ(call, expected);
          EXPECT_EQ(IMG_Command_Release(command), 0);
          EXPECT_EQ(inUse(), baseline);
        }
}

// The category values act as bit flags: 16 for drawing, 64 for path building, 8 for clipping, 2
// for colour, 4 for attributes and 32 for images. Sizes are written as a fixed part plus
// per-element bytes, e.g. a line is 32 + 8 × 5 = 72.
TEST_F(CommandTest, CategoriesKindsAndSizesFollowTheTable) {
  struct Row {
    uint16_t kind;
    uint8_t category;
    int32_t size;  // for variant 2 (4 points or segments)
  } rows[] = {
      {IMG_COMMAND_DRAW_LINE, 16, 32 + 8 * 5},        {IMG_COMMAND_DRAW_SCANLINE, 16, 36 + 50},
      {IMG_COMMAND_DRAW_RECTANGLE, 16, 44},           {IMG_COMMAND_DRAW_RECTANGLE_SET, 16, 72 + 8 * 7},
      {IMG_COMMAND_ELLIPSE, 16, 56},                  {IMG_COMMAND_CIRCLE, 16, 52},
      {IMG_COMMAND_ROUND_RECTANGLE, 16, 52},          {IMG_COMMAND_BEZIER, 16, 40 + 24 * 5},
      {IMG_COMMAND_DRAW_IMAGE_MASK, 16, 88 + 3},      {IMG_COMMAND_INIT_PATH, 64, 24},
      {IMG_COMMAND_MOVE_POINT, 64, 32},               {IMG_COMMAND_ADD_RECTANGLE_PATH, 64, 32},
      {IMG_COMMAND_ADD_LINE_PATH, 64, 32 + 8 * 5},    {IMG_COMMAND_CLOSE_PATH, 64, 24},
      {IMG_COMMAND_DRAW_PATH, 16, 24},                {IMG_COMMAND_INIT_CLIP, 8, 24},
      {IMG_COMMAND_SET_RECTANGLE_CLIP, 8, 44},        {IMG_COMMAND_CLIP_PATH, 8, 28},
      {IMG_COMMAND_SET_SOLID_COLOR, 2, 36},           {IMG_COMMAND_SET_HATCH_PATTERN, 2, 68},
      {IMG_COMMAND_SET_MASK_PATTERN, 2, 80 + 4},      {IMG_COMMAND_SET_RASTER_PATTERN, 2, 64 + 12},
      {IMG_COMMAND_SET_FILL_RULE, 4, 28},             {IMG_COMMAND_SET_DRAW_MODE, 4, 28},
      {IMG_COMMAND_SET_STROKE_WIDTH, 4, 28},          {IMG_COMMAND_SET_CAP_STYLE, 4, 28},
      {IMG_COMMAND_SET_JOIN_STYLE, 4, 28},            {IMG_COMMAND_SET_MITER_LIMIT, 4, 28},
      {IMG_COMMAND_SET_LINE_STYLE, 4, 40},            {IMG_COMMAND_SET_MATRIX, 4, 48},
      {IMG_COMMAND_DRAW_IMAGE, 32, 132 + 24 + 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    IMG_Command* c = IMGT_MakeCommand(context, row.kind, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->category, row.category);
    EXPECT_EQ(c->size, row.size);
    // A freshly built command holds exactly one reference.
    EXPECT_EQ(c->references, 1);
    EXPECT_TRUE(IMG_Command_IsValid(c));
    EXPECT_EQ(IMG_Command_Release(c), 0);
  }
  // Form 0 turns the same Bezier into a path-category command, unlike the drawn variant in the
  // table, whose category is 16.
  IMG_Command* path = IMGT_MakeCommand(context, IMG_COMMAND_BEZIER, 2, 1, 0);
  EXPECT_EQ(path->category, IMG_COMMAND_PATH);
  IMG_Command_Release(path);
  // Kind codes are unique.
  for (int32_t i = 0; i < IMG_COMMAND_KIND_COUNT; ++i)
    for (int32_t j = i + 1; j < IMG_COMMAND_KIND_COUNT; ++j)
      EXPECT_NE(IMG_COMMAND_KINDS[i], IMG_COMMAND_KINDS[j]);
}

TEST_F(CommandTest, BuffersMoveOnlyFromTheLastReferenceWithHandOver) {
  for (int32_t refs = 1; refs <= 2; ++refs) {
    auto* line = reinterpret_cast<IMG_CommandDrawLine*>(
        IMGT_MakeCommand(context, IMG_COMMAND_DRAW_LINE, 1));
    // Kept so the test can tell afterwards whether the array was moved away or left in place.
    IMG_FloatPoint* own = line->points;
    IMG_Command* other = nullptr;
    if (refs == 2) IMG_Command_AddReference(&other, &line->head);
    IMGT_RecordingFilter target(context);
    // Hand-over is requested in both rounds; only the reference count decides whether the buffer
    // moves.
    ASSERT_EQ(IMG_Command_Replay(&line->head, target.filter(), 1), 0);
    if (refs == 1) {
      EXPECT_EQ(line->points, nullptr);  // moved: the target freed it
    } else {
      EXPECT_EQ(line->points, own);  // copied: still its own
      IMG_Command_Release(other);
    }
    IMG_Command_Release(&line->head);
  }
  // AddLinePath only lends: freed after the last reference's hand-over replay.
  auto* path = reinterpret_cast<IMG_CommandAddLinePath*>(
      IMGT_MakeCommand(context, IMG_COMMAND_ADD_LINE_PATH, 1));
  IMGT_RecordingFilter target(context);
  // Without hand-over the lent points stay with the command.
  ASSERT_EQ(IMG_Command_Replay(&path->head, target.filter(), 0), 0);
  EXPECT_NE(path->points, nullptr);
  // The second replay of the only reference, now with hand-over, gives the points up, yet it
  // records the same call as the first.
  ASSERT_EQ(IMG_Command_Replay(&path->head, target.filter(), 1), 0);
  EXPECT_EQ(path->points, nullptr);
  EXPECT_EQ(target.calls[0], target.calls[1]);
  IMG_Command_Release(&path->head);
}

TEST_F(CommandTest, AFailingSecondLendGivesTheFirstBack) {
  auto* scan = reinterpret_cast<IMG_CommandDrawScanline*>(
      IMGT_MakeCommand(context, IMG_COMMAND_DRAW_SCANLINE, 1));  // 4 entries: 32 + 8 bytes
  IMG_Command* other = nullptr;
  IMG_Command_AddReference(&other, &scan->head);  // two references: the replay copies
  IMG_FloatPoint* points = scan->points;
  int16_t* widths = scan->widths;
  // The 32-byte hole fits the points copy (4 entries of 8 bytes) but nothing more once the pool is
  // exhausted. The 8-byte widths copy then fails, as the logged message shows.
  void* hole = HB_Services_Alloc(env.services, 32);
  env.exhaust();
  HB_Services_Free(env.services, hole);  // room for the first copy only
  const int64_t before = inUse();
  IMGT_RecordingFilter target(context);
  // The failed second copy must undo the first. Nothing reaches the target, the command keeps its
  // own arrays, and pool usage equals the figure taken before the replay.
  EXPECT_EQ(IMG_Command_Replay(&scan->head, target.filter(), 1), -1);
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(scan->points, points);
  EXPECT_EQ(scan->widths, widths);
  EXPECT_EQ(inUse(), before);
  EXPECT_TRUE(logged("Cannot allocate buffer 8 bytes file = "));
  // Returns the pool to normal before the final replay and release.
  env.release();
  // The same command with one reference and hand-over needs no memory.
  IMG_Command_Release(other);
  EXPECT_EQ(IMG_Command_Replay(&scan->head, target.filter(), 1), 0);
  IMG_Command_Release(&scan->head);
}

TEST_F(CommandTest, ConstructorsReportAFullPool) {
  env.exhaust();
  const IMG_FloatPoint p = {1, 2};
  // With no memory at all, the constructor returns null and logs the function's name.
  EXPECT_EQ(IMG_Command_MovePoint(context, &p), nullptr);
  EXPECT_TRUE(logged("Cannot allocate object IMG_Command_MovePoint file = "));
  env.release();
  // A copy that fails leaves nothing behind.
  const int64_t baseline = inUse();
  uint8_t bits[64] = {};
  IMG_MaskPatternRecord r = IMGT_MaskPatternRecord(0);
  r.byteCount = 64;
  // The hole is sized for the command object alone, so the object allocates and the 64-byte bits
  // copy fails. The baseline check afterwards proves the object was freed as well.
  void* hole = HB_Services_Alloc(env.services, sizeof(IMG_CommandSetMaskPattern));
  env.exhaust();
  HB_Services_Free(env.services, hole);
  EXPECT_EQ(IMG_Command_SetMaskPattern(context, 0, &r, bits, 0), nullptr);
  EXPECT_TRUE(logged("Cannot allocate buffer 64 bytes file = "));
  env.release();
  EXPECT_EQ(inUse(), baseline);
  // A null context is refused without allocating.
  EXPECT_EQ(IMG_Command_DrawLine(nullptr, 0, nullptr), nullptr);
}

TEST_F(CommandTest, PatternReplaysResetIdsAndCopyRasterBitsEveryTime) {
  IMG_Command* raster = IMGT_MakeCommand(context, IMG_COMMAND_SET_RASTER_PATTERN, 1);
  IMGT_RecordingFilter target(context);
  // Two hand-over replays of one reference, both recording the same call; the bits are still
  // present afterwards, so each replay works on a copy.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(IMG_Command_Replay(raster, target.filter(), 1), 0);
  EXPECT_EQ(target.calls[0], target.calls[1]);
  EXPECT_NE(reinterpret_cast<IMG_CommandSetRasterPattern*>(raster)->bits, nullptr);
  IMG_Command_Release(raster);
  IMGT_RecordingFilter direct(context);
  IMGT_CallDirect(direct.filter(), context, IMG_COMMAND_SET_RASTER_PATTERN, 1);
  // The replayed call matches a direct call, so nothing from an earlier replay leaks into the
  // recorded arguments.
  EXPECT_EQ(target.calls[0], direct.calls[0]);
}

TEST_F(CommandTest, ReferencesStopAt127AndReleaseDestroysAtZero) {
  IMG_Command* c = IMG_Command_InitPath(context);
  // 126 extra slots plus the reference the constructor gave make 127, the limit.
  std::vector<IMG_Command*> slots(126);
  for (IMG_Command*& s : slots) ASSERT_EQ(IMG_Command_AddReference(&s, c), 0);
  EXPECT_EQ(c->references, 127);
  IMG_Command* extra = nullptr;
  // The 128th reference is refused and the slot is left null.
  EXPECT_EQ(IMG_Command_AddReference(&extra, c), -1);
  EXPECT_EQ(extra, nullptr);
  IMG_Command* slot = IMG_Command_ClosePath(context);
  // The slot still holds its ClosePath command after the refusal; the later Assign releases it.
  EXPECT_EQ(IMG_Command_Assign(&slot, c), -1);  // the new one is full
  for (IMG_Command* s : slots) EXPECT_EQ(IMG_Command_Release(s), 0);
  EXPECT_EQ(c->references, 1);
  // With 1 reference on c, Assign drops the slot's only ClosePath reference, destroying it, and
  // adds one to c, giving 2.
  EXPECT_EQ(IMG_Command_Assign(&slot, c), 0);  // ClosePath released and destroyed
  EXPECT_EQ(c->references, 2);
  EXPECT_EQ(IMG_Command_Assign(&slot, c), 0);  // the same command: nothing
  EXPECT_EQ(c->references, 2);
  // Assigning null releases the slot's reference and clears the slot.
  EXPECT_EQ(IMG_Command_Assign(&slot, nullptr), 0);
  EXPECT_EQ(slot, nullptr);
  // Adding a reference to null succeeds and simply stores null.
  EXPECT_EQ(IMG_Command_AddReference(&slot, nullptr), 0);
  EXPECT_EQ(IMG_Command_Release(c), 0);
  // Releasing null is an error rather than a no-op.
  EXPECT_EQ(IMG_Command_Release(nullptr), -1);
}

TEST_F(CommandTest, ValidityAndRebinding) {
  IMG_Command* c = IMGT_MakeCommand(context, IMG_COMMAND_SET_MATRIX, 1);
  IMG_Command saved = *c;
  // A category with bit 2 set passes the check; 8 | 16 fails it. Once invalid, Compare, Replay and
  // Release all return -1.
  c->category = 2 | 8;
  EXPECT_TRUE(IMG_Command_IsValid(c));  // has the colour bit
  c->category = 8 | 16;
  EXPECT_FALSE(IMG_Command_IsValid(c));
  int32_t e = 0;
  EXPECT_EQ(IMG_Command_Compare(c, c, &e), -1);
  IMGT_RecordingFilter target(context);
  EXPECT_EQ(IMG_Command_Replay(c, target.filter(), 0), -1);
  // The failed Release must not destroy the command, because the header is restored and released
  // again below.
  EXPECT_EQ(IMG_Command_Release(c), -1);
  *c = saved;
  // Clearing the function pointers is enough to make the command invalid.
  c->compare = nullptr;
  c->replay = nullptr;
  EXPECT_FALSE(IMG_Command_IsValid(c));
  // The matching rebind restores the pointers. The line rebind refuses a SetMatrix command and
  // changes nothing.
  EXPECT_EQ(IMG_Command_RebindSetMatrix(c), 0);
  EXPECT_EQ(IMG_Command_RebindDrawLine(c), -1);
  EXPECT_TRUE(IMG_Command_IsValid(c));
  EXPECT_EQ(c->replay, saved.replay);
  EXPECT_EQ(IMG_Command_Replay(c, target.filter(), 0), 0);
  // An unknown kind makes the generic Rebind fail. The kind is put back so the final Release
  // succeeds.
  c->kind = 0x1234;
  EXPECT_EQ(IMG_Command_Rebind(c), -1);
  c->kind = IMG_COMMAND_SET_MATRIX;
  IMG_Command_Release(c);
}

TEST_F(CommandTest, SameContentComparesEqualOtherContentUnequal) {
  for (uint16_t kind : IMG_COMMAND_KINDS) {
    SCOPED_TRACE(kind);
    IMG_Command* a = IMGT_MakeCommand(context, kind, 1);
    IMG_Command* b = IMGT_MakeCommand(context, kind, 1);
    IMG_Command* c = IMGT_MakeCommand(context, kind, 2);
    EXPECT_EQ(equal(a, a), 1);
    EXPECT_EQ(equal(a, b), 1);
    // These kinds carry nothing beyond the header, so variants 1 and 2 compare equal; every other
    // kind differs between them.
    const bool headerOnly = kind == IMG_COMMAND_INIT_PATH || kind == IMG_COMMAND_CLOSE_PATH ||
                            kind == IMG_COMMAND_DRAW_PATH || kind == IMG_COMMAND_INIT_CLIP ||
                            kind == IMG_COMMAND_CLIP_PATH;
    EXPECT_EQ(equal(a, c), headerOnly ? 1 : 0);
    for (IMG_Command* x : {a, b, c}) IMG_Command_Release(x);
  }
}

TEST_F(CommandTest, CompareCasesOfTheKinds) {
  IMG_FloatPoint pts[2] = {{1, 2}, {3, 4}};
  const IMG_FloatPoint corner = {1, 2};
  // Builds a two-point line path whose first point varies and whose second is always (3, 4), in a
  // pool buffer.
  auto linePath = [&](IMG_FloatPoint a) {
    auto* copy = static_cast<IMG_FloatPoint*>(IMGT_PoolBuffer(context, 16, 0));
    copy[0] = a;
    copy[1] = pts[1];
    return IMG_Command_AddLinePath(context, copy, 2);
  };
  IMG_Command* rectPath = IMG_Command_AddRectanglePath(context, &corner);
  IMG_Command* l1 = linePath(pts[0]);
  IMG_Command* l2 = linePath(pts[0]);
  // Points compare as floats; arrays byte for byte.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const IMG_FloatPoint pz = {-0.0f, 2}, pp = {0.0f, 2}, pn = {nan, 2};
  IMG_Command* negZero = IMG_Command_MovePoint(context, &pz);
  IMG_Command* zero = IMG_Command_MovePoint(context, &pp);
  IMG_Command* n1 = IMG_Command_MovePoint(context, &pn);
  IMG_Command* n2 = IMG_Command_MovePoint(context, &pn);
  IMG_Command* az = linePath(pz);
  IMG_Command* ap = linePath(pp);
  // Inside a point array, -0 and +0 differ byte for byte, so these two paths are unequal.
  EXPECT_EQ(equal(az, ap), 0);
  IMG_Command_Release(az);
  IMG_Command_Release(ap);
  // Different kinds never compare equal.
  EXPECT_EQ(equal(rectPath, l1), 0);
  EXPECT_EQ(equal(l1, l2), 1);
  // A single point compares as floats: -0 equals +0, while NaN is unequal even to an identical NaN
  // (next check).
  EXPECT_EQ(equal(negZero, zero), 1);
  EXPECT_EQ(equal(n1, n2), 0);
  for (IMG_Command* x : {rectPath, l1, l2, negZero, zero, n1, n2}) IMG_Command_Release(x);

  // Raster patterns differing only in target.
  IMG_RasterPatternRecord r = IMGT_RasterPatternRecord(0);
  uint8_t bits[12] = {1, 2, 3};
  IMG_Command* r0 = IMG_Command_SetRasterPattern(context, 0, &r, bits);
  IMG_Command* r1 = IMG_Command_SetRasterPattern(context, 1, &r, bits);
  IMG_Command* r0b = IMG_Command_SetRasterPattern(context, 0, &r, bits);
  bits[11] = 9;
  // Changing the last of the 12 bytes makes r0c differ from r0 in its bits only.
  IMG_Command* r0c = IMG_Command_SetRasterPattern(context, 0, &r, bits);
  // The same record and bits with a different second argument compare unequal.
  EXPECT_EQ(equal(r0, r1), 0);
  EXPECT_EQ(equal(r0, r0b), 1);
  EXPECT_EQ(equal(r0, r0c), 0);
  for (IMG_Command* x : {r0, r1, r0b, r0c}) IMG_Command_Release(x);

  // Line styles differing in one dash entry; solid types ignore the rest.
  auto style = [&](int32_t type, float last) {
    // Three dash entries where only the last one varies.
    auto* d = static_cast<float*>(IMGT_PoolBuffer(context, 12, 0));
    d[0] = 1, d[1] = 2, d[2] = last;
    return IMG_Command_SetLineStyle(context, type, 0.5f, 3, d);
  };
  IMG_Command* s1 = style(6, 3), *s2 = style(6, 4), *s3 = style(1, 3), *s4 = style(1, 4);
  // Type 6 compares the dash entries, so 3 against 4 differ. Type 1 ignores them, so s3 and s4
  // match, and differing types never match.
  EXPECT_EQ(equal(s1, s2), 0);
  EXPECT_EQ(equal(s3, s4), 1);
  EXPECT_EQ(equal(s1, s3), 0);
  for (IMG_Command* x : {s1, s2, s3, s4}) IMG_Command_Release(x);

  // Grey colours compare one byte; the rest of the record is not stored.
  IMG_SolidColorRecord g1 = {{5, 1, 1}}, g2 = {{5, 2, 2}};
  // With form 1 only the first byte (5) is stored and compared, so c1 and c2 match. c3 uses form 3
  // with g2's other bytes and differs from c1.
  IMG_Command* c1 = IMG_Command_SetSolidColor(context, 0, 1, &g1);
  IMG_Command* c2 = IMG_Command_SetSolidColor(context, 0, 1, &g2);
  IMG_Command* c3 = IMG_Command_SetSolidColor(context, 0, 3, &g2);
  EXPECT_EQ(equal(c1, c2), 1);
  EXPECT_EQ(equal(c1, c3), 0);
  for (IMG_Command* x : {c1, c2, c3}) IMG_Command_Release(x);
}

// Every byte of a stored record that the compare reads, changed alone, makes
// two commands unequal; the flags the command sets and the padding do not.
template <class Record>
void mutateEveryField(IMG_JobContext* context, const Record& base,
                      IMG_Command* (*make)(IMG_JobContext*, const Record&),
                      std::vector<size_t> ignored) {
  // Built once from the unchanged record; each mutated copy is compared against it.
  IMG_Command* a = make(context, base);
  for (size_t offset = 0; offset < sizeof(Record); ++offset) {
    Record changed = base;
    // XOR with 0x41 always changes the byte, whatever its value, so every offset is tested with a
    // real difference.
    reinterpret_cast<uint8_t*>(&changed)[offset] ^= 0x41;
    IMG_Command* b = make(context, changed);
    ASSERT_NE(b, nullptr);
    // Seeded with -1 so a missing verdict fails the expectation.
    int32_t e = -1;
    ASSERT_EQ(IMG_Command_Compare(a, b, &e), 0);
    const bool skip =
        std::find(ignored.begin(), ignored.end(), offset) != ignored.end();
    // Offsets in the ignored list must still compare equal; every other offset must make the
    // commands unequal.
    EXPECT_EQ(e, skip ? 1 : 0) << "byte " << offset;
    IMG_Command_Release(b);
  }
  IMG_Command_Release(a);
}

// Appends the offsets from..to-1 to more. Nesting builds lists, e.g. range(36, 40, {20, 21, 22,
// 23}) gives {20, 21, 22, 23, 36, 37, 38, 39}.
std::vector<size_t> range(size_t from, size_t to, std::vector<size_t> more = {}) {
  for (size_t i = from; i < to; ++i) more.push_back(i);
  return more;
}

TEST_F(CommandTest, EveryRecordFieldTakesPartInTheCompare) {
  // Buffers are not part of these records: the sizes are kept so that the
  // byte counts change only in the fields under test.
  IMG_ImageParameter image = IMGT_ImageRecord(0);
  // Zero sizes keep the record consistent with the null buffers handed to the constructor.
  image.imageSize = image.paletteByteSize = image.maskSize = 0;
  mutateEveryField<IMG_ImageParameter>(
      context, image,
      [](IMG_JobContext* c, const IMG_ImageParameter& r) {
        // Equal accounted sizes, so that only the payload decides.
        IMG_Command* cmd = IMG_Command_DrawImage(c, &r, nullptr, nullptr, nullptr, 0);
        cmd->size = 1000;
        return cmd;
      },
      range(38, 40, range(49, 52, range(66, 68, range(78, 80, {72, 73})))));
  IMG_ImageMaskParameter mask = IMGT_MaskRecord(0);
  mask.dataSize = 0;
  mutateEveryField<IMG_ImageMaskParameter>(
      context, mask,
      [](IMG_JobContext* c, const IMG_ImageMaskParameter& r) {
        IMG_Command* cmd = IMG_Command_DrawImageMask(c, &r, nullptr, 0);
        cmd->size = 1000;
        return cmd;
      },
      range(49, 52, {46}));
  mutateEveryField<IMG_HatchPatternRecord>(
      context, IMGT_HatchRecord(0),
      [](IMG_JobContext* c, const IMG_HatchPatternRecord& r) {
        return IMG_Command_SetHatchPattern(c, 0, &r);
      },
      // background grey: one byte; padding; pattern id
      range(36, 40, {20, 21, 22, 23}));
  IMG_MaskPatternRecord maskPattern = IMGT_MaskPatternRecord(0);
  maskPattern.byteCount = 0;
  mutateEveryField<IMG_MaskPatternRecord>(
      context, maskPattern,
      [](IMG_JobContext* c, const IMG_MaskPatternRecord& r) {
        IMG_Command* cmd = IMG_Command_SetMaskPattern(c, 0, &r, nullptr, 0);
        cmd->size = 1000;
        return cmd;
      },
      range(44, 48, range(16, 20, {34, 35})));
  IMG_RasterPatternRecord raster = IMGT_RasterPatternRecord(0);
  raster.size = 0;
  mutateEveryField<IMG_RasterPatternRecord>(
      context, raster,
      [](IMG_JobContext* c, const IMG_RasterPatternRecord& r) {
        IMG_Command* cmd = IMG_Command_SetRasterPattern(c, 0, &r, nullptr);
        cmd->size = 1000;
        return cmd;
      },
      range(32, 36, range(16, 20, {29, 30, 31})));
}

// Each worked example adds 132 to the image and mask sizes, scaled up by the shrink factor, plus
// the palette size.
TEST_F(CommandTest, ImageSizeCountsShrunkImagesAtFullSizeAndSaturates) {
  IMG_ImageParameter p = IMGT_ImageRecord(0);
  p.imageSize = 100;
  p.maskSize = 10;
  p.paletteByteSize = 6;
  p.a = 0.5f;
  p.d = 0.25f;
  // The factor is 1 / (0.5 × 0.25) = 8, so the mask counts 80, the image 800, plus the 6 palette
  // bytes.
  EXPECT_EQ(IMG_CommandImage_DrawImageSize(&p), 132 + 80 + 800 + 6);
  p.a = -2;  // a mirror larger than 1: factor 1
  p.d = 1;
  // |a × d| = 2 is an enlargement, so the factor stays 1: 132 + 10 + 100 + 6.
  EXPECT_EQ(IMG_CommandImage_DrawImageSize(&p), 132 + 10 + 100 + 6);
  // Zero, negative zero, NaN and a denormal scale give no usable factor, and the size saturates.
  for (float bad : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1e-45f}) {
    p.a = bad;
    EXPECT_EQ(IMG_CommandImage_DrawImageSize(&p), INT32_MAX) << bad;
  }
  // A tiny scale multiplied with a huge image overflows, and the result is clamped to INT32_MAX.
  p.a = 1e-6f;
  p.imageSize = INT32_MAX;
  EXPECT_EQ(IMG_CommandImage_DrawImageSize(&p), INT32_MAX);
  p.a = 1;
  p.imageSize = -5;
  p.maskSize = -5;
  // Negative sizes count as nothing, leaving 132 + 6 = 138.
  EXPECT_EQ(IMG_CommandImage_DrawImageSize(&p), 138);
}

TEST_F(CommandTest, ReplaysFailWithoutRequiredBuffers) {
  IMGT_RecordingFilter target(context);
  // Each of these promises data (2 points, dashes for type 6, mask bytes, a rectangle set) but
  // passes null.
  IMG_Command* line = IMG_Command_DrawLine(context, 2, nullptr);
  IMG_Command* style = IMG_Command_SetLineStyle(context, 6, 0, 2, nullptr);
  IMG_Command* solidStyle = IMG_Command_SetLineStyle(
      context, 1, 3, 2, static_cast<float*>(IMGT_PoolBuffer(context, 8, 0)));
  const IMG_MaskPatternRecord r = IMGT_MaskPatternRecord(0);
  IMG_Command* mask = IMG_Command_SetMaskPattern(context, 0, &r, nullptr, 1);
  IMG_Command* set = IMG_Command_DrawRectangleSet(context, 1, 1, 0, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, 1);
  // All four refuse to replay and reach the target with nothing.
  for (IMG_Command* c : {line, style, mask, set}) EXPECT_EQ(IMG_Command_Replay(c, target.filter(), 1), -1);
  EXPECT_TRUE(target.calls.empty());
  // A solid style does not need its dash array; the recorded call shows it was not passed on.
  EXPECT_EQ(IMG_Command_Replay(solidStyle, target.filter(), 1), 0);
  EXPECT_EQ(target.calls.at(0), "SetLineType(1,0,0,-)");
  uint8_t point[8] = {};
  // The Bezier constructor refuses a zero count, a null point array, and a last argument of 2.
  EXPECT_EQ(IMG_Command_Bezier(context, nullptr, reinterpret_cast<IMG_FloatPoint*>(point), 0, 1),
            nullptr);
  EXPECT_EQ(IMG_Command_Bezier(context, nullptr, nullptr, 1, 1), nullptr);
  EXPECT_EQ(IMG_Command_Bezier(context, nullptr, reinterpret_cast<IMG_FloatPoint*>(point), 1, 2),
            nullptr);
  for (IMG_Command* c : {line, style, solidStyle, mask, set}) IMG_Command_Release(c);
}

TEST_F(CommandTest, AFailingTargetStillOwnsWhatItWasGiven) {
  const int64_t baseline = inUse();
  IMGT_RecordingFilter target(context);
  // The recording filter fails its first call.
  target.failAt = 1;
  IMG_Command* image = IMGT_MakeCommand(context, IMG_COMMAND_DRAW_IMAGE, 1);
  EXPECT_EQ(IMG_Command_Replay(image, target.filter(), 1), -1);
  IMG_Command_Release(image);
  // The pool returns to its baseline, so whatever the failing replay handed over was freed and
  // nothing leaked.
  EXPECT_EQ(inUse(), baseline);
}

}  // namespace
