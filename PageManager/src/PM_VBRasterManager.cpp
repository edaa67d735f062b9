/*
 * Keeps, for the page being built, one current image or alpha-mask raster and one current pattern,
 * and serves their rows to the span kernels. A store request validates the placement and releases
 * the previous raster. It then puts the pixels in one memory block (palette first) or, past the
 * memory limit or when that allocation fails, at the start of the page's temporary file, and hands
 * the caller the block or file to write them into. LoadRow later reads source rows forward in
 * windows that fit the read buffer, expanding palette types to 3-byte rows in the row buffer.
 * StartPage must come before file rasters and patterns, whose size it bounds; EndPage gives
 * rasters and file back.
 */
#include "PageManager/src/PM_VBRasterManager.h"

#include <algorithm>
#include <cstring>

#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_Error.h"
#include "services/HB_Services.h"

namespace {

// Source name given to PM_Error_Report together with the line of each failure.
constexpr const char* SOURCE = "PageManager/src/PM_VBRasterManager.cpp";

// Reports the failing line through the store's services and returns 1 from the enclosing function,
// so it only fits functions that return int32_t and hold a store.
#define PM_VBRASTER_FAIL(store)                           \
  do {                                                    \
    PM_Error_Report((store)->services, SOURCE, __LINE__); \
    return 1;                                             \
  } while (0)

// These two types carry a palette of PM_PALETTE_BYTES in front of their pixels.
bool hasPalette(uint8_t pixelType) {
  return pixelType == PM_VBPIXEL_BILEVEL || pixelType == PM_VBPIXEL_INDEXED8;
}

// Bytes of the packed pixels of an image (64-bit: 3 x 32766 x 32766 does not
// fit 32 bits); 0 for an unknown type.
int64_t pixelBytes(uint8_t pixelType, int64_t width, int64_t height) {
  switch (pixelType) {
    case PM_VBPIXEL_RGB24:
      return width * height * 3;
    case PM_VBPIXEL_BILEVEL:
      // Bilevel rows are padded to whole bytes: width 10 takes 2 bytes a row.
      return height * ((width + 7) / 8);
    case PM_VBPIXEL_INDEXED8:
    case PM_VBPIXEL_ALPHA:
      return width * height;
    default:
      return 0;
  }
}

// Bytes of one packed source row.
int64_t packedRowBytes(const PM_VBRaster* image) {
  return pixelBytes(image->pixelType, image->sourceWidth, 1);
}

// Bytes of one held row: three a pixel, one for an alpha mask.
int64_t heldRowBytes(const PM_VBRaster* image) {
  // Bilevel and indexed rows are held after palette expansion, at three bytes a pixel like RGB24.
  return image->pixelType == PM_VBPIXEL_ALPHA ? image->sourceWidth
                                              : int64_t{3} * image->sourceWidth;
}

// Clears the caller's pointer, so a second call on the same pointer frees nothing.
void freeBlock(HB_Services* services, uint8_t** block) {
  if (*block != nullptr) HB_Services_FreeHigh(services, *block);
  *block = nullptr;
}

// Most significant byte first: 0x11223344 gives 0x11, 0x22, 0x33, 0x44, so the top three bytes
// become the three colour bytes the kernels paint.
void packColour(uint32_t value, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

bool validPlacement(int32_t x, int32_t y, int32_t dw, int32_t dh, int32_t sw, int32_t sh) {
  // A destination never smaller than the source keeps both scales at most 1, which the kernels'
  // column and row stepping rely on; sizes and positions are bounded by the limits.
  return sw > 0 && sh > 0 && dw >= sw && dh >= sh && dw <= PM_VBRASTER_MAX_SIZE &&
         dh <= PM_VBRASTER_MAX_SIZE && x >= PM_VBRASTER_MIN_POSITION && x <= PM_VBRASTER_MAX_SIZE &&
         y >= PM_VBRASTER_MIN_POSITION && y <= PM_VBRASTER_MAX_SIZE;
}

// Where a new raster's pixels go, with the block that holds its palette (and
// the pixels, in memory).
struct Placement {
  // The palette block, or palette and pixels together when they are in memory.
  uint8_t* block = nullptr;
  bool inFile = false;
};

// The memory-or-file decision for `bytes` pixel bytes after `palette` bytes.
int32_t place(PM_VBRasterManager* store, int64_t bytes, int64_t palette, Placement* out) {
  HB_Services* services = store->services;
  // Below the memory limit one block holds the palette and then the pixels; if that allocation
  // fails the pixels go to the page file when there is one. At or above the limit the file is
  // required and the pixels must stay under the file limit.
  if (bytes < store->memoryLimit) {
    if (bytes + palette > 0)
      out->block = static_cast<uint8_t*>(
          HB_Services_AllocHigh(services, static_cast<size_t>(bytes + palette)));
    // Zero bytes in all succeeds with no block.
    if (out->block != nullptr || bytes + palette == 0) return 0;
    if (store->pageFile == nullptr) PM_VBRASTER_FAIL(store);
  } else {
    if (store->pageFile == nullptr) PM_VBRASTER_FAIL(store);
    if (bytes >= store->fileLimit) PM_VBRASTER_FAIL(store);
  }
  // In the file case only the palette gets a block.
  if (palette > 0) {
    out->block =
        static_cast<uint8_t*>(HB_Services_AllocHigh(services, static_cast<size_t>(palette)));
    if (out->block == nullptr) PM_VBRASTER_FAIL(store);
  }
  // The caller writes the rows from the start of the page file.
  if (HB_Services_SeekFile(services, store->pageFile, 0, SEEK_SET) != 0) {
    freeBlock(services, &out->block);
    PM_VBRASTER_FAIL(store);
  }
  out->inFile = true;
  return 0;
}

// A new raster record over a placement; NULL (the block freed) when none can be had.
PM_VBRaster* newRaster(PM_VBRasterManager* store, Placement* placement, uint8_t pixelType,
                       int64_t paletteBytes) {
  auto* image =
      static_cast<PM_VBRaster*>(HB_Services_AllocHigh(store->services, sizeof(PM_VBRaster)));
  // The placement's block is freed here, so the caller has nothing left to free.
  if (image == nullptr) {
    freeBlock(store->services, &placement->block);
    return nullptr;
  }
  std::memset(image, 0, sizeof(*image));
  image->pixelType = pixelType;
  // No rows are held yet (first and last held row -1); heldRows and expansionPalette start at the
  // store's shared buffers.
  image->heldRows = store->rowBuffer;
  image->expansionPalette = store->smallBuffer;
  image->firstHeldRow = -1;
  image->lastHeldRow = -1;
  // A file raster starts at offset 0, where place left the file.
  if (placement->inFile) {
    image->pixels = nullptr;
    image->palette = paletteBytes > 0 ? placement->block : nullptr;
    image->fileOffset = 0;
  } else {
    // In memory the pixels follow the palette bytes in the same block.
    image->pixels = placement->block != nullptr ? placement->block + paletteBytes : nullptr;
    image->palette = paletteBytes > 0 ? placement->block : nullptr;
    image->fileOffset = -1;
  }
  return image;
}

void setGeometry(PM_VBRaster* image, int32_t x, int32_t y, int32_t dw, int32_t dh, int32_t sw,
                 int32_t sh) {
  image->x = static_cast<int16_t>(x);
  image->y = static_cast<int16_t>(y);
  image->destinationWidth = static_cast<int16_t>(dw);
  image->destinationHeight = static_cast<int16_t>(dh);
  image->sourceWidth = static_cast<uint16_t>(sw);
  image->sourceHeight = static_cast<uint16_t>(sh);
  // Scales are source over destination: 50 source columns over 100 destination columns give 0.5.
  image->horizontalScale = static_cast<double>(sw) / dw;
  image->verticalScale = static_cast<double>(sh) / dh;
}

struct RasterRequest {
  int32_t x, y, destinationWidth, destinationHeight, sourceWidth, sourceHeight;
};

// Makes a new current raster (the current one released first): validation,
// the memory-or-file placement, the record. 0 or 1; nothing is kept on failure.
int32_t storeRaster(PM_VBRasterManager* store, const RasterRequest& r, uint8_t type,
                    uint8_t ropCode, PM_VBPatternRaster* pattern, PM_VBRaster** out,
                    Placement* placement) {
  // Released first, so any failure below leaves the store without a current image.
  PM_VBRasterManager_ReleaseImage(store);
  if (out == nullptr) PM_VBRASTER_FAIL(store);
  if (!validPlacement(r.x, r.y, r.destinationWidth, r.destinationHeight, r.sourceWidth,
                      r.sourceHeight))
    PM_VBRASTER_FAIL(store);
  const int64_t palette = hasPalette(type) ? PM_PALETTE_BYTES : 0;
  // place reports its own failures, so this returns 1 without a second report.
  if (place(store, pixelBytes(type, r.sourceWidth, r.sourceHeight), palette, placement) != 0)
    return 1;
  PM_VBRaster* image = newRaster(store, placement, type, palette);
  if (image == nullptr) PM_VBRASTER_FAIL(store);
  image->ropCode = ropCode;
  image->pattern = pattern;
  setGeometry(image, r.x, r.y, r.destinationWidth, r.destinationHeight, r.sourceWidth,
              r.sourceHeight);
  // The new raster becomes the one LoadRow reads.
  store->image = image;
  *out = image;
  return 0;
}

void releaseAll(PM_VBRasterManager* store) {
  PM_VBRasterManager_ReleaseImage(store);
  PM_VBRasterManager_ReleasePattern(store);
}

void closePageFile(PM_VBRasterManager* store) {
  if (store->pageFile != nullptr) HB_Services_CloseFile(store->services, store->pageFile);
  store->pageFile = nullptr;
}

}  // namespace

PM_VBRasterManager* PM_VBRasterManager_Create(HB_Services* services, int32_t width,
                                              int32_t height) {
  if (services == nullptr || width < 0 || height < 0) return nullptr;
  auto* store =
      static_cast<PM_VBRasterManager*>(HB_Services_AllocHigh(services, sizeof(PM_VBRasterManager)));
  if (store == nullptr) return nullptr;
  // Zeroing first lets Destroy run on a half-built store, since freeBlock skips null buffers.
  std::memset(store, 0, sizeof(*store));
  store->services = services;
  store->width = width;
  store->height = height;
  store->memoryLimit = PM_VBRASTER_MEMORY_LIMIT;
  store->fileLimit = PM_VBRASTER_FILE_LIMIT;
  // Three fixed buffers: held rows after expansion, packed rows read from memory or the file, and
  // a small one that each new raster takes as its first expansion palette.
  store->rowBuffer =
      static_cast<uint8_t*>(HB_Services_AllocHigh(services, PM_VBRASTER_BUFFER_BYTES));
  store->readBuffer =
      static_cast<uint8_t*>(HB_Services_AllocHigh(services, PM_VBRASTER_BUFFER_BYTES));
  store->smallBuffer =
      static_cast<uint8_t*>(HB_Services_AllocHigh(services, PM_VBRASTER_SMALL_BYTES));
  store->rowBufferBytes = PM_VBRASTER_BUFFER_BYTES;
  store->readBufferBytes = PM_VBRASTER_BUFFER_BYTES;
  store->smallBufferBytes = PM_VBRASTER_SMALL_BYTES;
  // Any failed allocation frees the others and gives NULL.
  if (store->rowBuffer == nullptr || store->readBuffer == nullptr ||
      store->smallBuffer == nullptr) {
    PM_VBRasterManager_Destroy(store);
    return nullptr;
  }
  return store;
}

int32_t PM_VBRasterManager_Destroy(PM_VBRasterManager* store) {
  if (store == nullptr) return 0;
  HB_Services* services = store->services;
  // The buffers go first, then EndPage releases the rasters and closes the page file, and the
  // store itself last.
  freeBlock(services, &store->rowBuffer);
  freeBlock(services, &store->readBuffer);
  freeBlock(services, &store->smallBuffer);
  PM_VBRasterManager_EndPage(store);
  HB_Services_FreeHigh(services, store);
  return 0;
}

int32_t PM_VBRasterManager_StartPage(PM_VBRasterManager* store, int32_t width, int32_t height) {
  if (store == nullptr) return 1;
  if (width < 0 || height < 0) PM_VBRASTER_FAIL(store);
  // A page left unended gives its rasters and file back first.
  PM_VBRasterManager_EndPage(store);
  // The page size bounds the patterns StorePattern accepts.
  store->pageWidth = width;
  store->pageHeight = height;
  // A new temporary file for each page.
  store->pageFile = HB_Services_CreateTempFile(store->services);
  if (store->pageFile == nullptr) PM_VBRASTER_FAIL(store);
  return 0;
}

int32_t PM_VBRasterManager_EndPage(PM_VBRasterManager* store) {
  if (store == nullptr) return 1;
  releaseAll(store);
  closePageFile(store);
  return 0;
}

int32_t PM_VBRasterManager_RestartPage(PM_VBRasterManager* store) {
  if (store == nullptr) return 1;
  // Ends the page and opens a fresh file, keeping the page size.
  PM_VBRasterManager_EndPage(store);
  store->pageFile = HB_Services_CreateTempFile(store->services);
  if (store->pageFile == nullptr) PM_VBRASTER_FAIL(store);
  return 0;
}

int32_t PM_VBRasterManager_StoreImage(PM_VBRasterManager* store, PM_ImageRecord* request,
                                      PM_VBRaster** out, uint8_t ropCode,
                                      PM_VBPatternRaster* pattern) {
  if (store == nullptr) return 1;
  // Cleared first so the caller sees NULL on every failure after this point.
  if (out != nullptr) *out = nullptr;
  if (request == nullptr) {
    // A missing request still drops the current image before failing.
    PM_VBRasterManager_ReleaseImage(store);
    PM_VBRASTER_FAIL(store);
  }
  Placement placement;
  if (storeRaster(
          store,
          RasterRequest{request->x, request->y, request->destinationWidth,
                        request->destinationHeight, request->sourceWidth, request->sourceHeight},
          request->pixelType, ropCode, pattern, out, &placement) != 0)
    return 1;
  // When inFile is 1 the caller writes the pixels into the file from its start, else into buffer;
  // buffer starts with the palette bytes when the type has one, and in the file case holds only
  // those.
  request->inFile = placement.inFile ? 1 : 0;
  request->buffer = placement.block;
  request->file = placement.inFile ? store->pageFile : nullptr;
  return 0;
}

int32_t PM_VBRasterManager_StoreAlphaMask(PM_VBRasterManager* store, PM_AlphaMaskRecord* request,
                                          PM_VBRaster** out) {
  if (store == nullptr) return 1;
  if (out != nullptr) *out = nullptr;
  if (request == nullptr) {
    PM_VBRasterManager_ReleaseImage(store);
    PM_VBRASTER_FAIL(store);
  }
  Placement placement;
  // An alpha mask has no palette and no pattern, and takes code 12, the kernels' copy code.
  if (storeRaster(
          store,
          RasterRequest{request->x, request->y, request->destinationWidth,
                        request->destinationHeight, request->sourceWidth, request->sourceHeight},
          PM_VBPIXEL_ALPHA, 12, nullptr, out, &placement) != 0)
    return 1;
  request->inFile = placement.inFile ? 1 : 0;
  // Without a palette a file mask has no block, so buffer is NULL.
  request->buffer = placement.inFile ? nullptr : placement.block;
  request->file = placement.inFile ? store->pageFile : nullptr;
  return 0;
}

int32_t PM_VBRasterManager_StorePattern(PM_VBRasterManager* store, const PM_Pattern* pattern,
                                        PM_VBPatternRaster** out, uint8_t ropCode) {
  if (store == nullptr) return 1;
  // The old pattern is released even when this request fails.
  PM_VBRasterManager_ReleasePattern(store);
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || pattern == nullptr) PM_VBRASTER_FAIL(store);
  // Until StartPage sets a page size, pageWidth is 0 and every pattern is refused; a pattern may
  // be no wider or taller than the page.
  if (pattern->width == 0 || pattern->height == 0 || pattern->originX < 0 || pattern->originY < 0 ||
      pattern->width > static_cast<uint32_t>(store->pageWidth) ||
      pattern->height > static_cast<uint32_t>(store->pageHeight) || pattern->data == nullptr)
    PM_VBRASTER_FAIL(store);
  if (pattern->kind > PM_PATTERN_CELLS) PM_VBRASTER_FAIL(store);
  HB_Services* services = store->services;
  auto* record =
      static_cast<PM_VBPatternRaster*>(HB_Services_AllocHigh(services, sizeof(PM_VBPatternRaster)));
  if (record == nullptr) PM_VBRASTER_FAIL(store);
  std::memset(record, 0, sizeof(*record));
  const int32_t w = static_cast<int32_t>(pattern->width);
  const int32_t h = static_cast<int32_t>(pattern->height);
  record->kind = static_cast<uint8_t>(pattern->kind);
  record->ropCode = ropCode;
  // Origins reduce to a phase within the tile: originX 10 with width 8 gives phaseX 2.
  record->phaseX = static_cast<int16_t>(pattern->originX % w);
  record->phaseY = static_cast<int16_t>(pattern->originY % h);
  record->width = static_cast<int16_t>(w);
  record->height = static_cast<int16_t>(h);
  packColour(pattern->colourA, record->colourA);
  packColour(pattern->colourB, record->colourB);
  const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The host's cell patterns take 4 bytes a cell; mask and two-colour patterns one byte a cell.
  const size_t bytes = pattern->kind == PM_PATTERN_CELLS ? cells * 4 : cells;
  record->pixels = static_cast<uint8_t*>(HB_Services_AllocHigh(services, bytes));
  if (record->pixels == nullptr) {
    HB_Services_FreeHigh(services, record);
    PM_VBRASTER_FAIL(store);
  }
  if (pattern->kind == PM_PATTERN_CELLS) {
    // The host's cells come blue, green, red (and a spare byte), as the
    // renderer reads them; the record holds the page's red, green, blue.
    for (size_t i = 0; i < cells; ++i) {
      const uint8_t* cell = pattern->data + 4 * i;
      uint8_t* kept = record->pixels + 3 * i;
      kept[0] = cell[2];
      kept[1] = cell[1];
      kept[2] = cell[0];
    }
  } else {
    // One byte a cell, read by the kernels as set only when 0xFF.
    std::memcpy(record->pixels, pattern->data, cells);
  }
  // On success the store owns the record and its pixels until ReleasePattern.
  store->pattern = record;
  *out = record;
  return 0;
}

