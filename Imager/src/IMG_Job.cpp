/*
 * Builds, runs and tears down an imaging job inside memory the host supplies. Creation puts the
 * job record at the start of the first area and gives the rest of it, with the second area, to a
 * services object. On that it builds the renderer, page manager, font services and log, then the
 * page-manager interface through the command chain's function table. Pages sit between StartJob
 * and EndJob as StartPage, ShowPage, EndPage. A non-null job->processor marks an open page, and
 * only one page may be open at a time.
 */
#include "Imager/src/IMG_Job.h"

#include <cstring>

#include "Imager/src/IMG_Log.h"
#include "PageManager/src/PM_PageManager.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "fonts/FNT_Services.h"
#include "services/HB_Services.h"

namespace {

// Handed to PM_PageManager_Create as its last argument when the job is created.
constexpr int32_t IMG_CLIP_SAVE_LEVELS = 33;
// Opened by IMG_LogOpen only after the renderer, page manager and font services all exist.
constexpr const char* IMG_LOG_NAME = "IMG_LOG.txt";

// Byte offsets of the page record (the page descriptor's layout).
constexpr size_t PAGE_KIND = 4;
constexpr size_t PAGE_WIDTH = 6;
constexpr size_t PAGE_HEIGHT = 8;
// The orientation word is passed through untouched to the interface's page start.
constexpr size_t PAGE_ORIENTATION = 10;

// Copies two bytes through memcpy, so the record needs no alignment; the word is read in host byte
// order. For example, offset 6 reads bytes 6 and 7 of the record.
uint16_t readWord(const void* record, size_t offset) {
  uint16_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(value));
  return value;
}

// Destroys what a job made, newest first; each part only when present.
void destroyParts(IMG_Job* job) {
  // The interface goes first because it was made last; resetting the pointer stops a repeated call
  // from destroying it twice.
  if (job->pageManagerInterface != nullptr) {
    if (job->chain->InterfaceDestroy != nullptr)
      job->chain->InterfaceDestroy(job->pageManagerInterface);
    job->pageManagerInterface = nullptr;
  }
  if (job->context.log != nullptr) IMG_LogClose(&job->context);
  if (job->context.fontServices != nullptr) FNT_Services_Destroy(job->context.fontServices);
  if (job->context.pageManager != nullptr) PM_PageManager_Destroy(job->context.pageManager);
  if (job->context.renderer != nullptr) RND_Renderer_Destroy(job->context.renderer);
  if (job->services != nullptr) HB_Services_Destroy(job->services);
  // Pointers are cleared so a later call finds nothing to destroy; context.services is only
  // cleared, because it is the same object as job->services, which is destroyed once above.
  job->context.fontServices = nullptr;
  job->context.pageManager = nullptr;
  job->context.renderer = nullptr;
  job->context.services = nullptr;
  job->services = nullptr;
}

}  // namespace

IMG_Job* IMG_Job_Create(void* dlAddress1, uint32_t dlSize1, uint32_t reserved1, uint32_t reserved2,
                        void* rbAddress, uint32_t rbSize, uint16_t outputResolutionX,
                        uint16_t outputResolutionY, uint16_t inputResolutionX,
                        uint16_t inputResolutionY, uint16_t imageResolutionX,
                        uint16_t imageResolutionY, uint16_t deviceMaxWidth,
                        uint16_t deviceMaxHeight, const char* directory,
                        ES_Distributor* edgeSinkSet, RND_CstParameter* cstParameter) {
  // Uses the built-in command chain; IMG_Job_CreateWithChain lets another function table be
  // supplied.
  return IMG_Job_CreateWithChain(&IMG_COMMAND_CHAIN_LINKS, dlAddress1, dlSize1, reserved1,
                                 reserved2, rbAddress, rbSize, outputResolutionX,
                                 outputResolutionY, inputResolutionX, inputResolutionY,
                                 imageResolutionX, imageResolutionY, deviceMaxWidth,
                                 deviceMaxHeight, directory, edgeSinkSet, cstParameter);
}

