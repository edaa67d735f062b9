#include "fonts/FNT_GlyphPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Convert.h"
#include "PageManager/src/PM_PageManager.h"
#include "PageManager/src/PM_Primitives.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_GlyphKey.h"
#include "fonts/FNT_LogicalFont.h"
#include "fonts/FNT_RasterGlyph.h"
#include "fonts/FNT_Rasterizer.h"
#include "platform/PK_Gdi.h"
#include "services/HB_Services.h"

namespace {

constexpr int32_t kWideCodeType = 2;
constexpr int32_t kNormalWeight = 400;
constexpr int16_t kBoldWeightCode = 7;
// Marks a wide character in the key's italic word: a wide code and a byte code
// of the same value are different characters.
constexpr int32_t kWideKeyMark = 0x100;
constexpr size_t kBitmapHeaderBytes = sizeof(PK_BitmapInfo);

uint32_t roundUp4(uint32_t v) { return (v + 3u) & ~3u; }

// Device positions far off the page (or not a number) are held within
// +-2^29, so that a position plus an offset still fits 32 bits and lands off
// the page.
int32_t floorToInt(double v) {
  constexpr int32_t kLimit = 1 << 29;
  return std::clamp(IMG_Convert_Floor<int32_t>(v, -kLimit), -kLimit, kLimit);
}

// The character's glyph from the platform in a format: the bytes of the glyph
// (0 for an empty one, PK_GDI_ERROR on failure); with buffer NULL only the size.
uint32_t glyphOutline(const FNT_LogicalFont* font, uint16_t code, int32_t codeType,
                      uint32_t format, PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                      const PK_Mat2* matrix) {
  if (codeType == kWideCodeType)
    return font->gdi->GetGlyphOutlineW(font->memoryContext, code, format, metrics, size, buffer,
                                       matrix);
  return font->gdi->GetGlyphOutlineA(font->memoryContext, code, format, metrics, size, buffer,
                                     matrix);
}

int32_t drawRuns(PM_PageManager* pageManager, const FNT_CachedRunList& runs, int32_t x,
                 int32_t y) {
  PM_RunList list{x,
                  y,
                  runs.height,
                  runs.width,
                  runs.depth,
                  runs.lineCount,
                  runs.runCount,
                  runs.lineCounts,
                  reinterpret_cast<const int16_t*>(runs.runs)};
  return PM_PageManager_DrawRunList(pageManager, &list) != 0 ? 1 : 0;
}

int32_t drawMask(PM_PageManager* pageManager, const FNT_CachedMask& mask, int32_t x, int32_t y) {
  PM_Mask m{x, y, mask.rows, mask.rowBits, 1, mask.bits};
  return PM_PageManager_DrawMask(pageManager, &m) != 0 ? 1 : 0;
}

// Whether a bitmap glyph of these metrics drawn at the pen lies wholly beside
// the page (it would paint nothing, in a drawing or a clip being built), so
// that it need not be rendered. Glyphs whose sizes the mask cannot hold, or
// whose rows the size the platform gives cannot hold, are not judged: their
// drawing fails as it would have.
bool besideThePage(const PM_PageManager* pageManager, const PK_GlyphMetrics& metrics, double penX,
                   double penY, uint32_t size) {
  const PM_ClipManager* cm = pageManager != nullptr ? pageManager->clipManager : nullptr;
  if (cm == nullptr || cm->pageWidth <= 0 || cm->pageHeight <= 0) return false;
  const uint64_t rowBits = (uint64_t{metrics.blackBoxX} + 31) / 32 * 32;
  if (rowBits > 0xFFFF || metrics.blackBoxY > 0xFFFF) return false;
  if (rowBits / 8 * metrics.blackBoxY > size) return false;
  const int64_t x = int64_t{floorToInt(penX)} + floorToInt(static_cast<float>(metrics.originX));
  const int64_t y = int64_t{floorToInt(penY)} + floorToInt(static_cast<float>(-metrics.originY));
  return x + static_cast<int64_t>(rowBits) <= 0 || x >= cm->pageWidth ||
         y + int64_t{metrics.blackBoxY} <= 0 || y >= cm->pageHeight;
}

// The key of the character, marked for wide codes.
void keyOf(const FNT_GlyphPath* path, uint16_t code, int32_t codeType, FNT_GlyphKey* key) {
  FNT_GlyphPath_FontKey(path->font, code, key);
  if (codeType == kWideCodeType) key->italic |= kWideKeyMark;
}

// Draws the cached glyph of the key: 0 or 1 when found (*found true), else 0.
int32_t drawFromCache(const FNT_GlyphPath* path, const FNT_GlyphKey& key, double penX,
                      double penY, bool* found) {
  FNT_CachedGlyph cached{};
  *found = false;
  if (FNT_GlyphCache_Lookup(path->cache, &key, &cached) != 0) return 1;
  if (cached.form == FNT_GLYPH_ABSENT) return 0;
  *found = true;
  return FNT_GlyphPath_DrawCached(path->pageManager, &cached, penX, penY);
}

// What both font-glyph paths settle before asking the platform: bad arguments
// (1), the space (0), a glyph drawn from the cache. true with *result when
// settled; else false with the key built.
bool settledWithoutPlatform(const FNT_GlyphPath* path, uint16_t code, const double* rotation,
                            int32_t codeType, double penX, double penY, FNT_GlyphKey* key,
                            int32_t* result) {
  *result = 1;
  if (path == nullptr || path->font == nullptr || rotation == nullptr) return true;
  *result = 0;
  if (code == FNT_SPACE_CODE) return true;
  keyOf(path, code, codeType, key);
  bool found = false;
  *result = drawFromCache(path, *key, penX, penY, &found);
  return found || *result != 0;
}

// The rasteriser's run-list result as a cached run list (pointers into it).
FNT_CachedRunList runsOfResult(const uint8_t* result, float xOffset, float yOffset) {
  FNT_CachedRunList runs{};
  runs.xOffset = xOffset;
  runs.yOffset = yOffset;
  runs.height = FNT_RasterGlyph_Get16(result, FNT_GLYPH_HEIGHT);
  runs.width = FNT_RasterGlyph_Get16(result, FNT_GLYPH_WIDTH);
  runs.depth = result[FNT_GLYPH_RUN_BITS];
  runs.lineCount = FNT_RasterGlyph_Get16(result, FNT_GLYPH_RUN_LINES);
  runs.runCount = FNT_RasterGlyph_Get16(result, FNT_GLYPH_RUN_COUNT);
  auto* data = const_cast<uint8_t*>(result + FNT_GLYPH_RUN_DATA);
  runs.lineCounts = reinterpret_cast<uint16_t*>(data);
  runs.runs = reinterpret_cast<uint16_t*>(data + 2 * size_t{runs.lineCount});
  return runs;
}

}  // namespace

