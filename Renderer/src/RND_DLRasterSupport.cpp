/*
 * Reads back the images and patterns stored with a page and turns them into output pixels, one
 * band of 16 lines at a time. StartPage resets a pool of image caches and one shared band buffer.
 * StartImage gives an image a cache that holds its stored geometry, then fills the rows of the
 * current band. RefreshBand, run on each band boundary, frees the caches of finished images and
 * reloads every remaining cache from the start of the buffer. Rows that do not fit lead to one
 * in-place crop. Rows come from memory or the page raster file, and are converted by class, copied
 * by component, or expanded through a palette.
 */
#include "Renderer/src/RND_DLRasterSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Renderer/src/RND_CstConvert.h"
#include "Renderer/src/RND_Error.h"
#include "services/HB_Services.h"

namespace {

constexpr const char* SOURCE = "Renderer/src/RND_DLRasterSupport.cpp";

// Each code is the line number given to report; fillBand receives three of them from its caller
// and returns the one that matches the failure.
constexpr int32_t ERR_NO_CACHE = 130;
constexpr int32_t ERR_TOO_LARGE = 149;
constexpr int32_t ERR_BAND_FULL = 154;
constexpr int32_t ERR_LOAD = 168;
constexpr int32_t ERR_REFRESH_CROP = 243;
constexpr int32_t ERR_REFRESH_FULL = 248;
constexpr int32_t ERR_REFRESH_LOAD = 254;
constexpr int32_t ERR_PATTERN_KIND = 359;
constexpr int32_t ERR_RUNS = 426;
constexpr int32_t ERR_PALETTE_4 = 543;
constexpr int32_t ERR_PALETTE_1 = 595;
constexpr int32_t ERR_PALETTE_BYTES = 599;
constexpr int32_t ERR_CROP_TYPE = 630;
constexpr int32_t ERR_BAND_ROWS = 826;
constexpr int32_t ERR_LOAD_TYPE = 862;

void report(const RND_DLRasterSupport* r, int32_t line) {
  RND_Error_Report(r->services, SOURCE, line);
}

// Bytes of one stored pixel of types 0 and 16.
int32_t pixelBytes(uint8_t type) { return type == PM_PIXEL_RGB32 ? 4 : 3; }

// Stored bytes of a row of `pixels` pixels, or -1 for an unknown type.
int64_t rowBytes(uint8_t type, int64_t pixels) {
  // Bilevel rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
  switch (type) {
    case PM_PIXEL_RGB24:
      return 3 * pixels;
    case PM_PIXEL_RGB32:
      return 4 * pixels;
    case PM_PIXEL_INDEXED8:
      return pixels;
    case PM_PIXEL_BILEVEL:
      return (pixels + 7) / 8;
    default:
      return -1;
  }
}

// The cache geometry of an image as its record stands.
void takeGeometry(RND_ImageCache* c, const PM_DLRaster* image) {
  c->originX = image->x;
  c->originY = image->y;
  c->destinationWidth = image->destinationWidth;
  c->destinationHeight = image->destinationHeight;
  c->sourceWidth = image->sourceWidth;
  c->sourceHeight = image->sourceHeight;
  // A destination size of 0 is treated as 1 so that the division is defined; the steps are then
  // the source sizes themselves.
  int32_t dw = std::max(c->destinationWidth, 1);
  int32_t dh = std::max(c->destinationHeight, 1);
  c->xstep = static_cast<double>(c->sourceWidth) / dw;
  c->ystep = static_cast<double>(c->sourceHeight) / dh;
  // Example: source width 100 over destination 200 gives xstep 0.5 and xs 32768.
  c->xs = static_cast<int32_t>(c->xstep * 65536.0);
  c->ys = static_cast<int32_t>(c->ystep * 65536.0);
  // The exact comparison only holds when the source and destination widths are equal, which makes
  // the step exactly 1.0.
  c->unitStep = c->xstep == 1.0;
  c->columnOffset = 0;
  c->rowOffset = 0;
  // An uncropped cache holds every stored column and row, with offsets 0.
  c->rowPixels = c->sourceWidth;
  c->rowCount = c->sourceHeight;
  c->cropped = 0;
}

// Source rows of the band of line y for a geometry; false when none.
bool bandRows(const RND_DLRasterSupport* r, const RND_ImageCache& g, int32_t y, int32_t* first,
              int32_t* last) {
  int64_t bandTop = static_cast<int64_t>(RND_BAND_HEIGHT) * (y / RND_BAND_HEIGHT);
  int64_t imageBottom = static_cast<int64_t>(g.originY) + g.destinationHeight - 1;
  int64_t top = std::max<int64_t>(bandTop, g.originY);
  // Lines below the page are never painted, and the page manager budgets no
  // rows for them.
  int64_t bottom = std::min<int64_t>(
      {bandTop + RND_BAND_HEIGHT - 1, imageBottom, static_cast<int64_t>(r->pageHeight) - 1});
  if (bottom < top) return false;
  int32_t f = top == g.originY ? 0 : RND_ImageCache_RowAt(g.ys, top - g.originY);
  int32_t l =
      bottom == imageBottom ? g.sourceHeight - 1 : RND_ImageCache_RowAt(g.ys, bottom - g.originY);
  // Clamping keeps a rounding overshoot inside the stored rows.
  f = std::clamp(f, 0, g.sourceHeight - 1);
  l = std::clamp(l, 0, g.sourceHeight - 1);
  *first = f;
  *last = l;
  // False also covers an empty or inverted range, which the caller reports.
  return f <= l;
}

// Pieces of the page raster file: seek and read, or write, checked.
bool readAt(RND_DLRasterSupport* r, int64_t offset, uint8_t* buffer, int64_t bytes) {
  // Seeks to an absolute offset and then reads; the result is true only when every requested byte
  // was read.
  if (r->pageRasterFile == nullptr || offset < 0) return false;
  if (HB_Services_SeekFile(r->services, r->pageRasterFile, offset, 0) != 0) return false;
  return HB_Services_ReadFile(r->services, buffer, 1, static_cast<size_t>(bytes),
                              r->pageRasterFile) == static_cast<size_t>(bytes);
}

bool writeAt(RND_DLRasterSupport* r, int64_t offset, const uint8_t* buffer, int64_t bytes) {
  if (r->pageRasterFile == nullptr || offset < 0) return false;
  if (HB_Services_SeekFile(r->services, r->pageRasterFile, offset, 0) != 0) return false;
  return HB_Services_WriteFile(r->services, buffer, 1, static_cast<size_t>(bytes),
                               r->pageRasterFile) == static_cast<size_t>(bytes);
}

// Converts (class given) or copies `count` pixels of c source bytes into n
// destination bytes placed by the component offsets. Stored pixels, palette
// entries and pattern cells hold blue, green, red (then a spare byte), as the
// host's rasters do; they are read as red, green, blue, the order of the
// colour words the offsets place. 0 or 1.
int32_t convertPixels(RND_DLRasterSupport* r, const RND_ImageCache* cache, const uint8_t* source,
                      int32_t c, uint8_t* destination, int32_t n, int64_t count) {
  while (count > 0) {
    // Each run is capped at INT32_MAX / 4 pixels, so that its count fits the run's int32 count and
    // piece times up to four bytes stays in range.
    int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX / 4));
    uint8_t* src[4];
    uint8_t* dst[4];
    for (int32_t k = 0; k < 4; ++k) {
      // With three or more source bytes, components 0 to 2 read bytes 2, 1, 0 (red from the third
      // stored byte), and component 3 reads byte 3, or byte 2 when c is 3. A one-byte source feeds
      // byte 0 to every component.
      src[k] = const_cast<uint8_t*>(source) + (c >= 3 && k < 3 ? 2 - k : std::min(k, c - 1));
      int32_t offset = cache->identity ? k : r->componentOffsets[k];
      // A one-byte destination puts all four component pointers on the same byte; otherwise the
      // cache's identity flag chooses between the plain order 0 to 3 and the page's component
      // offsets.
      dst[k] = destination + (n == 1 ? 0 : offset);
    }
    RND_ColorRun in{static_cast<int16_t>(c), static_cast<int16_t>(c), piece, src};
    RND_ColorRun out{static_cast<int16_t>(n), static_cast<int16_t>(n), piece, dst};
    // A class of -1 means no colour conversion, so the components are only copied.
    if (cache->cls >= 0) {
      // Bytes the conversion does not write (the spare byte) are 0.
      std::memset(destination, 0, static_cast<size_t>(piece) * n);
      if (RND_Cst_ConvertRun(r->colour, &in, &out, cache->cls) != 0) return 1;
    } else if (RND_DLRasterSupport_CopyComponents(r, &in, &out) != 0) {
      return 1;
    }
    // The source and destination advance by their own pixel sizes, so c and n can differ.
    source += static_cast<int64_t>(piece) * c;
    destination += static_cast<int64_t>(piece) * n;
    count -= piece;
  }
  return 0;
}

