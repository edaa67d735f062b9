// Apart from the display-list generator on purpose: this one paints at once, records nothing.
#include "PageManager/src/PM_VBGenerator.h"

#include <cstring>

#include "PageManager/src/PM_Error.h"
#include "PageManager/src/PM_SpanGeometry.h"
#include "services/HB_Services.h"

namespace {

// Source path given to every error report from this file.
constexpr const char* SOURCE = "PageManager/src/PM_VBGenerator.cpp";
// Binary raster code treated as plain copy: SelectKernel picks a non-ROP kernel only for binary
// kind with this code.
constexpr uint8_t COPY = 12;

// Reports this file and the current line through the generator's services, then returns 1 from the
// enclosing function, so it only works inside functions that return int32_t.
#define PM_VB_FAIL(generator)                                 \
  do {                                                        \
    PM_Error_Report((generator)->services, SOURCE, __LINE__); \
    return 1;                                                 \
  } while (0)

// Accepts null, so partly built records from a failed Create can be freed.
void freeBlock(HB_Services* services, void* block) {
  if (block != nullptr) HB_Services_FreeHigh(services, block);
}

// The locked flag makes repeated calls harmless: the services are locked at most once per
// generator, and unlock releases only a lock this generator took.
void lock(PM_VBGenerator* g) {
  if (!g->locked) {
    HB_Services_Lock(g->services);
    g->locked = 1;
  }
}

void unlock(PM_VBGenerator* g) {
  if (g->locked) {
    HB_Services_Unlock(g->services);
    g->locked = 0;
  }
}

// Gives the attribute's image and pattern back to the store.
void releaseSources(PM_VBGenerator* g) {
  PM_VBRasterManager_ReleaseImage(g->store);
  PM_VBRasterManager_ReleasePattern(g->store);
  g->image = nullptr;
  g->pattern = nullptr;
  g->alphaFlag = 0;
}

// Unlocks first, so destroying the record never leaves the services locked; every buffer goes
// through freeBlock because Create may fail before all are allocated.
void freeRecord(PM_VBGenerator* g) {
  HB_Services* services = g->services;
  unlock(g);
  PM_VBRasterManager_Destroy(g->store);
  freeBlock(services, g->pageBuffer);
  freeBlock(services, g->workRowA);
  freeBlock(services, g->workRowB);
  freeBlock(services, g->descriptor);
  HB_Services_FreeHigh(services, g);
}

// Adapts the generic span callback, whose context is the generator, to PaintSpan.
int32_t paintSpan(void* context, int32_t line, int32_t x0, int32_t x1) {
  return PM_VBGenerator_PaintSpan(static_cast<PM_VBGenerator*>(context), line, x0, x1);
}

// The page buffer as the target of the span geometry: every span painted at once.
PM_SpanTarget target(PM_VBGenerator* g) {
  // With no run, trapezoid, edge or flush writers and rop false, the span geometry breaks every
  // primitive down to single spans, all painted by PaintSpan.
  return PM_SpanTarget{g, paintSpan, nullptr, nullptr, nullptr, nullptr, false};
}

// A null generator returns 1 unreported, since reporting needs its services; `call` must refer to
// the local target `t` declared here, and any nonzero result is reported from the calling
// primitive.
#define PM_VB_DRAW(g, call)            \
  do {                                 \
    if ((g) == nullptr) return 1;      \
    const PM_SpanTarget t = target(g); \
    if (call != 0) PM_VB_FAIL(g);      \
    return 0;                          \
  } while (0)

// Stops at the first span that fails; spans painted before it stay on the page.
int32_t paintSpans(PM_VBGenerator* g, const PM_ImageSpan* spans, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (PM_VBGenerator_PaintSpan(g, spans[i].y, spans[i].x0, spans[i].x1) != 0) return 1;
  return 0;
}

}  // namespace

