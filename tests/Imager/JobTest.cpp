// The Imager job's creation, teardown, job and page operations, over the
// recording command chain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "Imager/src/IMG_CommandProcessor.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_Page.h"
#include "ImagerJobFixture.h"
#include "PageManager/src/PM_PageManager.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_Services.h"
#include "services/HB_Services.h"

namespace {

using Strings = std::vector<std::string>;

// A named edit of the default setup; each edit in the table below must make creation refuse on its
// own.
struct CreateCase {
  const char* what;
  std::function<void(ImagerJobSetup&)> change;
};

TEST_F(ImagerJobTest, CreationBuildsTheJobBehindItsRecord) {
  ASSERT_NE(create(), nullptr);
  // The services block must start exactly IMG_JOB_RECORD_BYTES past the job's own address, so the
  // job record sits directly in front of it.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(job->services),
            reinterpret_cast<uint8_t*>(job) + IMG_JOB_RECORD_BYTES);
  const IMG_JobContext& c = job->context;
  EXPECT_EQ(c.services, job->services);
  EXPECT_NE(c.renderer, nullptr);
  EXPECT_NE(c.pageManager, nullptr);
  EXPECT_NE(c.fontServices, nullptr);
  EXPECT_EQ(c.log, nullptr);
  EXPECT_EQ(c.edgeSinkSet, edgeSinkSet());
  EXPECT_EQ(c.job, job);
  EXPECT_EQ(job->pageManagerInterface, chain.pageManagerInterface());
  // Creation makes exactly one chain call, the interface creation, and hands it the job's context.
  EXPECT_EQ(chain.calls, Strings{"InterfaceCreate(600,600)"});
  EXPECT_EQ(chain.createdContext, &job->context);
  EXPECT_EQ(job->processor, nullptr);
  EXPECT_EQ(job->outputResolutionX, 600);
  // The image resolution is kept apart from the output resolution: 300 here against 600.
  EXPECT_EQ(job->imageResolutionX, 300);
  EXPECT_EQ(job->deviceMaxHeight, 1600);
  EXPECT_EQ(job->patternMode, 0);
  EXPECT_EQ(job->patternResolution, 0);
  EXPECT_EQ(job->pageCounter, 0);
  EXPECT_EQ(job->currentSaveLevel, 0);
  EXPECT_EQ(job->imageSmoothingStrengthB, 0);
  // The font engine's arena came from the display-list pool.
  EXPECT_GE(HB_Services_GetDisplayListPoolSize(job->services),
            static_cast<int32_t>(FNT_ARENA_BYTES));
  EXPECT_NE(c.fontServices->engine->arena, nullptr);
}

// Besides the bad setups, null areas, a null edge sink set and a null colour are each refused;
// none of them may post a message, call the chain, keep a descriptor open or leave a file behind.
TEST_F(ImagerJobTest, EachCreationCheckGivesNullWithoutReportOrLeftovers) {
  const CreateCase cases[] = {
      {"display-list area no larger than the record",
       [](ImagerJobSetup& s) { s.dlSize = IMG_JOB_RECORD_BYTES; }},
      {"raster area empty", [](ImagerJobSetup& s) { s.rbSize = 0; }},
      {"input 600 x 300", [](ImagerJobSetup& s) { s.inputY = 300; }},
      {"image X 600 above output 300",
       [](ImagerJobSetup& s) {
         s.outputX = 300;
         s.imageX = 600;
       }},
      {"image Y above output Y", [](ImagerJobSetup& s) { s.imageY = 601; }},
  };
  // Taken before any attempt, so a descriptor left open by a refused creation shows up in the
  // comparison at the end.
  std::vector<int> descriptors = OpenDescriptors();
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImagerJobSetup setup;
    c.change(setup);
    EXPECT_EQ(create(setup), nullptr);
  }
  // 64 words, that is 512 bytes, serve as the other area while one area pointer is null.
  uint64_t area[64];
  EXPECT_EQ(IMG_Job_CreateWithChain(chain.links(), nullptr, 1 << 20, 0, 0, area, sizeof(area), 600,
                                    600, 600, 600, 300, 300, 100, 100, directory.path().c_str(),
                                    edgeSinkSet(), colour),
            nullptr);
  EXPECT_EQ(IMG_Job_CreateWithChain(chain.links(), area, sizeof(area), 0, 0, nullptr, 1 << 20,
                                    600, 600, 600, 600, 300, 300, 100, 100,
                                    directory.path().c_str(), edgeSinkSet(), colour),
            nullptr);
  // Both areas are 1 MiB (2^17 words of 8 bytes each), so only the null edge sink set, then the
  // null colour, can be the reason for the refusal.
  std::vector<uint64_t> dl(1 << 17), rb(1 << 17);
  EXPECT_EQ(IMG_Job_CreateWithChain(chain.links(), dl.data(), 1 << 20, 0, 0, rb.data(), 1 << 20,
                                    600, 600, 600, 600, 300, 300, 100, 100,
                                    directory.path().c_str(), nullptr, colour),
            nullptr);
  EXPECT_EQ(IMG_Job_CreateWithChain(chain.links(), dl.data(), 1 << 20, 0, 0, rb.data(), 1 << 20,
                                    600, 600, 600, 600, 300, 300, 100, 100,
                                    directory.path().c_str(), edgeSinkSet(), nullptr),
            nullptr);
  // Reports made before the job's context exists go nowhere.
  EXPECT_TRUE(messages.lines().empty());
  // An empty call list shows that every refusal comes before the interface is created.
  EXPECT_TRUE(chain.calls.empty());
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(directory.entries().empty());
}

