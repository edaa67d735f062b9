/*
 * Supplies the renderer's neighbour operations over one global RNDT_Neighbours record. Each
 * operation logs its name and fails on the failAt-th call of the name in `failing`. Colours are
 * changed by RNDT_ConvertColour, and image pixels are made by RNDT_ImagePixel, both pure functions
 * that tests can recompute. PaintLine steps the renderer's active objects through paintRun, and it
 * needs g_state.classes already sized to the page width, which ExpandLine does. It then rebuilds
 * the line as literal spans of equal class.
 */
#include "doubles/RNDT_RendererNeighbours.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Renderer/src/RND_DLRenderer.h"

namespace {

RNDT_Neighbours g_state;

struct ImageCache {
  bool valid = false;
  int32_t y = 0, x0 = 0, x1 = 0, row = 0;
};
// std::map keeps element addresses while other images are added, which lets image->cache hold a
// pointer into it.
std::map<const PM_DLRaster*, ImageCache> g_caches;

// Records a call; true when it must fail.
bool call(const char* name) {
  // The index is taken before the push, so failAt 0 fails the first call of that name.
  int index = g_state.count(name);
  g_state.calls.push_back(name);
  return g_state.failing == name && index == g_state.failAt;
}

// Moves component k to byte offsets[k] from a saved copy: offsets {3, 2, 1, 0} reverse the four
// bytes.
void place(const int32_t offsets[4], uint8_t* bytes) {
  uint8_t in[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
  for (int k = 0; k < 4; ++k) bytes[offsets[k]] = in[k];
}

int32_t convertPixel(RND_CstParameter*, uint8_t* pixel, int32_t cls) {
  if (call("ConvertPixel")) return 1;
  RNDT_ConvertColour(pixel, cls);
  return 0;
}

int32_t rasterStartPage(RND_DLRasterSupport*, int32_t, int32_t, const int32_t* offsets,
                        int32_t bytesPerPixel, FILE*) {
  if (call("RasterStartPage")) return 1;
  // PreparePattern later reorders colours with these offsets.
  std::memcpy(g_state.offsets, offsets, sizeof g_state.offsets);
  g_state.bytesPerPixel = bytesPerPixel;
  g_caches.clear();
  return 0;
}

int32_t rasterEndPage(RND_DLRasterSupport*) { return call("RasterEndPage") ? 1 : 0; }

int32_t refreshBand(RND_DLRasterSupport*, int32_t) { return call("RefreshBand") ? 1 : 0; }

int32_t startImage(RND_DLRasterSupport*, PM_DLRaster* image, int32_t, int32_t, int32_t) {
  if (call("StartImage")) return 1;
  // An image gets its cache entry on its first start, and keeps it on later starts.
  if (image->cache == nullptr) image->cache = &g_caches[image];
  return 0;
}

int32_t preparePattern(RND_DLRasterSupport*, PM_DLPatternRaster* pattern, int32_t cls,
                       int32_t identity) {
  if (call("PreparePattern")) return 1;
  // A prepared pattern is left alone, so its colours are converted and reordered once. A negative
  // class skips conversion, and a non-zero identity skips reordering.
  if (pattern->prepared) return 0;
  for (uint8_t* colour : {pattern->colourA, pattern->colourB}) {
    if (cls >= 0) RNDT_ConvertColour(colour, cls);
    if (!identity) place(g_state.offsets, colour);
  }
  pattern->prepared = 1;
  return 0;
}

int32_t drawImage(RND_DLRenderer* state, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                  uint8_t* pixels, int32_t bytes) {
  auto* cache = static_cast<ImageCache*>(image->cache);
  // Returns 1 when StartImage never ran for this raster.
  if (cache == nullptr) return 1;  // never started
  int32_t row = RNDT_ImageRow(image, y);
  // sameAsAbove is 1 when this image's previous line was the row just above, with the same x range
  // and source row. With source height 2 over destination 4, rows y and y + 1 from the top share
  // source row 0. With detection off it is not written, and the cache is invalidated.
  if (state->sameAboveDetection) {
    image->sameAsAbove =
        cache->valid && cache->y == y - 1 && cache->x0 == x0 && cache->x1 == x1 && cache->row == row
            ? 1
            : 0;
    *cache = ImageCache{true, y, x0, x1, row};
  } else {
    cache->valid = false;
  }
  for (int32_t x = x0; x <= x1; ++x) {
    uint8_t pixel[4];
    RNDT_ImagePixel(image, x, y, pixel);
    // Writes `bytes` bytes of each pixel at x * bytes, so the 8-bit entry keeps only byte 0.
    std::memcpy(pixels + static_cast<ptrdiff_t>(x) * bytes, pixel, bytes);
  }
  return 0;
}

int32_t drawImage32Copy(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                        uint8_t* pixels, int32_t) {
  if (call("DrawImage32Copy")) return 1;
  return drawImage(s, image, y, x0, x1, pixels, 4);
}
int32_t drawImage32(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                    uint8_t* pixels, int32_t) {
  if (call("DrawImage32")) return 1;
  return drawImage(s, image, y, x0, x1, pixels, 4);
}
int32_t drawImage8(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                   uint8_t* pixels, int32_t) {
  if (call("DrawImage8")) return 1;
  return drawImage(s, image, y, x0, x1, pixels, 1);
}

int32_t renderLinesRop(RND_DLRenderer*, const PM_DLLineTable* lines, RND_CstParameter* colour) {
  // The arguments are recorded before the failure check, so they are kept even on failure.
  g_state.ropLines = lines;
  g_state.ropColour = colour;
  return call("RenderLinesRop") ? 1 : 0;
}

int32_t convertLine(RND_DLRenderer* s, ES_SpanLine* line, RND_CstParameter* colour) {
  if (call("ConvertLine")) return 1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& span = line->spans[i];
    // The class is the low two bits of the flags. Literal pixels are taken as 4 bytes each, and
    // conversion runs only when a colour parameter is given.
    int32_t cls = static_cast<int32_t>(span.flags & 3);
    if (span.flags & ES_SPAN_LITERAL) {
      for (int32_t x = span.x0; x <= span.x1; ++x) {
        uint8_t* p = line->pixels + static_cast<ptrdiff_t>(x) * 4;
        if (colour != nullptr) RNDT_ConvertColour(p, cls);
        if (!s->identity) place(s->componentOffsets, p);
      }
    } else {
      if (colour != nullptr) RNDT_ConvertColour(span.value.color, cls);
      if (!s->identity) place(s->componentOffsets, span.value.color);
    }
  }
  return 0;
}

int32_t expandLine(RND_DLRenderer* s, ES_SpanLine* line, int32_t bytes) {
  if (call("ExpandLine")) return 1;
  // Positions no span covers keep class 3. Afterwards every span is literal with only its class
  // bits left, so other flag bits are dropped.
  g_state.classes.assign(static_cast<size_t>(s->pageWidth), 3);
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& span = line->spans[i];
    for (int32_t x = span.x0; x <= span.x1; ++x) {
      if (!(span.flags & ES_SPAN_LITERAL)) {
        std::memcpy(line->pixels + static_cast<ptrdiff_t>(x) * bytes, span.value.color, bytes);
      }
      g_state.classes[x] = static_cast<uint8_t>(span.flags & 3);
    }
    span.flags = (span.flags & 3) | ES_SPAN_LITERAL;
  }
  return 0;
}