PM_Generator* PM_VBGenerator_Create(HB_Services* services, RND_Renderer* renderer, void*,
                                    int32_t width, int32_t height) {
  // A width or height of 0 is accepted; the limit keeps both within PM_VBGENERATOR_MAX_SIZE.
  if (services == nullptr || renderer == nullptr) return nullptr;
  if (width < 0 || height < 0 || width > PM_VBGENERATOR_MAX_SIZE ||
      height > PM_VBGENERATOR_MAX_SIZE)
    return nullptr;
  // The handle is allocated first and freed by hand if the record allocation fails.
  auto* handle = static_cast<PM_Generator*>(HB_Services_AllocHigh(services, sizeof(PM_Generator)));
  if (handle == nullptr) return nullptr;
  auto* g = static_cast<PM_VBGenerator*>(HB_Services_AllocHigh(services, sizeof(PM_VBGenerator)));
  if (g == nullptr) {
    HB_Services_FreeHigh(services, handle);
    return nullptr;
  }
  // Zeroing leaves every pointer null and every flag clear, which freeRecord relies on if a later
  // allocation fails.
  std::memset(g, 0, sizeof(*g));
  g->services = services;
  g->renderer = renderer;
  g->width = width;
  g->height = height;
  g->handle = handle;
  handle->kind = PM_GENERATOR_PAGE_BUFFER;
  handle->implementation = g;
  // Four bytes per pixel of the creation width, at least one pixel: width 100 gives 400 bytes,
  // width 0 gives 4.
  const size_t rowBytes = static_cast<size_t>(width > 0 ? width : 1) * 4;
  g->descriptor =
      static_cast<PM_PageDescriptor*>(HB_Services_AllocHigh(services, sizeof(PM_PageDescriptor)));
  g->workRowA = static_cast<uint8_t*>(HB_Services_AllocHigh(services, rowBytes));
  g->workRowB = static_cast<uint8_t*>(HB_Services_AllocHigh(services, rowBytes));
  g->store = PM_VBRasterManager_Create(services, width, height);
  // Any missing block undoes the whole creation; freeRecord frees whatever was allocated.
  if (g->descriptor == nullptr || g->workRowA == nullptr || g->workRowB == nullptr ||
      g->store == nullptr) {
    freeRecord(g);
    HB_Services_FreeHigh(services, handle);
    return nullptr;
  }
  std::memset(g->descriptor, 0, sizeof(PM_PageDescriptor));
  // All-ones cells make the solid pattern paint everywhere, so colour A alone decides its result.
  std::memset(g->solidCells, 0xFF, sizeof(g->solidCells));
  g->solidPattern = PM_Pattern{0, 0, 8, 8, PM_PATTERN_MASK, 0, 0, g->solidCells, 0xFFFFFFFFu};
  // Until a page and an attribute set otherwise, spans use the solid copy kernel.
  g->kernel = PM_VBGenerator_SolidSpan;
  HB_Services_SetLowMemoryHandler(services, PM_VBGENERATOR_BUDGET, nullptr, nullptr);
  return handle;
}

PM_VBGenerator* PM_VBGenerator_Of(PM_Generator* handle) {
  // Handles of another generator kind give null, so every public entry taking the result fails on
  // them.
  if (handle == nullptr || handle->kind != PM_GENERATOR_PAGE_BUFFER) return nullptr;
  return static_cast<PM_VBGenerator*>(handle->implementation);
}

int32_t PM_VBGenerator_Destroy(PM_Generator* handle) {
  PM_VBGenerator* g = PM_VBGenerator_Of(handle);
  if (g == nullptr) return 1;
  HB_Services* services = g->services;
  freeRecord(g);
  HB_Services_FreeHigh(services, handle);
  return 0;
}

