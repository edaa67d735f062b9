/*
 * Writes each rendering pass as one or two BMP files. The first is an 8-bit tag picture that
 * stores each pixel's span tag bits as a palette index. The second, written only when the pass
 * names an output handle, is a raster picture of the pixels reordered into BMP byte order.
 * beginPass closes anything left open, checks and records the pass, opens the files and writes
 * their headers and palettes. putLine writes each arriving line at its bottom-up row and returns
 * the line to the pool. endPass closes the files and succeeds only when exactly height lines
 * arrived and writeFailed stayed 0 for the whole pass.
 */
#include "EdgeSink/Formatter/src/ES_EdgeSinkBMP.h"

#include <cstring>

#include "EdgeSink/src/ES_FormatterOperations.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkBMP";
constexpr int32_t LINE_TYPE = 281;
constexpr int32_t LINE_TAG_FILE = 303;
constexpr int32_t LINE_RASTER_FILE = 322;

// Tag palette (blue, green, red, 0): blue, green, red, black, yellow, magenta,
// cyan, then white.
constexpr uint8_t TAG_COLOURS[7][3] = {{0xFF, 0, 0},    {0, 0xFF, 0},    {0, 0, 0xFF},   {0, 0, 0},
                                       {0, 0xFF, 0xFF}, {0xFF, 0, 0xFF}, {0xFF, 0xFF, 0}};

// The raster picture's layouts by the renderer's pixel type: one byte for types 0
// and 1, three bytes in the order BMP rows keep them for types 2 and 3.
constexpr ES_PixelLayout BMP_LAYOUTS[5] = {{1, 0, 0}, {1, 0, 0}, {3, 0, 1}, {3, 0, 1}, {0, 0, 0}};

ES_EdgeSinkBMP* self(ES_Formatter* formatter) {
  return ES_Formatter_Record<ES_EdgeSinkBMP>(formatter);
}

// Rounds a row up to whole 32-bit words, as BMP rows must be; e.g. width 5 at 3 bytes is 120 bits,
// (120 + 31) / 32 = 4 words, so 16 bytes. The 64-bit product keeps large widths from overflowing.
int32_t rowBytes(int32_t width, int32_t bytesPerPixel) {
  return static_cast<int32_t>((static_cast<int64_t>(width) * bytesPerPixel * 8 + 31) / 32 * 4);
}

// BMP header fields are little-endian, so the low byte goes first.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// Succeeds only when the service reports every byte written; an empty write succeeds without a
// call, so writeRow can ask for zero padding bytes.
bool writeAll(ES_EdgeSinkBMP* f, FILE* file, const void* data, size_t bytes) {
  return bytes == 0 || SIF_Services_WriteFile(f->services, data, 1, bytes, file) == bytes;
}

// Header and palette of a picture of bitsPerPixel 8 (palette given) or 24.
bool writeHeader(ES_EdgeSinkBMP* f, FILE* file, int32_t bitsPerPixel, int32_t rowSize,
                 const uint8_t* palette) {
  // Pixel rows follow the 54-byte header and, for 8-bit pictures, the 256 four-byte palette
  // entries; e.g. 54 + 1024 = 1078.
  const uint32_t dataOffset = ES_BMP_HEADER_BYTES + (palette != nullptr ? ES_BMP_PALETTE_BYTES : 0);
  const uint32_t imageBytes = static_cast<uint32_t>(f->height) * static_cast<uint32_t>(rowSize);
  // Zero-filled so the fields not set (compression, resolutions, colour counts) stay 0, meaning
  // uncompressed with the full palette.
  uint8_t header[ES_BMP_HEADER_BYTES] = {};
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, dataOffset + imageBytes);
  put32(header + 10, dataOffset);
  put32(header + 14, 40);
  put32(header + 18, static_cast<uint32_t>(f->width));
  // A positive height makes the picture bottom-up, which is why writeRow places line y at row
  // height - 1 - y.
  put32(header + 22, static_cast<uint32_t>(f->height));
  put16(header + 26, 1);
  put16(header + 28, static_cast<uint32_t>(bitsPerPixel));
  put32(header + 34, imageBytes);
  if (!writeAll(f, file, header, sizeof(header))) return false;
  return palette == nullptr || writeAll(f, file, palette, ES_BMP_PALETTE_BYTES);
}

