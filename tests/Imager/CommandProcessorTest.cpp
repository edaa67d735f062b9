// The command processor over the real terminator and page, with recording
// front filters in front of them: what the filters receive for lines, line
// types, arrays and images, the flush and retry when the pool runs dry, and the
// order of flushing and destruction.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "Imager/ChainFixture.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_CommandFilter.h"
#include "Imager/src/IMG_CommandFilterRopReduction.h"

namespace {

using Strings = std::vector<std::string>;

// What the recording filters write and how their flush behaves.
struct Recording {
  // Entries are "<filter name>:<call>" in the order they arrive. Every recorder's flush returns
  // flushResult, and onFlush runs inside that flush so a test can free pool memory before the
  // processor retries.
  Strings calls;
  int32_t flushResult = 0;
  std::function<void()> onFlush;
};
// The operation lambdas must convert to plain function pointers, so they cannot capture. They
// reach the fixture's Recording through this pointer, which SetUp sets and TearDown clears.
Recording* gRecording = nullptr;
// Numbers the recorders F1, F2 … in the order they are created; SetUp resets it. In the
// two-recorder chain F1 ends up behind F2, as the flush and destroy orders below show.
int gFilterNumber = 0;

// Allocated with new rather than from the job pool, and deleted by its own Destroy. base must stay
// first so that self() can cast.
struct RecordingFilter {
  IMG_CommandFilter base;
  std::string name;
};

// Relies on base sitting at offset 0 of RecordingFilter.
RecordingFilter* self(IMG_CF* f) { return reinterpret_cast<RecordingFilter*>(f); }
void record(IMG_CF* f, const std::string& text) {
  gRecording->calls.push_back(self(f)->name + ":" + text);
}
// The recorder is the last holder of what the processor handed over.
void release(IMG_CF* f, void* block) {
  // Frees through the job's services, the pool the processor took the copy from, so pool-usage
  // checks return to their starting value. Null is skipped because some arrays arrive as null,
  // such as line types without values.
  if (block != nullptr) HB_Services_Free(f->context->services, block);
}

// Prints "x,y" pairs separated by spaces, for example {(1,2),(3,4)} as "1,2 3,4", or "null" for a
// missing array.
std::string points(const IMG_FloatPoint* p, size_t n) {
  if (p == nullptr) return "null";
  std::ostringstream out;
  for (size_t i = 0; i < n; ++i) out << (i ? " " : "") << p[i].x << "," << p[i].y;
  return out.str();
}

IMG_CommandFilter* createRecorder(IMG_JobContext* context, int32_t pageCounter,
                                  IMG_CommandFilter* next) {
  // This memory comes from the heap, so recorders themselves do not show up in poolInUse.
  auto* filter = new RecordingFilter;
  filter->name = "F" + std::to_string(++gFilterNumber);
  // Init clears the operation table, so the lambdas below are set only after it. Its result is not
  // checked here.
  IMG_CommandFilter_Init(&filter->base, context, pageCounter, next);
  IMG_CommandFilterOperations& o = filter->base.operations;
  // DestroyNext reads f, so it has to run before the delete that frees f.
  o.Destroy = [](IMG_CF* f) {
    record(f, "Destroy");
    IMG_CommandFilter_DestroyNext(f);
    delete self(f);
    return 0;
  };
  // onFlush runs before the result is returned, so memory it frees is already back in the pool
  // when the processor tries again.
  o.Flush = [](IMG_CF* f) {
    record(f, "Flush");
    if (gRecording->onFlush) gRecording->onFlush();
    return gRecording->flushResult;
  };
  // Receives the processor's copy of the points, now as floats, and frees it once they are logged.
  o.DrawLine = [](IMG_CF* f, uint16_t n, IMG_FloatPoint* p) {
    record(f, "DrawLine(" + std::to_string(n) + ":" + points(p, n) + ")");
    release(f, p);
    return 0;
  };
  o.DrawRectangle = [](IMG_CF* f, const IMG_FloatPoint* a, const IMG_FloatPoint* b, int32_t e) {
    record(f, "DrawRectangle(" + points(a, 1) + " " + points(b, 1) + " " + std::to_string(e) + ")");
    return 0;
  };
  // Both the points copy and the widths copy are handed over, and both are freed.
  o.DrawScanline = [](IMG_CF* f, uint16_t n, IMG_FloatPoint* p, int16_t* w) {
    std::string widths;
    for (int i = 0; i < n; ++i) widths += (i ? "," : "") + std::to_string(w[i]);
    record(f, "DrawScanline(" + std::to_string(n) + ":" + points(p, n) + "|" + widths + ")");
    release(f, p);
    release(f, w);
    return 0;
  };
  // Each segment brings three points and the start point comes separately. For 30000 segments the
  // last point is p[89999], which is printed so a shortened copy would show.
  o.DrawBezier = [](IMG_CF* f, const IMG_FloatPoint* s, IMG_FloatPoint* p, uint16_t n) {
    // Only the ends of long arrays: every point must be there.
    const size_t total = 3 * size_t{n};
    record(f, "DrawBezier(" + points(s, 1) + "|" + std::to_string(n) + ":" + points(p, 1) +
                  ".." + points(p + total - 1, 1) + ")");
    release(f, p);
    return 0;
  };
  // One segment prints all three of its points, for example "0,1 1,1 2,1".
  o.AddBezierPath = [](IMG_CF* f, IMG_FloatPoint* p, uint16_t n) {
    record(f, "AddBezierPath(" + std::to_string(n) + ":" + points(p, 3 * size_t{n}) + ")");
    release(f, p);
    return 0;
  };
  // This array is const and is not freed here, unlike the arrays handed to DrawLine or DrawBezier.
  o.AddLinePath = [](IMG_CF* f, const IMG_FloatPoint* p, uint16_t n) {
    record(f, "AddLinePath(" + std::to_string(n) + ":" + points(p, n) + ")");
    return 0;
  };
  // The dash values are printed only when the array is non-null, so "null" means the processor
  // passed none.
  o.SetLineType = [](IMG_CF* f, uint8_t t, float off, uint16_t n, float* d) {
    std::ostringstream out;
    out << "SetLineType(" << int{t} << "," << off << "," << n << ",";
    if (d == nullptr) out << "null";
    for (int i = 0; d != nullptr && i < n; ++i) out << (i ? " " : "") << d[i];
    out << ")";
    record(f, out.str());
    release(f, d);
    return 0;
  };
  // Forwards the mode so the page's graphics context gets it too; DrawLineTable checks that at the
  // end.
  o.SetDrawMode = [](IMG_CF* f, uint8_t m) {
    record(f, "SetDrawMode(" + std::to_string(m) + ")");
    return f->next->operations.SetDrawMode(f->next, m);
  };
  o.SetRopMode = [](IMG_CF* f, int32_t k, int32_t c) {
    record(f, "SetRopMode(" + std::to_string(k) + "," + std::to_string(c) + ")");
    return 0;
  };
  // Forwarded without logging, so the terminator still receives the width.
  o.SetLineWidth = [](IMG_CF* f, float w) { return f->next->operations.SetLineWidth(f->next, w); };
  // Prints both smoothing flags run together, then the two strengths, anyInk, and whether mask
  // data, image data and a file name arrived.
  o.DrawImage = [](IMG_CF* f, IMG_ImageParameter* r, const uint8_t* m, const uint8_t*,
                   const uint8_t* image, const char* file) {
    std::ostringstream out;
    out << "DrawImage(" << int{r->smoothingFlagA} << int{r->smoothingFlagB} << ","
        << r->smoothingStrengthA << "," << r->smoothingStrengthB << "," << int{r->anyInk} << ","
        << (m ? "mask" : "nomask") << "," << (image ? "image" : "-") << "," << (file ? file : "-")
        << ")";
    record(f, out.str());
    return 0;
  };
  // Same layout as DrawImage, ending with the record's zero and flag fields.
  o.DrawImageMask = [](IMG_CF* f, IMG_ImageMaskParameter* r, const uint8_t*) {
    std::ostringstream out;
    out << "DrawImageMask(" << int{r->smoothingFlagA} << int{r->smoothingFlagB} << ","
        << r->smoothingStrengthA << "," << r->smoothingStrengthB << "," << int{r->zero} << ","
        << int{r->flag} << ")";
    record(f, out.str());
    return 0;
  };
  return &filter->base;
}

// Creator lists for CreateWithFront; each entry builds one recorder in front of the terminator.
const IMG_FrontFilterCreate kOneRecorder[] = {createRecorder};
const IMG_FrontFilterCreate kTwoRecorders[] = {createRecorder, createRecorder};

class ProcessorTest : public ChainTest {
 protected:
  void SetUp() override {
    // Must be set before make(), because flushes can run during the processor calls.
    gRecording = &recording;
    gFilterNumber = 0;
    ASSERT_TRUE(createJob());
    // The filters number the page from the counter at creation (7); the
    // processor's reports print the counter as it stands (6 until the job
    // raises it).
    own->pageCounter = 6;
  }
  // Destroys whatever processor is left. Tests that destroy it themselves set p to null so it is
  // not destroyed twice.
  void TearDown() override {
    if (p != nullptr) {
      EXPECT_EQ(IMG_CommandProcessor_Destroy(p), 0);
    }
    gRecording = nullptr;
  }
  IMG_CommandProcessor* make(const IMG_FrontFilterCreate* front = kOneRecorder, int32_t n = 1) {
    // front and n pick the recorders placed ahead of the processor's own filters; the result is
    // also kept in p for TearDown.
    p = IMG_CommandProcessor_CreateWithFront(&own->context, own, 200, 100, 0, front, n);
    return p;
  }