int32_t PM_VBGenerator_StartPage(PM_VBGenerator* g, int32_t width, int32_t height, int32_t pageKind,
                                 const int32_t*) {
  if (g == nullptr) return 1;
  // The work rows are as wide as the creation width; no page is larger.
  if (width < 0 || height < 0 || width > g->width || height > g->height) PM_VB_FAIL(g);
  // A finished page holds the services until it is released.
  if (g->locked) PM_VB_FAIL(g);
  // Sources and the old buffer go before the new allocation, and pageOpen is cleared, so a failure
  // below leaves no page open.
  releaseSources(g);
  freeBlock(g->services, g->pageBuffer);
  g->pageBuffer = nullptr;
  g->pageOpen = 0;
  // Three bytes per pixel: a 100 x 50 page takes 15000 bytes, and row y starts at y x 300; an
  // empty page still allocates one byte.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  g->pageBuffer = static_cast<uint8_t*>(HB_Services_AllocHigh(g->services, bytes > 0 ? bytes : 1));
  if (g->pageBuffer == nullptr) PM_VB_FAIL(g);
  // 0xFF in every byte makes the whole page white before anything is painted.
  std::memset(g->pageBuffer, 0xFF, bytes);
  g->rowStride = width * 3;
  if (PM_VBRasterManager_StartPage(g->store, width, height) != 0) PM_VB_FAIL(g);
  std::memset(g->descriptor, 0, sizeof(PM_PageDescriptor));
  g->descriptor->width = width;
  g->descriptor->height = height;
  g->descriptor->outputKind = pageKind;
  // Each page starts with a binary copy and the solid kernel, whatever the last attribute of the
  // previous page was.
  g->ropKind = 0;
  g->ropCode = COPY;
  g->kernel = PM_VBGenerator_SolidSpan;
  g->pageCounter++;
  g->pageOpen = 1;
  HB_Services_Trace(g->services, "PM : PageBuffer %2ld (w:%5ld x h:%5ld)\n",
                    static_cast<long>(g->pageCounter), static_cast<long>(width),
                    static_cast<long>(height));
  return 0;
}

int32_t PM_VBGenerator_FinishPage(PM_VBGenerator* g, PM_PageDescriptor** out) {
  if (g == nullptr) return 1;
  if (out == nullptr || !g->pageOpen) PM_VB_FAIL(g);
  // Unlocking then locking leaves the services locked exactly once, even if an image had locked
  // them; the lock stays until ReleasePage or another call unlocks it, and StartPage fails
  // meanwhile.
  unlock(g);
  g->descriptor->generatorKind = PM_GENERATOR_PAGE_BUFFER;
  // The descriptor hands out the buffer itself; it stays valid only until ReleasePage frees it.
  g->descriptor->pageBuffer = g->pageBuffer;
  *out = g->descriptor;
  g->pageOpen = 0;
  lock(g);
  return 0;
}

int32_t PM_VBGenerator_ReleasePage(PM_VBGenerator* g) {
  if (g == nullptr) return 1;
  unlock(g);
  // Zeroing the descriptor clears the pointer to the buffer that is freed just below.
  std::memset(g->descriptor, 0, sizeof(PM_PageDescriptor));
  g->image = nullptr;
  g->pattern = nullptr;
  g->alphaFlag = 0;
  PM_VBRasterManager_EndPage(g->store);
  freeBlock(g->services, g->pageBuffer);
  g->pageBuffer = nullptr;
  g->pageOpen = 0;
  g->kernel = PM_VBGenerator_SolidSpan;
  return 0;
}

// No fallback exists: any request on a live generator succeeds and changes nothing.
int32_t PM_VBGenerator_RequestFallback(PM_VBGenerator* g) { return g == nullptr ? 1 : 0; }