int32_t PM_VBRasterManager_ReleaseImage(PM_VBRasterManager* store) {
  if (store == nullptr) return 1;
  PM_VBRaster* image = store->image;
  if (image == nullptr) return 0;
  // In memory the block starts with the palette when there is one; in the
  // file only the palette has a block.
  uint8_t* block = image->palette != nullptr ? image->palette : image->pixels;
  // freeBlock clears only the local copy; the record holding the pointers is freed next.
  freeBlock(store->services, &block);
  HB_Services_FreeHigh(store->services, image);
  store->image = nullptr;
  return 0;
}

int32_t PM_VBRasterManager_ReleasePattern(PM_VBRasterManager* store) {
  if (store == nullptr) return 1;
  PM_VBPatternRaster* pattern = store->pattern;
  if (pattern == nullptr) return 0;
  freeBlock(store->services, &pattern->pixels);
  HB_Services_FreeHigh(store->services, pattern);
  store->pattern = nullptr;
  return 0;
}

int32_t PM_VBRasterManager_LoadRow(PM_VBRasterManager* store, int32_t row) {
  if (store == nullptr) return 1;
  PM_VBRaster* image = store->image;
  if (image == nullptr) PM_VBRASTER_FAIL(store);
  const int64_t rowBytes = heldRowBytes(image);
  // The window counts how many held rows fit the read buffer; a 4096-byte buffer with held rows of
  // 1000 bytes would give 4.
  const int64_t window = rowBytes > 0 ? store->readBufferBytes / rowBytes : 0;
  if (window < 1 || row < 0 || row >= image->sourceHeight) PM_VBRASTER_FAIL(store);
  // Rows before the held window cannot be read again, so rows must be asked for in non-decreasing
  // order; a row inside the window needs no read.
  if (image->firstHeldRow >= 0) {
    if (row < image->firstHeldRow) PM_VBRASTER_FAIL(store);
    if (row <= image->lastHeldRow) return 0;
  }
  const int64_t lastRow = image->sourceHeight - 1;
  // Windows are read one after another from row 0 or just past the last held row until the asked
  // row is held: with a window of 4 and rows 0..3 held, row 9 reads 4..7 and then 8..11, the last
  // clamped to the final source row. Each read replaces the held rows.
  while (image->firstHeldRow < 0 || row > image->lastHeldRow) {
    const int64_t first = image->firstHeldRow < 0 ? 0 : int64_t{image->lastHeldRow} + 1;
    const int64_t last = std::min(first + window - 1, lastRow);
    if (PM_VBRasterManager_ReadRows(store, image, static_cast<int32_t>(first),
                                    static_cast<int32_t>(last)) != 0)
      PM_VBRASTER_FAIL(store);
    image->firstHeldRow = static_cast<int32_t>(first);
    image->lastHeldRow = static_cast<int32_t>(last);
  }
  return 0;
}