void FNT_GlyphPath_Rotation(double degrees, double* rotation) {
  double t = degrees * M_PI / 180.0;
  double c = std::cos(t), s = std::sin(t);
  rotation[0] = c;
  rotation[1] = -s;
  rotation[2] = s;
  rotation[3] = c;
  rotation[4] = 0;
  rotation[5] = 0;
}

void FNT_GlyphPath_FontKey(const FNT_LogicalFont* font, uint16_t code, FNT_GlyphKey* key) {
  std::memset(key, 0, sizeof(*key));
  const IMG_LogFontRecord& r = font->record;
  key->dataKey = 0;
  key->angle = IMG_Convert_Trunc<int32_t>(font->totalAngle);
  // The caller's weight: a face bold of its own keeps 400 in the realised
  // record, and its glyphs must not be taken for the regular face's.
  key->weight = font->requestedWeight;
  // The realised size: the cache lives for the job, across changes of the device scale.
  key->width = font->fontWidth;
  key->height = font->fontHeight;
  key->italic = r.italic;
  key->simulation = r.value2;
  key->pitchAndFamily = r.pitchAndFamily;
  key->charSet = r.charSet;
  key->codeHigh = static_cast<uint8_t>(code >> 8);
  key->codeLow = static_cast<uint8_t>(code);
  key->faceNameSize =
      r.faceNameSize > IMG_FACE_NAME_BYTES ? IMG_FACE_NAME_BYTES : r.faceNameSize;
  key->faceName = r.faceName;
}