// Creation that fails partway must undo what it already built: no descriptors or files may remain.
TEST_F(ImagerJobTest, EachFailingPartGivesNullAndDestroysWhatWasMade) {
  std::vector<int> descriptors = OpenDescriptors();
  // Areas too small for the renderer, the page manager or the font arena.
  int failed = 0;
  // Raster areas of 4 KiB and 64 KiB.
  for (uint32_t rb : {4096u, 65536u}) {
    ImagerJobSetup setup;
    setup.rbSize = rb;
    failed += create(setup) == nullptr;
  }
  // Display-list sizes of 64 KiB, 256 KiB, 448 KiB and so on in steps of 192 KiB, up to 2944 KiB:
  // 16 attempts.
  for (uint32_t dl = 64u << 10; dl < (3u << 20); dl += 192u << 10) {
    ImagerJobSetup setup;
    setup.dlSize = dl;
    if (create(setup) == nullptr) {
      ++failed;
      continue;
    }
    // The first size that serves everything holds the arena.
    EXPECT_GT(dl, FNT_ARENA_BYTES);
    // A job that was made is destroyed at once and the pointer cleared, so the next attempt starts
    // from nothing and the fixture does not see a destroyed job.
    IMG_Job_Destroy(job);
    job = nullptr;
  }
  // At least four of the 18 attempts must fail.
  EXPECT_GE(failed, 4);
  // The interface cannot be made.
  chain.clear();
  // A non-zero result from the interface creation must make creation give null after that single
  // attempt.
  chain.results["InterfaceCreate"] = 1;
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(chain.count("InterfaceCreate"), 1);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(directory.entries().empty());
}

TEST_F(ImagerJobTest, TheEngineTableStartsPagesOnTheRealChain) {
  // IMG_Job_Create builds the engine's own chain, so this job runs on the real page manager with 3
  // MiB and 2 MiB areas.
  std::vector<uint64_t> dl((3u << 20) / 8), rb((2u << 20) / 8);
  IMG_Job* own = IMG_Job_Create(dl.data(), 3u << 20, 0, 0, rb.data(), 2u << 20, 600, 600, 600, 600,
                                300, 300, 1200, 1600, directory.path().c_str(), edgeSinkSet(),
                                colour);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->pageManagerInterface, nullptr);
  EXPECT_EQ(own->pageManagerInterface->context, &own->context);
  ASSERT_EQ(IMG_Job_StartJob(own, 0), 0);
  std::vector<uint8_t> record = pageRecord(2, 800, 1000);
  ASSERT_EQ(IMG_Job_StartPage(own, record.data(), nullptr, pmParameter), 0);
  EXPECT_TRUE(failures().empty());
  ASSERT_NE(own->processor, nullptr);
  // Page numbers start at 1.
  EXPECT_EQ(own->processor->firstFilter->pageNumber, 1);
  EXPECT_EQ(IMG_Job_SetLineWidth(own, 1.5f), 0);
  EXPECT_EQ(own->processor->page->graphicsContext.lineWidth, 1.5f);
  EXPECT_EQ(IMG_Job_EndPage(own), 0);
  EXPECT_EQ(own->processor, nullptr);
  // Once the page has ended there is no processor, so attribute calls give -1.
  EXPECT_EQ(IMG_Job_SetLineWidth(own, 1.0f), -1);
  // A page left open is given up with the job.
  ASSERT_EQ(IMG_Job_StartPage(own, record.data(), nullptr, pmParameter), 0);
  // The counter keeps going across pages: the second page is number 2.
  EXPECT_EQ(own->processor->firstFilter->pageNumber, 2);
  EXPECT_EQ(IMG_Job_Destroy(own), 0);
}