IMG_Job* IMG_Job_CreateWithChain(const IMG_CommandChainLinks* chain, void* dlAddress1,
                                 uint32_t dlSize1, uint32_t, uint32_t, void* rbAddress,
                                 uint32_t rbSize, uint16_t outputResolutionX,
                                 uint16_t outputResolutionY, uint16_t inputResolutionX,
                                 uint16_t inputResolutionY, uint16_t imageResolutionX,
                                 uint16_t imageResolutionY, uint16_t deviceMaxWidth,
                                 uint16_t deviceMaxHeight, const char* directory,
                                 ES_Distributor* edgeSinkSet, RND_CstParameter* cstParameter) {
  // Reports made before the job's context exists go nowhere.
  auto check = [](bool condition, const char* text, int line) {
    // A null context is passed because the job and its log do not exist yet.
    if (!condition) IMG_LogRequireFailed(nullptr, text, __FILE__, line);
    return condition;
  };
  // The || chain stops at the first failed check, so only that one is reported. A null chain
  // returns nullptr with no report. dlSize1 must be strictly larger than the record, so the
  // services get at least one byte of the first area.
  if (!check(dlAddress1 != nullptr, "dlAddress1 != 0", __LINE__) ||
      !check(dlSize1 > IMG_JOB_RECORD_BYTES, "dlSize1 > sizeof(IMG_Job)", __LINE__) ||
      !check(rbAddress != nullptr, "rbAddress != 0", __LINE__) ||
      !check(rbSize > 0, "rbSize > 0", __LINE__) ||
      !check(inputResolutionX == inputResolutionY, "inputResolutionX == inputResolutionY",
             __LINE__) ||
      !check(imageResolutionX <= outputResolutionX, "imageResolutionX <= outputResolutionX",
             __LINE__) ||
      !check(imageResolutionY <= outputResolutionY, "imageResolutionY <= outputResolutionY",
             __LINE__) ||
      !check(edgeSinkSet != nullptr, "edgeSinkSet != IMG_NULL", __LINE__) ||
      !check(cstParameter != nullptr, "cstParameter != IMG_NULL", __LINE__) || chain == nullptr)
    return nullptr;

  // Every field is zeroed before use, so a later destroyParts treats each part not yet built as
  // absent.
  auto* job = static_cast<IMG_Job*>(dlAddress1);
  std::memset(job, 0, sizeof(*job));
  job->chain = chain;
  job->outputResolutionX = outputResolutionX;
  job->outputResolutionY = outputResolutionY;
  job->inputResolutionX = inputResolutionX;
  job->inputResolutionY = inputResolutionY;
  job->imageResolutionX = imageResolutionX;
  job->imageResolutionY = imageResolutionY;
  job->deviceMaxWidth = deviceMaxWidth;
  job->deviceMaxHeight = deviceMaxHeight;

  // For example, dlSize1 = IMG_JOB_RECORD_BYTES + 4096 gives the services 4096 bytes after the
  // record, plus all rbSize bytes of the second area.
  void* areas[2] = {static_cast<uint8_t*>(dlAddress1) + IMG_JOB_RECORD_BYTES, rbAddress};
  size_t sizes[2] = {dlSize1 - IMG_JOB_RECORD_BYTES, rbSize};
  job->services = HB_Services_Create(areas, sizes, 2, directory);
  // Nothing else has been built yet, so there is nothing to clean up here.
  if (job->services == nullptr) return nullptr;
  IMG_JobContext* context = &job->context;
  context->services = job->services;
  context->edgeSinkSet = edgeSinkSet;
  context->job = job;

  context->renderer = RND_Renderer_Create(job->services, outputResolutionX, outputResolutionY,
                                          deviceMaxWidth, deviceMaxHeight, cstParameter);
  // Each part is built only when the one before it exists, so the single check on fontServices
  // catches a failure at any of the three steps.
  if (context->renderer != nullptr)
    context->pageManager =
        PM_PageManager_Create(job->services, context->renderer, edgeSinkSet, outputResolutionX,
                              outputResolutionY, deviceMaxWidth, deviceMaxHeight,
                              IMG_CLIP_SAVE_LEVELS);
  if (context->pageManager != nullptr)
    context->fontServices = FNT_Services_Create(job->services, context->pageManager,
                                                outputResolutionX, outputResolutionY);
  if (context->fontServices == nullptr) {
    destroyParts(job);
    return nullptr;
  }
  IMG_LogOpen(context, IMG_LOG_NAME);

  // Without the command chain's interface the job stands without one, and no
  // page can start.
  if (job->chain->InterfaceCreate != nullptr) {
    job->pageManagerInterface =
        job->chain->InterfaceCreate(context, outputResolutionX, outputResolutionY);
    if (job->pageManagerInterface == nullptr) {
      destroyParts(job);
      return nullptr;
    }
  }
  // Already zero from the memset; it is kept as an explicit starting save level.
  job->currentSaveLevel = 0;
  return job;
}