  Recording recording;
  IMG_CommandProcessor* p = nullptr;
};

// One DrawLine call: the draw mode set first, the short points, the expected return value, and
// what the front recorder should log.
struct LineCase {
  const char* what;
  uint8_t drawMode;
  std::vector<IMG_ShortPoint> points;
  int32_t result;
  Strings calls;
};

// Fewer than two points, or up to five identical ones, reach no filter. A closed, axis-aligned
// five-point outline in draw mode 0 becomes a rectangle with normalised corners: starting at
// (20,30) still gives 10,10 and 20,30.
TEST_F(ProcessorTest, DrawLineTable) {
  ASSERT_NE(make(), nullptr);
  const std::vector<IMG_ShortPoint> rect = {{10, 10}, {20, 10}, {20, 30}, {10, 30}, {10, 10}};
  const LineCase cases[] = {
      {"no point", 1, {}, 0, {}},
      {"one point", 0, {{3, 4}}, 0, {}},
      {"five equal points", 1, std::vector<IMG_ShortPoint>(5, {7, 7}), 0, {}},
      {"six equal points", 1, std::vector<IMG_ShortPoint>(6, {7, 7}), 0,
       {"F1:DrawLine(6:7,7 7,7 7,7 7,7 7,7 7,7)"}},
      {"two points", 1, {{-5, 2}, {32767, -32768}}, 0, {"F1:DrawLine(2:-5,2 32767,-32768)"}},
      {"closed rectangle, fill", 0, rect, 0, {"F1:DrawRectangle(10,10 20,30 1)"}},
      {"closed rectangle, stroke", 1, rect, 0,
       {"F1:DrawLine(5:10,10 20,10 20,30 10,30 10,10)"}},
      {"closed rectangle, fill and stroke", 2, rect, 0,
       {"F1:DrawLine(5:10,10 20,10 20,30 10,30 10,10)"}},
      {"vertical edge first, fill", 0, {{20, 30}, {20, 10}, {10, 10}, {10, 30}, {20, 30}}, 0,
       {"F1:DrawRectangle(10,10 20,30 1)"}},
      {"zero-length edges pass", 0, {{5, 5}, {5, 5}, {5, 9}, {5, 9}, {5, 5}}, 0,
       {"F1:DrawRectangle(5,5 5,9 1)"}},
      {"open five points", 0, {{10, 10}, {20, 10}, {20, 30}, {10, 30}, {10, 11}}, 0,
       {"F1:DrawLine(5:10,10 20,10 20,30 10,30 10,11)"}},
      {"four points without the closing one", 0, {{10, 10}, {20, 10}, {20, 30}, {10, 30}}, 0,
       {"F1:DrawLine(4:10,10 20,10 20,30 10,30)"}},
      {"diagonal five points", 0, {{0, 0}, {5, 5}, {0, 10}, {-5, 5}, {0, 0}}, 0,
       {"F1:DrawLine(5:0,0 5,5 0,10 -5,5 0,0)"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    recording.calls.clear();
    // The recorder logs SetDrawMode too, which is why the log is cleared again before the line.
    EXPECT_EQ(IMG_CommandProcessor_SetDrawMode(p, c.drawMode), 0);
    recording.calls.clear();
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, static_cast<uint16_t>(c.points.size()),
                                            c.points.data()),
              c.result);
    EXPECT_EQ(recording.calls, c.calls);
  }
  // The processor's draw mode follows SetDrawMode only, and the page gets it too.
  EXPECT_EQ(p->drawMode, 0);
  EXPECT_EQ(IMG_CommandProcessor_GetPage(p)->graphicsContext.drawMode, 0);
}

// Types 2 to 5 bring their own fixed dash patterns and ignore the caller's values. Only type 6
// takes the caller's array, and with count 0 it is passed as null. Types 0, 1 and 7 pass the count
// but no values. The offset 1.5 goes through unchanged.
TEST_F(ProcessorTest, LineTypesBecomeDashArrays) {
  ASSERT_NE(make(), nullptr);
  const float mine[3] = {2.5f, 0.5f, 7.0f};
  struct Case {
    uint8_t type;
    uint16_t count;
    const float* values;
    std::string call;
  };
  const Case cases[] = {
      {0, 3, mine, "F1:SetLineType(0,1.5,3,null)"},
      {1, 0, nullptr, "F1:SetLineType(1,1.5,0,null)"},
      {2, 9, mine, "F1:SetLineType(2,1.5,2,3 1)"},
      {3, 0, nullptr, "F1:SetLineType(3,1.5,2,1 1)"},
      {4, 1, mine, "F1:SetLineType(4,1.5,4,3 1 1 1)"},
      {5, 3, mine, "F1:SetLineType(5,1.5,6,3 1 1 1 1 1)"},
      {6, 3, mine, "F1:SetLineType(6,1.5,3,2.5 0.5 7)"},
      {6, 0, mine, "F1:SetLineType(6,1.5,0,null)"},
      {7, 2, mine, "F1:SetLineType(7,1.5,2,null)"},
  };
  for (const Case& c : cases) {
    recording.calls.clear();
    EXPECT_EQ(IMG_CommandProcessor_SetLineType(p, c.type, 1.5f, c.count, c.values), 0);
    EXPECT_EQ(recording.calls, Strings{c.call});
  }
}

TEST_F(ProcessorTest, ArraysAreCopiedWholeAndImagesLoseSmoothingUnderOtherOperations) {
  ASSERT_NE(make(), nullptr);
  const IMG_ShortPoint scan[2] = {{1, 2}, {3, 4}};
  const int16_t widths[2] = {5, -6};
  EXPECT_EQ(IMG_CommandProcessor_DrawScanline(p, 2, scan, widths), 0);
  // 30000 segments: 90000 points, more than 16 bits count.
  std::vector<IMG_FloatPoint> curve(90000);
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = {static_cast<float>(i), 1.0f};
  const IMG_FloatPoint start = {-1, -2};
  // 30000 segments need 3 × 30000 = 90000 points, more than a 16-bit count can hold, so the point
  // count has to be worked out wider than the segment count.
  EXPECT_EQ(IMG_CommandProcessor_DrawBezier(p, &start, curve.data(), 30000), 0);
  // One Bezier segment copies three points, and a two-point line path copies two.
  EXPECT_EQ(IMG_CommandProcessor_AddBezierPath(p, curve.data(), 1), 0);
  EXPECT_EQ(IMG_CommandProcessor_AddLinePath(p, curve.data(), 2), 0);
  EXPECT_EQ(recording.calls, (Strings{"F1:DrawScanline(2:1,2 3,4|5,-6)",
                                      "F1:DrawBezier(-1,-2|30000:0,1..89999,1)",
                                      "F1:AddBezierPath(1:0,1 1,1 2,1)",
                                      "F1:AddLinePath(2:0,1 1,1)"}));

  // The same smoothing values go into every image call, so any zeros in the log come from the
  // processor.
  IMG_ImageParameter image{};
  image.smoothingFlagA = image.smoothingFlagB = 1;
  image.smoothingStrengthA = 3;
  image.smoothingStrengthB = 4;
  IMG_ImageMaskParameter mask{};
  mask.flag = 1;
  mask.smoothingFlagA = 1;
  mask.smoothingStrengthB = 9;
  const uint8_t data[4] = {};
  recording.calls.clear();
  messages.clear();
  // Under the copy operation everything is passed as given; mask data is
  // dropped from images with a report.
  EXPECT_EQ(IMG_CommandProcessor_DrawImage(p, &image, data, nullptr, data, nullptr), 0);
  EXPECT_EQ(IMG_CommandProcessor_DrawImageMask(p, &mask, data), 0);
  // The report starts with the page counter, 6, right-aligned in four places.
  EXPECT_EQ(messages.lines(), Strings{"   6:MaskData found in draw image command"});
  // Image data together with a file name is refused with -1 and nothing reaches the recorder.
  EXPECT_EQ(IMG_CommandProcessor_DrawImage(p, &image, nullptr, nullptr, data, "file"), -1);
  EXPECT_EQ(IMG_CommandProcessor_SetRopMode(p, 1, 204), 0);
  EXPECT_EQ(IMG_CommandProcessor_DrawImage(p, &image, nullptr, nullptr, nullptr, "file"), 0);
  // Under code 0x66, logged as 102, the image's flags and strengths arrive as zeros, and so do the
  // mask's, while the mask's flag of 1 is kept.
  EXPECT_EQ(IMG_CommandProcessor_SetRopMode(p, 1, 0x66), 0);
  EXPECT_EQ(IMG_CommandProcessor_DrawImage(p, &image, nullptr, nullptr, data, nullptr), 0);
  EXPECT_EQ(IMG_CommandProcessor_DrawImageMask(p, &mask, data), 0);
  EXPECT_EQ(recording.calls, (Strings{"F1:DrawImage(11,3,4,0,nomask,image,-)",
                                      "F1:DrawImageMask(10,0,9,0,1)",
                                      "F1:SetRopMode(1,204)",
                                      "F1:DrawImage(11,3,4,0,nomask,-,file)",
                                      "F1:SetRopMode(1,102)",
                                      "F1:DrawImage(00,0,0,0,nomask,image,-)",
                                      "F1:DrawImageMask(00,0,0,0,1)"}));
}

TEST_F(ProcessorTest, AnEmptyPoolIsFlushedOnceAndTriedOnceMore) {
  ASSERT_NE(make(), nullptr);
  // Take every byte of the pool the processor allocates from.
  std::vector<void*> taken;
  // Halving the request from 64 KiB down to 8 bytes takes every free block of each size, so
  // afterwards even an 8-byte request fails.
  for (size_t size = 1u << 16; size >= 8; size /= 2)
    while (void* block = HB_Services_Alloc(own->services, size)) taken.push_back(block);
  const IMG_ShortPoint line[3] = {{1, 1}, {2, 2}, {3, 3}};
  // 24 bytes is the copy of three float points, 8 bytes each.
  const std::string noBuffer = "   6:No Buffer 24 bytes file = ";
  // Counts the messages that begin with prefix; rfind at position 0 tests only the start.
  auto count = [&](const std::string& prefix) {
    int n = 0;
    for (const std::string& m : messages.lines()) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  };

  // The flush gives memory back: the retry succeeds.
  messages.clear();
  // Freeing one taken block during the flush makes room for the 24-byte retry.
  recording.onFlush = [&] {
    HB_Services_Free(own->services, taken.front());
    taken.erase(taken.begin());
  };
  // Expected: one allocation-failure report, one flush, then the line arrives.
  EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 3, line), 0);
  EXPECT_EQ(recording.calls, (Strings{"F1:Flush", "F1:DrawLine(3:1,1 2,2 3,3)"}));
  EXPECT_EQ(count("Cannot allocate buffer 24 bytes"), 1);
  EXPECT_EQ(count(noBuffer), 0);
  // Takes the whole pool again so the next case starts empty.
  for (size_t size = 1u << 16; size >= 8; size /= 2)
    while (void* block = HB_Services_Alloc(own->services, size)) taken.push_back(block);

  // Nothing comes back: one flush, a second failure, -1 and the report.
  messages.clear();
  recording.calls.clear();
  recording.onFlush = nullptr;
  // The retry fails as well: two allocation reports, one "No Buffer" report, and no DrawLine.
  EXPECT_EQ(IMG_CommandProcessor_DrawLine(p, 3, line), -1);
  EXPECT_EQ(recording.calls, Strings{"F1:Flush"});
  EXPECT_EQ(count("Cannot allocate buffer 24 bytes"), 2);
  EXPECT_EQ(count(noBuffer), 1);

  // A failing flush ends it at once.
  messages.clear();
  recording.calls.clear();
  // A failing flush means no second attempt: one allocation report, then the "No Buffer" report.
  recording.flushResult = -1;
  const float dashes[1] = {1.0f};
  // Type 6 with one value needs a 4-byte copy of that single float.
  EXPECT_EQ(IMG_CommandProcessor_SetLineType(p, 6, 0.0f, 1, dashes), -1);
  EXPECT_EQ(recording.calls, Strings{"F1:Flush"});
  EXPECT_EQ(count("Cannot allocate buffer 4 bytes"), 1);
  EXPECT_EQ(count("   6:No Buffer 4 bytes file = "), 1);
  recording.flushResult = 0;

  // The scanline's second buffer failing gives the first back.
  for (void* block : taken) HB_Services_Free(own->services, block);
  taken.clear();
  // Measured after every test block is freed, so only the processor's own allocations can change
  // it.
  const int64_t before = poolInUse();
  void* spare = HB_Services_Alloc(own->services, 16);
  for (size_t size = 1u << 16; size >= 8; size /= 2)
    while (void* block = HB_Services_Alloc(own->services, size)) taken.push_back(block);
  HB_Services_Free(own->services, spare);  // room for the points, not for the widths
  recording.calls.clear();
  const int16_t widths[2] = {1, 2};
  // The widths copy fails even after the flush, so the recorder sees only the flush.
  EXPECT_EQ(IMG_CommandProcessor_DrawScanline(p, 2, line, widths), -1);
  // The test's own blocks are freed before comparing, so what remains is the processor's.
  for (void* block : taken) HB_Services_Free(own->services, block);
  EXPECT_EQ(recording.calls, Strings{"F1:Flush"});
  EXPECT_EQ(poolInUse(), before);
}