int32_t PM_VBRasterManager_ReadRows(PM_VBRasterManager* store, PM_VBRaster* image, int32_t first,
                                    int32_t last) {
  if (store == nullptr) return 1;
  if (image == nullptr || first < 0 || last < first || last >= image->sourceHeight)
    PM_VBRASTER_FAIL(store);
  const uint8_t type = image->pixelType;
  if (type > PM_VBPIXEL_ALPHA) PM_VBRASTER_FAIL(store);
  const int64_t rows = int64_t{last} - first + 1;
  const int64_t packed = packedRowBytes(image);
  // Both the packed rows and their held form must fit their buffers.
  if (rows * packed > store->readBufferBytes || rows * heldRowBytes(image) > store->rowBufferBytes)
    PM_VBRASTER_FAIL(store);
  const uint8_t* source;
  if (image->pixels != nullptr) {
    // In memory the packed rows are read where they lie, without a copy.
    source = image->pixels + first * packed;
  } else {
    if (store->pageFile == nullptr) PM_VBRASTER_FAIL(store);
    const size_t want = static_cast<size_t>(rows * packed);
    // File pixels start at fileOffset, with rows packed one after another.
    if (HB_Services_SeekFile(store->services, store->pageFile, image->fileOffset + first * packed,
                             SEEK_SET) != 0)
      PM_VBRASTER_FAIL(store);
    // A short read fails the load.
    if (HB_Services_ReadFile(store->services, store->readBuffer, 1, want, store->pageFile) != want)
      PM_VBRASTER_FAIL(store);
    source = store->readBuffer;
  }
  // RGB24 and alpha rows need no expansion, so the held rows point straight at the packed bytes,
  // in the raster's memory or in the read buffer.
  if (type == PM_VBPIXEL_RGB24 || type == PM_VBPIXEL_ALPHA) {
    image->heldRows = const_cast<uint8_t*>(source);
    return 0;
  }
  if (image->palette == nullptr) PM_VBRASTER_FAIL(store);
  const int32_t bits = type == PM_VBPIXEL_BILEVEL ? 1 : 8;
  // Palette entries are 3 bytes; bilevel rows give one bit a pixel, indexed rows one byte.
  if (PM_VBRasterManager_ExpandRows(store, bits, 3, source, store->rowBuffer, image->sourceWidth,
                                    static_cast<int32_t>(rows), image->palette) != 0)
    PM_VBRASTER_FAIL(store);
  image->heldRows = store->rowBuffer;
  image->expansionPalette = image->palette;
  return 0;
}

