/*
 * Rewrites a three-byte colour in place by mode: kept, grey inverted from byte 0, or black.
 */
#include "Imager/image/IMG_Color.h"

int32_t IMG_Color_ApplyMode(uint32_t mode, uint8_t colour[3]) {
  if (mode == 0) return 0;
  const uint8_t value = mode == 1 ? static_cast<uint8_t>(255 - colour[0]) : 0;
  colour[0] = colour[1] = colour[2] = value;
  return 0;
}
