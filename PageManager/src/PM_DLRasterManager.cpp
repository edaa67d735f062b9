/*
 * Holds the images and patterns a page's display list refers to. StoreImage checks a request,
 * charges its source rows to horizontal bands, puts the pixels in a zeroed memory block or at the
 * end of the page's temporary file, and pushes the record onto the image list; StorePattern copies
 * cells into a record found again through identifier slots. StartPage must precede any image,
 * since it makes the bands and the page file; ResetPage empties the page's rasters but keeps saved
 * ones, and EndPage frees all of the page. SaveImage and SavePattern copy one record each to
 * temporary files for RestoreImage and RestorePattern.
 */
#include "PageManager/src/PM_DLRasterManager.h"

#include <algorithm>
#include <cstring>

#include "PageManager/src/PM_Error.h"
#include "services/HB_Services.h"

namespace {

constexpr const char* SOURCE = "PageManager/src/PM_DLRasterManager.cpp";

// Reports this file and the line of use through the store's services and returns 1, so the store
// must not be null where it is used.
#define PM_RASTER_FAIL(store)                             \
  do {                                                    \
    PM_Error_Report((store)->services, SOURCE, __LINE__); \
    return 1;                                             \
  } while (0)

// Cell patterns take four bytes per pixel, other kinds one: an 8 by 8 pattern is 256 bytes as
// cells and 64 otherwise.
int64_t patternBytes(uint32_t kind, int64_t width, int64_t height) {
  return kind == PM_PATTERN_CELLS ? width * height * 4 : width * height;
}

// Bilevel and 8-bit indexed images carry a palette of PM_PALETTE_BYTES ahead of their data.
bool hasPalette(uint8_t pixelType) {
  return pixelType == PM_PIXEL_BILEVEL || pixelType == PM_PIXEL_INDEXED8;
}

// The pointer is set to null even when it already was, so any file member can be closed again
// without a second close of the same file.
void closeFile(HB_Services* services, FILE** file) {
  if (*file != nullptr) HB_Services_CloseFile(services, *file);
  *file = nullptr;
}

void clearSlots(PM_DLRasterManager* store) {
  for (int32_t i = 0; i < PM_DLRASTER_SLOTS; ++i) store->slots[i] = nullptr;
}

// Only bandCount entries are cleared, so the band array must hold at least that many.
void clearBands(PM_DLRasterManager* store) {
  for (int32_t i = 0; i < store->bandCount; ++i) store->bands[i] = PM_DLBand{0, 0, 0};
}

// Most significant byte first: 0x11223344 becomes 0x11, 0x22, 0x33, 0x44.
void packBytes(uint32_t value, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// Source row shown at destination position p (lines from the image top).
int32_t sourceRowAt(double p, int32_t step, int32_t sourceHeight) {
  // step is source lines per destination line in 16.16 fixed point: 100 source lines over 200
  // destination lines give step 32768, and p = 10.5 gives 10.5 × 32768 / 65536 = 5.25, row 5. The
  // value passes through float, is truncated and is clamped into 0..sourceHeight − 1.
  float f = static_cast<float>(p * step / 65536.0);
  int64_t row = static_cast<int64_t>(f);
  if (row < 0) row = 0;
  if (row > sourceHeight - 1) row = sourceHeight - 1;
  return static_cast<int32_t>(row);
}

// Charges an image to the bands it covers; false when a band refuses it.
bool chargeBands(PM_DLRasterManager* store, const PM_ImageRecord* request) {
  const int32_t y = request->y;
  const int32_t dh = request->destinationHeight;
  const int32_t sh = request->sourceHeight;
  const int32_t ph = store->pageHeight;
  // An image wholly off the page is accepted without any charge.
  if (y > ph - 1 || y + dh - 1 < 0 || request->x > store->pageWidth - 1 ||
      request->x + request->destinationWidth - 1 < 0)
    return true;  // off the page: no charge
  // The same 16.16 step sourceRowAt expects; dh is at least 1 here because StoreImage rejects a
  // destination smaller than a positive source.
  const int32_t step = static_cast<int32_t>(static_cast<double>(sh) / dh * 65536.0);
  int32_t firstBand = std::max(y, 0) / PM_DLRASTER_BAND_HEIGHT;
  // The last band holds the image's bottom edge or the page's last line, whichever is higher,
  // limited to the bands that exist.
  int32_t lastBand = std::min(y + dh, ph - 1) / PM_DLRASTER_BAND_HEIGHT;
  if (lastBand > store->bandCount - 1) lastBand = store->bandCount - 1;
  if (firstBand > lastBand) return true;
  const bool above = y < 0;
  const bool below = y + dh > ph;
  for (int32_t b = firstBand; b <= lastBand; ++b) {
    PM_DLBand& band = store->bands[b];
    int32_t first;
    if (b == firstBand)
      first = above ? sourceRowAt(-static_cast<double>(y) - 0.5, step, sh) : 0;
    else
      first = sourceRowAt(16.0 * b - y + 0.5, step, sh);
    int32_t last;
    // The last band ends at the last source row unless the image runs past the page bottom, where
    // it ends at the row near the last page line; other bands end at the row sampled at the centre
    // of their last line.
    if (b == lastBand)
      last = below ? sourceRowAt(static_cast<double>(ph) - y - 0.5, step, sh) : sh - 1;
    else
      last = sourceRowAt(16.0 * (b + 1) - y - 0.5, step, sh);
    int64_t rows = std::max<int64_t>(0, static_cast<int64_t>(last) - first + 1);
    // Each source row costs four bytes per source pixel whatever the pixel type: 16 rows of a
    // 100-pixel-wide image cost 6400 bytes.
    int64_t charge = rows * request->sourceWidth * 4;
    int64_t trial = band.committed + charge;
    // A band refuses once its image count plus one reaches the store's width.
    if (static_cast<int64_t>(band.images) + 1 >= store->width) return false;
    // Past the budget, a band that already holds bytes refuses; an empty band takes the image
    // anyway, charged as exactly the budget, so a lone oversized image still gets its band.
    if (trial > store->bandBudget) {
      if (band.committed > 0) {
        HB_Services_Trace(store->services, "PM : DLRaster [Lack of RND Memory (Image)] \n");
        return false;
      }
      trial = store->bandBudget;
    }
    band.trial = trial;
  }
  // Charges are committed only after every band accepted, so a refusal part way leaves all bands
  // as they were.
  for (int32_t b = firstBand; b <= lastBand; ++b) {
    store->bands[b].committed = store->bands[b].trial;
    store->bands[b].images++;
  }
  return true;
}

// Colours are packed the way StorePattern stores them before comparing; the cells are compared
// only after every header field matched, so the byte count comes from a pattern of the same kind
// and size.
bool samePattern(const PM_DLPatternRaster* kept, const PM_Pattern* pattern, uint8_t ropCode) {
  uint8_t a[4], b[4];
  packBytes(pattern->colourA, a);
  packBytes(pattern->colourB, b);
  if (kept->patternKind != pattern->kind || kept->ropCode != ropCode ||
      kept->originX != pattern->originX || kept->originY != pattern->originY ||
      kept->width != pattern->width || kept->height != pattern->height ||
      std::memcmp(kept->colourA, a, 4) != 0 || std::memcmp(kept->colourB, b, 4) != 0)
    return false;
  size_t bytes = static_cast<size_t>(patternBytes(pattern->kind, pattern->width, pattern->height));
  return std::memcmp(kept->cells, pattern->data, bytes) == 0;
}

}  // namespace

// Bytes of pixel data, palette excluded; bilevel rows round up to whole bytes, so 10 pixels by 3
// rows take 2 × 3 = 6 bytes. An unknown pixel type gives −1, which callers treat as failure.
int64_t PM_DLRasterManager_DataBytes(uint8_t pixelType, int64_t width, int64_t height) {
  switch (pixelType) {
    case PM_PIXEL_RGB24:
      return 3 * width * height;
    case PM_PIXEL_BILEVEL:
      return (width + 7) / 8 * height;
    case PM_PIXEL_INDEXED8:
      return width * height;
    case PM_PIXEL_RGB32:
      return 4 * width * height;
    default:
      return -1;
  }
}

PM_DLRasterManager* PM_DLRasterManager_Create(HB_Services* services, int32_t width,
                                              int32_t height) {
  if (services == nullptr || width < 0 || height < 0) return nullptr;
  auto* store =
      static_cast<PM_DLRasterManager*>(HB_Services_AllocHigh(services, sizeof(PM_DLRasterManager)));
  if (store == nullptr) return nullptr;
  std::memset(store, 0, sizeof(*store));
  store->services = services;
  store->width = width;
  store->height = height;
  store->bandHeight = PM_DLRASTER_BAND_HEIGHT;
  // Each band may take width × PM_DLRASTER_BAND_BYTES_PER_PIXEL bytes of image rows, computed in
  // 64 bits.
  store->bandBudget = static_cast<int64_t>(width) * PM_DLRASTER_BAND_BYTES_PER_PIXEL;
  store->memoryLimit = PM_DLRASTER_MEMORY_LIMIT;
  store->fileLimit = PM_DLRASTER_FILE_LIMIT;
  store->slotCount = 10;
  store->slots = static_cast<PM_DLPatternRaster**>(
      HB_Services_AllocHigh(services, sizeof(PM_DLPatternRaster*) * PM_DLRASTER_SLOTS));
  // The copy buffer holds one page row; at least one byte so that copies progress.
  store->rowBufferBytes = std::max(width, 1);
  store->rowBuffer = static_cast<uint8_t*>(
      HB_Services_AllocHigh(services, static_cast<size_t>(store->rowBufferBytes)));
  // The record, slot array and row buffer all come from the high end of the pool; if any
  // allocation failed, all three are handed back and NULL is returned.
  if (store->slots == nullptr || store->rowBuffer == nullptr) {
    HB_Services_FreeHigh(services, store->rowBuffer);
    HB_Services_FreeHigh(services, store->slots);
    HB_Services_FreeHigh(services, store);
    return nullptr;
  }
  // The memset cleared the record but not the separately allocated slot array, so the slots are
  // cleared here.
  clearSlots(store);
  return store;
}

// Frees the image and pattern lists, closes all three files, then frees the arrays and the record
// itself; a NULL store does nothing.
void PM_DLRasterManager_Destroy(PM_DLRasterManager* store) {
  if (store == nullptr) return;
  HB_Services* services = store->services;
  PM_DLRasterManager_FreeImages(store);
  PM_DLRasterManager_FreePatterns(store);
  closeFile(services, &store->pageFile);
  closeFile(services, &store->imageSaveFile);
  closeFile(services, &store->patternSaveFile);
  HB_Services_FreeHigh(services, store->bands);
  HB_Services_FreeHigh(services, store->slots);
  HB_Services_FreeHigh(services, store->rowBuffer);
  HB_Services_FreeHigh(services, store);
}

int32_t PM_DLRasterManager_StartPage(PM_DLRasterManager* store, int32_t width, int32_t height) {
  if (store == nullptr) return 1;
  if (width < 0 || height < 0) PM_RASTER_FAIL(store);
  // Whatever a page left behind that was never ended goes first.
  PM_DLRasterManager_EndPage(store);
  store->pageWidth = width;
  store->pageHeight = height;
  store->fileFill = 0;
  // One band more than the page's lines need: a page of 100 lines with a band height of 16 would
  // get 7 + 1 = 8 bands.
  store->bandCount = (height + PM_DLRASTER_BAND_HEIGHT - 1) / PM_DLRASTER_BAND_HEIGHT + 1;
  store->pageFile = HB_Services_CreateTempFile(store->services);
  if (store->pageFile == nullptr) PM_RASTER_FAIL(store);
  store->bands = static_cast<PM_DLBand*>(HB_Services_AllocHigh(
      store->services, sizeof(PM_DLBand) * static_cast<size_t>(store->bandCount)));
  // Without bands the page file is closed again, so a failed start leaves neither behind.
  if (store->bands == nullptr) {
    closeFile(store->services, &store->pageFile);
    PM_RASTER_FAIL(store);
  }
  clearBands(store);
  clearSlots(store);
  return 0;
}

// NULL for a NULL store and while no page file is open.
FILE* PM_DLRasterManager_GetPageFile(PM_DLRasterManager* store) {
  return store != nullptr ? store->pageFile : nullptr;
}

int32_t PM_DLRasterManager_StoreImage(PM_DLRasterManager* store, PM_ImageRecord* request,
                                      PM_DLRaster** out, uint8_t ropCode,
                                      PM_DLPatternRaster* pattern) {
  // A NULL store or out gives 1 without a report; after that *out is cleared, so every later early
  // return leaves no record.
  if (store == nullptr || out == nullptr) return 1;
  *out = nullptr;
  if (request == nullptr) PM_RASTER_FAIL(store);
  const int32_t sw = request->sourceWidth, sh = request->sourceHeight;
  const int32_t dw = request->destinationWidth, dh = request->destinationHeight;
  // Only same-size or enlarged images are taken; sizes stay under 0xFFFF and positions inside
  // −32766..32766 because the record keeps them in 16-bit fields.
  if (sw <= 0 || sh <= 0 || dw < sw || dh < sh || dw >= 0xFFFF || dh >= 0xFFFF ||
      request->x < -32766 || request->x >= 0x7FFF || request->y < -32766 || request->y >= 0x7FFF)
    PM_RASTER_FAIL(store);
  if (store->bands == nullptr) PM_RASTER_FAIL(store);  // no page started
  // Sizes are 64-bit: 4 x 65534 x 65534 does not fit a 32-bit product.
  const int64_t size = PM_DLRasterManager_DataBytes(request->pixelType, sw, sh);
  if (size < 0) PM_RASTER_FAIL(store);
  // A band refusal is no room, not failure: 0 with *out null.
  if (!chargeBands(store, request)) return 0;
  const size_t paletteBytes = hasPalette(request->pixelType) ? PM_PALETTE_BYTES : 0;

  uint8_t* block = nullptr;
  bool inMemory = false;
  // Images under memoryLimit try memory first and go to the file when that allocation fails;
  // images at or past fileLimit fail outright.
  if (size < store->memoryLimit) {
    block = static_cast<uint8_t*>(
        HB_Services_AllocHigh(store->services, paletteBytes + static_cast<size_t>(size)));
    inMemory = block != nullptr;
  } else if (size >= store->fileLimit) {
    HB_Services_Trace(store->services, "PM : DLRaster [Overflow Image File Size] \n");
    PM_RASTER_FAIL(store);
  }
  if (!inMemory) {
    // A file that would reach fileLimit with this image is no room (0, *out null), not failure.
    if (store->fileFill + size >= store->fileLimit) {
      HB_Services_Trace(store->services, "PM : DLRaster [Overflow Image File Size] \n");
      return 0;
    }
    // A file image still keeps its palette in memory, in a block of its own.
    if (paletteBytes > 0) {
      block = static_cast<uint8_t*>(HB_Services_AllocHigh(store->services, paletteBytes));
      if (block == nullptr) {
        HB_Services_Trace(store->services, size < store->memoryLimit
                                               ? "PM : DLRaster [Lack of Heap Memory (Image)] \n"
                                               : "PM : DLRaster [Lack of Heap Memory(Image)] \n");
        return 0;
      }
    }
    // The caller writes the rows where the file stands: at its fill.
    if (store->pageFile == nullptr ||
        HB_Services_SeekFile(store->services, store->pageFile, store->fileFill, 0) != 0) {
      HB_Services_FreeHigh(store->services, block);
      PM_RASTER_FAIL(store);
    }
  }
  // Once this node exists nothing else can fail.
  auto* node =
      static_cast<PM_DLImageNode*>(HB_Services_AllocHigh(store->services, sizeof(PM_DLImageNode)));
  if (node == nullptr) {
    HB_Services_FreeHigh(store->services, block);
    HB_Services_Trace(store->services, "PM : DLRaster [Lack of Heap Memory (Image)] \n");
    return 0;
  }
  // The caller writes the palette and rows; what a failed transfer leaves
  // unwritten is drawn as zeros, never as what the memory held before.
  if (block != nullptr)
    std::memset(block, 0, inMemory ? paletteBytes + static_cast<size_t>(size) : paletteBytes);
  PM_DLRaster& r = node->raster;
  std::memset(&r, 0, sizeof(r));
  r.recordKind = PM_DLRASTER_IMAGE;
  r.pixelType = request->pixelType;
  r.ropCode = ropCode;
  r.x = static_cast<int16_t>(request->x);
  r.y = static_cast<int16_t>(request->y);
  r.destinationWidth = static_cast<uint16_t>(dw);
  r.destinationHeight = static_cast<uint16_t>(dh);
  r.sourceWidth = static_cast<uint16_t>(sw);
  r.sourceHeight = static_cast<uint16_t>(sh);
  r.pattern = pattern;
  r.cache = nullptr;
  // In memory one block holds palette then data, and the request points the caller at it; in the
  // file, fileOffset marks where the data begins, buffer holds only the palette, and the fill
  // moves past the data so the next image follows: from a fill of 0, an RGB24 image of 100 × 50
  // takes offsets 0..14999 and leaves the fill at 15000.
  if (inMemory) {
    r.palette = paletteBytes > 0 ? block : nullptr;
    r.data = block + paletteBytes;
    r.fileOffset = -1;
    request->inFile = 0;
    request->buffer = block;
    request->file = nullptr;
  } else {
    r.palette = block;
    r.data = nullptr;
    r.fileOffset = static_cast<int32_t>(store->fileFill);
    request->inFile = 1;
    request->buffer = block;
    request->file = store->pageFile;
    store->fileFill += size;
  }
  // Newest record first; the list owns the record until FreeImages.
  node->next = store->images;
  store->images = node;
  *out = &node->raster;
  return 0;
}

int32_t PM_DLRasterManager_StorePattern(PM_DLRasterManager* store, const PM_Pattern* pattern,
                                        PM_DLPatternRaster** out, uint8_t ropCode) {
  if (store == nullptr || out == nullptr) return 1;
  *out = nullptr;
  if (pattern == nullptr || pattern->data == nullptr) PM_RASTER_FAIL(store);
  if (pattern->width == 0 || pattern->height == 0 || pattern->originX < 0 || pattern->originY < 0 ||
      pattern->width > static_cast<uint32_t>(store->pageWidth) ||
      pattern->height > static_cast<uint32_t>(store->pageHeight) || pattern->width > 0xFFFF ||
      pattern->height > 0xFFFF)
    PM_RASTER_FAIL(store);
  // Kinds above PM_PATTERN_CELLS are refused, which bounds the byte counts patternBytes gives.
  if (pattern->kind > PM_PATTERN_CELLS) PM_RASTER_FAIL(store);
  const int64_t bytes = patternBytes(pattern->kind, pattern->width, pattern->height);

  // Identifiers are unsigned: only 0xFFFFFFFF (-1) means none.
  const int32_t slot =
      pattern->id == PM_PATTERN_NO_ID ? 10 : static_cast<int32_t>(pattern->id % 10);
  PM_DLPatternRaster* cached = store->slots[slot];
  if (cached != nullptr) {
    // With an identifier a hit needs only the same identifier and ROP code; without one the whole
    // pattern is compared.
    bool match =
        pattern->id == PM_PATTERN_NO_ID
            ? samePattern(cached, pattern, ropCode)
            : cached->identifier == static_cast<int32_t>(pattern->id) && cached->ropCode == ropCode;
    if (match) {
      *out = cached;
      return 0;
    }
  }

  auto* node = static_cast<PM_DLPatternNode*>(
      HB_Services_AllocHigh(store->services, sizeof(PM_DLPatternNode)));
  // A failed allocation is no room (0, *out null), not failure.
  if (node == nullptr) {
    HB_Services_Trace(store->services, "PM : DLRaster [Lack of Heap Memory (Pattern)] \n");
    return 0;
  }
  PM_DLPatternRaster& r = node->raster;
  std::memset(&r, 0, sizeof(r));
  r.recordKind = PM_DLRASTER_PATTERN;
  r.patternKind = static_cast<uint8_t>(pattern->kind);
  r.ropCode = ropCode;
  // Origins are reduced into the tile: originX 10 with width 8 is kept as 2.
  r.originX = static_cast<int16_t>(pattern->originX % static_cast<int64_t>(pattern->width));
  r.originY = static_cast<int16_t>(pattern->originY % static_cast<int64_t>(pattern->height));
  r.width = static_cast<uint16_t>(pattern->width);
  r.height = static_cast<uint16_t>(pattern->height);
  packBytes(pattern->colourA, r.colourA);
  packBytes(pattern->colourB, r.colourB);
  r.identifier = static_cast<int32_t>(pattern->id);
  r.cells =
      static_cast<uint8_t*>(HB_Services_AllocHigh(store->services, static_cast<size_t>(bytes)));
  if (r.cells == nullptr) {
    HB_Services_FreeHigh(store->services, node);
    HB_Services_Trace(store->services, "PM : DLRaster [Lack of Heap Memory (Pattern)] \n");
    return 0;
  }
  std::memcpy(r.cells, pattern->data, static_cast<size_t>(bytes));
  node->next = store->patterns;
  store->patterns = node;
  // The new record takes the slot; a record it displaces stays on the list until FreePatterns.
  store->slots[slot] = &node->raster;
  // Reduction runs on the stored copy after the slot is set, never on the caller's data.
  PM_DLRasterManager_ReducePattern(store, &node->raster);
  *out = &node->raster;
  return 0;
}

// A cell pattern using at most two colours becomes a two-colour pattern with one byte per pixel,
// 0xFF where the first cell's colour stands and 0x00 elsewhere; a one-colour pattern ends with
// both colours equal and every byte 0xFF. Other kinds and three-colour patterns are left
// unchanged.
void PM_DLRasterManager_ReducePattern(PM_DLRasterManager*, PM_DLPatternRaster* record) {
  if (record == nullptr || record->patternKind != PM_PATTERN_CELLS) return;
  const int64_t pixels = static_cast<int64_t>(record->width) * record->height;
  // Each cell's first three bytes read as one value, first byte highest.
  auto valueAt = [record](int64_t i) {
    const uint8_t* p = record->cells + i * 4;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  };
  const uint32_t a = valueAt(0);
  uint32_t b = a;
  bool haveB = false;
  for (int64_t i = 1; i < pixels; ++i) {
    uint32_t v = valueAt(i);
    if (v == a) continue;
    if (!haveB) {
      b = v;
      haveB = true;
    } else if (v != b) {
      return;  // a third colour: the cells stay
    }
  }
  // Cells hold blue, green, red; the two colours are colour words: red, green, blue.
  record->patternKind = PM_PATTERN_TWO_COLOUR;
  // The byte order reverses: cell bytes 0x10, 0x20, 0x30 make value 0x102030 and colour bytes
  // 0x30, 0x20, 0x10, 0.
  record->colourA[0] = static_cast<uint8_t>(a);
  record->colourA[1] = static_cast<uint8_t>(a >> 8);
  record->colourA[2] = static_cast<uint8_t>(a >> 16);
  record->colourA[3] = 0;
  record->colourB[0] = static_cast<uint8_t>(b);
  record->colourB[1] = static_cast<uint8_t>(b >> 8);
  record->colourB[2] = static_cast<uint8_t>(b >> 16);
  record->colourB[3] = 0;
  // In place: pixel i's byte lies at or below its four-byte cell.
  for (int64_t i = 0; i < pixels; ++i) record->cells[i] = valueAt(i) == a ? 0xFF : 0x00;
}

// Copies from the current position of from to that of to, in pieces no larger than the row buffer:
// 2500 bytes with a 1000-byte buffer go as 1000, 1000 and 500. A read giving nothing before the
// count is reached, or a short write, fails.
int32_t PM_DLRasterManager_CopyFile(PM_DLRasterManager* store, FILE* from, FILE* to,
                                    int64_t bytes) {
  if (store == nullptr) return 1;
  if (from == nullptr || to == nullptr || bytes < 0) PM_RASTER_FAIL(store);
  int64_t remaining = bytes;
  while (remaining > 0) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(remaining, store->rowBufferBytes));
    size_t got = HB_Services_ReadFile(store->services, store->rowBuffer, 1, piece, from);
    if (got == 0) PM_RASTER_FAIL(store);
    size_t put = HB_Services_WriteFile(store->services, store->rowBuffer, 1, got, to);
    if (put != got) PM_RASTER_FAIL(store);
    remaining -= static_cast<int64_t>(got);
  }
  return 0;
}