int32_t PM_VBRasterManager_ExpandRows(PM_VBRasterManager* store, int32_t bits, int32_t outputBytes,
                                      const uint8_t* source, uint8_t* destination, int32_t width,
                                      int32_t rows, const uint8_t* palette) {
  if (store == nullptr) return 1;
  if ((bits != 1 && bits != 8) || (outputBytes != 1 && outputBytes != 3 && outputBytes != 4) ||
      source == nullptr || destination == nullptr || palette == nullptr || width < 0 || rows < 0)
    PM_VBRASTER_FAIL(store);
  // Input rows are packed, one bit a pixel rounded up to whole bytes or one byte a pixel; output
  // rows are width * outputBytes long.
  const size_t stride =
      bits == 1 ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width);
  const size_t n = static_cast<size_t>(outputBytes);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = source + stride * static_cast<size_t>(r);
    uint8_t* to = destination + n * static_cast<size_t>(width) * static_cast<size_t>(r);
    for (int32_t x = 0; x < width; ++x, to += n) {
      // Bits go most significant first: pixel 10 is bit 5 of byte 1. Each index picks an entry of
      // outputBytes bytes, so an 8-bit palette needs 256 entries.
      const uint32_t index = bits == 1 ? (in[x >> 3] >> (7 - (x & 7))) & 1u : in[x];
      std::memcpy(to, palette + n * index, n);
    }
  }
  return 0;
}

