#include "interface/HB_Handle.h"

#include <cstdlib>
#include <cstring>

#include "Imager/src/IMG_Job.h"
#include "PageManager/src/PM_PageManager.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "interface/HB_JobContext.h"
#include "services/HB_MemBlock.h"
#include "services/HB_Services.h"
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

// Gives back everything an initialisation built, in the reverse order. The job
// context owns the output services once it exists.
void teardown(HB_Handle* handle) {
  if (handle->imagingServices != nullptr) HB_Services_Destroy(handle->imagingServices);
  if (handle->jobContext != nullptr) HB_Job_Finalize(handle->jobContext);
  if (handle->outputServices != nullptr) SIF_Services_Destroy(handle->outputServices);
  handle->imagingServices = nullptr;
  handle->jobContext = nullptr;
  handle->outputServices = nullptr;
  HB_Handle_Free(handle);
}

}  // namespace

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
  handle->outputServices =
      SIF_Services_Create(outputAreas, outputSizes, 1, parameters.tempDirectory);
  if (handle->outputServices == nullptr) {
    teardown(handle);
    return nullptr;
  }

  handle->jobContext = HB_Job_Create(handle->outputServices, &parameters, output, job, colour,
                                     reserved, resource);
  if (handle->jobContext == nullptr) {
    teardown(handle);
    return nullptr;
  }
  handle->outputServices = nullptr;  // the job context's from now on

  // The Imager job takes the edge-sink set and the colour object, and refuses
  // either when missing.
  ES_Distributor* edgeSinkSet = HB_Job_GetEdgeSinkSet(handle->jobContext);
  RND_CstParameter* colourObject = HB_Job_GetCstParameter(handle->jobContext);
  if (edgeSinkSet == nullptr || colourObject == nullptr) {
    teardown(handle);
    return nullptr;
  }

  // The imaging-layer services sit in the display-list area right behind the
  // Imager job's record, with the raster area as their second pool. The Imager
  // job's creation takes this step over when the Imager exists.
  void* imagingAreas[2] = {static_cast<uint8_t*>(handle->displayListArea) + IMG_JOB_RECORD_BYTES,
                           handle->rasterArea};
  size_t imagingSizes[2] = {parameters.displayListSize - IMG_JOB_RECORD_BYTES,
                            parameters.rasterSize};
  handle->imagingServices =
      HB_Services_Create(imagingAreas, imagingSizes, 2, parameters.tempDirectory);
  if (handle->imagingServices == nullptr) {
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