// Index i below 7 takes TAG_COLOURS[i]; every higher index is white, so any tag value above 6
// draws white.
void tagPalette(uint8_t* palette) {
  for (int32_t i = 0; i < 256; ++i) {
    uint8_t* entry = palette + 4 * i;
    if (i < 7) {
      std::memcpy(entry, TAG_COLOURS[i], 3);
    } else {
      std::memset(entry, 0xFF, 3);
    }
    entry[3] = 0;
  }
}

// Entry i is gray level i, so each byte of an 8-bit raster shows as its own value.
void grayPalette(uint8_t* palette) {
  for (int32_t i = 0; i < 256; ++i) {
    std::memset(palette + 4 * i, i, 3);
    palette[4 * i + 3] = 0;
  }
}

// A failed close marks the pass failed. Clearing the pointers makes a second call (endPass, then
// endJob or destroy) do nothing.
void closeFiles(ES_EdgeSinkBMP* f) {
  if (f->tagFile != nullptr && SIF_Services_CloseFile(f->services, f->tagFile) != 0)
    f->writeFailed = 1;
  if (f->rasterFile != nullptr && SIF_Services_CloseFile(f->services, f->rasterFile) != 0)
    f->writeFailed = 1;
  f->tagFile = nullptr;
  f->rasterFile = nullptr;
}

// Writes the row of line y at its bottom-up place.
bool writeRow(ES_EdgeSinkBMP* f, FILE* file, int32_t dataOffset, int32_t size, int32_t y,
              const uint8_t* data, int32_t dataBytes) {
  // Padding source: tag rows need none, because the data length equals the row size, while raster
  // rows need 0 to 3 bytes.
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  const int64_t place = dataOffset + static_cast<int64_t>(f->height - 1 - y) * size;
  if (SIF_Services_SeekFile(f->services, file, place, SEEK_SET) != 0) return false;
  return writeAll(f, file, data, static_cast<size_t>(dataBytes)) &&
         writeAll(f, file, zeros, static_cast<size_t>(size - dataBytes));
}

// Before the first page there are no files to close.
int32_t endJob(ES_Formatter* formatter, int32_t) {
  ES_EdgeSinkBMP* f = self(formatter);
  if (f->pageCounter > 0) closeFiles(f);
  return 0;
}