TEST_F(ProcessorTest, FlushRunsBackToFrontAndDestructionFrontToBackThenThePage) {
  // A counting pattern brush shows when the page goes.
  shapes.HatchBrushCreate = [](IMG_JobContext* c, const IMG_HatchPatternRecord*) {
    // Allocated from the job pool, so freeing it in destroy is part of the final pool check.
    auto* b = static_cast<IMG_Brush*>(HB_Services_Alloc(c->services, sizeof(IMG_Brush)));
    b->destroy = [](IMG_Brush* brush) {
      gRecording->calls.push_back("page brush destroyed");
      HB_Services_Free(brush->context.services, brush);
      return 0;
    };
    b->realize = [](IMG_Brush*, const IMG_Matrix*) { return 0; };
    b->select = [](IMG_Brush*, IMG_PageManagerInterface*) { return 0; };
    b->kind = IMG_BRUSH_HATCH;
    // Copies the context so destroy can still reach the services when the page frees the brush.
    b->context = *c;
    return b;
  };
  // Taken before the processor exists. Matching it after destruction shows that the processor, its
  // filters' pool use and the page brush are all given back.
  const int64_t before = poolInUse();
  ASSERT_NE(make(kTwoRecorders, 2), nullptr);
  // firstFilter is the front-most filter: F2, then F1, then the terminator, then null.
  IMG_CommandFilter* head = p->firstFilter;
  EXPECT_EQ(head->next->next->next, nullptr);
  EXPECT_EQ(head->next->previous, head);
  // Counter 6 at creation plus one.
  EXPECT_EQ(head->pageNumber, 7);
  IMG_HatchPatternRecord hatch{};
  // Sets a hatch pattern so the page holds a brush made by the counting creator above.
  EXPECT_EQ(IMG_Page_SetHatchPattern(p->page, 0, &hatch), 0);
  // F1 flushes before F2: the walk starts at the back.
  EXPECT_EQ(IMG_CommandFilter_FlushChain(head), 0);
  EXPECT_EQ(recording.calls, (Strings{"F1:Flush", "F2:Flush"}));
  recording.calls.clear();
  EXPECT_EQ(IMG_CommandProcessor_Destroy(p), 0);
  p = nullptr;
  // The filters go front to back, and only then is the page destroyed, with its brush.
  EXPECT_EQ(recording.calls, (Strings{"F2:Destroy", "F1:Destroy", "page brush destroyed"}));
  EXPECT_EQ(poolInUse(), before);
}