int32_t FNT_GlyphPath_DrawCached(PM_PageManager* pageManager, const FNT_CachedGlyph* glyph,
                                 double x, double y) {
  if (glyph->form == FNT_GLYPH_RUNS) {
    const FNT_CachedRunList& r = glyph->runList;
    return drawRuns(pageManager, r, floorToInt(x) + floorToInt(r.xOffset),
                    floorToInt(y) + floorToInt(r.yOffset));
  }
  if (glyph->form == FNT_GLYPH_MASK) {
    const FNT_CachedMask& m = glyph->mask;
    return drawMask(pageManager, m, floorToInt(x) + floorToInt(m.xOffset),
                    floorToInt(y) + floorToInt(m.yOffset));
  }
  return 1;
}

int32_t FNT_GlyphPath_DrawOutlineGlyph(const FNT_GlyphPath* path, uint16_t code,
                                       const double* rotation, int32_t codeType, double penX,
                                       double penY) {
  FNT_GlyphKey key;
  int32_t settled = 0;
  if (settledWithoutPlatform(path, code, rotation, codeType, penX, penY, &key, &settled))
    return settled;
  const FNT_LogicalFont* font = path->font;

  // The native outline at the font's size.
  const PK_Mat2 identity{PK_FIXED_ONE, 0, 0, PK_FIXED_ONE};
  PK_GlyphMetrics metrics{};
  uint32_t size =
      glyphOutline(font, code, codeType, PK_GGO_NATIVE, &metrics, 0, nullptr, &identity);
  if (size == PK_GDI_ERROR) return 1;
  if (size == 0) return 0;
  uint32_t bufferBytes = roundUp4(size);
  if (bufferBytes < size) return 1;
  auto* buffer = static_cast<uint8_t*>(HB_Services_Alloc(path->services, bufferBytes));
  if (buffer == nullptr) return 1;
  uint32_t written =
      glyphOutline(font, code, codeType, PK_GGO_NATIVE, &metrics, size, buffer, &identity);
  FNT_ParsedOutline outline{};
  int32_t parsed = written == PK_GDI_ERROR || written > size
                       ? 1
                       : FNT_GlyphPath_ParseNativeOutline(path->services, buffer, written, &outline);
  HB_Services_Free(path->services, buffer);
  if (parsed != 0) return 1;

  // Turned by the rotation, then flipped to the device's downward y.
  const double flip[6] = {1, 0, 0, -1, 0, 0};
  double m[6];
  FNT_GlyphPath_ComposeTransform(m, rotation, flip);
  FNT_GlyphPath_TransformPoints(&outline, m);
  double leastX = 0, leastY = 0;
  for (uint16_t i = 0; i < outline.pointCount; ++i) {
    double x = outline.points[2 * i], y = outline.points[2 * i + 1];
    if (i == 0 || x < leastX) leastX = x;
    if (i == 0 || y < leastY) leastY = y;
  }

  FNT_RasterDescriptor descriptor{};
  FNT_Outline form{outline.pointCount, outline.typeCount, outline.points, outline.types};
  int16_t weightCode = font->record.weight > kNormalWeight ? kBoldWeightCode : 0;
  int32_t status = FNT_Rasterizer_Rasterize(path->rasterizer, &descriptor, FNT_OPTION_RUNS, &form,
                                            weightCode, font->pointSize, 0, 0);
  FNT_GlyphPath_FreeOutline(path->services, &outline);
  if (status != FNT_RASTER_OK || descriptor.result == nullptr) {
    FNT_Rasterizer_Release(path->rasterizer, &descriptor);
    return 1;
  }

  // The raster's first column and line are floor(least x) and floor(least y).
  FNT_CachedGlyph glyph{};
  glyph.form = FNT_GLYPH_RUNS;
  glyph.runList = runsOfResult(descriptor.result, static_cast<float>(std::floor(leastX)),
                               static_cast<float>(std::floor(leastY)));
  FNT_CachedGlyph stored{};
  int32_t result = FNT_GlyphCache_Insert(path->cache, &key, &glyph, &stored) != 0 ? 1 : 0;
  if (result == 0 && glyph.runList.height > 0 && glyph.runList.width > 0)
    result = FNT_GlyphPath_DrawCached(path->pageManager, &glyph, penX, penY);
  FNT_Rasterizer_Release(path->rasterizer, &descriptor);
  return result;
}