int32_t beginPass(ES_Formatter* formatter, uint8_t*, int64_t, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat, const int32_t*, const int32_t* outputHandles,
                  int32_t) {
  ES_EdgeSinkBMP* f = self(formatter);
  closeFiles(f);  // a pass that was never ended
  // Checked before counting, so a refused pass uses no page number.
  if (pixelFormat == nullptr || width < 1 || height < 1) return -1;
  ++f->pageCounter;
  f->passFormat = *pixelFormat;
  f->width = width;
  f->height = height;
  f->lines = 0;
  f->writeFailed = 0;
  ES_PixelFormat target = *pixelFormat;
  // The renderer's format is turned into the BMP byte layout for its pixel type; a type that
  // cannot be laid out is fatal for the pass.
  if (!ES_PixelFormat_Relayout(&target, BMP_LAYOUTS)) {
    ES_ReportFatalError(f->services, MODULE, LINE_TYPE);
    return -1;
  }
  f->target = target;
  // Black amounts (type 0) become gray levels.
  f->gray = pixelFormat->type == 0 ? 1 : 0;
  const int32_t source = pixelFormat->bytesPerPixel;
  const int32_t bytes = f->target.bytesPerPixel;
  // The map gives, for each target byte, the source byte it comes from. Every index must lie
  // inside a source pixel, and a one-byte target needs a one-byte source.
  if (ES_PixelFormat_GetComponentMap(pixelFormat, &f->target, f->map) != 0) return -1;
  for (int32_t i = 0; i < bytes; ++i)
    if (f->map[i] < 0 || f->map[i] >= source) return -1;
  if ((bytes == 1 && source != 1) || source < bytes) return -1;
  // Pool lines must hold a full row of source pixels.
  if (ES_LinePool_Fits(f->pool, width, source) == 0) return -1;
  f->tagRowBytes = rowBytes(width, 1);
  // The tag row was sized from the pool's width at creation, so a wider pass is refused.
  if (f->tagRowBytes > f->tagRowCapacity) return -1;
  f->rasterRowBytes = rowBytes(width, bytes);
  f->rasterOffset = ES_BMP_HEADER_BYTES + (bytes == 1 ? ES_BMP_PALETTE_BYTES : 0);
  // Spans are clipped to the width and never touch the padding bytes, so the padding written with
  // every tag row stays zero.
  std::memset(f->tagRow, 0, static_cast<size_t>(f->tagRowCapacity));

  char name[40];
  uint8_t palette[ES_BMP_PALETTE_BYTES];
  ES_EdgeSinkBMP_FileName(name, sizeof(name), "tag_", f->pageCounter);
  f->tagFile = SIF_Services_OpenFile(f->services, name, "wb");
  // A tag file that cannot be opened is reported, but the pass still begins; lines then skip the
  // tag picture.
  if (f->tagFile == nullptr) {
    ES_ReportFatalError(f->services, MODULE, LINE_TAG_FILE);
  } else {
    tagPalette(palette);
    if (!writeHeader(f, f->tagFile, 8, f->tagRowBytes, palette)) f->writeFailed = 1;
  }
  // The raster picture is written only when the first output handle is not -1.
  if (outputHandles != nullptr && outputHandles[0] != -1) {
    ES_EdgeSinkBMP_FileName(name, sizeof(name), "ras_", f->pageCounter);
    f->rasterFile = SIF_Services_OpenFile(f->services, name, "wb");
    if (f->rasterFile == nullptr) {
      ES_ReportFatalError(f->services, MODULE, LINE_RASTER_FILE);
    } else {
      grayPalette(palette);
      // Only the 8-bit raster carries a palette (gray); a 24-bit raster has none, matching
      // rasterOffset.
      if (!writeHeader(f, f->rasterFile, bytes * 8, f->rasterRowBytes,
                       bytes == 1 ? palette : nullptr))
        f->writeFailed = 1;
    }
  }
  return 0;
}

int32_t endPass(ES_Formatter* formatter) {
  ES_EdgeSinkBMP* f = self(formatter);
  closeFiles(f);
  // Too few or too many lines, or any failed write, makes the pass fail; the flag is reset for the
  // next pass either way.
  const bool complete = f->lines == f->height && f->writeFailed == 0;
  f->writeFailed = 0;
  return complete ? 0 : -1;
}

int32_t putLineSteps(ES_EdgeSinkBMP* f, ES_SpanLine* line) {
  // Lines past the height are still counted, so endPass sees the surplus and fails.
  const int32_t y = f->lines++;
  if (y >= f->height) return 1;
  if (f->tagFile != nullptr) {
    for (int32_t i = 0; i < line->spanCount; ++i) {
      const ES_Span& span = line->spans[i];
      // Span ends are inclusive and clipped to 0..width-1; e.g. x0 3, x1 5 sets three tag bytes to
      // the span's tag bits.
      const int32_t x0 = span.x0 < 0 ? 0 : span.x0;
      const int32_t x1 = span.x1 >= f->width ? f->width - 1 : span.x1;
      if (x1 >= x0)
        std::memset(f->tagRow + x0, static_cast<int>(span.flags & ES_SPAN_TAG_MASK),
                    static_cast<size_t>(x1 - x0 + 1));
    }
    // The tag picture is always 8-bit with a palette, so its rows start at the fixed 1078.
    if (!writeRow(f, f->tagFile, ES_BMP_HEADER_BYTES + ES_BMP_PALETTE_BYTES, f->tagRowBytes, y,
                  f->tagRow, f->tagRowBytes))
      return 1;
  }
  const int32_t bytes = f->target.bytesPerPixel;
  // Results 2 to 4 name the step that failed: reordering into the target layout (inverting gray
  // when set), expanding the spans to full pixels, or writing the raster row.
  if (ES_SpanLine_Reorder(line, f->passFormat.bytesPerPixel, bytes, f->map, f->gray) != 0) return 2;
  if (ES_SpanLine_Expand(line, bytes) != 0) return 3;
  if (f->rasterFile != nullptr && !writeRow(f, f->rasterFile, f->rasterOffset, f->rasterRowBytes, y,
                                            line->pixels, f->width * bytes))
    return 4;
  return 0;
}