int32_t PM_VBGenerator_StartAttribute(PM_VBGenerator* g, int32_t objectClass, uint32_t colour,
                                      const PM_Pattern* pattern, uint32_t ropWord) {
  if (g == nullptr) return 1;
  // An attribute left unended gives its sources back now.
  unlock(g);
  releaseSources(g);
  // Cleared before the page check, so even a failed attribute leaves black solid colour and the
  // solid kernel.
  std::memset(g->solidColour, 0, sizeof(g->solidColour));
  g->kernel = PM_VBGenerator_SolidSpan;
  if (!g->pageOpen) PM_VB_FAIL(g);
  g->objectClass = objectClass;
  // Any nonzero bit in bits 16 to 23 marks a ternary code; the code itself is the low byte.
  uint8_t kind = (ropWord >> 16) & 0xFF ? 1 : 0;
  uint8_t code = static_cast<uint8_t>(ropWord);
  // Equal nibbles mean the result does not depend on the pattern: ternary 0xCC becomes binary
  // 0x0C, which is COPY, so the attribute turns into a plain solid copy.
  if (kind != 0 && (code >> 4) == (code & 0x0F)) {
    // A ternary code that does not depend on the pattern is its binary form.
    kind = 0;
    code &= 0x0F;
    pattern = nullptr;
  }
  g->ropKind = kind;
  g->ropCode = code;
  if (kind == 0 && pattern == nullptr) {
    // Colour packs R, G and B in the top three bytes: 0x11223300 gives R 0x11, G 0x22, B 0x33; the
    // low byte is not used.
    g->solidColour[0] = static_cast<uint8_t>(colour >> 24);
    g->solidColour[1] = static_cast<uint8_t>(colour >> 16);
    g->solidColour[2] = static_cast<uint8_t>(colour >> 8);
  } else {
    const PM_Pattern* source = pattern;
    // A ternary code with no pattern uses the built-in solid pattern, coloured with this
    // attribute's colour.
    if (source == nullptr) {
      g->solidPattern.colourA = colour;
      source = &g->solidPattern;
    }
    // Filled under a ternary code, a primitive has no source of its own: the
    // pattern stands for both, which keeps result bits 0, 1, 6 and 7 of the
    // code. An image under the attribute keeps the ternary code.
    const uint8_t patternCode =
        kind != 0 ? static_cast<uint8_t>((code & 3) | ((code >> 4) & 0x0C)) : code;
    // On failure the solid kernel chosen above stays, while ropKind and ropCode already hold the
    // new code.
    if (PM_VBRasterManager_StorePattern(g->store, source, &g->pattern, patternCode) != 0 ||
        g->pattern == nullptr)
      PM_VB_FAIL(g);
  }
  // Once any non-copy attribute appears, the flag stays set until the descriptor is zeroed by the
  // next StartPage or ReleasePage.
  if (kind != 0 || code != COPY) g->descriptor->ropFlag = 1;
  PM_VBGenerator_SelectKernel(g);
  return 0;
}

int32_t PM_VBGenerator_EndAttribute(PM_VBGenerator* g) {
  if (g == nullptr) return 1;
  unlock(g);
  releaseSources(g);
  // No image is left to draw from: later spans take the solid kernel.
  PM_VBGenerator_SelectKernel(g);
  return 0;
}

void PM_VBGenerator_SelectKernel(PM_VBGenerator* g) {
  const bool copy = g->ropKind == 0 && g->ropCode == COPY;
  // An image wins over a pattern, and a pattern over the solid colour; alphaFlag picks the alpha
  // kernels for an image.
  if (g->image != nullptr) {
    if (g->alphaFlag)
      g->kernel = copy ? PM_VBGenerator_AlphaSpan : PM_VBGenerator_AlphaRopSpan;
    else
      g->kernel = copy ? PM_VBGenerator_ImageSpan : PM_VBGenerator_ImageRopSpan;
  } else if (g->pattern != nullptr) {
    g->kernel = copy ? PM_VBGenerator_PatternSpan : PM_VBGenerator_PatternRopSpan;
  } else {
    g->kernel = copy ? PM_VBGenerator_SolidSpan : PM_VBGenerator_SolidRopSpan;
  }
}

int32_t PM_VBGenerator_PaintSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1) {
  if (g == nullptr) return 1;
  // An empty span succeeds before any check, even off the page or with no page open.
  if (x1 < x0) return 0;
  // Lines off the page fail with a report, while x is only clipped.
  if (g->pageBuffer == nullptr || !g->pageOpen || y < 0 || y >= g->descriptor->height)
    PM_VB_FAIL(g);
  // Clipping on a 100-pixel row: -5..120 becomes 0..99, and 100..120 becomes 100..99, which is
  // empty and returns 0.
  if (x0 < 0) x0 = 0;
  if (x1 > g->descriptor->width - 1) x1 = g->descriptor->width - 1;
  if (x1 < x0) return 0;
  uint8_t* row = g->pageBuffer + static_cast<size_t>(y) * static_cast<size_t>(g->rowStride);
  // The kernel receives the row start and page coordinates; it fails only when it cannot load an
  // image row.
  if (g->kernel(g, y, x0, x1, row) != 0) PM_VB_FAIL(g);
  return 0;
}

