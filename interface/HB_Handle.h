// One engine instance: the Imager job, the job context and the three memory
// areas taken from the process heap at initialisation.
#pragma once

#include <cstdint>

#include "interface/HB_Records.h"

struct IMG_Job;
struct HB_JobContext;

struct HB_Handle {
  IMG_Job* imagerJob;
  HB_JobContext* jobContext;
  void* reserved;  // always NULL
  void* displayListArea;
  void* outputArea;
  void* rasterArea;
};

// Allocates the handle and the three areas with the sizes of the (defaulted)
// parameters; NULL, with nothing left allocated, when any allocation fails.
HB_Handle* HB_Handle_New(const HB_InitParameters* parameters);
void HB_Handle_Free(HB_Handle* handle);
// Gives back everything an initialisation built but the handle and its areas,
// newest first: the Imager job (it draws on the job context's distributor and
// colour object, so it goes before them; its destruction does no
// floating-point work), then the job context with the output services it owns.
// Both keep every object in the pools over the areas, which then hold nothing
// in use. Finalisation's first step; the parts are NULL afterwards.
void HB_Handle_ReleaseParts(HB_Handle* handle);

// HB_Initialize and HB_Finalize behind the export guard. Finalisation first
// destroys the Imager job (giving up an open page), whose imaging services
// close their temporary files, then the job context, then frees the areas.
HB_Handle* HB_Handle_Initialize(const void* init, const void* output, const void* job,
                                const void* colour, void* reserved, const void* resource);
int32_t HB_Handle_Finalize(HB_Handle* handle);
// The memory figures of HB_GetMemSize.
int32_t HB_Handle_GetMemSize(int32_t a, int32_t b, int32_t* sizeA, int32_t* sizeB);