// Pattern modes 0 to 2 are accepted; 3 is reported and leaves the earlier mode 2 in place.
TEST_F(ImagerJobTest, JobStartAndEnd) {
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(IMG_Job_StartJob(job, 2), 0);
  EXPECT_EQ(job->patternMode, 2);
  EXPECT_EQ(IMG_Job_StartJob(job, 3), -1);
  EXPECT_EQ(job->patternMode, 2);
  EXPECT_EQ(failures(), Strings{"patternMode == 0 || patternMode == 1 || patternMode == 2"});
  EXPECT_EQ(IMG_Job_EndJob(job), 0);
  EXPECT_EQ(IMG_Job_StartJob(nullptr, 0), -1);
  EXPECT_EQ(IMG_Job_EndJob(nullptr), -1);
  // Still only the one report: the calls with a null job post nothing.
  EXPECT_EQ(failures().size(), 1u);
}

TEST_F(ImagerJobTest, PageStartCreatesTheProcessorAndStartsTheInterface) {
  ASSERT_NE(create(), nullptr);
  chain.clear();
  std::vector<uint8_t> record = pageRecord(1, 800, 1000, 3);
  chain.name(pmParameter, "pm");
  ASSERT_EQ(IMG_Job_StartPage(job, record.data(), nullptr, pmParameter), 0);
  // The processor is created before the interface page starts; the 3 from the page record and the
  // named parameter reach the interface unchanged.
  EXPECT_EQ(chain.calls, (Strings{"Create(800,1000,1)", "InterfaceStartPage(800,1000,1,pm,3)"}));
  EXPECT_EQ(chain.createdJob, job);
  EXPECT_EQ(chain.createdContext, &job->context);
  EXPECT_EQ(job->processor, chain.processor());
  EXPECT_EQ(job->pageCounter, 1);
  // A second start inside the page changes nothing.
  EXPECT_EQ(startPage(), -1);
  EXPECT_EQ(failures(), Strings{"job->processor == IMG_NULL"});
  EXPECT_EQ(chain.count("Create"), 1);
  EXPECT_EQ(job->pageCounter, 1);
}

TEST_F(ImagerJobTest, PageStartRefusals) {
  ASSERT_NE(create(), nullptr);
  chain.clear();
  // Kinds other than 1 and 2: -1 without a report, no processor.
  EXPECT_EQ(startPage(3), -1);
  EXPECT_EQ(startPage(0), -1);
  EXPECT_TRUE(failures().empty());
  std::vector<uint8_t> record = pageRecord(2, 800, 1000);
  EXPECT_EQ(IMG_Job_StartPage(job, record.data(), nullptr, nullptr), -1);
  EXPECT_EQ(IMG_Job_StartPage(job, nullptr, nullptr, pmParameter), -1);
  // With Create failing, the report names the missing processor and the counter stays at 0, so it
  // only advances once a processor exists.
  chain.results["Create"] = 1;
  EXPECT_EQ(startPage(2), -1);
  EXPECT_EQ(failures(), (Strings{"pmParameter != IMG_NULL", "pageRecord != IMG_NULL",
                                 "job->processor != IMG_NULL"}));
  // Only the Create call is recorded: the null-parameter and null-record refusals reach no chain.
  EXPECT_EQ(chain.calls, Strings{"Create(800,1000,0)"});
  EXPECT_EQ(job->processor, nullptr);
  EXPECT_EQ(job->pageCounter, 0);
  EXPECT_EQ(IMG_Job_StartPage(nullptr, record.data(), nullptr, pmParameter), -1);
}

TEST_F(ImagerJobTest, AFailedInterfaceStartTakesTheProcessorAwayAgain) {
  ASSERT_NE(create(), nullptr);
  chain.clear();
  // A failing interface start gives -1 without a report, destroys the processor just made and
  // leaves the counter unchanged.
  chain.results["InterfaceStartPage"] = -1;
  EXPECT_EQ(startPage(), -1);
  EXPECT_TRUE(failures().empty());
  EXPECT_EQ(job->processor, nullptr);
  // No processor is left alive from the failed start.
  EXPECT_EQ(chain.processorsAlive, 0);
  EXPECT_EQ(job->pageCounter, 0);
  // The next page starts.
  chain.results.clear();
  EXPECT_EQ(startPage(), 0);
  EXPECT_EQ(job->pageCounter, 1);
}