// One row piece of a palette image: `pixels` pixels from a byte boundary.
void expandPiece(int32_t bits, int32_t n, const uint8_t* row, uint8_t* out, int64_t pixels,
                 const uint8_t* palette) {
  // Bilevel indices are taken from the most significant bit first, eight per byte.
  if (n == 4) {
    for (int64_t i = 0; i < pixels; ++i) {
      int32_t index = bits == 1 ? (row[i >> 3] >> (7 - (i & 7))) & 1 : row[i];
      std::memcpy(out + 4 * i, palette + 4 * index, 4);
    }
  } else {
    for (int64_t i = 0; i < pixels; ++i) {
      int32_t index = bits == 1 ? (row[i >> 3] >> (7 - (i & 7))) & 1 : row[i];
      out[i] = palette[index];
    }
  }
}

// Converts the image's palette into the palette buffer (entries of n bytes).
int32_t convertPalette(RND_DLRasterSupport* r, RND_ImageCache* cache, int32_t entries, int32_t n) {
  // 1024 bytes hold 256 entries of four bytes, the largest palette this file converts.
  std::memset(r->paletteBuffer, 0, static_cast<size_t>(r->paletteBytes));
  cache->palette = r->paletteBuffer;
  const uint8_t* palette = cache->image->palette;
  if (palette == nullptr) return 1;
  // Palette entries are read as three-byte pixels and written at n bytes per entry, so expandPiece
  // can index entry i at i times n.
  return convertPixels(r, cache, palette, 3, r->paletteBuffer, n, entries);
}