int32_t PM_DLRasterManager_SavePattern(PM_DLRasterManager* store,
                                       const PM_DLPatternRaster* record) {
  if (store == nullptr) return 1;
  if (record == nullptr || record->cells == nullptr) PM_RASTER_FAIL(store);
  // The record's header is kept in the store and only the cells go to the file; any earlier saved
  // pattern file is closed and replaced.
  store->keptPattern = *record;
  closeFile(store->services, &store->patternSaveFile);
  store->patternSaveFile = HB_Services_CreateTempFile(store->services);
  if (store->patternSaveFile == nullptr) PM_RASTER_FAIL(store);
  size_t bytes =
      static_cast<size_t>(patternBytes(record->patternKind, record->width, record->height));
  if (HB_Services_WriteFile(store->services, record->cells, 1, bytes, store->patternSaveFile) !=
      bytes) {
    closeFile(store->services, &store->patternSaveFile);
    PM_RASTER_FAIL(store);
  }
  HB_Services_Trace(store->services, "PM : SavePattern is succeeded \n");
  return 0;
}

int32_t PM_DLRasterManager_RestorePattern(PM_DLRasterManager* store, PM_DLPatternRaster** out) {
  if (store == nullptr || out == nullptr) return 1;
  *out = nullptr;
  if (store->patternSaveFile == nullptr) PM_RASTER_FAIL(store);
  auto* node = static_cast<PM_DLPatternNode*>(
      HB_Services_AllocHigh(store->services, sizeof(PM_DLPatternNode)));
  if (node == nullptr) PM_RASTER_FAIL(store);
  // The header comes from the kept copy with identifier −1; the restored record goes on the
  // pattern list but into no slot.
  node->raster = store->keptPattern;
  node->raster.cells = nullptr;
  node->raster.identifier = -1;
  PM_DLPatternRaster& r = node->raster;
  size_t bytes = static_cast<size_t>(patternBytes(r.patternKind, r.width, r.height));
  r.cells = static_cast<uint8_t*>(HB_Services_AllocHigh(store->services, bytes));
  if (r.cells == nullptr ||
      HB_Services_SeekFile(store->services, store->patternSaveFile, 0, 0) != 0 ||
      HB_Services_ReadFile(store->services, r.cells, 1, bytes, store->patternSaveFile) != bytes) {
    HB_Services_FreeHigh(store->services, r.cells);
    HB_Services_FreeHigh(store->services, node);
    PM_RASTER_FAIL(store);
  }
  node->next = store->patterns;
  store->patterns = node;
  // The save file is closed once read, so each save serves one restore.
  closeFile(store->services, &store->patternSaveFile);
  HB_Services_Trace(store->services, "PM : RestorePattern is succeeded \n");
  *out = &node->raster;
  return 0;
}