int32_t FNT_GlyphPath_DrawBitmapGlyph(const FNT_GlyphPath* path, uint16_t code,
                                      const double* rotation, int32_t codeType, double penX,
                                      double penY) {
  FNT_GlyphKey key;
  int32_t settled = 0;
  if (settledWithoutPlatform(path, code, rotation, codeType, penX, penY, &key, &settled))
    return settled;
  const FNT_LogicalFont* font = path->font;

  const PK_Mat2 matrix{IMG_Convert_Trunc<int32_t>(rotation[0] * 65536),
                       IMG_Convert_Trunc<int32_t>(rotation[1] * 65536),
                       IMG_Convert_Trunc<int32_t>(rotation[2] * 65536),
                       IMG_Convert_Trunc<int32_t>(rotation[3] * 65536)};
  PK_GlyphMetrics metrics{};
  uint32_t size = glyphOutline(font, code, codeType, PK_GGO_BITMAP, &metrics, 0, nullptr, &matrix);
  if (size == PK_GDI_ERROR) return 1;
  if (size == 0) return 0;
  if (besideThePage(path->pageManager, metrics, penX, penY, size)) return 0;
  uint32_t bufferBytes = roundUp4(size);
  auto* buffer = bufferBytes < size
                     ? nullptr
                     : static_cast<uint8_t*>(HB_Services_Alloc(path->services, bufferBytes));
  if (buffer == nullptr)
    return FNT_GlyphPath_DrawOutlineGlyph(path, code, rotation, codeType, penX, penY);
  std::memset(buffer, 0, bufferBytes);
  uint32_t written = glyphOutline(font, code, codeType, PK_GGO_BITMAP, &metrics, size, buffer,
                                  &matrix);
  uint64_t rowBits = (uint64_t{metrics.blackBoxX} + 31) / 32 * 32;
  uint64_t maskBytes = rowBits / 8 * metrics.blackBoxY;
  // The rows must lie in what was written, and the mask's sizes in 16 bits.
  if (written == PK_GDI_ERROR || maskBytes > written || rowBits > 0xFFFF ||
      metrics.blackBoxY > 0xFFFF) {
    HB_Services_Free(path->services, buffer);
    return 1;
  }
  FNT_CachedMask mask{};
  mask.yOffset = static_cast<float>(-metrics.originY);
  mask.xOffset = static_cast<float>(metrics.originX);
  mask.rows = static_cast<uint16_t>(metrics.blackBoxY);
  mask.rowBits = static_cast<uint16_t>(rowBits);
  mask.rowBytes = static_cast<uint16_t>(rowBits / 8);
  mask.depth = 1;
  mask.bits = buffer;
  FNT_CachedGlyph glyph{};
  glyph.form = FNT_GLYPH_MASK;
  glyph.mask = mask;
  FNT_CachedGlyph stored{};
  int32_t result = FNT_GlyphCache_Insert(path->cache, &key, &glyph, &stored) != 0 ? 1 : 0;
  if (result == 0) {
    // The cache's run list when it kept the glyph as one, else the mask.
    result = FNT_GlyphPath_DrawCached(path->pageManager,
                                      stored.form == FNT_GLYPH_RUNS ? &stored : &glyph, penX, penY);
  }
  HB_Services_Free(path->services, buffer);
  return result;
}