int32_t loadRows(RND_DLRasterSupport* r, PM_DLRaster* image, RND_ImageCache* cache, int32_t first,
                 int32_t last, int32_t n) {
  uint8_t type = image->pixelType;
  if (type != PM_PIXEL_RGB24 && type != PM_PIXEL_RGB32 && type != PM_PIXEL_BILEVEL &&
      type != PM_PIXEL_INDEXED8) {
    report(r, ERR_LOAD_TYPE);
    return 1;
  }
  // Requested rows are in stored numbering; subtracting rowOffset turns them into rows of the data
  // as a crop left it. Rows outside what is held fail without a message.
  int32_t kept0 = first - cache->rowOffset;
  int32_t kept1 = last - cache->rowOffset;
  if (kept0 < 0 || kept1 >= cache->rowCount || kept0 > kept1) return 1;
  const int64_t rows = static_cast<int64_t>(kept1) - kept0 + 1;
  const int64_t w = cache->rowPixels;
  const int64_t stored = rowBytes(type, w);
  uint8_t* out = cache->band;
  const bool inMemory = image->data != nullptr;
  // Rows of the held data are stored bytes apart, starting at the image's file offset or data
  // pointer.
  const int64_t fileBase = static_cast<int64_t>(image->fileOffset) + kept0 * stored;
  const uint8_t* memory = inMemory ? image->data + kept0 * stored : nullptr;

  if (type == PM_PIXEL_RGB24 || type == PM_PIXEL_RGB32) {
    int32_t c = pixelBytes(type);
    int64_t count = rows * w;
    // Rows held in memory are contiguous, so one call converts the whole range.
    if (inMemory) return convertPixels(r, cache, memory, c, out, n, count);
    // From the page raster file in pieces of whole pixels that fit the read buffer.
    int64_t piece = std::max<int64_t>(r->readBytes / c, 1);
    for (int64_t done = 0; done < count; done += piece) {
      int64_t now = std::min(piece, count - done);
      if (!readAt(r, fileBase + done * c, r->readBuffer, now * c)) return 1;
      if (convertPixels(r, cache, r->readBuffer, c, out + done * n, n, now) != 0) return 1;
    }
    return 0;
  }
  int32_t bits = type == PM_PIXEL_BILEVEL ? 1 : 8;
  // Bilevel images use 2 palette entries and 8-bit images use 256.
  if (convertPalette(r, cache, bits == 1 ? 2 : 256, n) != 0) return 1;
  if (inMemory) {
    return RND_DLRasterSupport_ExpandPalette(r, bits, n, memory, out, static_cast<int32_t>(w),
                                             static_cast<int32_t>(rows), cache->palette);
  }
  // When a stored row fits the read buffer, as many whole rows as fit are read and expanded per
  // read.
  if (stored <= r->readBytes) {
    int64_t perRead = r->readBytes / stored;
    for (int64_t row = 0; row < rows; row += perRead) {
      int64_t now = std::min(perRead, rows - row);
      if (!readAt(r, fileBase + row * stored, r->readBuffer, now * stored)) return 1;
      if (RND_DLRasterSupport_ExpandPalette(r, bits, n, r->readBuffer, out + row * w * n,
                                            static_cast<int32_t>(w), static_cast<int32_t>(now),
                                            cache->palette) != 0)
        return 1;
    }
    return 0;
  }
  // A row longer than the read buffer is read in pieces of whole bytes.
  int64_t pieceBytes = r->readBytes;
  for (int64_t row = 0; row < rows; ++row) {
    for (int64_t at = 0; at < stored; at += pieceBytes) {
      int64_t now = std::min(pieceBytes, stored - at);
      if (!readAt(r, fileBase + row * stored + at, r->readBuffer, now)) return 1;
      // A piece that starts at byte `at` starts at pixel at * 8 for bilevel rows. The pixel count
      // is capped at the row's end, so padding bits in the last byte are never expanded.
      int64_t firstPixel = bits == 1 ? at * 8 : at;
      int64_t pixels = std::min(bits == 1 ? now * 8 : now, w - firstPixel);
      expandPiece(bits, n, r->readBuffer, out + (row * w + firstPixel) * n, pixels, cache->palette);
    }
  }
  return 0;
}