int32_t putLine(ES_Formatter* formatter, ES_SpanLine* line) {
  ES_EdgeSinkBMP* f = self(formatter);
  // A null line is refused without touching writeFailed or the pool.
  if (line == nullptr) return 1;
  const int32_t result = putLineSteps(f, line);
  // Any step's failure marks the whole pass failed; the line goes back to the pool in every case.
  if (result != 0) f->writeFailed = 1;
  ES_LinePool_PutLine(f->pool, line);
  return result;
}

int32_t destroy(ES_Formatter* formatter) {
  ES_EdgeSinkBMP* f = self(formatter);
  // Files still open from an unfinished pass are closed before their record is freed.
  closeFiles(f);
  // The pool reference the formatter was given (it has no encoder to hold it).
  ES_LinePool_Release(f->pool);
  SIF_Services_Free(f->services, f->tagRow);
  SIF_Services_Free(f->services, f);
  return 0;
}

// Slots taken from the operations formatters share.
constexpr auto startJob = ES_Formatter_StartJob<ES_EdgeSinkBMP>;
constexpr auto getLine = ES_Formatter_PoolLine<ES_EdgeSinkBMP>;

}  // namespace

// The page number takes at least three digits, e.g. prefix "ras_" and page 7 give "ras_007.bmp";
// snprintf cuts the name to size.
void ES_EdgeSinkBMP_FileName(char* name, int32_t size, const char* prefix, int64_t page) {
  std::snprintf(name, static_cast<size_t>(size), "%s%03lld.bmp", prefix,
                static_cast<long long>(page));
}

ES_Formatter* ES_EdgeSinkBMP_Create(const ES_SinkSpec*, ES_LinePool* pool, int32_t,
                                    ES_WriteCallback, int32_t xResolution, int32_t yResolution,
                                    SIF_Services* services) {
  if (pool == nullptr) return nullptr;
  auto* f = static_cast<ES_EdgeSinkBMP*>(ES_EdgeSink_NewRecord(services, sizeof(ES_EdgeSinkBMP)));
  if (f == nullptr) return nullptr;
  f->services = services;
  f->pool = pool;
  f->xResolution = xResolution;
  f->yResolution = yResolution;
  // The tag row is sized once from the pool's width; if that gives 0, a 4-byte block is still
  // allocated so the pointer is never null.
  f->tagRowCapacity = rowBytes(pool->width, 1);
  f->tagRow = static_cast<uint8_t*>(SIF_Services_Alloc(
      services, static_cast<size_t>(f->tagRowCapacity > 0 ? f->tagRowCapacity : 4)));
  if (f->tagRow == nullptr) {
    SIF_Services_Free(services, f);
    return nullptr;
  }
  ES_EdgeSinkBMP_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkBMP_Attach(ES_Formatter* formatter) {
  // Nine operations; starting a page and the unused end slot do nothing, and lines come from the
  // pool.
  self(formatter)->base.ops = {startJob,          endJob,    ES_EdgeSink_NoStartPage,
                               ES_EdgeSink_NoEnd, beginPass, endPass,
                               getLine,           putLine,   destroy};
}