namespace {

// The text bitmap's cell: its size and the text origin inside it.
struct TextCell {
  int64_t size;
  int32_t originX;
  int32_t originY;
};

TextCell cellOf(const PK_TextMetric& tm, double angle) {
  int64_t height = int64_t{tm.ascent} + tm.descent + tm.internalLeading;
  int64_t width = int64_t{tm.maxCharWidth} * (tm.italic ? 2 : 1);
  TextCell cell{width > height ? width : height, 0, 0};
  auto d = static_cast<int32_t>(cell.size > FNT_MAX_CELL ? 0 : cell.size);
  if (angle == 0) return cell;
  if (angle == 90) return {cell.size, d, 0};
  if (angle == 180) return {cell.size, d, d};
  if (angle == 270) return {cell.size, 0, d};
  int64_t wide = 4 * int64_t{tm.maxCharWidth};
  int64_t tall = 2 * height;
  cell.size = wide > tall ? wide : tall;
  auto half = static_cast<int32_t>(cell.size > FNT_MAX_CELL ? 0 : cell.size / 2);
  return {cell.size, half, half};
}

// Spans of the 24-bit section: a run starts at a pixel whose first byte is 0 and
// ends before the next pixel whose first byte is 255.
int32_t drawSpans(PM_PageManager* pageManager, const uint8_t* bits, int32_t d, int32_t rowBytes,
                  double left, double top) {
  for (int32_t j = 0; j < d; ++j) {
    const uint8_t* row = bits + static_cast<size_t>(j) * rowBytes;
    // No run starts before the pixel holding the row's first 0 byte.
    const void* zero = std::memchr(row, 0, 3 * static_cast<size_t>(d));
    if (zero == nullptr) continue;
    const int32_t line = floorToInt(top + j);
    int32_t first = -1;
    for (auto i = static_cast<int32_t>((static_cast<const uint8_t*>(zero) - row) / 3); i <= d;
         ++i) {
      if (i < d && first < 0) {
        if (row[3 * i] == 0) first = i;
        continue;
      }
      if (first >= 0 && (i == d || row[3 * i] == 255)) {
        PM_Span span{line, left + first, left + (i - 1)};
        if (PM_PageManager_DrawSpanFloor(pageManager, &span) != 0) return 1;
        first = -1;
      }
    }
  }
  return 0;
}

// The rows and whole bytes of a one-bit cell that hold ink; rows 0 when none.
struct InkBox {
  int32_t firstRow = 0;
  int32_t rows = 0;
  int32_t firstByte = 0;
  int32_t bytes = 0;
};

uint64_t load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
}

// Whether the 256 bytes at p are all 0.
bool blankBlock(const uint8_t* p) {
  uint64_t a = 0, b = 0;
  for (size_t k = 0; k < 256; k += 16) {
    a |= load64(p + k);
    b |= load64(p + k + 8);
  }
  return (a | b) == 0;
}

bool blankWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof(w));
  return w == 0;
}

// The offset of the first byte that is not 0 among the n bytes at p (n when
// none): blocks of 256 bytes, then words of 4, then bytes.
size_t firstInk(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (n - i >= 256 && blankBlock(p + i)) i += 256;
  while (n - i >= 4 && blankWord(p + i)) i += 4;
  while (i < n && p[i] == 0) ++i;
  return i;
}

// The offset just past the last byte that is not 0 among the n bytes at p (0
// when none), found from the end as firstInk from the start.
size_t endOfInk(const uint8_t* p, size_t n) {
  size_t i = n;
  while (i >= 256 && blankBlock(p + i - 256)) i -= 256;
  while (i >= 4 && blankWord(p + i - 4)) i -= 4;
  while (i > 0 && p[i - 1] == 0) --i;
  return i;
}

