// Colour modes of the Imager's three-byte colours.
#pragma once

#include <cstdint>

// Adjusts a red, green, blue colour in place by its mode: 0 keeps it, 1 (a
// one-component grey value in the first byte) sets all three bytes to 255
// minus that byte, any other mode makes it black. 0.
int32_t IMG_Color_ApplyMode(uint32_t mode, uint8_t colour[3]);