// Rows of the band of line y into the band buffer for a cache (StartImage
// steps 3 and 4, RefreshBand step 3). 0, or the failure's message line.
int32_t fillBand(RND_DLRasterSupport* r, RND_ImageCache* cache, int32_t y, int32_t cropLine,
                 int32_t fullLine, int32_t loadLine) {
  int32_t first = 0, last = 0;
  // BandRows reads the geometry from image->cache, so the cache must be attached before this call.
  if (RND_DLRasterSupport_BandRows(r, cache->image, y, &first, &last) != 0) return loadLine;
  int64_t n = cache->bytes;
  int64_t room = r->bandBytes - r->bandUsed;
  int64_t need = static_cast<int64_t>(cache->rowPixels) * (last - first + 1) * n;
  // An image is cropped at most once; after the crop, its band rows are recomputed, because a
  // narrower row shrinks the bytes needed.
  if (need > room && !cache->cropped) {
    if (RND_DLRasterSupport_CropImage(r, cache->image) != 0) return cropLine;
    if (RND_DLRasterSupport_BandRows(r, cache->image, y, &first, &last) != 0) return loadLine;
    need = static_cast<int64_t>(cache->rowPixels) * (last - first + 1) * n;
  }
  // Rows larger than the whole band buffer can never fit, and get the crop message; rows that fit
  // the buffer but not the space left get the full-band message.
  if (need > r->bandBytes) return cropLine;
  if (need > room) return fullLine;
  // Caches are packed one after another in the band buffer, in the order they are filled.
  cache->band = r->band + r->bandUsed;
  cache->firstRow = first;
  cache->lastRow = last;
  if (RND_DLRasterSupport_LoadRows(r, cache->image, cache, first, last, cache->bytes) != 0)
    return loadLine;
  r->bandUsed += need;
  // bandPeak is never reset within a page, so it records the most band bytes used at once.
  r->bandPeak = std::max(r->bandPeak, r->bandUsed);
  return 0;
}

}  // namespace

int32_t RND_ImageCache_RowAt(int32_t ys, int64_t d) {
  // Example: ys 32768 and d 12 give 12.5 × 32768 / 65536 = 6.25, so row 6. The float rounding
  // keeps this equal to the painters' row.
  float f = static_cast<float>((static_cast<double>(d) + 0.5) * ys / 65536.0);
  return static_cast<int32_t>(std::trunc(f));
}

int32_t RND_ImageCache_ColumnAt(const RND_ImageCache* c, int64_t k) {
  if (c->unitStep) return static_cast<int32_t>(k);
  // Half a step is added before the first column. Example: xs 32768 and k 3 give 16384 + 98304 =
  // 114688, and 114688 >> 16 is 1.
  int64_t total = (c->xs >> 1) + k * c->xs;
  return static_cast<int32_t>(total >> 16);
}

