// Test doubles of the renderer's neighbours other than the distributor: the
// colour conversion of single colours, the raster read-back (images and
// patterns), the image painters and the pixel path. They follow the contracts
// the renderer relies on with plain, predictable behaviour:
// - conversion: RNDT_ConvertColour, a fixed per-class byte transform;
// - patterns: prepared once (colours converted when a class is given, bytes
//   placed by the page's component offsets unless identity);
// - images: every pixel is RNDT_ImagePixel of the record and position; the
//   same-as-above byte is set when the previous call was on the line above with
//   the same run and the same source row, while the state's detection is on;
// - pixel path: ConvertLine converts and places solid colours and literal
//   pixels, ExpandLine writes spans into pixels and a class per pixel,
//   PaintLine paints the active objects in list order (each later one over the
//   earlier ones) and rebuilds the line as literal spans of equal class.
// Every call is counted; failures can be injected per operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PageManager/src/PM_DLFormat.h"
#include "Renderer/src/RND_DLRendererLinks.h"

struct RNDT_Neighbours {
  // Calls, by name ("ConvertPixel", "StartImage", "PaintLine", ...).
  std::vector<std::string> calls;
  int count(const std::string& name) const;
  // Failure injection: the named operation returns 1 at its n-th call (0-based).
  std::string failing;
  int failAt = -1;
  // From RasterSupportStartPage.
  int32_t offsets[4] = {0, 1, 2, 3};
  int32_t bytesPerPixel = 4;
  // Arguments of the last RenderLinesRop call.
  const PM_DLLineTable* ropLines = nullptr;
  RND_CstParameter* ropColour = nullptr;
  // Classes of the pixels of the line being painted (ExpandLine, PaintLine).
  std::vector<uint8_t> classes;
};

// The doubles' shared record; reset between tests.
RNDT_Neighbours& RNDT_NeighbourState();
void RNDT_ResetNeighbours();

// A table of every neighbour but the distributor (whose entries stay NULL).
RND_DLRendererLinks RNDT_NeighbourLinks();

// The conversion the double applies to a 4-byte colour for an object class
// (classes other than 0-2 convert like class 0).
void RNDT_ConvertColour(uint8_t bytes[4], int32_t cls);
// The 4-byte pixel the image painters write at (x, y).
void RNDT_ImagePixel(const PM_DLRaster* image, int32_t x, int32_t y, uint8_t out[4]);
// The source row of line y of an image, as the painters take it.
int32_t RNDT_ImageRow(const PM_DLRaster* image, int32_t y);