TEST_F(ProcessorTest, CreationFailuresLeaveNothingAndNullsAreRefused) {
  const int64_t before = poolInUse();
  // The second creator fails after F1 is already built. The processor must destroy F1
  // ("F1:Destroy") and return null without leaking pool memory.
  static const IMG_FrontFilterCreate failing[] = {
      createRecorder, [](IMG_JobContext*, int32_t, IMG_CommandFilter*) -> IMG_CommandFilter* {
        return nullptr;
      }};
  EXPECT_EQ(IMG_CommandProcessor_CreateWithFront(&own->context, own, 200, 100, 0, failing, 2),
            nullptr);
  EXPECT_EQ(recording.calls, Strings{"F1:Destroy"});
  // A first size of 0 or 70000, a last argument of 2, a null context and a null job are each
  // refused with null.
  EXPECT_EQ(IMG_CommandProcessor_Create(&own->context, own, 0, 100, 0), nullptr);
  EXPECT_EQ(IMG_CommandProcessor_Create(&own->context, own, 200, 100, 2), nullptr);
  EXPECT_EQ(IMG_CommandProcessor_Create(&own->context, own, 70000, 100, 0), nullptr);
  EXPECT_EQ(IMG_CommandProcessor_Create(nullptr, own, 200, 100, 0), nullptr);
  EXPECT_EQ(IMG_CommandProcessor_Create(&own->context, nullptr, 200, 100, 0), nullptr);
  EXPECT_EQ(poolInUse(), before);

  const IMG_ShortPoint two[2] = {{0, 0}, {1, 1}};
  EXPECT_EQ(IMG_CommandProcessor_DrawLine(nullptr, 2, two), -1);
  EXPECT_EQ(IMG_CommandProcessor_SetLineWidth(nullptr, 1.0f), -1);
  EXPECT_EQ(IMG_CommandProcessor_Destroy(nullptr), -1);
  // Zero-initialised, it has no context, so clip setup fails and no buffer is handed out.
  IMG_CommandProcessor noContext{};
  EXPECT_EQ(IMG_CommandProcessor_InitClip(&noContext), -1);
  EXPECT_EQ(IMG_CommandProcessor_AllocBuffer(&noContext, 8), nullptr);

  // The engine's processor: the raster-operation reduction in front of the
  // terminator.
  p = IMG_CommandProcessor_Create(&own->context, own, 200, 100, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->firstFilter->next, nullptr);
  EXPECT_EQ(p->firstFilter->next->next, nullptr);
  EXPECT_EQ(IMG_FRONT_FILTER_COUNT, 1);
  EXPECT_EQ(IMG_FRONT_FILTERS[0], IMG_CommandFilterRopReduction_Create);
  // Values right after creation: kind 0, code 13, draw mode 1.
  EXPECT_EQ(p->ropKind, 0);
  EXPECT_EQ(p->ropCode, 13);
  EXPECT_EQ(p->drawMode, 1);
  // The width passes through the reduction filter and reaches the page's graphics context.
  EXPECT_EQ(IMG_CommandProcessor_SetLineWidth(p, 2.5f), 0);
  EXPECT_EQ(p->page->graphicsContext.lineWidth, 2.5f);
}

}  // namespace