int32_t IMG_Job_Destroy(IMG_Job* job) {
  IMG_REQUIRE(nullptr, job != nullptr, "job != IMG_NULL");
  // An open page is given up, not finished: its chain is destroyed without
  // the end-of-page hook (which could still draw), and the interface releases
  // the page manager's page.
  if (job->processor != nullptr) {
    // The chain's Destroy runs before the interface's page end, the same order EndPage uses.
    if (job->chain->Destroy != nullptr) job->chain->Destroy(job->processor);
    job->processor = nullptr;
    if (job->pageManagerInterface != nullptr && job->chain->InterfaceEndPage != nullptr)
      job->chain->InterfaceEndPage(job->pageManagerInterface);
  }
  destroyParts(job);
  return 0;
}

// patternMode is stored for the job. The renderer is started before the page manager, and both
// calls run before either result is checked.
int32_t IMG_Job_StartJob(IMG_Job* job, int32_t patternMode) {
  IMG_REQUIRE(nullptr, job != nullptr, "job != IMG_NULL");
  IMG_JobContext* context = &job->context;
  IMG_REQUIRE(context, patternMode == 0 || patternMode == 1 || patternMode == 2,
              "patternMode == 0 || patternMode == 1 || patternMode == 2");
  job->patternMode = patternMode;
  int32_t ret1 = RND_Renderer_StartJob(context->renderer);
  int32_t ret2 = PM_PageManager_StartJob(context->pageManager);
  IMG_REQUIRE(context, ret1 == 0, "ret1 == 0");
  IMG_REQUIRE(context, ret2 == 0, "ret2 == 0");
  return 0;
}

int32_t IMG_Job_EndJob(IMG_Job* job) {
  IMG_REQUIRE(nullptr, job != nullptr, "job != IMG_NULL");
  IMG_JobContext* context = &job->context;
  // Ends the page manager before the renderer, the reverse of StartJob.
  int32_t ret1 = PM_PageManager_EndJob(context->pageManager);
  int32_t ret2 = RND_Renderer_EndJob(context->renderer);
  IMG_REQUIRE(context, ret1 == 0, "ret1 == 0");
  IMG_REQUIRE(context, ret2 == 0, "ret2 == 0");
  return 0;
}

// The third parameter is ignored. Any kind other than 1 or 2 returns -1 before a processor is
// made. Kind 1 gives kindFlag 1; kind 2 gives 0.
int32_t IMG_Job_StartPage(IMG_Job* job, const void* pageRecord, const void*,
                          const int32_t* pmParameter) {
  IMG_REQUIRE(nullptr, job != nullptr, "job != IMG_NULL");
  IMG_JobContext* context = &job->context;
  IMG_REQUIRE(context, job->processor == nullptr, "job->processor == IMG_NULL");
  IMG_REQUIRE(context, pmParameter != nullptr, "pmParameter != IMG_NULL");
  IMG_REQUIRE(context, pageRecord != nullptr, "pageRecord != IMG_NULL");
  uint16_t kind = readWord(pageRecord, PAGE_KIND);
  if (kind != 1 && kind != 2) return -1;
  int32_t width = readWord(pageRecord, PAGE_WIDTH);
  int32_t height = readWord(pageRecord, PAGE_HEIGHT);
  int32_t orientation = readWord(pageRecord, PAGE_ORIENTATION);
  int32_t kindFlag = kind == 1 ? 1 : 0;

  const IMG_CommandChainLinks* chain = job->chain;
  // If the chain has no Create, the processor stays null and the check below reports it.
  if (chain->Create != nullptr) job->processor = chain->Create(context, job, width, height, kindFlag);
  IMG_REQUIRE(context, job->processor != nullptr, "job->processor != IMG_NULL");

  // Starts at -1, so a missing interface or start hook counts as a failed page start.
  int32_t ret = -1;
  if (job->pageManagerInterface != nullptr && chain->InterfaceStartPage != nullptr)
    ret = chain->InterfaceStartPage(job->pageManagerInterface, width, height, kindFlag,
                                    pmParameter, orientation);
  if (ret != 0) {
    // The page did not start: take the processor away again, so that the
    // next page start is not refused.
    if (chain->Destroy != nullptr) chain->Destroy(job->processor);
    job->processor = nullptr;
    return -1;
  }
  // Counts only pages whose start succeeded.
  ++job->pageCounter;
  return 0;
}