RND_DLRasterSupport* RND_DLRasterSupport_Create(HB_Services* services, RND_CstParameter* colour,
                                                int32_t capacityWidth, int32_t capacityHeight) {
  // A capacity width below 1 would give empty buffers and no caches, so creation fails.
  if (services == nullptr || capacityWidth < 1) return nullptr;
  auto* r =
      static_cast<RND_DLRasterSupport*>(HB_Services_Alloc(services, sizeof(RND_DLRasterSupport)));
  if (r == nullptr) return nullptr;
  // Zeroing leaves every buffer pointer null until its allocation succeeds, so Destroy after a
  // partial failure only meets allocated pointers or null.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->services = services;
  r->colour = colour;
  r->capacityWidth = capacityWidth;
  r->capacityHeight = capacityHeight;
  int64_t w = capacityWidth;
  // Every buffer scales with the capacity width; the pool holds capacityWidth caches, which is the
  // limit StartImage checks.
  r->bandBytes = RND_BAND_BYTES_PER_PIXEL * w;
  r->readBytes = RND_READ_BYTES_PER_PIXEL * w;
  r->cachePoolBytes = static_cast<int64_t>(sizeof(RND_ImageCache)) * w;
  r->paletteBytes = RND_PALETTE_BUFFER_BYTES;
  r->band = static_cast<uint8_t*>(HB_Services_Alloc(services, static_cast<size_t>(r->bandBytes)));
  r->readBuffer =
      static_cast<uint8_t*>(HB_Services_Alloc(services, static_cast<size_t>(r->readBytes)));
  r->cachePool = static_cast<RND_ImageCache*>(
      HB_Services_Alloc(services, static_cast<size_t>(r->cachePoolBytes)));
  r->paletteBuffer =
      static_cast<uint8_t*>(HB_Services_Alloc(services, static_cast<size_t>(r->paletteBytes)));
  r->bandHeight = RND_BAND_HEIGHT;
  if (r->band == nullptr || r->readBuffer == nullptr || r->cachePool == nullptr ||
      r->paletteBuffer == nullptr) {
    // One failed allocation releases everything allocated so far.
    RND_DLRasterSupport_Destroy(r);
    return nullptr;
  }
  return r;
}

void RND_DLRasterSupport_Destroy(RND_DLRasterSupport* r) {
  if (r == nullptr) return;
  HB_Services* services = r->services;
  HB_Services_Free(services, r->paletteBuffer);
  HB_Services_Free(services, r->cachePool);
  HB_Services_Free(services, r->readBuffer);
  HB_Services_Free(services, r->band);
  HB_Services_Free(services, r);
}

int32_t RND_DLRasterSupport_StartPage(RND_DLRasterSupport* r, int32_t width, int32_t height,
                                      const int32_t* componentOffsets, int32_t bytesPerPixel,
                                      FILE* pageRasterFile) {
  r->pageWidth = width;
  r->pageHeight = height;
  // Exactly four offsets are read, so componentOffsets must hold at least four entries.
  for (int32_t k = 0; k < 4; ++k) r->componentOffsets[k] = componentOffsets[k];
  r->bytesPerPixel = bytesPerPixel;
  r->pageRasterFile = pageRasterFile;
  // The caches of the previous page are dropped without being visited, and the pool is handed out
  // again from its start.
  r->active = nullptr;
  r->free = nullptr;
  r->bandUsed = 0;
  r->cachesUsed = 0;
  r->bandPeak = 0;
  return 0;
}

int32_t RND_DLRasterSupport_EndPage(RND_DLRasterSupport*) { return 0; }

int32_t RND_DLRasterSupport_BandRows(RND_DLRasterSupport* r, const PM_DLRaster* image, int32_t y,
                                     int32_t* firstRow, int32_t* lastRow) {
  RND_ImageCache geometry;
  const RND_ImageCache* g = static_cast<const RND_ImageCache*>(image->cache);
  if (g == nullptr) {
    std::memset(static_cast<void*>(&geometry), 0, sizeof geometry);
    takeGeometry(&geometry, image);
    g = &geometry;
  }
  if (g->sourceHeight < 1 || !bandRows(r, *g, y, firstRow, lastRow)) {
    report(r, ERR_BAND_ROWS);
    return 1;
  }
  // Rows that a crop gave away cannot be loaded again.
  if (*firstRow < g->rowOffset || *lastRow >= g->rowOffset + g->rowCount) {
    report(r, ERR_BAND_ROWS);
    return 1;
  }
  return 0;
}

