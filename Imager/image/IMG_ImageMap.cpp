/*
 * Validates an image-mapping request and turns it into the step record that the mapping kernels
 * follow. IMG_ImageMap_BuildSteps derives, from the orientation code, the source layout and the
 * matrix, the byte and bit of the first pixel and the source steps per destination column and row,
 * taken as reciprocals of matrix entries. When mode is non-zero it also derives their signs, the
 * sampling box and the source extent left over. The two execute entries check the source and
 * destination buffers, build the steps and hand both records to the kernel run; the file form
 * accepts direct colour only.
 */
#include "Imager/image/IMG_ImageMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Imager/image/IMG_ImageMapKernels.h"
#include "Imager/src/IMG_Convert.h"
#include "services/HB_Services.h"

namespace {

// Steps of smaller magnitude count as zero in reciprocal and signOf.
constexpr float STEP_EPSILON = 1.1920928955078125e-7f;

// The turned codes take their steps from the matrix's b and c entries instead of a and d.
bool turnedOrientation(uint32_t o) { return o == 9 || o == 27 || o == 109 || o == 127; }
bool knownOrientation(uint32_t o) {
  return o == 0 || o == 18 || o == 100 || o == 118 || turnedOrientation(o);
}
// The origin lies at the right end of a row / on the last row.
bool startsRight(uint32_t o) { return o == 18 || o == 127 || o == 27 || o == 118; }
bool startsBottom(uint32_t o) { return o == 9 || o == 100 || o == 18 || o == 127; }

// A near-zero entry gives step 0 rather than an infinite step.
float reciprocal(float v) { return std::fabs(v) < STEP_EPSILON ? 0.0f : 1.0f / v; }

int16_t signOf(float v) {
  if (std::fabs(v) < STEP_EPSILON) return 0;
  return v < 0 ? -1 : 1;
}

// The ceiling of the larger step magnitude: steps 2.2 and −0.5 give 3.
uint16_t boxSide(float a, float b) {
  return IMG_Convert_Ceil<uint16_t>(std::fmax(std::fabs(double(a)), std::fabs(double(b))));
}

// The source left after the whole part of |offset|, or 0: size 100 and offset −37.6 give 63.
uint16_t remainder16(int32_t size, double offset) {
  const double t = std::trunc(std::fabs(offset));
  const double left = double(size) - t;
  if (!(left > 0)) return 0;
  return static_cast<uint16_t>(left);
}

// Direct colour counts as 8 bits per component whatever the bits say.
int32_t sourceBits(const IMG_ImageMapRequest* r) {
  return r->colourModel == IMG_IMAGEMAP_DIRECT_COLOUR ? 24 : r->bits;
}

}  // namespace

int64_t IMG_ImageMap_RoundPixel(float v) {
  // Kept within 2^53 so that differences of two results stay defined.
  constexpr double LIMIT = 9007199254740992.0;
  // Rounds halves away from zero: 2.5 gives 3, −2.5 gives −3, and −2.4 becomes −2.9, which
  // truncates to −2.
  const double shifted = double(v) - (v < 0 ? 1.0 : 0.0) + 0.5;
  return IMG_Convert_Trunc<int64_t>(std::clamp(shifted, -LIMIT, LIMIT));
}

// Each side is the difference of the rounded corners, cut to 16 bits, so corners 0.4 and 10.6 give
// 11; the result is always 0.
int32_t IMG_ImageMap_PixelExtent(const IMG_FloatPoint* corner0, const IMG_FloatPoint* corner1,
                                 uint16_t* width, uint16_t* height) {
  *width = static_cast<uint16_t>(IMG_ImageMap_RoundPixel(corner1->x) -
                                 IMG_ImageMap_RoundPixel(corner0->x));
  *height = static_cast<uint16_t>(IMG_ImageMap_RoundPixel(corner1->y) -
                                  IMG_ImageMap_RoundPixel(corner0->y));
  return 0;
}

