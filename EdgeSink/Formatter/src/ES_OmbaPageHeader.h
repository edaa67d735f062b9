// The page header of Omba page files and stored base pages, big-endian.
// 16-byte form (tag-mode byte 0 or 8): magic C2 C0 CF BA, width, height, 0,
// bits per pixel. 32-byte form (tag-mode byte 255): magic C2 C0 CF BB, width,
// height, the four words of the page's pixel format, three 0 bytes and 255.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_PixelFormat.h"

constexpr int32_t ES_OMBA_HEADER_SHORT = 16;
constexpr int32_t ES_OMBA_HEADER_LONG = 32;

// Builds the header of a page into `out`: its size (16 or 32), 0 when the page
// has no header (the 16-byte form of a pixel type above 4), or -1 when width or
// height is negative.
int32_t ES_OmbaPageHeader_Build(uint8_t out[ES_OMBA_HEADER_LONG], int32_t width, int32_t height,
                                int32_t tagModeByte, const ES_PixelFormat* format);