InkBox inkOf(const uint8_t* bits, int32_t d, int32_t rowBytes) {
  InkBox ink;
  const size_t rowSize = static_cast<size_t>(rowBytes);
  const size_t cellSize = rowSize * static_cast<size_t>(d);
  const size_t start = firstInk(bits, cellSize);
  if (start == cellSize) return ink;
  const auto firstRow = static_cast<int32_t>(start / rowSize);
  const auto lastRow = static_cast<int32_t>((endOfInk(bits, cellSize) - 1) / rowSize);
  // The first and last inked bytes of the rows between, words of 4 skipped
  // while they lie wholly outside the bytes found so far.
  int32_t firstByte = rowBytes, lastByte = -1;
  for (int32_t j = firstRow; j <= lastRow; ++j) {
    const uint8_t* row = bits + static_cast<size_t>(j) * rowSize;
    int32_t first = 0;
    while (first + 4 <= firstByte && blankWord(row + first)) first += 4;
    while (first < firstByte && row[first] == 0) ++first;
    firstByte = first;
    int32_t end = rowBytes;
    while (end - 4 > lastByte && blankWord(row + end - 4)) end -= 4;
    int32_t last = end - 1;
    while (last > lastByte && row[last] == 0) --last;
    lastByte = last;
  }
  ink.firstRow = firstRow;
  ink.rows = lastRow - firstRow + 1;
  ink.firstByte = firstByte;
  ink.bytes = lastByte - firstByte + 1;
  return ink;
}

// Draws the inked part of a one-bit cell whose top-left pixel lies at (x, y):
// its rows and bytes are moved to the front of the cell to make a mask of
// their own, at the place they had. A cell without ink still goes to the page
// (as a mask without rows), which answers as it would for the whole cell.
int32_t drawInk(PM_PageManager* pageManager, uint8_t* bits, int32_t d, int32_t rowBytes, int32_t x,
                int32_t y) {
  InkBox ink = inkOf(bits, d, rowBytes);
  for (int32_t j = 0; j < ink.rows; ++j)
    std::memmove(bits + static_cast<size_t>(j) * ink.bytes,
                 bits + static_cast<size_t>(ink.firstRow + j) * rowBytes + ink.firstByte,
                 static_cast<size_t>(ink.bytes));
  PM_Mask mask{x + 8 * ink.firstByte, y + ink.firstRow, ink.rows, 8 * ink.bytes, 1, bits};
  return PM_PageManager_DrawMask(pageManager, &mask) != 0 ? 1 : 0;
}

}  // namespace