int32_t IMG_Job_EndPage(IMG_Job* job) {
  IMG_REQUIRE(nullptr, job != nullptr, "job != IMG_NULL");
  IMG_JobContext* context = &job->context;
  IMG_REQUIRE(context, job->processor != nullptr, "job->processor != IMG_NULL");
  // The processor goes in any case, and the interface ends its page even when
  // the chain failed, so that the page manager's page is released.
  const IMG_CommandChainLinks* chain = job->chain;
  IMG_CommandProcessor* processor = job->processor;
  // A missing hook counts as failure (-1). Both results are checked only after cleanup, so a
  // failure cannot stop the page from being released.
  int32_t ret1 = chain->EndPageHook != nullptr ? chain->EndPageHook(processor) : -1;
  int32_t ret2 = chain->Destroy != nullptr ? chain->Destroy(processor) : -1;
  job->processor = nullptr;
  int32_t ended = -1;
  if (job->pageManagerInterface != nullptr && chain->InterfaceEndPage != nullptr)
    ended = chain->InterfaceEndPage(job->pageManagerInterface);
  IMG_REQUIRE(context, ret1 == 0, "ret1 == 0");
  IMG_REQUIRE(context, ret2 == 0, "ret2 == 0");
  // The result comes from the interface's page end, or -1 when there is no interface or end hook.
  return ended;
}

int32_t IMG_Job_ShowPage(IMG_Job* job, const int32_t* location, const int32_t* rndParameter) {
  IMG_REQUIRE(nullptr, job != nullptr, "job != IMG_NULL");
  IMG_JobContext* context = &job->context;
  const IMG_CommandChainLinks* chain = job->chain;
  IMG_REQUIRE(context, job->processor != nullptr, "job->processor != IMG_NULL");
  // The page comes from the chain's GetPage. If GetPage is missing, page stays null and the next
  // check reports it.
  IMG_Page* page = chain->GetPage != nullptr ? chain->GetPage(job->processor) : nullptr;
  IMG_REQUIRE(context, page != nullptr, "job->processor->page != IMG_NULL");
  // These two checks pass a null context, unlike the job-related checks around them.
  IMG_REQUIRE(nullptr, location != nullptr, "location != IMG_NULL");
  IMG_REQUIRE(nullptr, rndParameter != nullptr, "rndParameter != IMG_NULL");
  // The show hook runs on the processor before the page is rendered, and it must return 0.
  int32_t ret = chain->ShowPageHook != nullptr ? chain->ShowPageHook(job->processor) : -1;
  IMG_REQUIRE(context, ret == 0, "ret == 0");
  // May be null when the chain has no getter; the null is passed to rendering unchanged.
  RND_CstParameter* colorParameter =
      chain->GetPageColorParameter != nullptr ? chain->GetPageColorParameter(page) : nullptr;
  // Reset, so a missing interface or render hook reads as failure rather than the show hook's 0.
  ret = -1;
  if (job->pageManagerInterface != nullptr && chain->InterfaceRenderPage != nullptr)
    ret = chain->InterfaceRenderPage(job->pageManagerInterface, rndParameter, colorParameter,
                                     location);
  IMG_REQUIRE(context, ret == 0, "ret == 0");
  return 0;
}