TEST_F(ImagerJobTest, PageEndRunsTheHookDestroysTheProcessorAndEndsTheInterface) {
  ASSERT_NE(create(), nullptr);
  ASSERT_EQ(startPage(), 0);
  chain.clear();
  chain.results["InterfaceEndPage"] = 7;  // passed on as it comes
  EXPECT_EQ(IMG_Job_EndPage(job), 7);
  // The order is fixed: the end-of-page hook, then the processor's destruction, then the
  // interface's end of page.
  EXPECT_EQ(chain.calls, (Strings{"EndPageHook()", "Destroy()", "InterfaceEndPage()"}));
  EXPECT_EQ(job->processor, nullptr);
  // EndPage twice.
  EXPECT_EQ(IMG_Job_EndPage(job), -1);
  EXPECT_EQ(failures(), Strings{"job->processor != IMG_NULL"});
  EXPECT_EQ(IMG_Job_EndPage(nullptr), -1);
}

TEST_F(ImagerJobTest, AFailingHookOrDestroyStillEndsTheInterfacePage) {
  struct Case {
    const char* failing;
    const char* text;
  };
  // Each case fails one step; the report text names the variable that held that step's result.
  for (const Case& c : {Case{"EndPageHook", "ret1 == 0"}, Case{"Destroy", "ret2 == 0"}}) {
    SCOPED_TRACE(c.failing);
    ASSERT_NE(create(), nullptr);
    ASSERT_EQ(startPage(), 0);
    chain.clear();
    messages.clear();
    chain.results[c.failing] = -1;
    EXPECT_EQ(IMG_Job_EndPage(job), -1);
    EXPECT_EQ(failures(), Strings{c.text});
    // A failing step does not stop the rest: all three calls are still made and the processor is
    // gone.
    EXPECT_EQ(chain.calls, (Strings{"EndPageHook()", "Destroy()", "InterfaceEndPage()"}));
    EXPECT_EQ(job->processor, nullptr);
    chain.results.clear();
    EXPECT_EQ(startPage(), 0);
    // The counter is 2: the page whose end failed still counted.
    EXPECT_EQ(job->pageCounter, 2);
    // Destroyed within the loop because the next case creates a new job.
    IMG_Job_Destroy(job);
    job = nullptr;
  }
}

TEST_F(ImagerJobTest, PageShowRunsTheHookThenRendersWithThePagesColour) {
  ASSERT_NE(create(), nullptr);
  ASSERT_EQ(startPage(), 0);
  chain.clear();
  int32_t location[2] = {5, 6};
  int32_t rnd[4] = {3, 4, 2, 1};
  chain.name(location, "location");
  chain.name(rnd, "rnd");
  chain.name(colour, "colour");
  // With the page colour set to the named colour, the render call prints it as "colour".
  chain.pageColour = colour;
  EXPECT_EQ(IMG_Job_ShowPage(job, location, rnd), 0);
  // The hook runs first; rendering then takes the renderer parameter, the colour and the location
  // in that order.
  EXPECT_EQ(chain.calls, (Strings{"ShowPageHook()", "InterfaceRenderPage(rnd,colour,location)"}));
  // The page stays open. A second show reaches the interface, whose page
  // manager refuses to finish a page twice: -1.
  chain.clear();
  chain.results["InterfaceRenderPage"] = -1;
  EXPECT_EQ(IMG_Job_ShowPage(job, location, rnd), -1);
  EXPECT_EQ(failures(), Strings{"ret == 0"});
  EXPECT_NE(job->processor, nullptr);
  // A failing hook: nothing is rendered.
  chain.clear();
  messages.clear();
  chain.results["ShowPageHook"] = -1;
  EXPECT_EQ(IMG_Job_ShowPage(job, location, rnd), -1);
  EXPECT_EQ(chain.calls, Strings{"ShowPageHook()"});
  EXPECT_EQ(failures(), Strings{"ret == 0"});
  // Missing location or renderer parameter: reported without a context.
  chain.clear();
  messages.clear();
  // A null location or renderer parameter gives -1 before any chain call and posts no message.
  EXPECT_EQ(IMG_Job_ShowPage(job, nullptr, rnd), -1);
  EXPECT_EQ(IMG_Job_ShowPage(job, location, nullptr), -1);
  EXPECT_TRUE(chain.calls.empty());
  EXPECT_TRUE(messages.lines().empty());
  // No page object.
  chain.results["GetPage"] = 1;
  EXPECT_EQ(IMG_Job_ShowPage(job, location, rnd), -1);
  EXPECT_EQ(failures(), Strings{"job->processor->page != IMG_NULL"});
  // Ending the page still works, after which a show fails on the missing processor.
  ASSERT_EQ(IMG_Job_EndPage(job), 0);
  messages.clear();
  EXPECT_EQ(IMG_Job_ShowPage(job, location, rnd), -1);
  EXPECT_EQ(failures(), Strings{"job->processor != IMG_NULL"});
}