int32_t FNT_GlyphPath_DrawBitmapText(const FNT_GlyphPath* path, const uint8_t* bytes,
                                     int32_t codeType, double cellX, double cellY) {
  if (path == nullptr || path->font == nullptr || bytes == nullptr) return 1;
  const FNT_LogicalFont* font = path->font;
  const PK_GdiOps* gdi = font->gdi;
  PK_TextMetric tm{};
  gdi->GetTextMetrics(font->memoryContext, &tm);
  TextCell cell = cellOf(tm, font->totalAngle);
  // A cell the page cannot take (or none).
  if (cell.size < 1 || cell.size > FNT_MAX_CELL) return 1;
  auto d = static_cast<int32_t>(cell.size);

  auto* info = static_cast<PK_BitmapInfo*>(HB_Services_Alloc(path->services, kBitmapHeaderBytes));
  if (info == nullptr) return 1;
  std::memset(info, 0, kBitmapHeaderBytes);
  bool spans = font->platformClass >= 1 && font->platformClass <= 3 && font->totalAngle != 0;
  info->header.size = sizeof(PK_BitmapInfoHeader);
  info->header.width = d;
  info->header.height = -d;
  info->header.planes = 1;
  info->header.bitCount = spans ? 24 : 1;
  info->header.compression = 0;
  info->header.clrUsed = 2;
  info->colours[0] = {255, 255, 255, 0};
  info->colours[1] = {0, 0, 0, 0};
  int32_t rowBytes = spans ? (3 * d + 3) / 4 * 4 : ((d + 7) / 8 + 3) / 4 * 4;

  void* pixels = nullptr;
  PK_GdiBitmap* section = gdi->CreateDibSection(font->memoryContext, info, &pixels);
  if (section == nullptr || pixels == nullptr) {
    gdi->DeleteBitmap(section);
    HB_Services_Free(path->services, info);
    return 1;
  }
  auto* bits = static_cast<uint8_t*>(pixels);
  std::memset(bits, spans ? 255 : 0, static_cast<size_t>(rowBytes) * d);
  PK_GdiBitmap* previous = gdi->SelectBitmap(font->memoryContext, section);
  gdi->SetTextColor(font->memoryContext, 0);
  if (codeType == kWideCodeType) {
    const uint16_t unit = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    gdi->TextOutW(font->memoryContext, cell.originX, cell.originY, &unit, 1);
  } else {
    gdi->TextOutA(font->memoryContext, cell.originX, cell.originY, bytes, bytes[1] != 0 ? 2 : 1);
  }

  int32_t result;
  double left = cellX - cell.originX, top = cellY - cell.originY;
  if (spans) {
    result = drawSpans(path->pageManager, bits, d, rowBytes, left, top);
  } else {
    result = drawInk(path->pageManager, bits, d, rowBytes, floorToInt(left), floorToInt(top));
  }
  if (previous != nullptr) gdi->SelectBitmap(font->memoryContext, previous);
  gdi->DeleteBitmap(section);
  HB_Services_Free(path->services, info);
  return result;
}

namespace {

uint32_t read32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

double fixedAt(const uint8_t* p) {
  return static_cast<int32_t>(read32(p)) / 65536.0;
}

// Walks the buffer; with outline NULL only counts. false on a malformed buffer.
struct NativeWalker {
  const uint8_t* buffer;
  uint32_t bytes;
  FNT_ParsedOutline* outline;  // filled when not NULL
  uint32_t points = 0;
  uint32_t types = 0;

  void type(uint8_t t) {
    if (outline != nullptr) {
      uint8_t& b = outline->types[types / 2];
      if (types % 2 == 0)
        b = static_cast<uint8_t>(t << 4);
      else
        b = static_cast<uint8_t>(b | t);
    }
    ++types;
  }
  void point(double x, double y) {
    if (outline != nullptr) {
      outline->points[2 * points] = static_cast<float>(x);
      outline->points[2 * points + 1] = static_cast<float>(y);
    }
    ++points;
  }

