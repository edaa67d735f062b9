// Builders of recorded commands for the ROP-reduction tests: one command of
// every kind with contents chosen by a variant number (different variants
// differ in the payload), and the filter call the command stands for, made
// directly on a filter with the same arguments and bytes. Buffers a call
// hands over are taken from the job context's services, as the command
// processor's are.
#pragma once

#include <cstdint>
#include <vector>

#include "Imager/src/IMG_CommandFilter.h"

struct IMG_Command;
struct IMG_JobContext;

// The command of the kind (IMG_CommandKind) for the variant; handOver picks
// the constructor's hand-over flag where it has one (with 0 the command copies
// buffers that stay with the builder until the command is made); drawn picks
// the drawing or the path form of the four shapes. NULL when the constructor
// refuses.
IMG_Command* IMGT_MakeCommand(IMG_JobContext* context, uint16_t kind, int32_t variant,
                              int32_t handOver = 1, uint8_t drawn = 1);
// The call the command replays as, made directly on the filter: the pattern
// records with the ownership flag set and the id 0, the image records with
// both ownership flags set, the mask record with its bits travelling.
int32_t IMGT_CallDirect(IMG_CommandFilter* filter, IMG_JobContext* context, uint16_t kind,
                        int32_t variant, uint8_t drawn = 1);

// A buffer of the services filled with bytes from the seed.
void* IMGT_PoolBuffer(IMG_JobContext* context, size_t bytes, int32_t seed);

// Records used by the builders.
IMG_ImageParameter IMGT_ImageRecord(int32_t variant);
IMG_ImageMaskParameter IMGT_MaskRecord(int32_t variant);
IMG_HatchPatternRecord IMGT_HatchRecord(int32_t variant);
IMG_MaskPatternRecord IMGT_MaskPatternRecord(int32_t variant);
IMG_RasterPatternRecord IMGT_RasterPatternRecord(int32_t variant);
