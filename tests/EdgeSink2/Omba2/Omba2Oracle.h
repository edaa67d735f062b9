// A test-side decoder of Omba2 code streams, written from the description of
// the stream alone: its own code tables, prefix codes read bit by bit, units
// rebuilt on plain arrays with its own predictors, the move-to-front list with
// exclusion, runs that go on across lines, table switches and the end of the
// image. It is told what the stream does not carry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Omba2OracleSetup {
  int32_t layout = 1;      // 1 pixel interleave, 4 plane interleave, 5 symbol separation
  int32_t units = 0;       // per line
  int32_t height = 0;
  int32_t pixelType = 0;   // 0 to 6
  int32_t fourthByte = 2;  // place of the spare byte of types 2, 3, 5, 6: 1 first, 2 last
  int32_t tagBits = 0;     // low byte of the tag-mode word
  int32_t tagOrder = 0;    // top byte of the tag-mode word
  int32_t fill = 0;        // 0 or 0xFF
  int32_t farDistance = 8;
};

struct Omba2OracleImage {
  bool ok = false;
  std::string error;
  // Per line, per unit: the four bytes (1-byte units in byte 0; bytes the
  // stream does not carry are unspecified) and the tag value masked to the tag
  // bits (0 when no tag is coded).
  std::vector<std::vector<std::array<uint8_t, 4>>> units;
  std::vector<std::vector<int32_t>> tags;
  int32_t literals = 0;
  int32_t matches = 0;
  int32_t switches = 0;
};

// planes: the bytes of each plane file of the layout, in plane order.
Omba2OracleImage Omba2Decode(const Omba2OracleSetup& setup,
                             const std::vector<std::vector<uint8_t>>& planes);

// The 16-byte page header a plane file may begin with, every field big-endian:
// Omba2 (qseg2 false): the mark C2 C0 CF BA, width, height, bits per pixel;
// QSEG2: width, height, component count, 0. When the file begins with a
// well-formed header, ok is set and the header is taken off the file.
struct PlaneFileHeader {
  bool ok = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t value = 0;  // bits per pixel (Omba2) or component count (QSEG2)
};
PlaneFileHeader TakePlaneFileHeader(bool qseg2, std::vector<uint8_t>& file);
