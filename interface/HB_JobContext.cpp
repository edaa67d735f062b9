#include "interface/HB_JobContext.h"

void HB_Job_ApplyMemoryDefaults(HB_InitParameters* parameters) {
  if (parameters->displayListSize == 0) parameters->displayListSize = HB_DEFAULT_DISPLAY_LIST_SIZE;
  if (parameters->outputSize == 0) parameters->outputSize = HB_DEFAULT_OUTPUT_SIZE;
  if (parameters->rasterSize == 0) parameters->rasterSize = HB_DEFAULT_RASTER_SIZE;
}
