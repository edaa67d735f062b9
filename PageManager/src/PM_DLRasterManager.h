// Raster store of the display-list generator: keeps the pixel data that
// display-list objects paint from. Images of fewer than 16384 data bytes live
// in the display-list memory, larger ones are appended to the page raster
// file; a per-band budget of the renderer's image memory refuses images that
// would break it (the generator then falls back). Patterns are cached by
// identifier, full-colour patterns of at most two colours are turned into the
// two-colour form, and the current image and pattern are kept in files of
// their own across a fallback.
//
// Results: 0 success, 1 failure (reported). A 0 with no record out is a
// refusal for lack of room or memory, which the caller answers with a
// fallback and one retry.
#pragma once

#include <cstdint>
#include <cstdio>

#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_Primitives.h"

struct HB_Services;

constexpr int32_t PM_DLRASTER_BAND_HEIGHT = 16;
constexpr int32_t PM_DLRASTER_BAND_BYTES_PER_PIXEL = 192;  // budget per page-width pixel
constexpr int64_t PM_DLRASTER_MEMORY_LIMIT = 0x4000;
constexpr int64_t PM_DLRASTER_FILE_LIMIT = 0x10000000;
constexpr int32_t PM_DLRASTER_SLOTS = 11;  // 0-9 by identifier mod 10, 10 for none
constexpr uint32_t PM_PATTERN_NO_ID = 0xFFFFFFFFu;

struct PM_DLBand {
  int64_t committed;
  int64_t trial;
  int32_t images;
};

struct PM_DLImageNode {
  PM_DLImageNode* next;
  PM_DLRaster raster;
};

struct PM_DLPatternNode {
  PM_DLPatternNode* next;
  PM_DLPatternRaster raster;
};

struct PM_DLRasterManager {
  HB_Services* services;
  int32_t width;  // given at creation
  int32_t height;
  int32_t pageWidth;
  int32_t pageHeight;
  int32_t bandHeight;
  int64_t bandBudget;
  int32_t bandCount;
  PM_DLBand* bands;  // NULL outside a page
  int64_t memoryLimit;
  int64_t fileLimit;
  PM_DLImageNode* images;      // newest first
  PM_DLPatternNode* patterns;  // newest first
  FILE* pageFile;
  PM_DLRaster keptImage;
  FILE* imageSaveFile;
  PM_DLPatternRaster keptPattern;
  FILE* patternSaveFile;
  int64_t fileFill;
  PM_DLPatternRaster** slots;
  int32_t slotCount;
  uint8_t* rowBuffer;
  int32_t rowBufferBytes;
};

PM_DLRasterManager* PM_DLRasterManager_Create(HB_Services* services, int32_t width, int32_t height);
void PM_DLRasterManager_Destroy(PM_DLRasterManager* store);
int32_t PM_DLRasterManager_StartPage(PM_DLRasterManager* store, int32_t width, int32_t height);
FILE* PM_DLRasterManager_GetPageFile(PM_DLRasterManager* store);
int32_t PM_DLRasterManager_StoreImage(PM_DLRasterManager* store, PM_ImageRecord* request,
                                      PM_DLRaster** out, uint8_t ropCode,
                                      PM_DLPatternRaster* pattern);
int32_t PM_DLRasterManager_StorePattern(PM_DLRasterManager* store, const PM_Pattern* pattern,
                                        PM_DLPatternRaster** out, uint8_t ropCode);
int32_t PM_DLRasterManager_SaveImage(PM_DLRasterManager* store, const PM_DLRaster* record);
int32_t PM_DLRasterManager_RestoreImage(PM_DLRasterManager* store, PM_DLRaster** out);
int32_t PM_DLRasterManager_SavePattern(PM_DLRasterManager* store, const PM_DLPatternRaster* record);
int32_t PM_DLRasterManager_RestorePattern(PM_DLRasterManager* store, PM_DLPatternRaster** out);
int32_t PM_DLRasterManager_ResetPage(PM_DLRasterManager* store);
// Frees the page's images and patterns and closes (removes) its page raster
// file and any save file still open.
void PM_DLRasterManager_EndPage(PM_DLRasterManager* store);
// Closes (removes) the save files of a fallback that will not restore them.
void PM_DLRasterManager_DiscardSaved(PM_DLRasterManager* store);

void PM_DLRasterManager_FreeImages(PM_DLRasterManager* store);
void PM_DLRasterManager_FreePatterns(PM_DLRasterManager* store);
void PM_DLRasterManager_ReducePattern(PM_DLRasterManager* store, PM_DLPatternRaster* record);
int32_t PM_DLRasterManager_CopyFile(PM_DLRasterManager* store, FILE* from, FILE* to, int64_t bytes);

// Pixel bytes of an image of the given type and source size (palette not
// counted), or -1 for an unknown pixel type.
int64_t PM_DLRasterManager_DataBytes(uint8_t pixelType, int64_t width, int64_t height);