struct PaintTarget {
  ES_SpanLine* line;
  int32_t bytes;
};

int32_t paintRun(RND_DLRenderer* s, PM_DLObject* object, int32_t y, int32_t x0, int32_t x1,
                 void* argument) {
  auto* target = static_cast<PaintTarget*>(argument);
  // Runs are clamped to the page. The class is recorded even where nothing is painted.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, s->pageWidth - 1);
  uint8_t cls = static_cast<uint8_t>(object->flags & 3);
  for (int32_t x = x0; x <= x1; ++x) {
    uint8_t* p = target->line->pixels + static_cast<ptrdiff_t>(x) * target->bytes;
    uint8_t pixel[4];
    bool paint = true;
    if (object->flags & PM_DLOBJ_RASTER) {
      auto* record = static_cast<uint8_t*>(PM_DL_Pointer(s->dlBase, object->value));
      if (record[0] == PM_DLRASTER_PATTERN) {
        auto* pattern = reinterpret_cast<PM_DLPatternRaster*>(record);
        // Tiling uses a modulo made non-negative: y - originY = -1 with height 4 gives ((-1 % 4) +
        // 4) % 4 = 3.
        int32_t row =
            ((y - pattern->originY) % pattern->height + pattern->height) % pattern->height;
        int32_t col = ((x - pattern->originX) % pattern->width + pattern->width) % pattern->width;
        // Cells of 0xFF take colourA. Other cells take colourB, painted only for two-colour
        // patterns.
        bool set = pattern->cells[row * pattern->width + col] == 0xFF;
        paint = set || pattern->patternKind == PM_PATTERN_TWO_COLOUR;
        std::memcpy(pixel, set ? pattern->colourA : pattern->colourB, 4);
      } else {
        RNDT_ImagePixel(reinterpret_cast<PM_DLRaster*>(record), x, y, pixel);
      }
    } else {
      std::memcpy(pixel, &object->value, 4);
    }
    if (paint) std::memcpy(p, pixel, target->bytes);
    g_state.classes[x] = cls;
  }
  return 0;
}

