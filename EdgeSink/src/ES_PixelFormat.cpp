/*
 * Maps each byte of a target pixel format to the byte of a source format holding the same
 * component, and resets a format from a per-type layout table. Each format of type 2, 3 or 4 picks
 * a row of byte identities by its type, fourth-byte place and order, and the map matches each
 * target byte's identity against the source's bytes. Types 0 and 1 have one component and need no
 * row.
 */
#include "EdgeSink/src/ES_PixelFormat.h"

namespace {

// Identity of each byte of a pixel: equal numbers name the same colour
// component, -1 the spare fourth byte, -3 a byte the format does not have.
constexpr int32_t TYPE4_ROWS[4][4] = {
    {0, 1, 2, 3},
    {2, 1, 0, 3},
    {3, 2, 1, 0},
    {0, 1, 2, -3},
};
// Types 2 and 3, by place of the fourth byte (0, 1, 2) and order (0, 1).
constexpr int32_t TYPE23_ROWS[3][2][4] = {
    {{0, 1, 2, -3}, {2, 1, 0, -3}},
    {{-1, 0, 1, 2}, {-1, 2, 1, 0}},
    {{0, 1, 2, -1}, {2, 1, 0, -1}},
};

// Type 4 uses only order (0 to 3); types 2 and 3 use fourthByte (0 to 2) and order (0 or 1); any
// other type or value gives no row.
const int32_t* identityRow(const ES_PixelFormat& format) {
  if (format.type == 4) {
    if (format.order < 0 || format.order > 3) return nullptr;
    return TYPE4_ROWS[format.order];
  }
  if (format.type == 2 || format.type == 3) {
    if (format.fourthByte < 0 || format.fourthByte > 2) return nullptr;
    if (format.order < 0 || format.order > 1) return nullptr;
    return TYPE23_ROWS[format.fourthByte][format.order];
  }
  return nullptr;
}

bool usableBytes(int32_t bytesPerPixel) { return bytesPerPixel >= 1 && bytesPerPixel <= 4; }

}  // namespace

int32_t ES_PixelFormat_GetComponentMap(const ES_PixelFormat* source, const ES_PixelFormat* target,
                                       int32_t map[4]) {
  if (source == nullptr || target == nullptr || map == nullptr) return -1;
  if (source->type != target->type) return -1;
  // Both formats hold a single component, so byte 0 maps to byte 0 and the other three are spare.
  if (source->type == 0 || source->type == 1) {
    map[0] = 0;
    map[1] = map[2] = map[3] = ES_MAP_SPARE;
    return 0;
  }
  const int32_t* sourceRow = identityRow(*source);
  const int32_t* targetRow = identityRow(*target);
  if (sourceRow == nullptr || targetRow == nullptr) return -1;
  if (!usableBytes(source->bytesPerPixel) || !usableBytes(target->bytesPerPixel)) return -1;
  int32_t result[4];
  for (int32_t i = 0; i < 4; ++i) {
    if (i >= target->bytesPerPixel) {
      result[i] = ES_MAP_ABSENT;
      continue;
    }
    result[i] = ES_MAP_MISSING;
    // For type 4, source order 0 {0, 1, 2, 3} and target order 1 {2, 1, 0, 3}, both 4 bytes:
    // target byte 0 has identity 2, found at source byte 2, and the whole map is {2, 1, 0, 3}.
    for (int32_t j = 0; j < source->bytesPerPixel; ++j) {
      if (sourceRow[j] == targetRow[i]) {
        result[i] = j;
        break;
      }
    }
  }
  for (int32_t i = 0; i < 4; ++i) map[i] = result[i];
  return 0;
}

bool ES_PixelFormat_Relayout(ES_PixelFormat* format, const ES_PixelLayout layouts[5]) {
  // Only the type is kept; a layout of 0 bytes marks the type as unsupported, and the format is
  // then left unchanged.
  if (format->type < 0 || format->type > 4) return false;
  const ES_PixelLayout& layout = layouts[format->type];
  if (layout.bytesPerPixel == 0) return false;
  *format = {format->type, layout.bytesPerPixel, layout.fourthByte, layout.order};
  return true;
}
