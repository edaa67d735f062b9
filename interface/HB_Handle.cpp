#include "interface/HB_Handle.h"

#include <cstdlib>
#include <cstring>

#include "Imager/src/IMG_Job.h"
#include "PageManager/src/PM_PageManager.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "interface/HB_JobContext.h"
#include "services/HB_MemBlock.h"
#include "services/SIF_Services.h"

namespace {

constexpr int32_t HB_MEMSIZE_FIGURE = 0xFF0000;
constexpr uint16_t MAX_OUTPUT_RESOLUTION = 1200;

// The checks the layers make of the init parameters, made before anything is
// allocated. Besides the layers' own checks, resolutions of 0 (later divisors)
// and areas the pools cannot address are refused.
bool parametersValid(const HB_InitParameters& p) {
  if (p.displayListSize <= IMG_JOB_RECORD_BYTES) return false;
  if (p.rasterSize == 0) return false;
  if (p.displayListSize > HB_MEMPOOL_MAX_AREA || p.outputSize > HB_MEMPOOL_MAX_AREA ||
      p.rasterSize > HB_MEMPOOL_MAX_AREA)
    return false;
  if (p.inputResolutionX != p.inputResolutionY) return false;
  if (p.imageResolutionX > p.outputResolutionX || p.imageResolutionY > p.outputResolutionY)
    return false;
  if (p.outputResolutionX == 0 || p.outputResolutionY == 0 || p.inputResolutionX == 0 ||
      p.imageResolutionX == 0 || p.imageResolutionY == 0)
    return false;
  if (p.outputResolutionX > MAX_OUTPUT_RESOLUTION || p.outputResolutionY > MAX_OUTPUT_RESOLUTION)
    return false;
  // The directory must be a terminated string within its field.
  if (std::memchr(p.tempDirectory, '\0', sizeof(p.tempDirectory)) == nullptr) return false;
  return true;
}

// Gives back everything an initialisation built, then the areas.
void teardown(HB_Handle* handle) {
  HB_Handle_ReleaseParts(handle);
  HB_Handle_Free(handle);
}

}  // namespace

void HB_Handle_ReleaseParts(HB_Handle* handle) {
  if (handle->imagerJob != nullptr) IMG_Job_Destroy(handle->imagerJob);
  if (handle->jobContext != nullptr) HB_Job_Finalize(handle->jobContext);
  handle->imagerJob = nullptr;
  handle->jobContext = nullptr;
}

HB_Handle* HB_Handle_New(const HB_InitParameters* parameters) {
  auto* handle = static_cast<HB_Handle*>(std::calloc(1, sizeof(HB_Handle)));
  if (handle == nullptr) return nullptr;
  handle->reserved = nullptr;
  bool failed = false;
  auto area = [&failed](uint32_t size) -> void* {
    if (size == 0) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) failed = true;
    return block;
  };
  handle->displayListArea = area(parameters->displayListSize);
  handle->outputArea = area(parameters->outputSize);
  handle->rasterArea = area(parameters->rasterSize);
  if (failed) {
    HB_Handle_Free(handle);
    return nullptr;
  }
  return handle;
}

void HB_Handle_Free(HB_Handle* handle) {
  if (handle == nullptr) return;
  std::free(handle->reserved);
  // The pools poison their free space in the sanitizer build; the heap takes
  // the areas back whole.
  if (handle->displayListArea) std::free(handle->displayListArea);
  if (handle->outputArea) std::free(handle->outputArea);
  if (handle->rasterArea) std::free(handle->rasterArea);
  std::free(handle);
}

HB_Handle* HB_Handle_Initialize(const void* init, const void* output, const void* job,
                                const void* colour, void* reserved, const void* resource) {
  if (init == nullptr) return nullptr;
  HB_InitParameters parameters;
  std::memcpy(&parameters, init, sizeof(parameters));
  HB_Job_ApplyMemoryDefaults(&parameters);
  if (!parametersValid(parameters)) return nullptr;

  HB_Handle* handle = HB_Handle_New(&parameters);
  if (handle == nullptr) return nullptr;

  void* outputAreas[1] = {handle->outputArea};
  size_t outputSizes[1] = {parameters.outputSize};
  SIF_Services* outputServices =
      SIF_Services_Create(outputAreas, outputSizes, 1, parameters.tempDirectory);
  if (outputServices == nullptr) {
    teardown(handle);
    return nullptr;
  }

  // From here on the output services are the job context's (a failed creation
  // leaves them to the caller).
  handle->jobContext =
      HB_Job_Create(outputServices, &parameters, output, job, colour, reserved, resource);
  if (handle->jobContext == nullptr) {
    SIF_Services_Destroy(outputServices);
    teardown(handle);
    return nullptr;
  }

  ES_Distributor* edgeSinkSet = HB_Job_GetEdgeSinkSet(handle->jobContext);
  RND_CstParameter* colourObject = HB_Job_GetCstParameter(handle->jobContext);
  if (edgeSinkSet == nullptr) {
    teardown(handle);
    return nullptr;
  }

  // The Imager job lies at the start of the display-list area and builds the
  // imaging-layer services behind it over the rest of that area and the raster
  // area; a failed creation has destroyed what it made.
  handle->imagerJob = IMG_Job_Create(
      handle->displayListArea, parameters.displayListSize, 0, 0, handle->rasterArea,
      parameters.rasterSize, parameters.outputResolutionX, parameters.outputResolutionY,
      parameters.inputResolutionX, parameters.inputResolutionY, parameters.imageResolutionX,
      parameters.imageResolutionY, parameters.deviceMaxWidth, parameters.deviceMaxHeight,
      parameters.tempDirectory, edgeSinkSet, colourObject);
  if (handle->imagerJob == nullptr) {
    teardown(handle);
    return nullptr;
  }
  HB_Job_SetImager(handle->jobContext, handle->imagerJob);
  return handle;
}

int32_t HB_Handle_Finalize(HB_Handle* handle) {
  if (handle == nullptr) return -1;
  teardown(handle);
  return 0;
}

int32_t HB_Handle_GetMemSize(int32_t a, int32_t b, int32_t* sizeA, int32_t* sizeB) {
  int32_t renderer = RND_Renderer_GetMemorySize(a, b);
  int32_t pageManager = PM_PageManager_GetMemorySize(a, b);
  if (renderer == 0 || pageManager == 0) return -1;
  if (sizeA == nullptr || sizeB == nullptr) return -1;
  *sizeA = HB_MEMSIZE_FIGURE;
  *sizeB = renderer;
  return 0;
}