int32_t paintLine(RND_DLRenderer* s, int32_t y, ES_SpanLine* line, int32_t, int32_t) {
  if (call("PaintLine")) return 1;
  PaintTarget target{line, s->pixelFormat.bytesPerPixel};
  PM_DLObject* previous = nullptr;
  // Objects that report done are unlinked, either by moving the active head or by relinking the
  // previous object. Positions no run touches keep the class they had before.
  for (PM_DLRef ref = s->active; ref != PM_DLREF_NONE;) {
    auto* object = static_cast<PM_DLObject*>(PM_DL_Pointer(s->dlBase, ref));
    PM_DLRef next = object->next;
    int32_t done = 0;
    if (RND_DLRenderer_StepObject(s, y, object, paintRun, &target, &done) != 0) return 1;
    if (done) {
      if (previous == nullptr) {
        s->active = next;
      } else {
        previous->next = next;
      }
    } else {
      previous = object;
    }
    ref = next;
  }
  int32_t count = 0;
  // Each run of equal class becomes one literal span pointing into the line's pixels. Classes 0,
  // 0, 1 give spans 0..1 and 2..2, so the line needs room for up to pageWidth spans.
  for (int32_t x = 0; x < s->pageWidth;) {
    int32_t end = x;
    while (end + 1 < s->pageWidth && g_state.classes[end + 1] == g_state.classes[x]) ++end;
    ES_Span& span = line->spans[count++];
    span.flags = ES_SPAN_LITERAL | g_state.classes[x];
    span.x0 = static_cast<int16_t>(x);
    span.x1 = static_cast<int16_t>(end);
    span.value.pixels = line->pixels + static_cast<ptrdiff_t>(x) * target.bytes;
    x = end + 1;
  }
  line->spanCount = count;
  line->pixelData = ES_PIXELS_ALL;
  return 0;
}

}  // namespace

int RNDT_Neighbours::count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

RNDT_Neighbours& RNDT_NeighbourState() { return g_state; }

void RNDT_ResetNeighbours() {
  // Replaces the whole record and drops every image cache.
  g_state = RNDT_Neighbours{};
  g_caches.clear();
}

RND_DLRendererLinks RNDT_NeighbourLinks() {
  // Entries not set here stay zero from the value-initialised table.
  RND_DLRendererLinks links{};
  links.ConvertPixel = convertPixel;
  links.RasterSupportStartPage = rasterStartPage;
  links.RasterSupportEndPage = rasterEndPage;
  links.RefreshBand = refreshBand;
  links.StartImage = startImage;
  links.PreparePattern = preparePattern;
  links.DrawImage32Copy = drawImage32Copy;
  links.DrawImage32 = drawImage32;
  links.DrawImage8 = drawImage8;
  links.RenderLinesRop = renderLinesRop;
  links.ConvertLine = convertLine;
  links.ExpandLine = expandLine;
  links.PaintLine = paintLine;
  return links;
}

void RNDT_ConvertColour(uint8_t bytes[4], int32_t cls) {
  // Classes outside 0..2 count as 0. {10, 0x00, 5, any} with class 1 becomes {245, 0x31, 22,
  // 0x41}.
  if (cls < 0 || cls > 2) cls = 0;
  bytes[0] = static_cast<uint8_t>(255 - bytes[0]);
  bytes[1] = static_cast<uint8_t>(bytes[1] ^ (0x30 + cls));
  bytes[2] = static_cast<uint8_t>(bytes[2] + 17 * cls);
  bytes[3] = static_cast<uint8_t>(0x40 | cls);
}

int32_t RNDT_ImageRow(const PM_DLRaster* image, int32_t y) {
  int32_t dh = image->destinationHeight > 0 ? image->destinationHeight : 1;
  // Scales by integer division, and a destination height of 0 or less counts as 1. Three lines
  // below image->y, with source 2 over destination 4, gives 6 / 4 = 1.
  return (y - image->y) * image->sourceHeight / dh;
}

void RNDT_ImagePixel(const PM_DLRaster* image, int32_t x, int32_t y, uint8_t out[4]) {
  int32_t column = x - image->x;
  int32_t row = RNDT_ImageRow(image, y);
  // Every byte depends only on column, source row and ropCode. Byte 3 always has its top bit set
  // and carries the row modulo 64.
  out[0] = static_cast<uint8_t>(column * 7 + image->ropCode);
  out[1] = static_cast<uint8_t>(row * 13 + 1);
  out[2] = static_cast<uint8_t>((column >> 3) ^ image->ropCode);
  out[3] = static_cast<uint8_t>(0x80 | (row & 0x3F));
}
