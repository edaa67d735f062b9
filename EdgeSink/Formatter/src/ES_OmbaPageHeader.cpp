/*
 * Builds an Omba page header into out: a four-byte mark, then width and height as big-endian
 * words. A tag mode byte of 255 selects the long form, which carries the full pixel format; any
 * other value selects the 16-byte short form, which carries bits per pixel. Returns the bytes
 * written, 0 for an unknown pixel type, or -1 for a negative size.
 */
#include "EdgeSink/Formatter/src/ES_OmbaPageHeader.h"

namespace {

void putWord(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// Bits per pixel of the 16-byte form: 8 or 16 (with tags) for 1-component
// pixels, 24 or 32 for 3 components, 32 for 4; 0 for an unknown type.
int32_t bitsPerPixel(int32_t type, int32_t tagModeByte) {
  switch (type) {
    case 0:
    case 1:
      return tagModeByte != 0 ? 16 : 8;
    case 2:
    case 3:
      return tagModeByte != 0 ? 32 : 24;
    case 4:
      return 32;
    default:
      return 0;
  }
}

}  // namespace

int32_t ES_OmbaPageHeader_Build(uint8_t out[ES_OMBA_HEADER_LONG], int32_t width, int32_t height,
                                int32_t tagModeByte, const ES_PixelFormat* format) {
  // A negative size returns -1 before any byte of out is written.
  if (width < 0 || height < 0) return -1;
  out[0] = 0xC2;
  out[1] = 0xC0;
  out[2] = 0xCF;
  putWord(out + 4, static_cast<uint32_t>(width));
  putWord(out + 8, static_cast<uint32_t>(height));
  // Only the low byte is compared, so 0x1FF also selects the long form.
  if ((tagModeByte & 0xFF) == 255) {
    out[3] = 0xBB;
    putWord(out + 12, static_cast<uint32_t>(format->type));
    putWord(out + 16, static_cast<uint32_t>(format->bytesPerPixel));
    putWord(out + 20, static_cast<uint32_t>(format->fourthByte));
    putWord(out + 24, static_cast<uint32_t>(format->order));
    putWord(out + 28, 255);
    return ES_OMBA_HEADER_LONG;
  }
  // Example: type 2 with tag byte 0 gives 24, written as 0x00 0x18 in bytes 14 and 15.
  const int32_t bits = bitsPerPixel(format->type, tagModeByte & 0xFF);
  // An unknown type returns 0 with bytes 0-2 and 4-11 already written and byte 3 left unset.
  if (bits == 0) return 0;
  out[3] = 0xBA;
  out[12] = 0;
  out[13] = 0;
  out[14] = static_cast<uint8_t>(bits >> 8);
  out[15] = static_cast<uint8_t>(bits);
  return ES_OMBA_HEADER_SHORT;
}
