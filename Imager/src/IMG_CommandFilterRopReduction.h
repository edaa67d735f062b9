// The first filter of every page's command chain. While a raster operation
// other than the copy operation is set and it can begin a sequence the ROP
// reduction knows, the filter records the commands in an IMG_RopReducer
// instead of passing them on; the reducer either replays an equivalent
// drawing with the copy operation or replays everything unchanged, into the
// next filter. Outside such a stretch commands pass on. Throughout the page
// the filter keeps a drawing-attribute snapshot of the attribute, clip and
// path commands, from which every recording starts.
//
// A snapshot that cannot be kept up to date (it could not be made, or a
// command object for it could not be made or applied) ends the reduction for
// the rest of the page: from then on every call passes on unchanged. So does
// a graphics mode that widens thin fills or lines, which the copy operation
// honours and other operations do not.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_CommandFilter.h"

struct IMG_DrawingAttribute;
struct IMG_RopReducer;

enum IMG_RopReductionState : int32_t {
  IMG_ROP_REDUCTION_PASS = 0,
  IMG_ROP_REDUCTION_REDUCING = 1,  // a reducer is recording
  IMG_ROP_REDUCTION_RESTART = 2,   // a reduction just finished under a reducible operation
};

struct IMG_CommandFilterRopReduction {
  IMG_CommandFilter base;
  int32_t ropKind;  // the last kind and code given to SetRopMode (0, 13 at creation)
  int32_t ropCode;
  int32_t state;    // IMG_RopReductionState
  IMG_DrawingAttribute* attribute;  // NULL: no up-to-date snapshot, nothing is reduced
  IMG_RopReducer* reducer;          // present exactly while reducing
};

// NULL for a NULL context or next filter, or when the record cannot be had
// ("Cannot allocate object IMG_CommandFilterRopReduction ...").
IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_JobContext* context,
                                                        int32_t pageCounter,
                                                        IMG_CommandFilter* next);
