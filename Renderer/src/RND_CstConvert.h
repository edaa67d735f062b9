// Colour conversion of single colours and of pixel runs, per object class
// (0 graphics, 1 text, 2 image; any other class converts as 0), from the tables
// the set-up left in the colour object. Input pixels are the engine's colour
// words: red, green, blue, spare (byte 3, the raster-operation code of a solid
// colour, is not read); a run's components 0, 1, 2 are red, green, blue. The
// output is RGB (the input layout), CMYK (black, yellow, magenta, cyan) or one
// gray byte, by the block's output mode. The resource library's colour tables
// keep their own layout (curves and axes blue, green, red).
#pragma once

#include <cstdint>

struct RND_CstParameter;

// A run of pixels: component k of pixel i is at components[k] + i x stride.
struct RND_ColorRun {
  int16_t componentCount;  // 3 for an RGB source; 1, 3 or 4 for a destination
  int16_t stride;          // bytes from one pixel to the next
  int32_t pixelCount;
  uint8_t* const* components;
};

// Converts the 4-byte pixel in place; 0 (-1 for a NULL object or pixel).
int32_t RND_Cst_ConvertPixel(RND_CstParameter* object, uint8_t* pixel, int32_t cls);

// Converts the source run into the destination run (they may be the same
// memory); 0. -1, writing nothing, for a NULL argument, a source of fewer than
// three components, or a destination that cannot hold the output: fewer
// components than the output has (1 gray, 3 RGB, 4 CMYK; pure grays of
// graphics and text in the CMYK modes always 4), or interleaved pixels closer
// together than the output is wide.
int32_t RND_Cst_ConvertRun(RND_CstParameter* object, const RND_ColorRun* source,
                           const RND_ColorRun* destination, int32_t cls);