int32_t PM_VBGenerator_FillRectangleFloor(PM_VBGenerator* g, const PM_Rectangle* r) {
  PM_VB_DRAW(g, PM_SpanGeometry_Rectangle(&t, r, false));
}

int32_t PM_VBGenerator_FillRectangle(PM_VBGenerator* g, const PM_Rectangle* r) {
  PM_VB_DRAW(g, PM_SpanGeometry_Rectangle(&t, r, true));
}

int32_t PM_VBGenerator_FillRectangleInt(PM_VBGenerator* g, const PM_RectangleInt* r) {
  PM_VB_DRAW(g, PM_SpanGeometry_RectangleInt(&t, r));
}

int32_t PM_VBGenerator_FillTrapezoidFloor(PM_VBGenerator* g, const PM_Trapezoid* z) {
  PM_VB_DRAW(g, PM_SpanGeometry_Trapezoid(&t, z, false));
}

int32_t PM_VBGenerator_FillTrapezoid(PM_VBGenerator* g, const PM_Trapezoid* z) {
  PM_VB_DRAW(g, PM_SpanGeometry_Trapezoid(&t, z, true));
}

int32_t PM_VBGenerator_FillSpanFloor(PM_VBGenerator* g, const PM_Span* s) {
  PM_VB_DRAW(g, PM_SpanGeometry_Span(&t, s, false));
}

int32_t PM_VBGenerator_FillSpan(PM_VBGenerator* g, const PM_Span* s) {
  PM_VB_DRAW(g, PM_SpanGeometry_Span(&t, s, true));
}

int32_t PM_VBGenerator_FillColumnFloor(PM_VBGenerator* g, const PM_Column* c) {
  PM_VB_DRAW(g, PM_SpanGeometry_Column(&t, c, false));
}

int32_t PM_VBGenerator_FillColumn(PM_VBGenerator* g, const PM_Column* c) {
  PM_VB_DRAW(g, PM_SpanGeometry_Column(&t, c, true));
}

int32_t PM_VBGenerator_FillSpanInt(PM_VBGenerator* g, const PM_SpanInt* s) {
  PM_VB_DRAW(g, PM_SpanGeometry_SpanInt(&t, s));
}

int32_t PM_VBGenerator_FillColumnInt(PM_VBGenerator* g, const PM_ColumnInt* c) {
  PM_VB_DRAW(g, PM_SpanGeometry_ColumnInt(&t, c));
}

int32_t PM_VBGenerator_DrawThinLine(PM_VBGenerator* g, const PM_ThinLine* line) {
  PM_VB_DRAW(g, PM_SpanGeometry_ThinLine(&t, line));
}

int32_t PM_VBGenerator_DrawMask(PM_VBGenerator* g, const PM_Mask* mask) {
  PM_VB_DRAW(g, PM_SpanGeometry_Mask(&t, mask));
}

int32_t PM_VBGenerator_DrawScaledMask(PM_VBGenerator* g, const PM_ScaledMask* mask) {
  PM_VB_DRAW(g, PM_SpanGeometry_ScaledMask(&t, mask));
}

int32_t PM_VBGenerator_DrawRunList(PM_VBGenerator* g, const PM_RunList* runs) {
  PM_VB_DRAW(g, PM_SpanGeometry_RunList(&t, runs));
}

