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

#pragma pack(push, 1)

// The output binding (HB_Initialize, and HB_StartPage while each page binds its
// own output). A path counts as given when any byte of its field is non-zero.
struct HB_OutputRecord {
  uint32_t unused0;
  int32_t handle;         // printer handle; for file output the descriptor opened
  char spoolPath[260];    // spool plug-in, NUL-terminated
  char filePath[260];     // output file, NUL-terminated
  uint16_t keepExisting;  // non-zero: an existing file is not truncated
  uint16_t unused530;
  int32_t seekOffset;   // applied after opening the file
  uint16_t seekOrigin;  // 0 start, 1 current position, 2 end
  uint16_t unused538;
};

// The job record from which the output chains are described.
struct HB_JobParameters {
  uint32_t unused0;
  int32_t chainSelector;  // 0 by page kind, 1 always the first, else the second
  int32_t renderFormat1[4];
  int32_t renderFormat2[4];
  int32_t bitsPerComponent1;
  int32_t tagMode1;
  int32_t descriptorFormat1[4];
  int32_t bitsPerComponent2;
  int32_t tagMode2;
  int32_t descriptorFormat2[4];
  int32_t formatterId;
  int32_t option;
  int32_t filterIds[16];
  int32_t filterParameters[16];
  int32_t codecId;
  int32_t codecParameter;
  int32_t last;
};

// The page descriptor of HB_StartPage; the same layout is the page record
// handed to the Imager job.
struct HB_PageDescriptor {
  uint32_t word0;  // passed on, not read
  uint16_t kind;   // 1 or 2
  uint16_t width;  // raster width in pixels
  uint16_t height;
  uint16_t orientation;  // 1 (0 degrees), 2 (90), 3 (180), 4 (270)
  float pageWidth;       // pixels
  float pageHeight;
};

// The page parameter record handed to the edge sinks: the caller's first 48
// bytes with the length in word 0 and four bytes set by the job layer.
struct HB_PageParameters {
  int32_t length;          // 52 in the job layer's copy
  uint16_t quarterTurn;    // 1: turn the page one more quarter turn
  uint16_t paperCode;      // index into resource table 108
  float leftOffset;        // of the printable area
  float topOffset;
  uint8_t passed16[18];
  uint16_t rotationRequest;  // 2: rotation request of formatter 10
  float printableWidth;
  float printableHeight;
  uint8_t passed44[2];
  uint8_t depthBytes[4];  // set by the job layer
  uint8_t passed50[2];
};

// The record of HB_SendJobHeader and HB_SendJobTrailer: a count, then the bytes.
struct HB_JobTextRecord {
  int32_t unused0;
  int32_t count;
  uint8_t bytes[1];  // count bytes from here
};

#pragma pack(pop)

static_assert(sizeof(HB_OutputRecord) == 540);
static_assert(offsetof(HB_OutputRecord, handle) == 4);
static_assert(offsetof(HB_OutputRecord, spoolPath) == 8);
static_assert(offsetof(HB_OutputRecord, filePath) == 268);
static_assert(offsetof(HB_OutputRecord, keepExisting) == 528);
static_assert(offsetof(HB_OutputRecord, seekOffset) == 532);
static_assert(offsetof(HB_OutputRecord, seekOrigin) == 536);

static_assert(sizeof(HB_JobParameters) == 236);
static_assert(offsetof(HB_JobParameters, chainSelector) == 4);
static_assert(offsetof(HB_JobParameters, renderFormat1) == 8);
static_assert(offsetof(HB_JobParameters, renderFormat2) == 24);
static_assert(offsetof(HB_JobParameters, bitsPerComponent1) == 40);
static_assert(offsetof(HB_JobParameters, tagMode1) == 44);
static_assert(offsetof(HB_JobParameters, descriptorFormat1) == 48);
static_assert(offsetof(HB_JobParameters, bitsPerComponent2) == 64);
static_assert(offsetof(HB_JobParameters, tagMode2) == 68);
static_assert(offsetof(HB_JobParameters, descriptorFormat2) == 72);
static_assert(offsetof(HB_JobParameters, formatterId) == 88);
static_assert(offsetof(HB_JobParameters, option) == 92);
static_assert(offsetof(HB_JobParameters, filterIds) == 96);
static_assert(offsetof(HB_JobParameters, filterParameters) == 160);
static_assert(offsetof(HB_JobParameters, codecId) == 224);
static_assert(offsetof(HB_JobParameters, codecParameter) == 228);
static_assert(offsetof(HB_JobParameters, last) == 232);

static_assert(sizeof(HB_PageDescriptor) == 20);
static_assert(offsetof(HB_PageDescriptor, kind) == 4);
static_assert(offsetof(HB_PageDescriptor, width) == 6);
static_assert(offsetof(HB_PageDescriptor, height) == 8);
static_assert(offsetof(HB_PageDescriptor, orientation) == 10);
static_assert(offsetof(HB_PageDescriptor, pageWidth) == 12);
static_assert(offsetof(HB_PageDescriptor, pageHeight) == 16);

static_assert(sizeof(HB_PageParameters) == 52);
static_assert(offsetof(HB_PageParameters, quarterTurn) == 4);
static_assert(offsetof(HB_PageParameters, paperCode) == 6);
static_assert(offsetof(HB_PageParameters, leftOffset) == 8);
static_assert(offsetof(HB_PageParameters, topOffset) == 12);
static_assert(offsetof(HB_PageParameters, rotationRequest) == 34);
static_assert(offsetof(HB_PageParameters, printableWidth) == 36);
static_assert(offsetof(HB_PageParameters, printableHeight) == 40);
static_assert(offsetof(HB_PageParameters, depthBytes) == 46);

static_assert(offsetof(HB_JobTextRecord, count) == 4);
static_assert(offsetof(HB_JobTextRecord, bytes) == 8);

// Bytes of the caller's page parameters copied into the edge sinks' record.
constexpr size_t HB_PAGE_PARAMETERS_CALLER_BYTES = 48;
// The colour parameter block of HB_Initialize and HB_SetColorParameter.
constexpr size_t HB_COLOR_PARAMETERS_BYTES = 14380;
// The resource library's path starts here in HB_ResourceInfo.
constexpr size_t HB_RESOURCE_PATH_OFFSET = 4;
// Room of a path field, its terminating NUL included.
constexpr size_t HB_PATH_BYTES = 260;