int32_t PM_VBRasterManager_ReducePattern(PM_VBPatternRaster* pattern) {
  if (pattern == nullptr || pattern->pixels == nullptr || pattern->width <= 0 ||
      pattern->height <= 0)
    return 1;
  // Only cell patterns are reduced; other kinds return 0 unchanged.
  if (pattern->kind != PM_PATTERN_CELLS) return 0;
  const size_t cells = static_cast<size_t>(pattern->width) * static_cast<size_t>(pattern->height);
  uint8_t* p = pattern->pixels;
  // Packs a cell's three bytes into one value for comparing colours.
  auto colourOf = [p](size_t i) {
    return static_cast<uint32_t>(p[3 * i]) | static_cast<uint32_t>(p[3 * i + 1]) << 8 |
           static_cast<uint32_t>(p[3 * i + 2]) << 16;
  };
  const uint32_t first = colourOf(0);
  uint32_t second = first;
  bool haveSecond = false;
  for (size_t i = 1; i < cells; ++i) {
    const uint32_t c = colourOf(i);
    if (c == first || (haveSecond && c == second)) continue;
    if (haveSecond) return 0;  // a third colour: unchanged
    second = c;
    haveSecond = true;
  }
  // colourA takes the first cell's colour and colourB the other one, or the first again when every
  // cell has one colour.
  std::memcpy(pattern->colourA, p, 3);
  pattern->colourA[3] = 0;
  for (int i = 0; i < 3; ++i) pattern->colourB[i] = static_cast<uint8_t>(second >> (8 * i));
  pattern->colourB[3] = 0;
  // In place, front to back: pixel i's byte never overtakes its three bytes.
  for (size_t i = 0; i < cells; ++i) p[i] = colourOf(i) == first ? 0xFF : 0x00;
  // As two-colour, the kernels paint colourB over a span and colourA over the 0xFF cells.
  pattern->kind = PM_PATTERN_TWO_COLOUR;
  return 0;
}