int32_t RND_DLRasterSupport_StartImage(RND_DLRasterSupport* r, PM_DLRaster* image, int32_t y,
                                       int32_t cls, int32_t identity) {
  // An image that already has a cache is left as it is.
  if (image->cache != nullptr) return 0;
  // Freed caches are reused first; the pool is used only when the free list is empty.
  RND_ImageCache* cache = r->free;
  if (cache != nullptr) {
    r->free = cache->next;
  } else if (r->cachesUsed < r->capacityWidth) {
    cache = r->cachePool + r->cachesUsed++;
  } else {
    report(r, ERR_NO_CACHE);
    return 1;
  }
  std::memset(static_cast<void*>(cache), 0, sizeof *cache);
  cache->image = image;
  // Without conversion the band holds four copied bytes per pixel; with conversion it holds the
  // page's bytes per pixel.
  cache->cls = static_cast<int8_t>(cls < 0 ? -1 : cls);
  cache->identity = identity != 0;
  cache->bytes = cls < 0 ? 4 : r->bytesPerPixel;
  takeGeometry(cache, image);
  image->cache = cache;  // the crop and the band rows read the cache's geometry
  int32_t failed = fillBand(r, cache, y, ERR_TOO_LARGE, ERR_BAND_FULL, ERR_LOAD);
  // On failure the image is detached and its cache goes back to the free list, so a later
  // StartImage can try again.
  if (failed != 0) {
    image->cache = nullptr;
    cache->next = r->free;
    r->free = cache;
    report(r, failed);
    return 1;
  }
  // New caches go to the front of the active list.
  cache->next = r->active;
  r->active = cache;
  return 0;
}

int32_t RND_DLRasterSupport_RefreshBand(RND_DLRasterSupport* r, int32_t y) {
  // Only the first line of a band does any work.
  if (y % RND_BAND_HEIGHT != 0) return 0;
  // The buffer is refilled from its start, so each active cache gets a new band pointer.
  r->bandUsed = 0;
  RND_ImageCache** link = &r->active;
  while (*link != nullptr) {
    RND_ImageCache* cache = *link;
    // An image whose last line is above y is unlinked through the link pointer, and its cache is
    // pushed on the free list.
    if (y >= static_cast<int64_t>(cache->originY) + cache->destinationHeight) {
      *link = cache->next;
      cache->next = r->free;
      r->free = cache;
    } else {
      link = &cache->next;
    }
  }
  // The first failure stops the loop, and the remaining caches keep the band pointers of the
  // previous band.
  for (RND_ImageCache* cache = r->active; cache != nullptr; cache = cache->next) {
    int32_t failed = fillBand(r, cache, y, ERR_REFRESH_CROP, ERR_REFRESH_FULL, ERR_REFRESH_LOAD);
    if (failed != 0) {
      report(r, failed);
      return 1;
    }
  }
  return 0;
}