int32_t PM_DLRasterManager_SaveImage(PM_DLRasterManager* store, const PM_DLRaster* record) {
  if (store == nullptr) return 1;
  if (record == nullptr) PM_RASTER_FAIL(store);
  const int64_t size =
      PM_DLRasterManager_DataBytes(record->pixelType, record->sourceWidth, record->sourceHeight);
  if (size < 0) PM_RASTER_FAIL(store);
  // The saved pattern, the palette (palette types only) and the data are written in that order,
  // the data from memory or copied out of the page file at its offset.
  store->keptImage = *record;
  closeFile(store->services, &store->imageSaveFile);
  store->imageSaveFile = HB_Services_CreateTempFile(store->services);
  if (store->imageSaveFile == nullptr) PM_RASTER_FAIL(store);
  bool ok =
      record->pattern == nullptr || PM_DLRasterManager_SavePattern(store, record->pattern) == 0;
  if (ok && hasPalette(record->pixelType))
    ok = record->palette != nullptr &&
         HB_Services_WriteFile(store->services, record->palette, 1, PM_PALETTE_BYTES,
                               store->imageSaveFile) == static_cast<size_t>(PM_PALETTE_BYTES);
  if (ok) {
    if (record->data != nullptr) {
      ok = HB_Services_WriteFile(store->services, record->data, 1, static_cast<size_t>(size),
                                 store->imageSaveFile) == static_cast<size_t>(size);
    } else {
      ok = store->pageFile != nullptr && record->fileOffset >= 0 &&
           HB_Services_SeekFile(store->services, store->pageFile, record->fileOffset, 0) == 0 &&
           PM_DLRasterManager_CopyFile(store, store->pageFile, store->imageSaveFile, size) == 0;
      // The page file stands at its fill again for the next image.
      if (store->pageFile != nullptr &&
          HB_Services_SeekFile(store->services, store->pageFile, store->fileFill, 0) != 0)
        ok = false;
    }
  }
  if (!ok) {
    // A failure closes both save files, so no partial save can be restored later.
    closeFile(store->services, &store->imageSaveFile);
    closeFile(store->services, &store->patternSaveFile);
    PM_RASTER_FAIL(store);
  }
  HB_Services_Trace(store->services, "PM : SaveImage is succeeded \n");
  return 0;
}

