// The ICC profile reader: checks the header of an RGB display ("mntr") or input
// ("scnr") profile and turns it into an RND_IccTable that maps an 8-bit RGB
// pixel to linear RGB, either through three tone curves and a 3 x 3 matrix or
// through three input curves and a 17 x 17 x 17 grid.
//
// A profile file is untrusted input: its size is read first (regular files
// only), every tag must lie inside the file and be at least as long as its type
// needs, and matrices that are not finite or do not fit 16.16 numbers refuse
// the profile.
#pragma once

#include <cstdint>

struct SIF_Services;

constexpr int32_t RND_ICC_GRID = 17;
constexpr int32_t RND_ICC_GRID_POINTS = RND_ICC_GRID * RND_ICC_GRID * RND_ICC_GRID;
constexpr int32_t RND_ICC_PATH_BYTES = 512;

constexpr int32_t RND_ICC_STATUS_MATRIX = 0;
constexpr int32_t RND_ICC_STATUS_GRID = 1;
constexpr int32_t RND_ICC_STATUS_UNUSABLE = -1;

struct RND_IccTable {
  // The profile path inside the colour object (RND_ICC_PATH_BYTES bytes; a
  // path without a NUL in them is no profile).
  const char* path;
  // Red, green and blue input curves (pixel bytes 2, 1, 0), 16-bit linear.
  uint16_t curves[3][256];
  // Matrix profiles: rows red, green, blue of the output, columns red, green,
  // blue of the input, 16.16.
  int32_t matrix[3][3];
  // Lookup-table profiles: linear red, green, blue at grid point (r, g, b),
  // index (r x 17 + g) x 17 + b; point k of an axis stands for input k/16.
  uint16_t grid[RND_ICC_GRID_POINTS][3];
  int32_t status;  // RND_ICC_STATUS_*
};

// Reads the 132 bytes of header and tag count of the table's profile.
// 0 valid; -1 NULL table; -2 the file cannot be opened (or is not a regular
// file); -3 shorter than 132 bytes; -5 no "acsp"; -6 not an RGB display or
// input profile; -7 connection space neither "XYZ " nor "Lab "; -4 every test
// passed but the file could not be closed.
int32_t RND_Icc_CheckHeader(RND_IccTable* table);

// Reads the profile into the table: the codes above, -6 for a profile with
// neither a usable lookup table nor colorants, curves and white point (and for
// any tag that leaves the file or is malformed), -8 when a buffer cannot be
// allocated. The status is -1 unless the result is 0. Every buffer comes from
// services and is freed before the return; the file is always closed.
int32_t RND_Icc_LoadProfile(SIF_Services* services, RND_IccTable* table);