// Needs an open page; a failure leaves the current kernel untouched.
int32_t PM_VBGenerator_StartImage(PM_VBGenerator* g, PM_ImageRecord* image) {
  if (g == nullptr) return 1;
  if (image == nullptr || !g->pageOpen) PM_VB_FAIL(g);
  unlock(g);
  g->alphaFlag = 0;
  // The pattern joins the image only under a ternary code.
  PM_VBPatternRaster* pattern = g->ropKind != 0 ? g->pattern : nullptr;
  // The kernel is reselected on failure too, so it never points at an image the store did not
  // provide; with image null it falls back to the pattern or solid kernel.
  if (PM_VBRasterManager_StoreImage(g->store, image, &g->image, g->ropCode, pattern) != 0 ||
      g->image == nullptr) {
    PM_VBGenerator_SelectKernel(g);
    PM_VB_FAIL(g);
  }
  PM_VBGenerator_SelectKernel(g);
  // The caller now writes the pixels; the first span operation unlocks.
  lock(g);
  return 0;
}

int32_t PM_VBGenerator_DrawImageSpans(PM_VBGenerator* g, const PM_ImageSpan* spans, int32_t count) {
  if (g == nullptr) return 1;
  unlock(g);
  // A null or empty list draws nothing but still releases the lock StartImage took.
  if (spans == nullptr || count <= 0) return 0;
  if (paintSpans(g, spans, count) != 0) PM_VB_FAIL(g);
  return 0;
}

int32_t PM_VBGenerator_BeginImageSpans(PM_VBGenerator* g) {
  if (g == nullptr) return 1;
  unlock(g);
  return 0;
}

int32_t PM_VBGenerator_AddImageSpan(PM_VBGenerator* g, const PM_ImageSpan* span) {
  if (g == nullptr) return 1;
  unlock(g);
  // A null span is skipped without error.
  if (span != nullptr && PM_VBGenerator_PaintSpan(g, span->y, span->x0, span->x1) != 0)
    PM_VB_FAIL(g);
  return 0;
}

int32_t PM_VBGenerator_EndImageSpans(PM_VBGenerator* g) {
  if (g == nullptr) return 1;
  // The image stays current until the attribute ends; an image ended without
  // spans leaves nothing locked.
  unlock(g);
  return 0;
}

int32_t PM_VBGenerator_StartAlphaMask(PM_VBGenerator* g, PM_AlphaMaskRecord* mask) {
  if (g == nullptr) return 1;
  if (mask == nullptr || !g->pageOpen) PM_VB_FAIL(g);
  unlock(g);
  // Set before storing, so SelectKernel picks an alpha kernel once the mask becomes the current
  // image.
  g->alphaFlag = 1;
  if (PM_VBRasterManager_StoreAlphaMask(g->store, mask, &g->image) != 0 || g->image == nullptr) {
    g->alphaFlag = 0;
    PM_VBGenerator_SelectKernel(g);
    PM_VB_FAIL(g);
  }
  PM_VBGenerator_SelectKernel(g);
  lock(g);
  return 0;
}

// The mask's spans are painted as an image's are, with the alpha kernel.
int32_t PM_VBGenerator_DrawAlphaMaskSpans(PM_VBGenerator* g, const PM_ImageSpan* spans,
                                          int32_t count) {
  if (PM_VBGenerator_DrawImageSpans(g, spans, count) != 0) return 1;
  // After a non-empty batch the flag is cleared, but the kernel chosen by StartAlphaMask stays
  // until the next selection.
  if (spans != nullptr && count > 0) g->alphaFlag = 0;
  return 0;
}

int32_t PM_VBGenerator_BeginAlphaMaskSpans(PM_VBGenerator* g) {
  return PM_VBGenerator_BeginImageSpans(g);
}

int32_t PM_VBGenerator_AddAlphaMaskSpan(PM_VBGenerator* g, const PM_ImageSpan* span) {
  return PM_VBGenerator_AddImageSpan(g, span);
}

int32_t PM_VBGenerator_EndAlphaMaskSpans(PM_VBGenerator* g) {
  if (g == nullptr) return 1;
  unlock(g);
  // Clears the alpha flag without reselecting the kernel; the next StartAttribute, EndAttribute or
  // image start reselects.
  g->alphaFlag = 0;
  return 0;
}
