/*
 * Turns a glyph outline into a one- or eight-bit glyph, as a bitmap or as run lists, through the
 * scan context held by the rasteriser. Rasterize completes the option word, checks the outline,
 * converts its packed point types into a point list and records both boxes in the descriptor. It
 * then picks the emboldening amount and runs a Pipeline, whose render hook scans the contours and
 * writes the result. On success the result is handed to the descriptor with ownerMark 2 and stays
 * allocated until Release.
 */
#include "fonts/FNT_Rasterizer.h"

#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Convert.h"
#include "fonts/FNT_PointList.h"
#include "fonts/FNT_RasterGlyph.h"
#include "fonts/FNT_ScanContext.h"

namespace {

// Stage types of a pipeline.
enum : int32_t { kNoStage = 0, kBitmap1 = 1, kBitmap8 = 2, kRuns1 = 3, kRuns8 = 4 };

struct Pipeline;
typedef int32_t (*StageHook)(Pipeline* p);

struct Pipeline {
  FNT_Allocator* allocator;
  FNT_PointList* points;
  size_t resultSize;
  uint8_t* result;
  uint32_t optionWord;
  FNT_ScanHolder* holder;
  int16_t amount;
  FNT_PenRecord pen;
  int32_t stageType;
  int32_t xResolution, yResolution;
  StageHook release;
  StageHook render;
  const FNT_RasterDescriptor* descriptor;  // information copied into the result
};

bool isBitmap(uint32_t optionWord) { return ((optionWord >> 12) & 7u) == 1; }
bool isOneBit(uint32_t optionWord) { return ((optionWord >> 8) & 0xFu) == 1; }

int32_t releaseResult(Pipeline* p) {
  FNT_Allocator_Free(p->allocator, p->result);
  p->result = nullptr;
  p->resultSize = 0;
  return 0;
}

void writeInformation(uint8_t* result, const FNT_RasterDescriptor* d) {
  std::memset(result, 0, FNT_GLYPH_INFO_BYTES);
  std::memcpy(result, &d->optionWord, 4);
  std::memcpy(result + 8, d->box, sizeof(d->box));
  std::memcpy(result + 40, d->convertedBox, sizeof(d->convertedBox));
}

int32_t render(Pipeline* p) {
  releaseResult(p);
  FNT_ScanContext* scan = p->holder->context;
  const FNT_RasterDescriptor* d = p->descriptor;
  bool bitmap = p->stageType == kBitmap1 || p->stageType == kBitmap8;
  bool oneBit = p->stageType == kBitmap1 || p->stageType == kRuns1;
  FNT_PointList* list = p->points;
  // An empty list yields the 112-byte bare glyph: zeros, the bits-per-pixel byte at the offset of
  // the chosen form, and the descriptor's information.
  if (list->count == 0) {
    p->result = static_cast<uint8_t*>(FNT_Allocator_Alloc(p->allocator, FNT_GLYPH_BARE_BYTES));
    if (p->result == nullptr) return FNT_RASTER_NO_RESULT_MEMORY;
    std::memset(p->result, 0, FNT_GLYPH_BARE_BYTES);
    p->result[bitmap ? FNT_GLYPH_BITMAP_BITS : FNT_GLYPH_RUN_BITS] = oneBit ? 1 : 8;
    p->resultSize = FNT_GLYPH_BARE_BYTES;
    writeInformation(p->result, d);
    return 0;
  }
  FNT_ScanBox box{d->box[0], d->box[1], d->box[2] + 2, d->box[3] + 2};
  size_t n = list->count;
  auto* points = static_cast<float*>(FNT_Allocator_Alloc(p->allocator, n * 2 * sizeof(float)));
  auto* flags = static_cast<uint8_t*>(FNT_Allocator_Alloc(p->allocator, n));
  if (points == nullptr || flags == nullptr) {
    FNT_Allocator_Free(p->allocator, points);
    FNT_Allocator_Free(p->allocator, flags);
    return FNT_RASTER_NO_RESULT_MEMORY;
  }
  for (size_t i = 0; i < n; ++i) {
    const FNT_PointEntry& e = list->entries[i];
    points[2 * i] = e.x;
    points[2 * i + 1] = e.y;
    uint8_t f = e.on ? 1 : 0;
    // Bit 0 marks an on point, 0x10 the first point of a contour and 0x20 the list's last point:
    // entries in contours 0, 0, 1, all on, get 0x11, 0x01, 0x31.
    if (i == 0 || e.contourNumber != list->entries[i - 1].contourNumber) f |= 0x10;
    if (i + 1 == n) f |= 0x20;
    flags[i] = f;
  }
  int scanned = FNT_ScanContext_ScanContours(scan, flags, points, n, &box);
  FNT_Allocator_Free(p->allocator, points);
  FNT_Allocator_Free(p->allocator, flags);
  if (scanned != 0) return FNT_RASTER_FAILED;

  uint64_t bytes = 0;
  int sized = bitmap ? FNT_ScanContext_BitmapSize(scan, &bytes)
                     : FNT_ScanContext_RunListSize(scan, &bytes);
  if (sized != 0) return FNT_RASTER_NO_RESULT_MEMORY;
  p->result = static_cast<uint8_t*>(FNT_Allocator_Alloc(p->allocator, bytes));
  if (p->result == nullptr) return FNT_RASTER_NO_RESULT_MEMORY;
  p->resultSize = bytes;
  if (bitmap)
    FNT_ScanContext_FillBitmap(scan, p->result);
  else
    FNT_ScanContext_FillRunList(scan, p->result);
  // This is written after the fill, so the first 96 bytes hold the descriptor's information
  // whatever the fill put there.
  writeInformation(p->result, d);
  return 0;
}

int32_t runPipeline(Pipeline* p) {
  if (p->points == nullptr) return FNT_RASTER_NO_POINT_LIST;
  // Bits 6..7 choose the pen. Field 3 scales amount from 600 dots per inch to the device, so
  // amount 4 at 1200 by 300 gives 8 across and 2 down. Field 2 gives a fixed pen of 1, and other
  // values leave the zeroed pen.
  uint32_t bold = (p->optionWord >> 6) & 3u;
  std::memset(&p->pen, 0, sizeof(p->pen));
  if (bold == 3) {
    // The product is worked in 64 bits so it cannot overflow before the division; results beyond
    // FNT_RASTER_MAX_PEN fail the call.
    int64_t x = static_cast<int64_t>(p->xResolution) * p->amount / 600;
    int64_t y = static_cast<int64_t>(p->amount) * p->yResolution / 600;
    if (x > FNT_RASTER_MAX_PEN || x < -FNT_RASTER_MAX_PEN || y > FNT_RASTER_MAX_PEN ||
        y < -FNT_RASTER_MAX_PEN)
      return FNT_RASTER_FAILED;
    p->pen.kind = 1;
    p->pen.xAmount = static_cast<int32_t>(x);
    p->pen.yAmount = static_cast<int32_t>(y);
  } else if (bold == 2) {
    p->pen.kind = 2;
    p->pen.xAmount = p->pen.yAmount = 1;
    p->pen.kind2X = p->pen.kind2Y = 1;
  }
  if (FNT_ScanContext_Setup(p->holder->context, p->optionWord, &p->pen) != 0)
    return FNT_RASTER_FAILED;
  return p->render(p);
}

void boxOf(const float* xy, size_t count, size_t stride, double box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0;
  for (size_t i = 0; i < count; ++i) {
    double x = xy[i * stride], y = xy[i * stride + 1];
    if (i == 0 || x < box[0]) box[0] = x;
    if (i == 0 || y < box[1]) box[1] = y;
    if (i == 0 || x > box[2]) box[2] = x;
    if (i == 0 || y > box[3]) box[3] = y;
  }
}

// The outline's types into the point list: 0, or a status.
int32_t convert(const FNT_Outline* outline, FNT_PointList* list) {
  size_t next = 0;
  const float* pts = outline->points;
  bool haveOn = false;
  float lastX = 0, lastY = 0;
  auto take = [&](size_t n) { return outline->pointCount - next >= n; };
  auto add = [&](bool on) {
    float x = pts[2 * next], y = pts[2 * next + 1];
    ++next;
    if (on) {
      haveOn = true;
      lastX = x;
      lastY = y;
    }
    return FNT_PointList_Add(list, x, y, on) == 0 ? 0 : FNT_RASTER_NO_POINT_MEMORY;
  };
  // Types are packed two per byte, high nibble first. 1 and 2 add an on point, 3 adds an off and
  // an on point, 4 adds two off points and an on point, and 5 starts the next contour. Other
  // values take no point, and type 1 does not start a contour by itself.
  for (size_t t = 0; t < outline->typeCount; ++t) {
    uint8_t byte = outline->types[t / 2];
    uint8_t type = (t % 2 == 0) ? byte >> 4 : byte & 0x0F;
    int32_t status = 0;
    switch (type) {
      case 1:
        if (!take(1)) return FNT_RASTER_FAILED;
        status = add(true);
        break;
      case 2:
        if (!take(1)) return FNT_RASTER_FAILED;
        // The comparison applies only once an on point exists, so a first line point at (0, 0) is
        // kept.
        if (haveOn && pts[2 * next] == lastX && pts[2 * next + 1] == lastY) {
          ++next;  // the same point again: dropped
          break;
        }
        status = add(true);
        break;
      case 3:
        if (!take(2)) return FNT_RASTER_FAILED;
        status = add(false);
        if (status == 0) status = add(true);
        break;
      case 4:
        if (!take(3)) return FNT_RASTER_FAILED;
        status = add(false);
        if (status == 0) status = add(false);
        if (status == 0) status = add(true);
        break;
      case 5: FNT_PointList_NextContour(list); break;
      default: break;
    }
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace

uint32_t FNT_Rasterizer_Defaults(uint32_t w) {
  if ((w & 0x3u) == 0) w |= 0x2u;
  if ((w & 0xCu) == 0) w |= 0x4u;
  if ((w & 0x30u) == 0) w |= 0x10u;
  if ((w & 0xC0u) == 0) w |= 0x40u;
  if ((w & 0xF00u) == 0) w |= 0x100u;
  if ((w & 0x7000u) == 0) w |= 0x3000u;
  return w;
}

// A step c comes from the size: 1 up to 6.5, 2 up to 15, 4 up to 21, 5 up to 25 and 6 up to 29,
// and beyond that 7 plus the truncated sixths over 29, so 41 gives 9. The result is 1 when c x
// (code - 4) lies in 0..3, else c x ((code - 4) / 3) with integer division: size 20 with code 7
// gives 4, and with code 5 gives 0.
int32_t FNT_Rasterizer_EmboldenAmount(double s, int16_t weightCode) {
  int64_t c;
  if (s > 29) {
    double v = (s - 29) / 6 + 7;
    c = IMG_Convert_Trunc<int64_t>(std::fmin(v, 1e9));
  } else if (s > 25) {
    c = 6;
  } else if (s > 21) {
    c = 5;
  } else if (s > 15) {
    c = 4;
  } else if (s > 6.5) {
    c = 2;
  } else {
    c = 1;
  }
  int64_t w = weightCode;
  int64_t d = c * (w - 4);
  if (d >= 0 && d <= 3) return 1;
  int64_t amount = c * ((w - 4) / 3);
  if (amount > INT32_MAX) return INT32_MAX;
  if (amount < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(amount);
}

FNT_Rasterizer* FNT_Rasterizer_Create(HB_Services* services, int32_t xResolution,
                                      int32_t yResolution) {
  // The seed allocates the allocator record, which then takes the seed's contents and serves every
  // later allocation.
  FNT_Allocator seed{0, services};
  auto* allocator = static_cast<FNT_Allocator*>(FNT_Allocator_Alloc(&seed, sizeof(FNT_Allocator)));
  if (allocator == nullptr) return nullptr;
  *allocator = seed;
  auto* holder = static_cast<FNT_ScanHolder*>(FNT_Allocator_Alloc(allocator, sizeof(FNT_ScanHolder)));
  auto* r = static_cast<FNT_Rasterizer*>(FNT_Allocator_Alloc(allocator, sizeof(FNT_Rasterizer)));
  FNT_ScanContext* context = FNT_ScanContext_Create(allocator);
  if (holder == nullptr || r == nullptr || context == nullptr) {
    FNT_ScanContext_Destroy(context);
    FNT_Allocator_Free(allocator, r);
    FNT_Allocator_Free(allocator, holder);
    FNT_Allocator_Free(&seed, allocator);
    return nullptr;
  }
  holder->allocator = allocator;
  holder->context = context;
  r->allocator = allocator;
  r->holder = holder;
  r->status = 0;
  r->xResolution = xResolution;
  r->yResolution = yResolution;
  return r;
}

void FNT_Rasterizer_Destroy(FNT_Rasterizer* r) {
  if (r == nullptr) return;
  // A copy is taken first because the allocator record itself is freed last, through that copy.
  FNT_Allocator seed = *r->allocator;
  FNT_ScanContext_Destroy(r->holder->context);
  FNT_Allocator_Free(r->allocator, r->holder);
  FNT_Allocator* allocator = r->allocator;
  FNT_Allocator_Free(allocator, r);
  FNT_Allocator_Free(&seed, allocator);
}

int32_t FNT_Rasterizer_Rasterize(FNT_Rasterizer* r, FNT_RasterDescriptor* d, uint32_t optionWord,
                                 const FNT_Outline* outline, int16_t weightCode, double size,
                                 int32_t amount, int32_t amountGiven) {
  if (r == nullptr) return FNT_RASTER_FAILED;
  r->status = 0;
  auto finish = [&](int32_t status) {
    d->status = status;
    r->status = status;
    return status;
  };
  if (d == nullptr) return r->status = FNT_RASTER_FAILED;
  if (outline == nullptr) return finish(FNT_RASTER_FAILED);
  std::memset(d, 0, sizeof(*d));
  uint32_t word = FNT_Rasterizer_Defaults(optionWord);
  if (weightCode > 4) word = (word & ~0xC0u) | 0xC0u;
  bool bitmap = isBitmap(word);

  // With no types, the 112-byte bare glyph is returned with one bit per pixel, option word 0x1000
  // or 0x3000 and ownerMark 2, so Release frees it; the boxes stay zero.
  if (outline->typeCount == 0) {
    d->result = static_cast<uint8_t*>(FNT_Allocator_Alloc(r->allocator, FNT_GLYPH_BARE_BYTES));
    if (d->result == nullptr) return finish(FNT_RASTER_NO_RESULT_MEMORY);
    std::memset(d->result, 0, FNT_GLYPH_BARE_BYTES);
    d->result[bitmap ? FNT_GLYPH_BITMAP_BITS : FNT_GLYPH_RUN_BITS] = 1;
    d->resultSize = FNT_GLYPH_BARE_BYTES;
    d->optionWord = bitmap ? 0x1000u : 0x3000u;
    d->ownerMark = 2;
    return finish(FNT_RASTER_OK);
  }
  if (outline->types == nullptr || (outline->pointCount > 0 && outline->points == nullptr))
    return finish(FNT_RASTER_FAILED);
  // Points come from the caller: anything not finite is refused.
  for (size_t i = 0; i < size_t{outline->pointCount} * 2; ++i)
    if (!std::isfinite(outline->points[i])) return finish(FNT_RASTER_FAILED);

  // Each type adds at most three points, so the list is created at its full size.
  FNT_PointList* list = FNT_PointList_Create(r->allocator, size_t{outline->typeCount} * 3);
  if (list == nullptr) return finish(FNT_RASTER_NO_POINT_MEMORY);
  // This box covers every given point, including any the types never take; the converted box
  // covers only the entries added, after repeated line points are dropped.
  boxOf(outline->points, outline->pointCount, 2, d->box);
  int32_t status = convert(outline, list);
  if (status != 0) {
    FNT_PointList_Destroy(list);
    return finish(status);
  }
  boxOf(&list->entries[0].x, list->count, sizeof(FNT_PointEntry) / sizeof(float),
        d->convertedBox);

  int32_t used = 0;
  // With weightCode 0 no amount is used, even a given one; otherwise a given amount wins over the
  // computed one and sets the bold field to 3.
  if (weightCode != 0) {
    if (amountGiven) {
      used = amount;
      word = (word & ~0xC0u) | 0xC0u;
    } else if (weightCode > 4) {
      used = FNT_Rasterizer_EmboldenAmount(size, weightCode);
      word = (word & ~0xC0u) | 0xC0u;
    }
  }
  d->optionWord = word;
  if (used > INT16_MAX || used < INT16_MIN) {
    FNT_PointList_Destroy(list);
    return finish(FNT_RASTER_FAILED);
  }

  auto* p = static_cast<Pipeline*>(FNT_Allocator_Alloc(r->allocator, sizeof(Pipeline)));
  if (p == nullptr) {
    FNT_PointList_Destroy(list);
    return finish(FNT_RASTER_FAILED);
  }
  std::memset(p, 0, sizeof(*p));
  p->allocator = r->allocator;
  p->points = list;
  p->optionWord = word;
  p->holder = r->holder;
  p->stageType = bitmap ? (isOneBit(word) ? kBitmap1 : kBitmap8)
                        : (isOneBit(word) ? kRuns1 : kRuns8);
  p->xResolution = r->xResolution;
  p->yResolution = r->yResolution;
  p->release = releaseResult;
  p->render = render;
  p->descriptor = d;
  // This first setup has no pen; when it fails nothing is scanned, and runPipeline sets the
  // context up again with the pen.
  if (FNT_ScanContext_Setup(r->holder->context, word, nullptr) != 0) {
    status = FNT_RASTER_FAILED;
  } else {
    p->amount = static_cast<int16_t>(used);
    status = runPipeline(p);
  }
  // The result passes to the descriptor, with width and height read from offsets 98 and 96, and
  // ownerMark 2 tells Release to free it.
  if (status == 0) {
    d->result = p->result;
    d->resultSize = p->resultSize;
    d->width = FNT_RasterGlyph_Get16(p->result, FNT_GLYPH_WIDTH);
    d->height = FNT_RasterGlyph_Get16(p->result, FNT_GLYPH_HEIGHT);
    d->ownerMark = 2;
  } else {
    p->release(p);
  }
  FNT_Allocator_Free(r->allocator, p);
  FNT_PointList_Destroy(list);
  return finish(status);
}

int32_t FNT_Rasterizer_Release(FNT_Rasterizer* r, FNT_RasterDescriptor* d) {
  if (r == nullptr || d == nullptr) return 0;
  // Only a result marked as this rasteriser's own is freed; the descriptor is cleared either way.
  if (d->ownerMark == 2) FNT_Allocator_Free(r->allocator, d->result);
  d->ownerMark = 0;
  d->resultSize = 0;
  d->result = nullptr;
  r->status = 0;
  return 0;
}