int32_t PM_VBRasterManager_CopyPlanes(HB_Services* services, const PM_VBPlaneSet* source,
                                      const PM_VBPlaneSet* destination) {
  // Each set has at most 4 planes, the pixel counts match, and the destination has at least as
  // many planes as the source.
  if (source == nullptr || destination == nullptr || source->planeCount > 4 ||
      destination->planeCount > 4 || source->pixelCount != destination->pixelCount ||
      source->pixelCount < 0 || destination->planeCount < source->planeCount) {
    PM_Error_Report(services, SOURCE, __LINE__);
    return 1;
  }
  // Every destination plane and every source plane that is read must be present.
  for (int k = 0; k < destination->planeCount; ++k) {
    if (destination->planes[k] == nullptr ||
        (k < source->planeCount && source->planes[k] == nullptr)) {
      PM_Error_Report(services, SOURCE, __LINE__);
      return 1;
    }
  }
  for (int32_t i = 0; i < source->pixelCount; ++i) {
    // Each set's step is the distance in bytes between successive pixels, applied alike to each of
    // its planes.
    const ptrdiff_t from = static_cast<ptrdiff_t>(i) * source->step;
    const ptrdiff_t to = static_cast<ptrdiff_t>(i) * destination->step;
    for (int k = 0; k < destination->planeCount; ++k)
      destination->planes[k][to] = k < source->planeCount ? source->planes[k][from] : 0;
  }
  return 0;
}
