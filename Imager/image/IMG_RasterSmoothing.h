// Raster smoothing driver: turns a small 8-bit gray or 24-bit colour image,
// drawn at a large enlargement, into an image of twice its width and height in
// device orientation. Block noise is measured and, where strong, smoothed
// away in place; the image is then enlarged 2x along its edges.
//
// Prepare and Execute come as a pair for one image. The caller fills the
// source fields, the orientation, the destination width and height and the
// row buffer before Prepare, and the destination row bytes, buffer and stream
// after it. A caller that gives up between the two (the page manager refusing
// the image) calls Release. Nothing survives Execute.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Imager/image/IMG_Smoothing.h"
#include "Imager/image/IMG_SmoothingImage.h"

// The request's working state, owned by the driver between Prepare and the
// end of Execute.
struct IMG_RasterSmoothingWork {
  IMG_SmoothingImage image;
  IMG_SmoothingContext smoothing;
};

struct IMG_RasterSmoothingRequest {
  void* servicesHolder;  // its first word is the HB_Services context
  uint32_t colourModel;  // 0 colour, 3 bytes per pixel; anything else gray, 1 byte
  uint16_t sourceWidth;
  uint16_t sourceStride;
  uint16_t sourceHeight;
  uint8_t* sourceRows;  // rewritten in place: the caller must own them
  FILE* sourceStream;   // not read
  uint32_t orientation;  // 0, 9, 18, 27, 100, 109, 118 or 127
  uint16_t destinationWidth;     // 2 x the walk width
  uint16_t destinationRowBytes;  // bytes per destination row
  uint16_t destinationHeight;    // 2 x the walk height
  uint8_t* destinationBuffer;    // the whole destination, rows packed
  FILE* destinationStream;       // written when there is no destination buffer
  uint8_t* rowBuffer;            // required together with a destination stream
  IMG_RasterSmoothingWork working;
};

// 0, or -1 for an unknown orientation (nothing allocated) or an allocation
// failure (nothing left allocated).
int32_t IMG_RasterSmoothing_Prepare(IMG_RasterSmoothingRequest* request);
// 0 on success or when there is nothing to do, -1 on failure. Every work
// buffer is released on return, whatever the result.
int32_t IMG_RasterSmoothing_Execute(IMG_RasterSmoothingRequest* request);
// Releases whatever work buffers the request still holds; safe to repeat.
void IMG_RasterSmoothing_Release(IMG_RasterSmoothingRequest* request);