int32_t PM_DLRasterManager_RestoreImage(PM_DLRasterManager* store, PM_DLRaster** out) {
  if (store == nullptr || out == nullptr) return 1;
  *out = nullptr;
  if (store->imageSaveFile == nullptr) PM_RASTER_FAIL(store);
  auto* node =
      static_cast<PM_DLImageNode*>(HB_Services_AllocHigh(store->services, sizeof(PM_DLImageNode)));
  if (node == nullptr) PM_RASTER_FAIL(store);
  node->raster = store->keptImage;
  PM_DLRaster& r = node->raster;
  // The restored record always lives in the page file: data null, offset 0.
  r.data = nullptr;
  r.fileOffset = 0;
  r.palette = nullptr;
  r.cache = nullptr;
  r.sameAsAbove = 0;
  // The pattern is restored first so that the image record points at the new pattern record.
  if (r.pattern != nullptr) {
    if (PM_DLRasterManager_RestorePattern(store, &r.pattern) != 0) {
      HB_Services_FreeHigh(store->services, node);
      PM_RASTER_FAIL(store);
    }
  }
  const int64_t size = PM_DLRasterManager_DataBytes(r.pixelType, r.sourceWidth, r.sourceHeight);
  bool ok = size >= 0 && store->pageFile != nullptr &&
            HB_Services_SeekFile(store->services, store->imageSaveFile, 0, 0) == 0 &&
            HB_Services_SeekFile(store->services, store->pageFile, 0, 0) == 0;
  // The page file is rewritten from its start: the data goes to offset 0 and the fill becomes the
  // data size, so the next stored image follows it.
  store->fileFill = 0;
  if (ok && hasPalette(r.pixelType)) {
    r.palette = static_cast<uint8_t*>(HB_Services_AllocHigh(store->services, PM_PALETTE_BYTES));
    ok = r.palette != nullptr &&
         HB_Services_ReadFile(store->services, r.palette, 1, PM_PALETTE_BYTES,
                              store->imageSaveFile) == static_cast<size_t>(PM_PALETTE_BYTES);
  }
  if (ok) ok = PM_DLRasterManager_CopyFile(store, store->imageSaveFile, store->pageFile, size) == 0;
  if (!ok) {
    HB_Services_FreeHigh(store->services, r.palette);
    HB_Services_FreeHigh(store->services, node);
    PM_RASTER_FAIL(store);
  }
  store->fileFill = size;
  node->next = store->images;
  store->images = node;
  closeFile(store->services, &store->imageSaveFile);
  HB_Services_Trace(store->services, "PM : RestoreImage is succeeded \n");
  *out = &node->raster;
  return 0;
}