int32_t RND_DLRasterSupport_CropImage(RND_DLRasterSupport* r, PM_DLRaster* image) {
  auto* c = static_cast<RND_ImageCache*>(image->cache);
  uint8_t type = image->pixelType;
  // The pixel type is checked before the cache is, so an unknown type gets its message even for an
  // image without a cache.
  int64_t oldRowBytes = rowBytes(type, c != nullptr ? c->rowPixels : 0);
  if (oldRowBytes < 0) {
    report(r, ERR_CROP_TYPE);
    return 1;
  }
  // A missing or already cropped cache fails without a message.
  if (c == nullptr || c->cropped) return 1;
  c->cropped = 1;
  // The columns and rows the page shows, by the painters' own scaling.
  int64_t x = c->originX, y = c->originY;
  // Columns left of the page or right of its last pixel are dropped, using the painters' own
  // column scaling. Example: x -10 with xs 32768 gives ColumnAt(10) = 344064 >> 16 = 5.
  int32_t firstColumn = x < 0 ? RND_ImageCache_ColumnAt(c, -x) : 0;
  int32_t lastColumn = x + c->destinationWidth > r->pageWidth
                           ? RND_ImageCache_ColumnAt(c, r->pageWidth - 1 - x)
                           : c->sourceWidth - 1;
  int32_t firstRow = y < 0 ? RND_ImageCache_RowAt(c->ys, -y) : 0;
  int32_t lastRow = y + c->destinationHeight > r->pageHeight
                        ? RND_ImageCache_RowAt(c->ys, r->pageHeight - 1 - y)
                        : c->sourceHeight - 1;
  firstColumn = std::clamp(firstColumn, 0, c->sourceWidth - 1);
  lastColumn = std::clamp(lastColumn, 0, c->sourceWidth - 1);
  firstRow = std::clamp(firstRow, 0, c->sourceHeight - 1);
  lastRow = std::clamp(lastRow, 0, c->sourceHeight - 1);
  // Rows of a 1-bit image stay whole bytes: their first kept column is the
  // first of its byte, so that every kept column keeps its place.
  if (type == PM_PIXEL_BILEVEL) firstColumn &= ~7;
  // Bilevel alignment rounds the first column down, for example 13 to 8.
  if (lastColumn < firstColumn || lastRow < firstRow) return 1;
  int32_t columns = lastColumn - firstColumn + 1;
  int32_t rows = lastRow - firstRow + 1;
  int64_t newRowBytes = rowBytes(type, columns);
  // After alignment, a bilevel first column is a multiple of 8, so the skip is a whole number of
  // bytes.
  int64_t skip = type == PM_PIXEL_BILEVEL ? firstColumn / 8 : rowBytes(type, firstColumn);
  // Rows move from the top down, and each packed row's target is at or before its source, so a row
  // is always moved before it could be overwritten.
  for (int64_t i = 0; i < rows; ++i) {
    int64_t from = (firstRow + i) * oldRowBytes + skip;
    int64_t to = i * newRowBytes;
    if (image->data != nullptr) {
      std::memmove(image->data + to, image->data + from, static_cast<size_t>(newRowBytes));
      continue;
    }
    // In the page raster file through the read buffer; the packed place never
    // lies after the kept bytes, so pieces in order do not overwrite any.
    for (int64_t at = 0; at < newRowBytes; at += r->readBytes) {
      int64_t now = std::min<int64_t>(r->readBytes, newRowBytes - at);
      if (!readAt(r, image->fileOffset + from + at, r->readBuffer, now) ||
          !writeAt(r, image->fileOffset + to + at, r->readBuffer, now))
        return 1;
    }
  }
  c->columnOffset = firstColumn;
  c->rowOffset = firstRow;
  c->rowPixels = columns;
  c->rowCount = rows;
  // The record as the page now shows it.
  int64_t right = std::min<int64_t>(x + c->destinationWidth, r->pageWidth);
  int64_t bottom = std::min<int64_t>(y + c->destinationHeight, r->pageHeight);
  int64_t newX = std::max<int64_t>(x, 0);
  int64_t newY = std::max<int64_t>(y, 0);
  image->x = static_cast<int16_t>(newX);
  image->y = static_cast<int16_t>(newY);
  image->destinationWidth = static_cast<uint16_t>(std::max<int64_t>(right - newX, 0));
  image->destinationHeight = static_cast<uint16_t>(std::max<int64_t>(bottom - newY, 0));
  image->sourceWidth = static_cast<uint16_t>(columns);
  image->sourceHeight = static_cast<uint16_t>(rows);
  return 0;
}

int32_t RND_DLRasterSupport_LoadRows(RND_DLRasterSupport* r, PM_DLRaster* image,
                                     RND_ImageCache* cache, int32_t firstRow, int32_t lastRow,
                                     int32_t bytesPerPixel) {
  return loadRows(r, image, cache, firstRow, lastRow, bytesPerPixel);
}

int32_t RND_DLRasterSupport_ExpandPalette(RND_DLRasterSupport* r, int32_t bits,
                                          int32_t bytesPerPixel, const uint8_t* rows,
                                          uint8_t* output, int32_t pixelsPerRow, int32_t rowCount,
                                          const uint8_t* palette) {
  // Only four-byte and one-byte outputs are supported, matching the band's pixel sizes.
  if (bytesPerPixel != 4 && bytesPerPixel != 1) {
    report(r, ERR_PALETTE_BYTES);
    return 1;
  }
  if (bits != 1 && bits != 8) {
    report(r, bytesPerPixel == 4 ? ERR_PALETTE_4 : ERR_PALETTE_1);
    return 1;
  }
  // A stored palette row is padded to whole bytes, so each bilevel row begins on a byte.
  int64_t stored = rowBytes(bits == 1 ? PM_PIXEL_BILEVEL : PM_PIXEL_INDEXED8, pixelsPerRow);
  int64_t produced = static_cast<int64_t>(pixelsPerRow) * bytesPerPixel;
  for (int64_t row = 0; row < rowCount; ++row) {
    expandPiece(bits, bytesPerPixel, rows + row * stored, output + row * produced, pixelsPerRow,
                palette);
  }
  return 0;
}

