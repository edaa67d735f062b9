/*
 * Implements the job's renderer handle and the display-list renderer state behind it. Creation
 * sizes every buffer once from the capacity width and height, and a page pass then works within
 * those buffers. The RND_Renderer entry points select the raster area for the renderer's own work
 * and select the display-list area again before returning. RenderPage also lends the free middle
 * of the display-list area to the distributor. A page pass checks the descriptor, refuses pages
 * already stepped, and takes its files and pixel format from the descriptor (fallback) or the
 * caller. It then chooses one of four walks, derives byte layouts for replayed base lines and for
 * the output, and runs the walk between BeginPass and EndPass of the links table.
 */
#include "Renderer/src/RND_DLRenderer.h"

#include <cstring>

#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLObjectCheck.h"
#include "Renderer/src/RND_DLRendererShared.h"
#include "Renderer/src/RND_SpanMerger.h"
#include "services/HB_Services.h"

using namespace rnd_dl;

namespace {

// Pixels of a fallback pass: the display list's colour words unmoved, four
// bytes each. Three colour bytes and the spare byte last on pages of colour
// model 2; the four inks in their own order on pages of colour model 4.
constexpr ES_PixelFormat FALLBACK_RGB = {2, 4, 2, 1};
constexpr ES_PixelFormat FALLBACK_INK = {4, 4, 2, 3};

// Gives a line W span slots and 4W pixel bytes, where W is the capacity width, so any page within
// capacity fits at four bytes a pixel. Every field is set before the result is tested, so on
// failure the line still holds whichever block was obtained, for RND_DLRenderer_Destroy to
// release. The result is false when either allocation failed.
bool allocLine(RND_DLRenderer* s, ES_SpanLine* line) {
  size_t w = static_cast<size_t>(s->capacityWidth);
  line->spanBase = static_cast<ES_Span*>(HB_Services_Alloc(s->services, sizeof(ES_Span) * w));
  line->pixelBase = static_cast<uint8_t*>(HB_Services_Alloc(s->services, 4 * w));
  line->spans = line->spanBase;
  line->pixels = line->pixelBase;
  line->spanCount = 0;
  line->pixelData = ES_PIXELS_NONE;
  line->nextAll = nullptr;
  line->nextFree = nullptr;
  return line->spanBase != nullptr && line->pixelBase != nullptr;
}

// Releases both blocks through the services and nulls the bases and cursors, so the line keeps no
// pointer into freed memory.
void freeLine(RND_DLRenderer* s, ES_SpanLine* line) {
  HB_Services_Free(s->services, line->spanBase);
  HB_Services_Free(s->services, line->pixelBase);
  line->spanBase = line->spans = nullptr;
  line->pixelBase = line->pixels = nullptr;
}

// The tag plane holds 16 tags per 32-bit word; the expansion of a line clears
// (32 + width) / 4 bytes, which for small widths exceeds W bytes.
size_t tagPlaneBytes(int32_t capacityWidth) {
  // The capacity width plus 16, rounded up to a multiple of 8: for W = 100, (100 + 23) / 8 * 8 =
  // 120 bytes.
  return (static_cast<size_t>(capacityWidth) + 16 + 7) / 8 * 8;
}

// A page is rendered once: every object must still be unstepped, of a known
// kind, and every list must end.
int32_t checkUnrendered(RND_DLRenderer* s, const PM_PageDescriptor* page) {
  const PM_DLLineTable* table = page->lineTable;
  // A page without a line table or without heads has nothing to step and passes.
  if (table == nullptr || table->heads == nullptr) return 0;
  // The visit count is capped from the display-list pool size, so next links that form a cycle end
  // in ERR_PAGE_LIST instead of an endless walk; the cap counts the objects of all lines together.
  int64_t limit = HB_Services_GetDisplayListPoolSize(s->services) / 16 + 1;
  int64_t visited = 0;
  for (int32_t y = 0; y < page->height; ++y) {
    for (const PM_DLObject* object = objectAt(s, table->heads[y]); object != nullptr;
         object = objectAt(s, object->next)) {
      uint32_t kind = PM_DLObject_Kind(object);
      // A kind above PM_DLOBJ_SPANS is reported as a broken list, the same as an over-long walk.
      if (kind > PM_DLOBJ_SPANS || ++visited > limit) {
        report(s, ERR_PAGE_LIST);
        return 1;
      }
      // Span objects record stepping in field b and all other kinds in field a; a non-zero value
      // on any object refuses the whole page.
      bool stepped = kind == PM_DLOBJ_SPANS ? object->b != 0 : object->a != 0;
      if (stepped) {
        report(s, ERR_PAGE_RENDERED);
        return 1;
      }
    }
  }
  return 0;
}

// Walk for a final pass: 0-3, or -1 after a message.
int32_t chooseWalk(RND_DLRenderer* s, const PM_PageDescriptor* page) {
  // Walk numbers: bit 1 selects the raster-operation renderer (RenderLinesRop), and bit 0 selects
  // a pass through the colour object (walks 1 and 3). Example: an RGB page with ropFlag set and
  // pixel type 3 gives walk 3.
  bool rop = page->ropFlag != 0;
  int32_t type = s->pixelFormat.type;
  if (page->outputKind == PM_OUTPUT_KIND_RGB) {
    // Pixel type 2 takes a walk without a colour object, so colours pass unconverted; the other
    // accepted types go through the colour object.
    if (type == 2) return rop ? 2 : 0;
    if (type == 0 || type == 1 || type == 3 || type == 4) return rop ? 3 : 1;
    report(s, ERR_PIXEL_TYPE);
    return -1;
  }
  if (page->outputKind == PM_OUTPUT_KIND_INK) {
    // Ink pages accept only pixel type 4 and no raster operations, and always take walk 0.
    if (type != 4) {
      report(s, ERR_INK_TYPE);
      return -1;
    }
    if (rop) {
      report(s, ERR_ROP_ON_INK);
      return -1;
    }
    return 0;
  }
  report(s, ERR_OUTPUT_KIND);
  return -1;
}

// Walks 1 and 3 bracket the line rendering between RND_CstParameter_SetUp and
// RND_CstParameter_EndPage of the shared colour object, and a failure at any step stops the walk
// with its own message. A missing RenderLinesRop link fails walks 2 and 3 like a render failure.
int32_t runWalk(RND_DLRenderer* s, int32_t walk, const PM_DLLineTable* table) {
  RND_CstParameter* colour = s->colour;
  switch (walk) {
    case 0:
      if (RND_DLRenderer_RenderLines(s, table, nullptr) != 0) {
        report(s, ERR_WALK0);
        return 1;
      }
      return 0;
    case 1:
      if (RND_CstParameter_SetUp(colour) != 0) {
        report(s, ERR_WALK1_SETUP);
        return 1;
      }
      if (RND_DLRenderer_RenderLines(s, table, colour) != 0) {
        report(s, ERR_WALK1);
        return 1;
      }
      if (RND_CstParameter_EndPage(colour) != 0) {
        report(s, ERR_WALK1_END);
        return 1;
      }
      return 0;
    case 2:
      if (s->links->RenderLinesRop == nullptr || s->links->RenderLinesRop(s, table, nullptr) != 0) {
        report(s, ERR_WALK2);
        return 1;
      }
      return 0;
    // Serves walk 3, the only value left from chooseWalk or the fallback choice.
    default:
      if (RND_CstParameter_SetUp(colour) != 0) {
        report(s, ERR_WALK3_SETUP);
        return 1;
      }
      if (s->links->RenderLinesRop == nullptr || s->links->RenderLinesRop(s, table, colour) != 0) {
        report(s, ERR_WALK3);
        return 1;
      }
      if (RND_CstParameter_EndPage(colour) != 0) {
        report(s, ERR_WALK3_END);
        return 1;
      }
      return 0;
  }
}

void setOffsets(RND_DLRenderer* s, int32_t o0, int32_t o1, int32_t o2, int32_t o3) {
  s->componentOffsets[0] = o0;
  s->componentOffsets[1] = o1;
  s->componentOffsets[2] = o2;
  s->componentOffsets[3] = o3;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.

int32_t RND_Renderer_GetMemorySize(int32_t, int32_t) { return 0x500000; }

// The allocations run with the raster area selected, and every return after that switch selects
// the display-list area again. The capacity sums are formed in 64 bits, so they cannot overflow
// int32 before they are checked; for example, 600 + 4800 gives a capacity width of 5400.
RND_Renderer* RND_Renderer_Create(HB_Services* services, int32_t resolutionX, int32_t resolutionY,
                                  int32_t maxWidth, int32_t maxHeight, RND_CstParameter* colour) {
  if (services == nullptr || colour == nullptr || resolutionX <= 0 || resolutionY > 1200) {
    return nullptr;
  }
  int64_t width = static_cast<int64_t>(resolutionX) + maxWidth;
  int64_t height = static_cast<int64_t>(resolutionY) + maxHeight;
  if (width < 1 || width > ES_SPANLINE_MAX_WIDTH || height > INT32_MAX) return nullptr;
  HB_Services_UseRasterArea(services);
  auto* renderer = static_cast<RND_Renderer*>(HB_Services_Alloc(services, sizeof(RND_Renderer)));
  if (renderer != nullptr) {
    renderer->services = services;
    renderer->kind = 0;
    renderer->state = RND_DLRenderer_Create(services, static_cast<int32_t>(width),
                                            static_cast<int32_t>(height), colour);
    // A failed state creation frees the handle too, so the caller gets NULL.
    if (renderer->state == nullptr) {
      HB_Services_Free(services, renderer);
      renderer = nullptr;
    }
  }
  HB_Services_UseDisplayListArea(services);
  return renderer;
}

// Frees the state before the handle that holds it, with the raster area selected.
int32_t RND_Renderer_Destroy(RND_Renderer* renderer) {
  if (renderer == nullptr || renderer->kind != 0) return 1;
  HB_Services* services = renderer->services;
  HB_Services_UseRasterArea(services);
  RND_DLRenderer_Destroy(renderer->state);
  HB_Services_Free(services, renderer);
  HB_Services_UseDisplayListArea(services);
  return 0;
}

int32_t RND_Renderer_StartJob(RND_Renderer* renderer) {
  if (renderer == nullptr || renderer->kind != 0) return 1;
  HB_Services_UseRasterArea(renderer->services);
  int32_t result = 0;
  if (RND_CstParameter_SetUp(renderer->state->colour) != 0) {
    report(renderer->state, ERR_JOB_SETUP);
    result = 1;
  }
  HB_Services_UseDisplayListArea(renderer->services);
  return result;
}

int32_t RND_Renderer_EndJob(RND_Renderer* renderer) {
  if (renderer == nullptr || renderer->kind != 0) return 1;
  HB_Services_UseRasterArea(renderer->services);
  int32_t result = 0;
  if (RND_CstParameter_FreeProfiles(renderer->state->colour) != 0) {
    report(renderer->state, ERR_JOB_PROFILES);
    result = 1;
  }
  HB_Services_UseDisplayListArea(renderer->services);
  return result;
}

int32_t RND_Renderer_RenderPage(RND_Renderer* renderer, ES_Distributor* distributor,
                                PM_PageDescriptor* page, const ES_PixelFormat* pixelFormat, int32_t,
                                const int32_t* outputFiles) {
  if (renderer == nullptr || renderer->kind != 0) return 1;
  HB_Services* services = renderer->services;
  if (page == nullptr) {
    report(renderer->state, ERR_OBJECT_CHECK);
    return 1;
  }
  // A page-buffer generator's descriptor holds its RGB rows where the line
  // table stands: it is not a display list.
  if (page->generatorKind != 0) {
    report(renderer->state, ERR_PAGE_BUFFER);
    return 1;
  }
  // The untouched middle of the display-list area serves the output chain as
  // the pass's work buffer.
  HB_Services_UseDisplayListArea(services);
  // The free area is lent while the display-list area is selected and returned after it is
  // selected again; the raster area is selected only for the pass itself.
  void* lent = nullptr;
  int32_t lentBytes = 0;
  HB_Services_LendFreeArea(services, &lent, &lentBytes);
  HB_Services_UseRasterArea(services);
  int32_t result = RND_DLRenderer_RenderPage(renderer->state, distributor, page, pixelFormat,
                                             outputFiles, static_cast<uint8_t*>(lent), lentBytes);
  HB_Services_UseDisplayListArea(services);
  HB_Services_ReturnFreeArea(services);
  return result;
}

// ---------------------------------------------------------------------------
// State and pass.

RND_DLRenderer* RND_DLRenderer_Create(HB_Services* services, int32_t capacityWidth,
                                      int32_t capacityHeight, RND_CstParameter* colour) {
  // Repeats the width check of RND_Renderer_Create for direct callers.
  if (services == nullptr || capacityWidth < 1 || capacityWidth > ES_SPANLINE_MAX_WIDTH) {
    return nullptr;
  }
  auto* s = static_cast<RND_DLRenderer*>(HB_Services_Alloc(services, sizeof(RND_DLRenderer)));
  if (s == nullptr) return nullptr;
  // Zeroing first makes every pointer member null, so RND_DLRenderer_Destroy can run on a state
  // that failed part way through.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->services = services;
  s->capacityWidth = capacityWidth;
  s->capacityHeight = capacityHeight;
  s->links = &RND_DLRENDERER_LINKS;
  size_t w = static_cast<size_t>(capacityWidth);
  // Each step runs only while all steps before it succeeded; the first failure sends the partial
  // state to Destroy.
  bool ok = allocLine(s, &s->objectLine) && allocLine(s, &s->workLine);
  if (ok) {
    s->tagPlane = static_cast<uint8_t*>(HB_Services_Alloc(services, tagPlaneBytes(capacityWidth)));
    s->destinationScratch = static_cast<uint32_t*>(HB_Services_Alloc(services, 4 * w));
    s->sourceScratch = static_cast<uint32_t*>(HB_Services_Alloc(services, 4 * w));
    s->patternScratch = static_cast<uint32_t*>(HB_Services_Alloc(services, 4 * w));
    ok = s->tagPlane != nullptr && s->destinationScratch != nullptr &&
         s->sourceScratch != nullptr && s->patternScratch != nullptr;
  }
  if (ok) {
    s->spanMerger = RND_SpanMerger_Create(services, capacityWidth, capacityHeight);
    ok = s->spanMerger != nullptr;
  }
  // Raster support is optional: with no create link the state has none, and creation goes on.
  if (ok && s->links->RasterSupportCreate != nullptr) {
    s->rasterSupport =
        s->links->RasterSupportCreate(services, colour, capacityWidth, capacityHeight);
    ok = s->rasterSupport != nullptr;
  }
  if (ok) {
    s->objectCheck = RND_DLObjectCheck_Create(services);
    ok = s->objectCheck != nullptr;
  }
  if (!ok) {
    RND_DLRenderer_Destroy(s);
    return nullptr;
  }
  // Tables and defaults are set only after every allocation succeeded; file numbers of -1 mean no
  // file, and the active and pending lists start empty.
  RND_DLRenderer_InitTagTables(s);
  s->colour = colour;
  s->inputBytes = 4;
  s->baseFiles[0] = s->baseFiles[1] = -1;
  s->outputFiles[0] = s->outputFiles[1] = -1;
  s->callerOutputFiles[0] = s->callerOutputFiles[1] = -1;
  s->activeNewestFirst = 1;
  s->active = PM_DLREF_NONE;
  s->pendingNew = PM_DLREF_NONE;
  return s;
}

// Releases in the reverse order of creation; the raster support is released only when both it and
// a destroy link exist.
void RND_DLRenderer_Destroy(RND_DLRenderer* s) {
  if (s == nullptr) return;
  HB_Services* services = s->services;
  RND_DLObjectCheck_Destroy(s->objectCheck);
  if (s->rasterSupport != nullptr && s->links->RasterSupportDestroy != nullptr) {
    s->links->RasterSupportDestroy(s->rasterSupport);
  }
  RND_SpanMerger_Destroy(s->spanMerger);
  HB_Services_Free(services, s->patternScratch);
  HB_Services_Free(services, s->sourceScratch);
  HB_Services_Free(services, s->destinationScratch);
  HB_Services_Free(services, s->tagPlane);
  freeLine(s, &s->workLine);
  freeLine(s, &s->objectLine);
  HB_Services_Free(services, s);
}

void RND_DLRenderer_InitTagTables(RND_DLRenderer* s) {
  for (int32_t k = 0; k < 16; ++k) {
    // Counting 2-bit tags from the top of a word, rightMasks[k] keeps tags 0..k and leftMasks[k]
    // keeps tags k..15: for k = 0 these are 0xC0000000 and 0xFFFFFFFF. k = 15 is written out
    // because shifting a 32-bit value by 32 bits is undefined in C++.
    s->rightMasks[k] = k == 15 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (2 * (k + 1)));
    s->leftMasks[k] = 0xFFFFFFFFu >> (2 * k);
  }
  // classFill[c] repeats class c in every 2-bit tag of a word, so one store gives 16 tags that
  // class.
  s->classFill[0] = 0x00000000u;
  s->classFill[1] = 0x55555555u;
  s->classFill[2] = 0xAAAAAAAAu;
  s->classFill[3] = 0xFFFFFFFFu;
  s->tagMask = 3;
  s->bitsPerTag = 2;
  s->bitsPerWord = 32;
  s->tagsPerWord = 16;
  s->tagsPerByte = 4;
  s->classCount = 4;
}

int32_t RND_DLRenderer_RenderPage(RND_DLRenderer* s, ES_Distributor* distributor,
                                  PM_PageDescriptor* page, const ES_PixelFormat* pixelFormat,
                                  const int32_t* outputFiles, uint8_t* workBuffer,
                                  int64_t workBytes) {
  int32_t leastX[RND_BOUND_ENTRIES], firstLine[RND_BOUND_ENTRIES];
  int32_t greatestX[RND_BOUND_ENTRIES], lastLine[RND_BOUND_ENTRIES];
  // The object check must pass before the size and list checks read the descriptor further.
  if (RND_DLObjectCheck_Check(s->objectCheck, page, 2, 0, leastX, firstLine, greatestX, lastLine) !=
      0) {
    report(s, ERR_OBJECT_CHECK);
    return 1;
  }
  // Height 0 is allowed. A width below 1 or either size above the capacity is refused, since the
  // line buffers hold only capacityWidth pixels.
  if (page->width < 1 || page->width > s->capacityWidth || page->height < 0 ||
      page->height > s->capacityHeight) {
    report(s, ERR_PAGE_SIZE);
    return 1;
  }
  s->dlBase = page->base;
  if (checkUnrendered(s, page) != 0) return 1;

  s->distributor = distributor;
  s->pageWidth = page->width;
  s->pageHeight = page->height;
  // A named first fallback file makes this a fallback pass: the caller's pixelFormat and
  // outputFiles are then not read, and the files and format come from the descriptor.
  bool fallback = page->fallbackFiles[0] != nullptr;
  if (!fallback) {
    if (pixelFormat == nullptr) {
      report(s, ERR_PIXEL_TYPE);
      return 1;
    }
    s->pixelFormat = *pixelFormat;
    // A NULL outputFiles gives -1 for both, meaning no file.
    s->callerOutputFiles[0] = outputFiles != nullptr ? outputFiles[0] : -1;
    s->callerOutputFiles[1] = outputFiles != nullptr ? outputFiles[1] : -1;
  }
  s->fallbackPass = fallback ? 1 : 0;
  for (int32_t i = 0; i < 2; ++i) {
    s->baseFiles[i] = page->baseFiles[i] != nullptr
                          ? HB_Services_FileNumber(s->services, page->baseFiles[i])
                          : -1;
    if (fallback) {
      s->outputFiles[i] = page->fallbackFiles[i] != nullptr
                              ? HB_Services_FileNumber(s->services, page->fallbackFiles[i])
                              : -1;
    } else {
      s->outputFiles[i] = s->callerOutputFiles[i];
    }
  }
  int32_t walk;
  if (fallback) {
    // A fallback pass never converts colours: it takes walk 0, or walk 2 when the page has raster
    // operations.
    walk = page->ropFlag != 0 ? 2 : 0;
    s->pixelFormat = page->outputKind == PM_OUTPUT_KIND_INK ? FALLBACK_INK : FALLBACK_RGB;
  } else {
    walk = chooseWalk(s, page);
    if (walk < 0) return 1;
  }
  // The colour model is set before either SetOutputFormat call, because that function picks its
  // layouts by model and changes nothing for an unknown one.
  if (page->outputKind == PM_OUTPUT_KIND_RGB) {
    s->colourModel = RND_MODEL_RGB;
  } else if (page->outputKind == PM_OUTPUT_KIND_INK) {
    s->colourModel = RND_MODEL_INK;
  } else {
    report(s, ERR_COLOUR_MODEL);
    return 1;
  }
  s->pageHadFallback = page->fallbackFlag == 1;
  // A base page holds the bytes a fallback pass placed; its lines are read
  // back into colour words with that layout before this pass places them.
  const ES_PixelFormat baseFormat =
      page->outputKind == PM_OUTPUT_KIND_INK ? FALLBACK_INK : FALLBACK_RGB;
  // Order matters: the first call lays out the base page, its offsets and identity are copied, and
  // the second call then overwrites them with the output layout.
  if (RND_DLRenderer_SetOutputFormat(s, &baseFormat) != 0) {
    report(s, ERR_LAYOUT);
    return 1;
  }
  for (int32_t k = 0; k < 4; ++k) s->baseOffsets[k] = s->componentOffsets[k];
  s->baseIdentity = s->identity;
  if (RND_DLRenderer_SetOutputFormat(s, &s->pixelFormat) != 0) {
    report(s, ERR_LAYOUT);
    return 1;
  }
  HB_Services_Trace(
      s->services, "RND : type %ld, w %ld, h %ld, colorspace %d, bytes %d, order %d \n",
      static_cast<long>(walk), static_cast<long>(s->pageWidth), static_cast<long>(s->pageHeight),
      static_cast<int>(s->pixelFormat.type), static_cast<int>(s->pixelFormat.bytesPerPixel),
      static_cast<int>(s->pixelFormat.order));
  s->sameAboveDetection = fallback ? 0 : 1;
  // From here each failure returns after a message; once BeginPass has succeeded, a failing walk
  // still ends the pass before returning.
  if (RND_SpanMerger_StartPage(s->spanMerger, s->pageWidth, s->pageHeight) != 0) {
    report(s, ERR_MERGER_PAGE);
    return 1;
  }
  const PM_DLLineTable* table = page->lineTable;
  if (s->links->RasterSupportStartPage != nullptr &&
      s->links->RasterSupportStartPage(s->rasterSupport, s->pageWidth, s->pageHeight,
                                       s->componentOffsets, s->pixelFormat.bytesPerPixel,
                                       table != nullptr ? table->pageRasterFile : nullptr) != 0) {
    report(s, ERR_RASTER_PAGE);
    return 1;
  }
  // A pass is begun only where it can be ended.
  if (s->links->EndPass == nullptr) {
    report(s, ERR_END_PASS);
    return 1;
  }
  if (s->links->BeginPass == nullptr ||
      s->links->BeginPass(distributor, s->fallbackPass, workBuffer, workBytes, s->pageWidth,
                          s->pageHeight, &s->pixelFormat, s->baseFiles, s->outputFiles, 0) != 0) {
    report(s, ERR_BEGIN_PASS);
    return 1;
  }
  // The pass is ended on every path so that the chain lets go of the page.
  if (runWalk(s, walk, table) != 0) {
    s->links->EndPass(distributor);
    return 1;
  }
  // The merger and raster-support page ends run only after the pass ended successfully.
  if (s->links->EndPass(distributor) != 0) {
    report(s, ERR_END_PASS);
    return 1;
  }
  if (RND_SpanMerger_EndPage(s->spanMerger) != 0) {
    report(s, ERR_MERGER_END);
    return 1;
  }
  if (s->links->RasterSupportEndPage != nullptr &&
      s->links->RasterSupportEndPage(s->rasterSupport) != 0) {
    report(s, ERR_RASTER_END);
    return 1;
  }
  return 0;
}

// Worked case: the RGB model with type 2, order 1 and fourthByte 2 gives offsets 2, 1, 0, 3 and
// spanWalkMask 0x00FFFFFF; bytesPerPixel must then be 4, and identity comes out 0.
int32_t RND_DLRenderer_SetOutputFormat(RND_DLRenderer* s, const ES_PixelFormat* format) {
  int32_t type = format->type;
  int32_t order = format->order;
  int32_t placement = format->fourthByte;
  // With neither model set, nothing is changed and 0 is returned, so callers set colourModel
  // first.
  if (s->colourModel == RND_MODEL_RGB) {
    s->ropWalkMask = 0x00FFFFFFu;
    // Types 0 and 1 keep the colour word as it is and set dual; type 0 keeps only its low byte,
    // and type 1 keeps the upper three.
    if (type == 0 || type == 1) {
      setOffsets(s, 0, 1, 2, 3);
      s->spanWalkMask = type == 0 ? 0x000000FFu : 0xFFFFFF00u;
      s->dual = 1;
    } else if (type == 2 || type == 3) {
      // A colour word holds red, green, blue in its bytes 0 to 2: order 0
      // keeps them, order 1 reverses them.
      if (order == 0) {
        // fourthByte 1 sends the spare byte 3 to output byte 0, ahead of the colour bytes;
        // fourthByte 2 keeps it last.
        if (placement == 1) {
          setOffsets(s, 1, 2, 3, 0);
          s->spanWalkMask = 0xFFFFFF00u;
        } else if (placement == 2) {
          setOffsets(s, 0, 1, 2, 3);
          s->spanWalkMask = 0x00FFFFFFu;
        } else {
          report(s, ERR_LAYOUT_ORDER0);
          return 1;
        }
      } else if (order == 1) {
        if (placement == 1) {
          setOffsets(s, 3, 2, 1, 0);
          s->spanWalkMask = 0xFFFFFF00u;
        } else if (placement == 2) {
          setOffsets(s, 2, 1, 0, 3);
          s->spanWalkMask = 0x00FFFFFFu;
        } else {
          report(s, ERR_LAYOUT_ORDER1);
          return 1;
        }
      } else {
        report(s, ERR_LAYOUT_ORDER);
        return 1;
      }
      s->dual = 0;
    } else if (type == 4) {
      switch (order) {
        case 0:
          setOffsets(s, 3, 2, 1, 0);
          break;
        case 1:
          setOffsets(s, 1, 2, 3, 0);
          break;
        case 2:
          setOffsets(s, 0, 1, 2, 3);
          break;
        case 3:
          setOffsets(s, 0, 3, 2, 1);
          break;
        default:
          report(s, ERR_LAYOUT_ORDER4);
          return 1;
      }
      s->spanWalkMask = 0xFFFFFFFFu;
      s->dual = 0;
    } else {
      report(s, ERR_LAYOUT_TYPE);
      return 1;
    }
  } else if (s->colourModel == RND_MODEL_INK) {
    s->ropWalkMask = 0xFFFFFFFFu;
    if (type == 4) {
      switch (order) {
        case 0:
        // Orders 0 and 1 give the same reversed layout on ink pages.
        case 1:
          setOffsets(s, 3, 2, 1, 0);
          break;
        case 2:
          setOffsets(s, 0, 3, 2, 1);
          break;
        case 3:
          setOffsets(s, 0, 1, 2, 3);
          break;
        default:
          report(s, ERR_LAYOUT_INK_ORDER);
          return 1;
      }
      s->spanWalkMask = 0xFFFFFFFFu;
      s->dual = 0;
    } else if (type >= 0 && type <= 3) {
      report(s, ERR_LAYOUT_INK_TYPE);
      return 1;
    } else {
      report(s, ERR_LAYOUT_INK_BAD_TYPE);
      return 1;
    }
  } else {
    return 0;
  }
  // Painters and merges move 1 byte per pixel for one-component types and 4
  // for the others; any other count would run past the line buffers.
  int32_t bytes = type <= 1 ? 1 : 4;
  if (format->bytesPerPixel != bytes) {
    report(s, ERR_LAYOUT_BYTES);
    return 1;
  }
  // identity lets byte placement be skipped: SetWhiteTemplates calls placeBytes only when it is 0.
  s->identity = s->componentOffsets[0] == 0 && s->componentOffsets[1] == 1 &&
                s->componentOffsets[2] == 2 && s->componentOffsets[3] == 3;
  static const uint8_t dualTable[16] = {15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0};
  // The same table is copied on every successful call, whatever the layout.
  std::memcpy(s->dualTable, dualTable, sizeof dualTable);
  return 0;
}

// T0 is white across the whole page. x1 fits its 16-bit field because pageWidth was checked
// against the capacity, which is itself at most ES_SPANLINE_MAX_WIDTH.
int32_t RND_DLRenderer_SetWhiteTemplates(RND_DLRenderer* s, RND_CstParameter* colour) {
  ES_Span& t0 = s->whiteT0;
  t0.flags = ES_CLASS_WHITE;
  t0.x0 = 0;
  t0.x1 = static_cast<int16_t>(s->pageWidth - 1);
  t0.value.pixels = nullptr;
  // Only the RGB model sets T0's colour here: 255 in the three colour bytes and 0 in the fourth.
  if (s->colourModel == RND_MODEL_RGB) {
    t0.value.color[0] = t0.value.color[1] = t0.value.color[2] = 255;
    t0.value.color[3] = 0;
  }
  s->whiteT1 = t0;
  // With a colour object, T1 is converted through the ConvertPixel link, which must then exist;
  // without one, T1 keeps T0's colour.
  if (colour != nullptr) {
    if (s->links->ConvertPixel == nullptr) {
      report(s, ERR_CONVERSION);
      return 1;
    }
    s->links->ConvertPixel(colour, s->whiteT1.value.color, 0);
  }
  // T1 is reordered into the output byte positions when the layout is not the identity.
  if (!s->identity) placeBytes(s, s->whiteT1.value.color);
  return 0;
}