TEST_F(ImagerJobTest, DestroyGivesUpAnOpenPageWithoutDrawing) {
  ASSERT_NE(create(), nullptr);
  ASSERT_EQ(startPage(), 0);
  chain.clear();
  EXPECT_EQ(IMG_Job_Destroy(job), 0);
  job = nullptr;
  // No end-of-page hook runs: the processor is destroyed, the interface page ended and the
  // interface destroyed, in that order.
  EXPECT_EQ(chain.calls, (Strings{"Destroy()", "InterfaceEndPage()", "InterfaceDestroy()"}));
  EXPECT_EQ(chain.processorsAlive, 0);
  EXPECT_EQ(IMG_Job_Destroy(nullptr), -1);
}

TEST_F(ImagerJobTest, ReportsCarryTheConditionThePathAndTheLine) {
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(IMG_Job_SetLineCap(job, 1), -1);
  ASSERT_EQ(messages.lines().size(), 1u);
  const std::string& line = messages.lines()[0];
  // rfind with position 0 checks that the report starts with the condition text.
  EXPECT_EQ(line.rfind("REQUIRE(job->processor != IMG_NULL) failed\n file = ", 0), 0u) << line;
  EXPECT_NE(line.find("Imager/src/IMG_Imager.cpp\n line = "), std::string::npos) << line;
  // A job without a context to report in: nothing is posted.
  messages.clear();
  EXPECT_EQ(IMG_Job_SetLineCap(nullptr, 1), -1);
  EXPECT_TRUE(messages.lines().empty());
}

TEST_F(ImagerJobTest, TheLogIsNeverAFile) {
  ASSERT_NE(create(), nullptr);
  // Both calls fail and post reports, yet no log file appears either in the working directory or
  // in the job's directory.
  EXPECT_EQ(IMG_Job_SetLineWidth(job, 1.0f), -1);
  EXPECT_EQ(IMG_Job_StartJob(job, 9), -1);
  EXPECT_EQ(access("IMG_LOG.txt", F_OK), -1);
  EXPECT_FALSE(directory.contains("IMG_LOG.txt"));
  // A NULL context posts nothing and leaves its arguments alone.
  messages.clear();
  // (an address that would fault if it were formatted)
  IMG_LogPrintf(nullptr, "%s", reinterpret_cast<const char*>(uintptr_t{8}));
  EXPECT_TRUE(messages.lines().empty());
  // An attached stream gets each report at once.
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  // An attached stream gets the formatted text, and the same text is also posted to the messages.
  job->context.log = stream;
  IMG_LogPrintf(&job->context, "%4d:%s\n", 7, "trace");
  // Rewound so that what was just written can be read back.
  std::rewind(stream);
  char text[32] = {};
  ASSERT_NE(std::fgets(text, sizeof(text), stream), nullptr);
  EXPECT_STREQ(text, "   7:trace\n");
  EXPECT_EQ(messages.lines(), Strings{"   7:trace\n"});
  job->context.log = nullptr;
  std::fclose(stream);
  // Opening a log by name succeeds yet attaches nothing.
  EXPECT_EQ(IMG_LogOpen(&job->context, "IMG_LOG.txt"), 0);
  EXPECT_EQ(job->context.log, nullptr);
  EXPECT_EQ(IMG_LogIsValid(nullptr), 1);
}

TEST_F(ImagerJobTest, AllocObjectReportsWhatItCouldNotGet) {
  ASSERT_NE(create(), nullptr);
  // A 64-byte block comes from the job's services and goes back with HB_Services_Free.
  void* block = IMG_AllocObject(&job->context, 64, "Thing", "here.cpp", 12);
  EXPECT_NE(block, nullptr);
  HB_Services_Free(job->services, block);
  // A request of 1 << 30 bytes fails and posts one line with the object's name, the size in
  // decimal, the file and the line.
  EXPECT_EQ(IMG_AllocObject(&job->context, 1u << 30, "Thing", "here.cpp", 12), nullptr);
  EXPECT_EQ(messages.lines(),
            Strings{"Cannot allocate object Thing size = 1073741824 file = here.cpp line = 12\n"});
}

}  // namespace
