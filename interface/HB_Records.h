// The records a host hands to HB_Initialize, laid out byte for byte as the host
// writes them (little-endian, no padding).
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct HB_InitParameters {
  uint32_t unused0;
  uint32_t displayListSize;  // bytes; 0 selects 24 MiB
  uint32_t outputSize;       // bytes; 0 selects 8 MiB
  uint32_t rasterSize;       // bytes; 0 selects 8 MiB
  uint16_t outputResolutionX;
  uint16_t outputResolutionY;
  uint16_t inputResolutionX;
  uint16_t inputResolutionY;
  uint16_t imageResolutionX;
  uint16_t imageResolutionY;
  uint16_t deviceMaxWidth;   // pixels
  uint16_t deviceMaxHeight;  // pixels
  char tempDirectory[260];   // NUL-terminated, ending with its separator
  uint16_t orientationSetting;
  uint16_t unused294;
};

#pragma pack(pop)

static_assert(sizeof(HB_InitParameters) == 296);
static_assert(offsetof(HB_InitParameters, displayListSize) == 4);
static_assert(offsetof(HB_InitParameters, outputSize) == 8);
static_assert(offsetof(HB_InitParameters, rasterSize) == 12);
static_assert(offsetof(HB_InitParameters, outputResolutionX) == 16);
static_assert(offsetof(HB_InitParameters, outputResolutionY) == 18);
static_assert(offsetof(HB_InitParameters, inputResolutionX) == 20);
static_assert(offsetof(HB_InitParameters, inputResolutionY) == 22);
static_assert(offsetof(HB_InitParameters, imageResolutionX) == 24);
static_assert(offsetof(HB_InitParameters, imageResolutionY) == 26);
static_assert(offsetof(HB_InitParameters, deviceMaxWidth) == 28);
static_assert(offsetof(HB_InitParameters, deviceMaxHeight) == 30);
static_assert(offsetof(HB_InitParameters, tempDirectory) == 32);
static_assert(offsetof(HB_InitParameters, orientationSetting) == 292);

constexpr uint32_t HB_DEFAULT_DISPLAY_LIST_SIZE = 0x1800000;
constexpr uint32_t HB_DEFAULT_OUTPUT_SIZE = 0x800000;
constexpr uint32_t HB_DEFAULT_RASTER_SIZE = 0x800000;
