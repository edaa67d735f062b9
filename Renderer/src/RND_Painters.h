// Painters of the pixel path: paint pixels [x0, x1] of line y into a pixel
// buffer (4-byte pixels at pixels + 4x, 1-byte pixels at pixels + x) and write
// the painted pixels' class into the tag plane (class -1 leaves it alone).
// Solid painters take a colour word, image painters an image record with its
// line cache, pattern painters a pattern record. The raster-operation forms
// work on 4-byte pixels of the display-list colour model through the state's
// scratch arrays (entries [x0, x1]) and the kernels; the byte-pixel forms
// mirror them on 1-byte pixels and are selected by no walk.
//
// Results: 0, or 1 when an image has no line cache holding the row and the
// columns the run needs, or a pattern has no cells.
#pragma once

#include <cstdint>

#include "PageManager/src/PM_DLFormat.h"

struct RND_DLRenderer;

int32_t RND_FillSolid32(RND_DLRenderer* state, uint32_t colour, int32_t y, int32_t x0, int32_t x1,
                        uint8_t* pixels, int32_t cls);
int32_t RND_FillSolidMasked32(RND_DLRenderer* state, uint32_t colour, int32_t y, int32_t x0,
                              int32_t x1, uint8_t* pixels, int32_t cls);
int32_t RND_FillSolid8(RND_DLRenderer* state, uint32_t colour, int32_t y, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t cls);
int32_t RND_RopSolid32(RND_DLRenderer* state, uint32_t colour, int32_t y, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t cls);
int32_t RND_RopSolid8(RND_DLRenderer* state, uint32_t colour, int32_t y, int32_t x0, int32_t x1,
                      uint8_t* pixels, int32_t cls);

int32_t RND_DrawImage32(RND_DLRenderer* state, PM_DLRaster* image, int32_t y, int32_t x0,
                        int32_t x1, uint8_t* pixels, int32_t cls);
int32_t RND_DrawImage32Copy(RND_DLRenderer* state, PM_DLRaster* image, int32_t y, int32_t x0,
                            int32_t x1, uint8_t* pixels, int32_t cls);
int32_t RND_DrawImage8(RND_DLRenderer* state, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t cls);
int32_t RND_RopImage32(RND_DLRenderer* state, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t cls);
int32_t RND_RopImage8(RND_DLRenderer* state, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                      uint8_t* pixels, int32_t cls);

int32_t RND_DrawPattern32(RND_DLRenderer* state, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                          int32_t x1, uint8_t* pixels, int32_t cls);
int32_t RND_DrawPattern32Copy(RND_DLRenderer* state, PM_DLPatternRaster* pattern, int32_t y,
                              int32_t x0, int32_t x1, uint8_t* pixels, int32_t cls);
int32_t RND_DrawPattern8(RND_DLRenderer* state, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                         int32_t x1, uint8_t* pixels, int32_t cls);
int32_t RND_RopPattern32(RND_DLRenderer* state, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                         int32_t x1, uint8_t* pixels, int32_t cls);
int32_t RND_RopPattern8(RND_DLRenderer* state, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                        int32_t x1, uint8_t* pixels, int32_t cls);
// A kind-0 pattern under a binary operation: C1 applied where the cell is set.
int32_t RND_RopPatternMask32(RND_DLRenderer* state, PM_DLPatternRaster* pattern, int32_t y,
                             int32_t x0, int32_t x1, uint32_t* destination, uint32_t code);

// Tag rules after a raster operation over [x0, x1]: every result is masked with
// the raster-operation walk mask and stored back, then compared with the
// line's pixel before the operation. 0.
int32_t RND_RopTags32(RND_DLRenderer* state, int32_t x0, int32_t x1, int32_t cls,
                      const uint8_t* pixels, uint32_t* results, const uint32_t* sources,
                      const uint32_t* patterns, uint32_t code);
int32_t RND_RopTags8(RND_DLRenderer* state, int32_t x0, int32_t x1, int32_t cls,
                     const uint8_t* pixels, const uint8_t* results, const uint8_t* sources,
                     const uint8_t* patterns, uint32_t code);

// Binary and ternary codes of the byte painters under the dual flag.
uint32_t RND_DualRop2(const RND_DLRenderer* state, uint32_t code);
uint32_t RND_DualRop3(const RND_DLRenderer* state, uint32_t code);