// A NULL store does nothing; afterwards the image list is empty.
void PM_DLRasterManager_FreeImages(PM_DLRasterManager* store) {
  if (store == nullptr) return;
  PM_DLImageNode* node = store->images;
  while (node != nullptr) {
    PM_DLImageNode* next = node->next;
    // The palette block holds the data too when the image is in memory.
    if (node->raster.palette != nullptr)
      HB_Services_FreeHigh(store->services, node->raster.palette);
    else if (node->raster.data != nullptr)
      HB_Services_FreeHigh(store->services, node->raster.data);
    HB_Services_FreeHigh(store->services, node);
    node = next;
  }
  store->images = nullptr;
}

void PM_DLRasterManager_FreePatterns(PM_DLRasterManager* store) {
  if (store == nullptr) return;
  PM_DLPatternNode* node = store->patterns;
  while (node != nullptr) {
    PM_DLPatternNode* next = node->next;
    HB_Services_FreeHigh(store->services, node->raster.cells);
    HB_Services_FreeHigh(store->services, node);
    node = next;
  }
  store->patterns = nullptr;
  // Every slot, the identifier-less one included, named a record just freed.
  clearSlots(store);
}

// Empties the page's images and patterns and opens a new page file, keeps the band array but
// clears its charges, and leaves the save files open, so a save made before the reset can be
// restored after it.
int32_t PM_DLRasterManager_ResetPage(PM_DLRasterManager* store) {
  if (store == nullptr) return 1;
  PM_DLRasterManager_FreeImages(store);
  PM_DLRasterManager_FreePatterns(store);
  closeFile(store->services, &store->pageFile);
  store->fileFill = 0;
  store->pageFile = HB_Services_CreateTempFile(store->services);
  if (store->pageFile == nullptr) PM_RASTER_FAIL(store);
  if (store->bands != nullptr) clearBands(store);
  clearSlots(store);
  return 0;
}

// Both save files are closed; the kept headers stay but cannot be restored without their files.
void PM_DLRasterManager_DiscardSaved(PM_DLRasterManager* store) {
  if (store == nullptr) return;
  closeFile(store->services, &store->imageSaveFile);
  closeFile(store->services, &store->patternSaveFile);
}

// After this StoreImage fails until the next StartPage, since the bands are gone.
void PM_DLRasterManager_EndPage(PM_DLRasterManager* store) {
  if (store == nullptr) return;
  PM_DLRasterManager_FreeImages(store);
  PM_DLRasterManager_FreePatterns(store);
  // Rasters kept for a fallback that did not complete go with the page.
  PM_DLRasterManager_DiscardSaved(store);
  closeFile(store->services, &store->pageFile);
  store->fileFill = 0;
  HB_Services_FreeHigh(store->services, store->bands);
  store->bands = nullptr;
  store->bandCount = 0;
}