bool RND_ColorRun_Copy(const RND_ColorRun* source, const RND_ColorRun* destination) {
  if (source->pixelCount != destination->pixelCount ||
      destination->componentCount < source->componentCount || source->componentCount < 1 ||
      destination->componentCount > 4)
    return false;
  int32_t sc = source->componentCount, dc = destination->componentCount;
  int64_t ss = source->stride, ds = destination->stride;
  // Component k of pixel i is at components[k][i * stride]; components beyond the source count
  // stay 0 in the four-byte gather.
  for (int64_t i = 0; i < source->pixelCount; ++i) {
    uint8_t pixel[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < sc && k < 4; ++k) pixel[k] = source->components[k][i * ss];
    for (int32_t k = 0; k < dc; ++k) destination->components[k][i * ds] = pixel[k];
  }
  return true;
}

int32_t RND_DLRasterSupport_CopyComponents(RND_DLRasterSupport* r, const RND_ColorRun* source,
                                           const RND_ColorRun* destination) {
  if (RND_ColorRun_Copy(source, destination)) return 0;
  report(r, ERR_RUNS);
  return 1;
}

int32_t RND_DLRasterSupport_PreparePattern(RND_DLRasterSupport* r, PM_DLPatternRaster* pattern,
                                           int32_t cls, int32_t identity) {
  // The prepared flag makes a second call do nothing, so the colours are never converted twice in
  // place.
  if (pattern->prepared) return 0;
  auto place = [&](uint8_t* bytes) {
    uint8_t in[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
    // Byte k moves to componentOffsets[k] & 3; masking keeps every write inside the four-byte
    // colour.
    for (int32_t k = 0; k < 4; ++k) bytes[r->componentOffsets[k] & 3] = in[k];
  };
  switch (pattern->patternKind) {
    case PM_PATTERN_MASK:
    case PM_PATTERN_TWO_COLOUR: {
      uint8_t* colours[2] = {pattern->colourA, pattern->colourB};
      // A mask pattern uses only colourA; a two-colour pattern converts both colours.
      int32_t count = pattern->patternKind == PM_PATTERN_MASK ? 1 : 2;
      for (int32_t i = 0; i < count; ++i) {
        // Each colour is converted in place first, then placed in the page's component order
        // unless the layout is the identity.
        if (cls >= 0 && RND_Cst_ConvertPixel(r->colour, colours[i], cls) != 0) return 1;
        if (!identity) place(colours[i]);
      }
      break;
    }
    case PM_PATTERN_CELLS: {
      int64_t count = static_cast<int64_t>(pattern->width) * pattern->height;
      if (pattern->cells == nullptr) return 1;
      // Cells hold blue, green, red: even the identity layout reorders them.
      RND_ImageCache how;
      std::memset(static_cast<void*>(&how), 0, sizeof how);
      how.cls = static_cast<int8_t>(cls < 0 ? -1 : cls);
      how.identity = identity != 0;
      int32_t n = cls < 0 ? 4 : r->bytesPerPixel;
      // In place, pixel by pixel from the left: with n = 1 the cells come out
      // packed one byte each.
      for (int64_t i = 0; i < count; ++i) {
        // The cell is copied out first, because the output at n × i may overlap the input at 4 ×
        // i.
        uint8_t pixel[4];
        std::memcpy(pixel, pattern->cells + 4 * i, 4);
        // The cell is read as four source bytes, so the blue-green-red reordering of convertPixels
        // applies to it.
        if (convertPixels(r, &how, pixel, 4, pattern->cells + n * i, n, 1) != 0) return 1;
      }
      break;
    }
    default:
      report(r, ERR_PATTERN_KIND);
      return 1;
  }
  // The flag is set only on success, so a failed preparation is tried again on the next call.
  pattern->prepared = 1;
  return 0;
}
