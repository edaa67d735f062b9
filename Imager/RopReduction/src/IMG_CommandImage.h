// Command objects of the image calls: DrawImage (category image drawing) and
// DrawImageMask (drawing). Each keeps a copy of the call's parameter record in
// which the ownership flags say that the buffers travel with the record.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_CommandDrawImage {
  IMG_Command head;
  IMG_ImageParameter parameter;  // ownsData and ownsPalette set to 1
  uint8_t* maskData;             // maskSize bytes, owned
  uint8_t* palette;              // paletteByteSize bytes, owned
  uint8_t* imageData;            // imageSize bytes, owned
};

struct IMG_CommandDrawImageMask {
  IMG_Command head;
  IMG_ImageMaskParameter parameter;  // bitsTravel set to 1
  uint8_t* bits;                     // dataSize bytes, owned
};

// The accounted bytes of a DrawImage: 132 + t(mask x sx x sy) + t(image x sx x
// sy) + palette bytes, sx = max(1, 1/a), sy = max(1, 1/d); a factor that is not
// finite, or a sum past the 32-bit range, gives INT32_MAX. Negative byte
// counts count as 0.
int32_t IMG_CommandImage_DrawImageSize(const IMG_ImageParameter* parameter);

// handOver 1: the buffers are stored as given; 0: each present one is copied
// (mask maskSize, palette paletteByteSize, image imageSize bytes).
IMG_Command* IMG_Command_DrawImage(IMG_JobContext* owner, const IMG_ImageParameter* parameter,
                                   const uint8_t* maskData, const uint8_t* palette,
                                   const uint8_t* imageData, int32_t handOver);
IMG_Command* IMG_Command_DrawImageMask(IMG_JobContext* owner,
                                       const IMG_ImageMaskParameter* parameter,
                                       const uint8_t* bits, int32_t handOver);

const IMG_CommandOperations* IMG_CommandImage_OperationsOf(uint16_t kind);

int32_t IMG_Command_RebindDrawImage(IMG_Command* command);
int32_t IMG_Command_RebindDrawImageMask(IMG_Command* command);