int32_t IMG_ImageMap_BuildSteps(IMG_ImageMapSteps* steps, const IMG_ImageMapRequest* request) {
  const IMG_ImageMapRequest& r = *request;
  const uint32_t o = r.orientation;
  if (!knownOrientation(o) || r.matrix == nullptr) return -1;
  const int32_t W = r.sourceWidth, S = r.sourceStride, H = r.sourceHeight;
  const int32_t bits = sourceBits(&r);
  // The stride must hold a row whatever the orientation.
  const int64_t rowBits = int64_t(W) * bits;
  // Example: 10 pixels of 24 bits need a stride of at least 30 bytes.
  if (int64_t(S) * 8 < rowBits) return -1;

  IMG_ImageMapSteps s = {};
  s.startPosition = 7;
  // Origin: the byte of the first destination pixel.
  const int64_t row = startsBottom(o) ? int64_t(H - 1) * S : 0;
  int64_t column = 0;
  if (startsRight(o)) {
    if (bits == 1 || bits == 4) {
      // Packed pixels start from the row's last byte; the padding step below moves back to the
      // byte that holds the last pixel.
      column = S - 1;
    } else if (bits == 24 && r.interleaved != 0) {
      // The first byte of the last three-byte pixel.
      column = 3 * int64_t(W - 1);
    } else {
      column = W - 1;  // byte pixels, or the first plane of line-planar colour
    }
  }
  s.origin = row + column;

  const IMG_Matrix& m = *r.matrix;
  s.turned = turnedOrientation(o) ? 1 : 0;
  if (s.turned == 0) {
    // The entries that the orientation does not use stay 0 from the zeroed record.
    s.columnStepX = reciprocal(m.a);
    s.rowStepY = reciprocal(m.d);
  } else {
    s.columnStepY = reciprocal(m.c);
    s.rowStepX = reciprocal(m.b);
  }
  // A NaN matrix entry passes through reciprocal as NaN and is rejected here; steps is written
  // only when every check passes.
  if (!std::isfinite(s.columnStepX) || !std::isfinite(s.columnStepY) ||
      !std::isfinite(s.rowStepX) || !std::isfinite(s.rowStepY))
    return -1;

  if (startsRight(o) && (bits == 1 || bits == 4)) {
    const int64_t perByte = bits == 1 ? 8 : 2;
    const int64_t padding = perByte * S - W;
    // Example at 1 bit: W = 10 and S = 2 give padding 6, origin byte 1 and position 6. At 4 bits,
    // W = 4 and S = 3 give padding 2, origin byte 1 and position 0.
    s.startPosition = static_cast<int8_t>(bits == 1 ? ((-W) % 8 + 8) % 8 : W % 2);
    s.origin -= padding / perByte;
  } else if (bits == 1) {
    s.startPosition = 7;
  } else if (bits == 4) {
    s.startPosition = 1;
  }

  if (r.mode != 0) {
    s.columnSignX = signOf(s.columnStepX);
    s.columnSignY = signOf(s.columnStepY);
    s.rowSignX = signOf(s.rowStepX);
    s.rowSignY = signOf(s.rowStepY);
    const int32_t Wd = r.destinationWidth, Hd = r.destinationHeight;
    // B and C are the source x and y offsets reached at the last destination pixel; the remainders
    // are the source left beyond them, with the axes swapped when turned.
    const double B = double(Wd - 1) * s.columnStepX + double(Hd - 1) * s.rowStepX;
    const double C = double(Hd - 1) * s.rowStepY + double(Wd - 1) * s.columnStepY;
    if (s.turned == 0) {
      s.lastColumnWidth = remainder16(W, B);
      s.lastRowHeight = remainder16(H, C);
    } else {
      s.lastColumnWidth = remainder16(H, C);
      s.lastRowHeight = remainder16(W, B);
    }
    // Each side is capped by boxLimit when that is non-zero, then by the source extent along that
    // axis.
    s.boxWidth = boxSide(s.columnStepX, s.columnStepY);
    s.boxHeight = boxSide(s.rowStepX, s.rowStepY);
    if (r.boxLimit != 0) {
      if (s.boxWidth > r.boxLimit) s.boxWidth = r.boxLimit;
      if (s.boxHeight > r.boxLimit) s.boxHeight = r.boxLimit;
    }
    const uint16_t capWidth = static_cast<uint16_t>(s.turned != 0 ? H : W);
    const uint16_t capHeight = static_cast<uint16_t>(s.turned != 0 ? W : H);
    if (s.boxWidth > capWidth) s.boxWidth = capWidth;
    if (s.boxHeight > capHeight) s.boxHeight = capHeight;
  }
  *steps = s;
  return 0;
}

int32_t IMG_ImageMap_Execute(const IMG_ImageMapRequest* request) {
  if (request == nullptr) return -1;
  const IMG_ImageMapRequest& r = *request;
  // Any empty size leaves nothing to do.
  if (r.sourceData == nullptr || r.sourceWidth == 0 || r.sourceHeight == 0 ||
      r.destinationWidth == 0 || r.destinationHeight == 0)
    return 0;
  // A destination buffer alone is enough; a stream needs the row buffer as well, whether or not a
  // buffer is given.
  if (r.destinationBuffer != nullptr) {
    if (r.destinationStream != nullptr && r.rowBuffer == nullptr) return -1;
  } else if (r.destinationStream == nullptr || r.rowBuffer == nullptr) {
    return -1;
  }
  IMG_ImageMapSteps steps;
  if (IMG_ImageMap_BuildSteps(&steps, &r) != 0) return -1;
  return IMG_ImageMapKernels_Run(&r, &steps);
}

int32_t IMG_ImageMap_ExecuteFromFile(const IMG_ImageMapRequest* request) {
  if (request == nullptr) return -1;
  const IMG_ImageMapRequest& r = *request;
  if (r.sourceStream == nullptr || r.sourceWidth == 0 || r.sourceHeight == 0 ||
      r.destinationWidth == 0 || r.destinationHeight == 0)
    return 0;
  if (r.destinationBuffer == nullptr && (r.destinationStream == nullptr || r.rowBuffer == nullptr))
    return -1;
  if (r.colourModel != IMG_IMAGEMAP_DIRECT_COLOUR) return -1;
  // Only three-byte pixels are read, whatever the interleaved flag says.
  IMG_ImageMapRequest interleaved = r;
  // The copy leaves the caller's request unchanged, and BuildSteps then places a right-hand origin
  // at 3·(W − 1).
  interleaved.interleaved = 1;
  IMG_ImageMapSteps steps;
  if (IMG_ImageMap_BuildSteps(&steps, &interleaved) != 0) return -1;
  return IMG_ImageMapKernels_RunFromFile(&interleaved, &steps);
}
