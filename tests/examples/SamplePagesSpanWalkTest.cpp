// The sample host's pages, drawn through the exports by the host's own page
// code into the engine in this process, with the span walk checked line by
// line against the plain reference (support/ReferenceSpanWalk): at the start
// of every render pass the display list is copied and read by the format's
// test reader, and every span line the walk builds (the line itself, or over
// a replayed base page the object line) must hold the spans the list-walk
// merger makes of the objects' runs in active-list order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Imager/src/IMG_Job.h"
#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_PageManager.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "examples/sample_host/SampleEngine.h"
#include "examples/sample_host/SampleFormats.h"
#include "examples/sample_host/SampleJob.h"
#include "examples/sample_host/SamplePages.h"
#include "interface/HB_Handle.h"
#include "support/ReferenceSpanWalk.h"
#include "support/TestDirectory.h"

namespace {

constexpr size_t DISPLAY_LIST_BYTES = 24u << 20;  // the sample job's display-list area

// The walk's lines as the renderer hands them to the distributor, checked on
// the way.
struct Check {
  HB_Handle* handle = nullptr;
  RND_DLRenderer* state = nullptr;
  const RND_DLRendererLinks* original = nullptr;
  RND_DLRendererLinks links{};
  ReferenceSpanWalk reference;
  bool readable = false;
  bool rop = false;
  int32_t y = 0;
  ES_SpanLine* line = nullptr;
  bool fresh = false;
  int64_t compared = 0;
  int32_t passes = 0;
  std::vector<std::string> problems;
};
Check* gCheck = nullptr;

int32_t beginPass(ES_Distributor* d, int32_t mode, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* format, const int32_t* baseFiles,
                  const int32_t* outputFiles, int32_t extra) {
  Check& c = *gCheck;
  // The page being rendered is the display-list generator's.
  PM_PageManager* pm = c.handle->imagerJob->context.pageManager;
  auto* generator = static_cast<PM_DLGenerator*>(pm->generator->implementation);
  const PM_PageDescriptor* page = generator->descriptor;
  const auto* areaEnd = static_cast<const uint8_t*>(c.handle->displayListArea) + DISPLAY_LIST_BYTES;
  std::string error;
  c.readable = c.reference.Read(page, static_cast<size_t>(areaEnd - page->base), &error);
  if (!c.readable) c.problems.push_back("pass " + std::to_string(c.passes) + ": " + error);
  c.rop = page->ropFlag != 0;
  c.y = 0;
  ++c.passes;
  return c.original->BeginPass(d, mode, buffer, size, width, height, format, baseFiles,
                               outputFiles, extra);
}

ES_SpanLine* getLine(ES_Distributor* d) {
  Check& c = *gCheck;
  c.line = c.original->GetLine(d);
  c.fresh = c.line != nullptr && c.line->spanCount == 0;
  return c.line;
}

int32_t putLine(ES_Distributor* d) {
  Check& c = *gCheck;
  if (c.readable && c.y < c.reference.Height() && c.reference.LineFlags(c.y) == 0 &&
      c.problems.size() < 5) {
    const RND_DLRenderer* s = c.state;
    const ES_SpanLine* built = c.fresh ? c.line : &s->objectLine;
    const uint32_t white = c.rop ? s->whiteT0.value.word : s->whiteT1.value.word;
    const std::string problem = CompareSpanLines(c.reference.Line(c.y, s->dlBase, white),
                                                 built->spans, built->spanCount, !c.rop);
    if (!problem.empty())
      c.problems.push_back("pass " + std::to_string(c.passes) + " line " + std::to_string(c.y) +
                           ": " + problem);
    ++c.compared;
  }
  ++c.y;
  return c.original->PutLine(d);
}

// The engine of this process behind the sample host's table of exports.
void bindInProcess(SampleEngine& engine) {
#define BIND_EXPORT(name) engine.name = &::name;
  SAMPLE_ENGINE_EXPORTS(BIND_EXPORT)
#undef BIND_EXPORT
}

class SamplePagesSpanWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(SamplePagesSpanWalk, EveryLineMatchesTheReference) {
  SampleEngine engine("");  // nothing loaded: bound to this process below
  bindInProcess(engine);
  TestDirectory directory;
  SampleJobSettings settings;
  settings.format = SampleFormat_Find(GetParam());
  ASSERT_NE(settings.format, nullptr);
  settings.output = directory.path() + "job.out";
  const char* build = std::getenv("PK_BUILD_DIR");
  settings.resourceLibrary =
      std::string(build != nullptr ? build : PK_BUILD_DIR) + "/examples/libsample_resource.so";
  settings.pages = SAMPLE_PAGE_COUNT;
  Check check;
  gCheck = &check;
  SampleTally tally;
  const SampleJobResult result =
      SampleJob_Run(engine, settings, [&](HB_Handle* handle, int32_t page) {
        // The renderer takes the table of its neighbours with the checks.
        RND_DLRenderer* state = handle->imagerJob->context.renderer->state;
        if (state->links != &check.links) {
          check.handle = handle;
          check.state = state;
          check.original = state->links;
          check.links = *state->links;
          check.links.BeginPass = beginPass;
          check.links.GetLine = getLine;
          check.links.PutLine = putLine;
          state->links = &check.links;
        }
        SamplePages_Draw(engine, handle, page, SAMPLE_POINTS_TO_PIXELS, &tally);
      });
  gCheck = nullptr;
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.pagesDone, SAMPLE_PAGE_COUNT);
  EXPECT_GE(check.passes, SAMPLE_PAGE_COUNT);
  EXPECT_GT(check.compared, 5 * SAMPLE_PAGE_HEIGHT / 2);
  EXPECT_TRUE(check.problems.empty()) << check.problems.front();
}

INSTANTIATE_TEST_SUITE_P(Formats, SamplePagesSpanWalk,
                         ::testing::Values("volmira", "omba", "pdf-1bit"),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