  bool walk() {
    uint32_t at = 0;
    while (at < bytes) {
      if (bytes - at < PK_TT_POLYGON_HEADER_BYTES) return false;
      uint32_t polygonBytes = read32(buffer + at);
      if (read32(buffer + at + 4) != PK_TT_POLYGON_TYPE ||
          polygonBytes < PK_TT_POLYGON_HEADER_BYTES || polygonBytes > bytes - at)
        return false;
      uint32_t end = at + polygonBytes;
      type(FNT_TYPE_START);
      point(fixedAt(buffer + at + 8), fixedAt(buffer + at + 12));
      uint32_t p = at + PK_TT_POLYGON_HEADER_BYTES;
      while (p < end) {
        if (end - p < PK_TT_CURVE_HEADER_BYTES) return false;
        uint16_t kind = read16(buffer + p);
        uint32_t n = read16(buffer + p + 2);
        p += PK_TT_CURVE_HEADER_BYTES;
        if (uint64_t{n} * 8 > end - p) return false;
        const uint8_t* q = buffer + p;
        if (kind == PK_TT_PRIM_LINE) {
          for (uint32_t i = 0; i < n; ++i) {
            type(FNT_TYPE_LINE);
            point(fixedAt(q + 8 * i), fixedAt(q + 8 * i + 4));
          }
        } else if (kind == PK_TT_PRIM_QSPLINE) {
          if (n < 2) return false;
          for (uint32_t j = 0; j + 1 < n; ++j) {
            double cx = fixedAt(q + 8 * j), cy = fixedAt(q + 8 * j + 4);
            double nx = fixedAt(q + 8 * (j + 1)), ny = fixedAt(q + 8 * (j + 1) + 4);
            type(FNT_TYPE_QUADRATIC);
            point(cx, cy);
            if (j + 2 < n)
              point((cx + nx) / 2, (cy + ny) / 2);
            else
              point(nx, ny);
          }
        } else {
          return false;  // cubic records and anything else
        }
        p += 8 * n;
        if (points > 0xFFFF || types > 0xFFFF) return false;
      }
      type(FNT_TYPE_END_CONTOUR);
      at = end;
    }
    type(FNT_TYPE_END_OUTLINE);
    return points <= 0xFFFF && types <= 0xFFFF;
  }
};

}  // namespace

int32_t FNT_GlyphPath_ParseNativeOutline(HB_Services* services, const uint8_t* buffer,
                                         uint32_t byteCount, FNT_ParsedOutline* outline) {
  if (outline == nullptr) return 1;
  std::memset(outline, 0, sizeof(*outline));
  if (services == nullptr || (buffer == nullptr && byteCount > 0)) return 1;
  NativeWalker counter{buffer, byteCount, nullptr};
  if (!counter.walk()) return 1;
  size_t typeBytes = (counter.types + 1) / 2;
  size_t pointBytes = 8 * size_t{counter.points};
  outline->types = static_cast<uint8_t*>(HB_Services_Alloc(services, typeBytes));
  outline->points =
      static_cast<float*>(HB_Services_Alloc(services, pointBytes > 0 ? pointBytes : 8));
  if (outline->types == nullptr || outline->points == nullptr) {
    FNT_GlyphPath_FreeOutline(services, outline);
    return 1;
  }
  std::memset(outline->types, 0, typeBytes);
  NativeWalker filler{buffer, byteCount, outline};
  filler.walk();
  outline->pointCount = static_cast<uint16_t>(counter.points);
  outline->typeCount = static_cast<uint16_t>(counter.types);
  return 0;
}

void FNT_GlyphPath_FreeOutline(HB_Services* services, FNT_ParsedOutline* outline) {
  if (outline == nullptr) return;
  if (outline->types != nullptr) HB_Services_Free(services, outline->types);
  if (outline->points != nullptr) HB_Services_Free(services, outline->points);
  outline->types = nullptr;
  outline->points = nullptr;
  outline->pointCount = 0;
  outline->typeCount = 0;
}

void FNT_GlyphPath_ComposeTransform(double* out, const double* a, const double* b) {
  double r[6];
  r[0] = b[0] * a[0] + b[2] * a[1];
  r[1] = b[1] * a[0] + b[3] * a[1];
  r[2] = b[0] * a[2] + b[2] * a[3];
  r[3] = b[1] * a[2] + b[3] * a[3];
  r[4] = b[0] * a[4] + b[2] * a[5] + b[4];
  r[5] = b[1] * a[4] + b[3] * a[5] + b[5];
  std::memcpy(out, r, sizeof(r));
}

void FNT_GlyphPath_TransformPoints(FNT_ParsedOutline* outline, const double* m) {
  for (uint32_t i = 0; i < outline->pointCount; ++i) {
    double x = outline->points[2 * i], y = outline->points[2 * i + 1];
    outline->points[2 * i] = static_cast<float>(m[0] * x + m[2] * y + m[4]);
    outline->points[2 * i + 1] = static_cast<float>(m[1] * x + m[3] * y + m[5]);
  }
}
