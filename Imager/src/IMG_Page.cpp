/*
 * Keeps one page's drawing state and sends its drawing to the job's page manager interface. That
 * state is a graphics context, a fill and a stroke brush, a current path, a tag filter, a color
 * parameter and a pattern id counter. Setters write the graphics context. A path is built with
 * InitPath, MovePoint, AddLinePath and ClosePath, then PaintPath fills and/or strokes it through
 * the job's shape links and destroys it. Brushes are installed by setBrush and realized through
 * the brush matrix derived from the job's resolutions and the CTM. Clips are drawn between the
 * interface's StartClip and EndClip by applyClip. Shapes, brushes and handed-over buffers passed
 * in become the page's to destroy or free.
 */
#include "Imager/src/IMG_Page.h"

#include <cmath>
#include <cstring>

#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_ShapeLinks.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

// Returned by NextPatternId for an invalid page and never handed out as an id.
constexpr uint32_t NO_PATTERN_ID = 0xFFFFFFFFu;
// Its members are value-initialized, so every link null check fails and the operation returns -1
// when the job has no shape chain.
const IMG_ShapeLinks NO_SHAPES = {};

// Almost every function dereferences context and job. The tag filter is not checked here.
bool valid(const IMG_Page* page) {
  return page != nullptr && page->context != nullptr && page->job != nullptr;
}

// The interface the page draws through: its job's.
IMG_PageManagerInterface* dl(const IMG_Page* page) { return page->job->pageManagerInterface; }

const IMG_ShapeLinks& links(const IMG_Page* page) {
  return page->shapes != nullptr ? *page->shapes : NO_SHAPES;
}

// The report of a failed step: the expression's text, this file and the line.
void failed(const IMG_Page* page, const char* expression, int line) {
  // Logs the failed expression, then runs the context's failure hook.
  IMG_LogPrintf(page->context, "%s failed\n file = %s\n line = %d\n", expression, __FILE__, line);
  IMG_LogFailureHook(page->context);
}

void freeBlock(const IMG_Page* page, void* block) {
  if (block != nullptr) HB_Services_Free(page->context->services, block);
}

// The sign rule of the brush matrix: -1, 0 or 1, 0 below 2^-23.
float signOf(float v) {
  // For example, 1e-8 gives 0, -3 gives -1 and 0.5 gives 1.
  if (std::fabs(v) < IMG_MATRIX_EPSILON) return 0.0f;
  return v < 0.0f ? -1.0f : 1.0f;
}

// Halves away from zero.
float roundHalfAway(float v) { return std::trunc(v >= 0.0f ? v + 0.5f : v - 0.5f); }

// Order a, b, c, d, tx, ty, as handed to SetLogFont and DrawDataFont.
void ctmAsDoubles(const IMG_Page* page, double out[6]) {
  const IMG_Matrix& m = page->graphicsContext.ctm;
  out[0] = m.a;
  out[1] = m.b;
  out[2] = m.c;
  out[3] = m.d;
  out[4] = m.tx;
  out[5] = m.ty;
}

int32_t destroyBrush(IMG_Brush* brush) { return brush->destroy(brush); }

// Forgets brush in every slot that holds it and destroys it.
void dropBrush(IMG_Page* page, IMG_Brush* brush) {
  // Both slots are cleared before destruction so that neither is left pointing at a freed brush.
  if (page->currentFillBrush == brush) page->currentFillBrush = nullptr;
  if (page->currentStrokeBrush == brush) page->currentStrokeBrush = nullptr;
  destroyBrush(brush);
}

// Realizes a brush for the device through the brush matrix.
int32_t realize(IMG_Page* page, IMG_Brush* brush) {
  IMG_Matrix matrix;
  if (IMG_Page_GetBrushMatrix(page, &matrix) != 0) {
    failed(page, "getBrushMatrix(page, &matrix) == 0", __LINE__);
    return -1;
  }
  if (brush->realize(brush, &matrix) != 0) {
    failed(page, "brush->realize(brush, &matrix) == 0", __LINE__);
    return -1;
  }
  return 0;
}

// Destroys the brush in a slot unless another slot still holds it.
bool releaseSlot(IMG_Page* page, IMG_Brush** slot, const IMG_Brush* keep, const char* expression,
                 int line) {
  IMG_Brush* old = *slot;
  if (old == nullptr || old == keep) return true;
  *slot = nullptr;
  if (destroyBrush(old) == 0) return true;
  failed(page, expression, line);
  return false;
}

// Installs a new brush in the slots of selector, then realizes it.
int32_t setBrush(IMG_Page* page, int32_t selector, IMG_Brush* brush) {
  static const char* const FILL_DESTROY =
      "page->currentFillBrush->destroy(page->currentFillBrush) == 0";
  static const char* const STROKE_DESTROY =
      "page->currentStrokeBrush->destroy(page->currentStrokeBrush) == 0";
  bool released = true;
  switch (selector) {
    case IMG_BRUSH_FILL:
      released = releaseSlot(page, &page->currentFillBrush, page->currentStrokeBrush,
                             FILL_DESTROY, __LINE__);
      if (released) page->currentFillBrush = brush;
      break;
    case IMG_BRUSH_STROKE:
      released = releaseSlot(page, &page->currentStrokeBrush, page->currentFillBrush,
                             STROKE_DESTROY, __LINE__);
      if (released) page->currentStrokeBrush = brush;
      break;
    case IMG_BRUSH_BOTH: {
      IMG_Brush* oldFill = page->currentFillBrush;
      released = releaseSlot(page, &page->currentFillBrush, nullptr, FILL_DESTROY, __LINE__);
      // If stroke held the same brush just destroyed through the fill slot, its pointer is cleared
      // so the second release does not destroy it again.
      if (released && page->currentStrokeBrush == oldFill) page->currentStrokeBrush = nullptr;
      if (released)
        released = releaseSlot(page, &page->currentStrokeBrush, nullptr, STROKE_DESTROY, __LINE__);
      if (released) page->currentFillBrush = page->currentStrokeBrush = brush;
      break;
    }
    default:
      failed(page, "IMG_FALSE", __LINE__);
      released = false;
      break;
  }
  // Only reached before brush was stored in any slot, so destroying it leaves no slot pointing at
  // it.
  if (!released) {
    destroyBrush(brush);
    return -1;
  }
  if (realize(page, brush) != 0) {
    // The next drawing falls back to the default brush.
    dropBrush(page, brush);
    return -1;
  }
  return 0;
}

// A solid brush of colour mode 0 with all three components zero. Returns null when creation fails.
IMG_Brush* blackBrush(IMG_Page* page) {
  static const uint8_t BLACK[3] = {0, 0, 0};
  IMG_SolidBrush* brush = IMG_SolidBrush_Create(page->context, 0, BLACK);
  return brush != nullptr ? &brush->head : nullptr;
}

// Makes the brush of which current in the interface; an empty slot first gets
// a black solid brush of its own.
int32_t selectBrush(IMG_Page* page, int32_t which) {
  // Any value other than IMG_DRAW_FILL selects the stroke slot.
  IMG_Brush** slot = which == IMG_DRAW_FILL ? &page->currentFillBrush : &page->currentStrokeBrush;
  if (*slot == nullptr) {
    IMG_Brush* brush = blackBrush(page);
    if (brush == nullptr) return -1;
    if (realize(page, brush) != 0) {
      destroyBrush(brush);
      return -1;
    }
    *slot = brush;
  }
  // The tag filter learns the brush kind before the brush is selected into the interface.
  IMG_TagFilter2Bit_SetBrushTag(page->tagFilter, (*slot)->kind);
  return (*slot)->select(*slot, dl(page));
}

int32_t startAttribute(IMG_Page* page, int32_t which) {
  if (selectBrush(page, which) != 0) return -1;
  return IMG_TagFilter2Bit_ResetForObject(page->tagFilter) == 0 ? 0 : -1;
}

// An absent path counts as success. On a failed destroy the pointer is kept so the path can be
// destroyed later.
int32_t destroyPath(IMG_Page* page) {
  if (page->currentPath == nullptr) return 0;
  if (links(page).PathDestroy == nullptr || links(page).PathDestroy(page->currentPath) != 0)
    return -1;
  page->currentPath = nullptr;
  return 0;
}

// Overwrites currentPath without destroying it. Callers first destroy the old path or call only
// when there is none.
int32_t createPath(IMG_Page* page) {
  if (links(page).PathCreate == nullptr) return -1;
  page->currentPath = links(page).PathCreate(page->context, &page->graphicsContext);
  return page->currentPath != nullptr ? 0 : -1;
}

int32_t fillPath(IMG_Page* page) {
  const IMG_ShapeLinks& l = links(page);
  if (l.PathFillNoTransform == nullptr) return -1;
  return l.PathFillNoTransform(page->currentPath, page->context, dl(page), page->tagFilter,
                               &page->graphicsContext);
}

int32_t strokePath(IMG_Page* page) {
  const IMG_ShapeLinks& l = links(page);
  if (l.PathStroke == nullptr) return -1;
  return l.PathStroke(page->currentPath, page->context, dl(page), page->tagFilter,
                      &page->graphicsContext);
}

// The binary raster operation a clip of mode 3, 4 or 5 is drawn with.
int32_t clipModeToRop(int32_t mode) {
  switch (mode) {
    case 3: return 3;
    case 4: return 15;
    case 5: return 7;
    // Applied only by modes other than 1 and 2, because applyClip uses it only then.
    default: return 13;
  }
}

// Draws what painter paints (between the interface's clip start and end) as a
// new clip combined by mode.
template <typename Painter>
int32_t applyClip(IMG_Page* page, int32_t mode, Painter paint) {
  IMG_GraphicsContext& gc = page->graphicsContext;
  if (gc.clipBuilding != 0) return -1;
  const int32_t fillMode = gc.fillMode;
  const int32_t ropKind = gc.ropKind;
  const int32_t ropCode = gc.ropCode;
  const bool ownRop = mode != 1 && mode != 2;
  gc.fillMode = 0;
  gc.clipBuilding = 1;
  if (ownRop) {
    // Modes 1 and 2 keep the page's operation and stay "building", which lets
    // thin fills widen as under the copy operation.
    gc.ropKind = 0;
    gc.ropCode = clipModeToRop(mode);
    gc.clipBuilding = 0;
  }
  IMG_PageManagerInterface* pmi = dl(page);
  int32_t result = -1;
  if (pmi != nullptr && pmi->operations.StartClip(pmi, mode, 1) == 0) {
    result = paint() == 0 ? 0 : -1;
    // The build is ended whatever the painter did, so that the interface's
    // floor flag does not outlive it.
    if (pmi->operations.EndClip(pmi) != 0) result = -1;
  }
  gc.fillMode = fillMode;
  gc.clipBuilding = 0;
  if (ownRop) {
    gc.ropKind = ropKind;
    gc.ropCode = ropCode;
  }
  return result;
}

// Fills one exact-corners rectangle as part of a clip; the shape is destroyed
// whatever the fill gave.
int32_t fillClipRectangle(IMG_Page* page, const IMG_FloatPoint* corner1,
                          const IMG_FloatPoint* corner2) {
  const IMG_ShapeLinks& l = links(page);
  if (l.RectangleShapeCreate == nullptr) return -1;
  IMG_GeometricShape* shape = l.RectangleShapeCreate(page->context, corner1, corner2, 1);
  if (shape == nullptr) return -1;
  int32_t result = shape->fill != nullptr
                       ? shape->fill(shape, dl(page), page->tagFilter, &page->graphicsContext)
                       : -1;
  if (shape->destroy(shape) != 0) result = -1;
  return result == 0 ? 0 : -1;
}

// The validity check and refusal shared by the three clip operations, then the
// tag filter's clip reset.
int32_t prepareClip(IMG_Page* page) {
  if (!valid(page) || page->graphicsContext.clipBuilding != 0) return -1;
  return IMG_TagFilter2Bit_ResetForClip(page->tagFilter) == 0 ? 0 : -1;
}

// Runs an interface operation of the page; -1 without an interface.
template <typename Call>
int32_t withInterface(const IMG_Page* page, Call call) {
  if (!valid(page)) return -1;
  IMG_PageManagerInterface* pmi = dl(page);
  if (pmi == nullptr) return -1;
  return call(pmi) == 0 ? 0 : -1;
}

// Accepts every value from IMG_BRUSH_FILL to IMG_BRUSH_BOTH inclusive.
bool isSelector(int32_t selector) { return selector >= IMG_BRUSH_FILL && selector <= IMG_BRUSH_BOTH; }

// Installs a pattern brush made by create (NULL: none could be made).
// Pattern bits handed over belong to the page from the call on: when no brush
// takes them, they are freed here.
void dropHandedBits(IMG_Page* page, uint8_t handedOver, const uint8_t* data) {
  // With handedOver zero, or with no context to free through, the buffer is left to the caller.
  if (handedOver == 0 || data == nullptr || page == nullptr || page->context == nullptr) return;
  HB_Services_Free(page->context->services, const_cast<uint8_t*>(data));
}

// A null brush means creation failed. Otherwise setBrush takes the brush and destroys it if it
// cannot be installed.
int32_t installPattern(IMG_Page* page, int32_t selector, IMG_Brush* brush) {
  if (brush == nullptr) return -1;
  return setBrush(page, selector, brush);
}

// The text bracket: the fill brush, the font attribute, the drawing, and the
// attribute's end on every path once it was started.
template <typename Draw>
int32_t drawText(IMG_Page* page, Draw draw) {
  IMG_PageManagerInterface* pmi = dl(page);
  if (pmi == nullptr || selectBrush(page, IMG_DRAW_FILL) != 0) return -1;
  if (pmi->operations.StartFontAttribute(pmi, 2) != 0) return -1;
  int32_t result = draw(pmi);
  if (pmi->operations.EndFontAttribute(pmi) != 0) result = -1;
  return result == 0 ? 0 : -1;
}

}  // namespace

// Width and height must be nonzero and kind 0 or 1. patternId starts at 0, so the first id handed
// out is 1. Without a tag filter the page is freed and null is returned.
IMG_Page* IMG_Page_Create(IMG_JobContext* context, IMG_Job* job, uint16_t width, uint16_t height,
                          int32_t kind) {
  if (context == nullptr || job == nullptr) return nullptr;
  if (width == 0 || height == 0 || (kind != 0 && kind != 1)) return nullptr;
  auto* page = static_cast<IMG_Page*>(
      IMG_AllocObject(context, sizeof(IMG_Page), "IMG_Page", __FILE__, __LINE__));
  if (page == nullptr) return nullptr;
  page->context = context;
  page->job = job;
  page->colorParameter = nullptr;
  page->currentFillBrush = nullptr;
  page->currentStrokeBrush = nullptr;
  page->currentPath = nullptr;
  page->patternId = 0;
  // Null when the job has no chain. links() then answers with NO_SHAPES.
  page->shapes = job->chain != nullptr ? job->chain->shapes : nullptr;
  page->tagFilter = IMG_TagFilter2Bit_Create(context, job->pageManagerInterface);
  if (page->tagFilter == nullptr) {
    HB_Services_Free(context->services, page);
    return nullptr;
  }
  IMG_GraphicsContext_SetDefaults(&page->graphicsContext);
  return page;
}

// Fill and stroke may hold the same brush, which is destroyed only once. A failing step returns -1
// after clearing the pointers of the steps already done, so calling again does not destroy those
// objects twice.
int32_t IMG_Page_Destroy(IMG_Page* page) {
  if (!valid(page)) return -1;
  IMG_Brush* fill = page->currentFillBrush;
  if (fill != nullptr) {
    if (destroyBrush(fill) != 0) return -1;
    page->currentFillBrush = nullptr;
  }
  IMG_Brush* stroke = page->currentStrokeBrush;
  if (stroke != nullptr) {
    if (stroke != fill && destroyBrush(stroke) != 0) return -1;
    page->currentStrokeBrush = nullptr;
  }
  if (destroyPath(page) != 0) return -1;
  freeBlock(page, page->graphicsContext.dashArray);
  page->graphicsContext.dashArray = nullptr;
  if (page->tagFilter->destroy(page->tagFilter) != 0) return -1;
  HB_Services_Free(page->context->services, page);
  return 0;
}

int32_t IMG_Page_IsValid(const IMG_Page* page) { return valid(page) ? 1 : 0; }

// Both hooks only check that the page is valid.
int32_t IMG_Page_ShowPageHook(IMG_Page* page) { return valid(page) ? 0 : -1; }

int32_t IMG_Page_EndPageHook(IMG_Page* page) { return valid(page) ? 0 : -1; }

// Set once: a second call is refused while a parameter is held. Destroy neither frees nor clears
// it.
int32_t IMG_Page_SetColorParameter(IMG_Page* page, RND_CstParameter* colorObject) {
  if (!valid(page) || colorObject == nullptr || page->colorParameter != nullptr) return -1;
  page->colorParameter = colorObject;
  return 0;
}

RND_CstParameter* IMG_Page_GetColorParameter(const IMG_Page* page) {
  return valid(page) ? page->colorParameter : nullptr;
}

// The range 0 to 2 is the set of draw modes that PaintPath and PaintShape accept.
int32_t IMG_Page_SetDrawMode(IMG_Page* page, int32_t mode) {
  if (!valid(page) || mode < 0 || mode > 2) return -1;
  page->graphicsContext.drawMode = mode;
  return 0;
}

int32_t IMG_Page_SetRopMode(IMG_Page* page, int32_t kind, int32_t code) {
  if (!valid(page) || (kind != 0 && kind != 1)) return -1;
  // The context keeps the new values even when no interface is present or SetRop fails.
  page->graphicsContext.ropKind = kind;
  page->graphicsContext.ropCode = code;
  return withInterface(page, [&](IMG_PageManagerInterface* pmi) {
    return pmi->operations.SetRop(pmi, kind, code);
  });
}

int32_t IMG_Page_SetFillMode(IMG_Page* page, int32_t rule) {
  if (!valid(page) || (rule != 0 && rule != 1)) return -1;
  page->graphicsContext.fillMode = rule;
  return 0;
}

// No range check, unlike cap and join.
int32_t IMG_Page_SetLineWidth(IMG_Page* page, float width) {
  if (!valid(page)) return -1;
  page->graphicsContext.lineWidth = width;
  return 0;
}

int32_t IMG_Page_SetLineCap(IMG_Page* page, int32_t cap) {
  if (!valid(page) || cap < 0 || cap > 2) return -1;
  page->graphicsContext.lineCap = cap;
  return 0;
}

int32_t IMG_Page_SetLineJoin(IMG_Page* page, int32_t join) {
  if (!valid(page) || join < 0 || join > 2) return -1;
  page->graphicsContext.lineJoin = join;
  return 0;
}

int32_t IMG_Page_SetMiterLimit(IMG_Page* page, float limit) {
  if (!valid(page)) return -1;
  page->graphicsContext.miterLimit = limit;
  return 0;
}

// Owns dashes in every outcome: it is freed on refusal, stored for types 2 to 6, and freed for
// types 0 and 1. For example, type 3 with count 2 stores the array and frees the one held before
// it.
int32_t IMG_Page_SetLineType(IMG_Page* page, int32_t type, float offset, uint16_t count,
                             float* dashes) {
  if (!valid(page)) return -1;
  const bool dashed = type >= 2 && type <= 6;
  if (type < 0 || type > 6 || (dashed && (count < 1 || dashes == nullptr))) {
    // The array was handed over with the command: nobody else frees it.
    freeBlock(page, dashes);
    return -1;
  }
  IMG_GraphicsContext& gc = page->graphicsContext;
  gc.lineType = type;
  freeBlock(page, gc.dashArray);
  if (dashed) {
    gc.dashOffset = offset;
    gc.dashCount = count;
    gc.dashArray = dashes;
  } else {
    gc.dashOffset = 0.0f;
    gc.dashCount = 0;
    gc.dashArray = nullptr;
    freeBlock(page, dashes);
  }
  return 0;
}

int32_t IMG_Page_SetGraphicMode(IMG_Page* page, int32_t fill, int32_t line) {
  if (!valid(page) || (fill != 0 && fill != 1) || (line != 0 && line != 1)) return -1;
  page->graphicsContext.widenThinFills = static_cast<uint8_t>(fill);
  page->graphicsContext.widenThinLines = static_cast<uint8_t>(line);
  return 0;
}

int32_t IMG_Page_AdjustStroke(IMG_Page* page, int32_t flag) {
  if (!valid(page) || (flag != 0 && flag != 1)) return -1;
  page->graphicsContext.adjustStroke = static_cast<uint8_t>(flag);
  return 0;
}

// The CTM is stored before its orientation is read, even if the interface call then fails. For
// example, code 100 reverses y and sends flipY = 1.
int32_t IMG_Page_SetAxis(IMG_Page* page, const IMG_Matrix* matrix) {
  if (!valid(page) || matrix == nullptr) return -1;
  page->graphicsContext.ctm = *matrix;
  // A device axis that runs against its user axis is shifted by one pixel.
  int32_t flipX = 0;
  int32_t flipY = 0;
  switch (IMG_Matrix_GetOrientation(matrix)) {
    case 9:
    case 118:
      flipX = 1;
      break;
    case 18:
    case 127:
      flipX = flipY = 1;
      break;
    case 27:
    case 100:
      flipY = 1;
      break;
    default:  // 0, 109, or not axis-aligned
      break;
  }
  return withInterface(page, [&](IMG_PageManagerInterface* pmi) {
    return pmi->operations.SetAxisFlip(pmi, flipX, flipY);
  });
}

int32_t IMG_Page_GetGraphicsContext(const IMG_Page* page, IMG_GraphicsContext* out) {
  if (!valid(page) || out == nullptr) return -1;
  *out = page->graphicsContext;
  return 0;
}

// IMG_BRUSH_BOTH is refused. An empty slot reports null with result 0.
int32_t IMG_Page_GetBrush(const IMG_Page* page, IMG_Brush** out, int32_t which) {
  if (!valid(page) || out == nullptr) return -1;
  if (which == IMG_BRUSH_FILL) {
    *out = page->currentFillBrush;
  } else if (which == IMG_BRUSH_STROKE) {
    *out = page->currentStrokeBrush;
  } else {
    return -1;
  }
  return 0;
}

// Scales by output resolution over pattern resolution (1 when the latter is 0), composes with
// identity (mode 0), the CTM's linear part (mode 1) or the signs of its entries (mode 2), then
// rounds each entry half away from zero. For example, 600 over 300 with mode 2 and a = 0.24, d =
// -0.24 gives a = 2, d = -2. Mode 1 with the same CTM gives 0.48, which rounds to 0.
int32_t IMG_Page_GetBrushMatrix(const IMG_Page* page, IMG_Matrix* out) {
  if (!valid(page) || out == nullptr) return -1;
  const IMG_Job* job = page->job;
  float sx = 1.0f;
  float sy = 1.0f;
  if (job->patternResolution != 0) {
    sx = static_cast<float>(job->outputResolutionX) / static_cast<float>(job->patternResolution);
    sy = static_cast<float>(job->outputResolutionY) / static_cast<float>(job->patternResolution);
  }
  const IMG_Matrix scale = {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f};
  const IMG_Matrix& ctm = page->graphicsContext.ctm;
  IMG_Matrix mode;
  switch (job->patternMode) {
    case 0:
      mode = IMG_Matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
      break;
    case 1:
      mode = IMG_Matrix{ctm.a, ctm.b, ctm.c, ctm.d, 0.0f, 0.0f};
      break;
    case 2:
      mode = IMG_Matrix{signOf(ctm.a), signOf(ctm.b), signOf(ctm.c), signOf(ctm.d), 0.0f, 0.0f};
      break;
    default:
      return -1;
  }
  IMG_Matrix product;
  IMG_Matrix_Multiply(&scale, &mode, &product);
  *out = IMG_Matrix{roundHalfAway(product.a), roundHalfAway(product.b), roundHalfAway(product.c),
                    roundHalfAway(product.d), 0.0f, 0.0f};
  return 0;
}

uint32_t IMG_Page_NextPatternId(IMG_Page* page) {
  if (!valid(page)) return NO_PATTERN_ID;
  // 0 is the interface's "no pattern yet", 0xFFFFFFFF the raster store's "no
  // identity": neither is ever given.
  uint32_t next = page->patternId + 1;
  // For example, after 0xFFFFFFFE the next id would equal NO_PATTERN_ID, so it becomes 1.
  if (next == 0 || next == NO_PATTERN_ID) next = 1;
  page->patternId = next;
  return next;
}

// When the old path cannot be destroyed it is kept and no new one is made.
int32_t IMG_Page_InitPath(IMG_Page* page) {
  if (!valid(page) || destroyPath(page) != 0) return -1;
  return createPath(page);
}

int32_t IMG_Page_MovePoint(IMG_Page* page, const IMG_FloatPoint* point) {
  if (!valid(page) || point == nullptr) return -1;
  // Creates the path on demand, unlike AddLinePath, which requires one to exist.
  if (page->currentPath == nullptr && createPath(page) != 0) return -1;
  if (links(page).PathMoveTo == nullptr) return -1;
  return links(page).PathMoveTo(page->currentPath, point, 1, 1) == 0 ? 0 : -1;
}

int32_t IMG_Page_AddLinePath(IMG_Page* page, const IMG_FloatPoint* points, uint16_t count) {
  if (!valid(page) || points == nullptr || page->currentPath == nullptr) return -1;
  if (links(page).PathLineTo == nullptr) return -1;
  return links(page).PathLineTo(page->currentPath, points, count, 1) == 0 ? 0 : -1;
}

// The shape is consumed in every case: destroyed after adding, or unused when the page or path is
// missing. A failed destroy also yields -1.
int32_t IMG_Page_AddShapeToPath(IMG_Page* page, IMG_GeometricShape* shape) {
  if (shape == nullptr) return -1;
  int32_t result = -1;
  if (valid(page) && page->currentPath != nullptr && shape->addToPath != nullptr)
    result = shape->addToPath(shape, page->currentPath, &page->graphicsContext, 1);
  if (shape->destroy(shape) != 0) result = -1;
  return result == 0 ? 0 : -1;
}

int32_t IMG_Page_ClosePath(IMG_Page* page) {
  if (!valid(page)) return -1;
  // No path to close counts as success.
  if (page->currentPath == nullptr) return 0;
  if (links(page).PathClose == nullptr) return -1;
  return links(page).PathClose(page->currentPath) == 0 ? 0 : -1;
}

int32_t IMG_Page_GetCurrentPoint(IMG_Page* page, IMG_FloatPoint* out) {
  if (!valid(page) || out == nullptr || page->currentPath == nullptr) return -1;
  if (links(page).PathGetCurrentPoint == nullptr) return -1;
  return links(page).PathGetCurrentPoint(page->currentPath, out, 0) == 0 ? 0 : -1;
}

// Without a path it only logs and returns 0. In fill-and-stroke mode the fill runs first, and the
// path is destroyed only after every step has succeeded.
int32_t IMG_Page_PaintPath(IMG_Page* page) {
  if (!valid(page)) return -1;
  if (page->currentPath == nullptr) {
    IMG_LogPrintf(page->context, "IMG_Page_PaintPath: No Current Path\n");
    return 0;
  }
  const int32_t mode = page->graphicsContext.drawMode;
  if (mode < 0 || mode > 2) {
    failed(page, "IMG_FALSE", __LINE__);
    return -1;
  }
  // The path keeps its points for a retry when a step fails.
  if (mode == IMG_DRAW_FILL || mode == IMG_DRAW_FILL_STROKE) {
    if (startAttribute(page, IMG_DRAW_FILL) != 0) {
      failed(page, "startAttribute(page, IMG_DRAW_FILL) == 0", __LINE__);
      return -1;
    }
    if (fillPath(page) != 0) {
      failed(page,
             "IMG_Path_Fill_NOTRANSFORM(page->currentPath, page->context, GET_DL(page), "
             "page->tagFilter, &page->graphicsContext) == 0",
             __LINE__);
      return -1;
    }
  }
  if (mode == IMG_DRAW_STROKE || mode == IMG_DRAW_FILL_STROKE) {
    if (startAttribute(page, IMG_DRAW_STROKE) != 0) {
      failed(page, "startAttribute(page, IMG_DRAW_STROKE) == 0", __LINE__);
      return -1;
    }
    if (strokePath(page) != 0) {
      failed(page,
             "IMG_Path_Stroke(page->currentPath, page->context, GET_DL(page), page->tagFilter, "
             "&page->graphicsContext) == 0",
             __LINE__);
      return -1;
    }
  }
  return destroyPath(page);
}

int32_t IMG_Page_InitClip(IMG_Page* page) {
  return withInterface(page, [](IMG_PageManagerInterface* pmi) {
    return pmi->operations.InitClip(pmi);
  });
}

// The offset is mapped as a vector, without translation. For example, with a = d = 2, (3, 4)
// becomes (6, 8).
int32_t IMG_Page_OffsetClip(IMG_Page* page, float dx, float dy) {
  if (!valid(page)) return -1;
  IMG_FloatPoint offset = {dx, dy};
  IMG_Matrix_TransformVectors(&page->graphicsContext.ctm, 1, &offset, &offset);
  return withInterface(page, [&](IMG_PageManagerInterface* pmi) {
    return pmi->operations.OffsetClip(pmi, offset.x, offset.y);
  });
}

int32_t IMG_Page_SaveClip(IMG_Page* page) {
  return withInterface(page, [](IMG_PageManagerInterface* pmi) {
    return pmi->operations.SaveClip(pmi);
  });
}

int32_t IMG_Page_RestoreClip(IMG_Page* page) {
  return withInterface(page, [](IMG_PageManagerInterface* pmi) {
    return pmi->operations.RestoreClip(pmi);
  });
}

int32_t IMG_Page_StartClip(IMG_Page* page) {
  if (!valid(page) || page->graphicsContext.clipBuilding != 0) return -1;
  if (IMG_TagFilter2Bit_ResetForClip(page->tagFilter) != 0) return -1;
  // The following drawing commands form a clip intersected with the current
  // one, rasterised with the ordinary rounding.
  return withInterface(page, [](IMG_PageManagerInterface* pmi) {
    return pmi->operations.StartClip(pmi, 1, 0);
  });
}

int32_t IMG_Page_EndClip(IMG_Page* page) {
  return withInterface(page, [](IMG_PageManagerInterface* pmi) {
    return pmi->operations.EndClip(pmi);
  });
}

int32_t IMG_Page_SetRectangleClip(IMG_Page* page, int32_t mode, const IMG_FloatPoint* corner1,
                                  const IMG_FloatPoint* corner2) {
  if (corner1 == nullptr || corner2 == nullptr || prepareClip(page) != 0) return -1;
  return applyClip(page, mode, [&] { return fillClipRectangle(page, corner1, corner2); });
}

// values holds x1, y1, x2, y2 groups. Count 9 draws two rectangles, and count 1 to 3 draws none
// but still starts and ends a clip. The first failed rectangle stops the loop.
int32_t IMG_Page_SetClipRegion(IMG_Page* page, int32_t mode, uint16_t count, const float* values) {
  if (count < 1 || values == nullptr || prepareClip(page) != 0) return -1;
  return applyClip(page, mode, [&] {
    // A trailing group of fewer than four values is not drawn.
    for (uint32_t at = 0; at + 4 <= count; at += 4) {
      float v[4];
      // Copied out through memcpy.
      std::memcpy(v, values + at, sizeof(v));
      const IMG_FloatPoint corner1 = {v[0], v[1]};
      const IMG_FloatPoint corner2 = {v[2], v[3]};
      if (fillClipRectangle(page, &corner1, &corner2) != 0) return -1;
    }
    return 0;
  });
}

int32_t IMG_Page_ClipPath(IMG_Page* page, int32_t mode) {
  if (!valid(page)) return -1;
  if (page->currentPath == nullptr) {
    IMG_LogPrintf(page->context, "IMG_Page_ClipPath: No Current Path\n");
    return 0;
  }
  if (prepareClip(page) != 0) return -1;
  return applyClip(page, mode, [&] {
    // A failed fill keeps the path.
    if (fillPath(page) != 0) return -1;
    // The path is destroyed only after it was filled into the clip.
    return destroyPath(page);
  });
}

int32_t IMG_Page_SetSolidColor(IMG_Page* page, int32_t selector, int32_t colourMode,
                               const uint8_t* rgb) {
  if (!valid(page) || !isSelector(selector) || (colourMode != 0 && colourMode != 1) ||
      rgb == nullptr)
    return -1;
  IMG_SolidBrush* brush =
      IMG_SolidBrush_Create(page->context, static_cast<uint32_t>(colourMode), rgb);
  if (brush == nullptr) return -1;
  // setBrush takes the new brush, destroying it if it cannot be installed.
  return setBrush(page, selector, &brush->head);
}

int32_t IMG_Page_SetHatchPattern(IMG_Page* page, int32_t selector,
                                 IMG_HatchPatternRecord* record) {
  if (!valid(page) || !isSelector(selector) || record == nullptr) return -1;
  // The id is consumed even when no brush is created, so ids may be skipped.
  record->patternId = IMG_Page_NextPatternId(page);
  const IMG_ShapeLinks& l = links(page);
  IMG_Brush* brush = l.HatchBrushCreate != nullptr ? l.HatchBrushCreate(page->context, record)
                                                   : nullptr;
  return installPattern(page, selector, brush);
}

int32_t IMG_Page_SetMaskPattern(IMG_Page* page, int32_t selector, IMG_MaskPatternRecord* record,
                                const uint8_t* data) {
  if (!valid(page) || !isSelector(selector) || record == nullptr || data == nullptr) {
    if (record != nullptr) dropHandedBits(page, record->handedOver, data);
    return -1;
  }
  record->patternId = IMG_Page_NextPatternId(page);
  const IMG_ShapeLinks& l = links(page);
  IMG_Brush* brush =
      l.MaskBrushCreate != nullptr ? l.MaskBrushCreate(page->context, record, data) : nullptr;
  // With no brush, handed-over bits are freed here, and installPattern then returns -1.
  if (brush == nullptr) dropHandedBits(page, record->handedOver, data);
  return installPattern(page, selector, brush);
}

int32_t IMG_Page_SetRasterPattern(IMG_Page* page, int32_t selector,
                                  IMG_RasterPatternRecord* record, const uint8_t* data) {
  // The selector is left to setBrush, which refuses other values.
  if (!valid(page) || record == nullptr || data == nullptr) {
    if (record != nullptr) dropHandedBits(page, record->handedOver, data);
    return -1;
  }
  record->patternId = IMG_Page_NextPatternId(page);
  const IMG_ShapeLinks& l = links(page);
  IMG_Brush* brush =
      l.RasterBrushCreate != nullptr ? l.RasterBrushCreate(page->context, record, data) : nullptr;
  if (brush == nullptr) dropHandedBits(page, record->handedOver, data);
  return installPattern(page, selector, brush);
}

// With no shape there is nothing to own, so the function returns without destroying anything. The
// fill runs before the stroke, as in PaintPath.
int32_t IMG_Page_PaintShape(IMG_Page* page, IMG_GeometricShape* shape) {
  if (shape == nullptr) return -1;
  // An operation a shape does not have (yet) is a failed step.
  // The shape is the page's from here: it is destroyed on every path.
  if (!valid(page)) {
    shape->destroy(shape);
    return -1;
  }
  auto fail = [&](const char* expression, int line) {
    failed(page, expression, line);
    shape->destroy(shape);
    return -1;
  };
  const int32_t mode = page->graphicsContext.drawMode;
  if (mode < 0 || mode > 2) return fail("IMG_FALSE", __LINE__);
  if (mode == IMG_DRAW_FILL || mode == IMG_DRAW_FILL_STROKE) {
    if (startAttribute(page, IMG_DRAW_FILL) != 0)
      return fail("startAttribute(page, IMG_DRAW_FILL) == 0", __LINE__);
    if (shape->fill == nullptr ||
        shape->fill(shape, dl(page), page->tagFilter, &page->graphicsContext) != 0)
      return fail(
          "geometricShape->fill(geometricShape, GET_DL(page), page->tagFilter, "
          "&page->graphicsContext) == 0",
          __LINE__);
  }
  if (mode == IMG_DRAW_STROKE || mode == IMG_DRAW_FILL_STROKE) {
    if (startAttribute(page, IMG_DRAW_STROKE) != 0)
      return fail("startAttribute(page, IMG_DRAW_STROKE) == 0", __LINE__);
    if (shape->stroke == nullptr ||
        shape->stroke(shape, dl(page), page->tagFilter, &page->graphicsContext) != 0)
      return fail(
          "geometricShape->stroke(geometricShape, GET_DL(page), page->tagFilter, "
          "&page->graphicsContext) == 0",
          __LINE__);
  }
  return shape->destroy(shape) == 0 ? 0 : -1;
}

// Only the CTM is passed to the bitmap. The shape is destroyed on every path, and a failed destroy
// also gives -1.
int32_t IMG_Page_DrawBitmapShape(IMG_Page* page, IMG_BitmapShape* shape) {
  if (shape == nullptr) return -1;
  int32_t result = -1;
  if (valid(page)) {
    // Bitmaps paint in the fill brush whatever the draw mode.
    if (startAttribute(page, IMG_DRAW_FILL) != 0) {
      failed(page, "startAttribute(page, IMG_DRAW_FILL) == 0", __LINE__);
    } else if (shape->draw == nullptr ||
               shape->draw(shape, dl(page), page->tagFilter, &page->graphicsContext.ctm) != 0) {
      failed(page,
             "bitmapShape->draw(bitmapShape, GET_DL(page), page->tagFilter, "
             "&page->graphicsContext.ctm) == 0",
             __LINE__);
    } else {
      result = 0;
    }
  }
  if (shape->destroy(shape) != 0) result = -1;
  return result;
}

int32_t IMG_Page_IsCopyRop(const IMG_Page* page, uint8_t* out) {
  if (!valid(page) || out == nullptr) return -1;
  *out = IMG_GraphicsContext_IsCopyRop(&page->graphicsContext) ? 1 : 0;
  return 0;
}

// The CTM goes to the interface as six doubles in the order of ctmAsDoubles.
int32_t IMG_Page_SetLogFont(IMG_Page* page, IMG_LogFontRecord* logFont) {
  if (!valid(page) || logFont == nullptr) return -1;
  double matrix[6];
  ctmAsDoubles(page, matrix);
  return withInterface(page, [&](IMG_PageManagerInterface* pmi) {
    return pmi->operations.SetLogFont(pmi, logFont, matrix);
  });
}

// position is rewritten with the point the interface leaves in at. In the current-point mode the
// drawing starts at the path's current point when one can be read, otherwise at position. The
// path's point is then moved to the end, and MovePoint creates a path if there is none.
int32_t IMG_Page_DrawCodeFont(IMG_Page* page, IMG_CodeFontPosition* position,
                              const IMG_CodeFontRequest* request, uint16_t count,
                              const IMG_CodeFontAdvance* advance) {
  if (!valid(page) || position == nullptr || request == nullptr || advance == nullptr) return -1;
  // Bits 4 and 5 of the option word reading binary 10: draw at the current
  // point and advance it past the text.
  const bool atCurrentPoint = ((request->value2 >> 4) & 3) == 2;
  return drawText(page, [&](IMG_PageManagerInterface* pmi) {
    double at[2] = {position->x, position->y};
    IMG_FloatPoint current;
    if (atCurrentPoint && page->currentPath != nullptr &&
        IMG_Page_GetCurrentPoint(page, &current) == 0) {
      at[0] = current.x;
      at[1] = current.y;
    }
    if (pmi->operations.DrawCodeFont(pmi, at, request, count, advance) != 0) return -1;
    position->x = at[0];
    position->y = at[1];
    if (!atCurrentPoint) return 0;
    const IMG_FloatPoint moved = {static_cast<float>(at[0]), static_cast<float>(at[1])};
    return IMG_Page_MovePoint(page, &moved);
  });
}

// The record and its data pointer are passed with the CTM as doubles, inside the fill brush and
// font attribute bracket.
int32_t IMG_Page_DrawDataFont(IMG_Page* page, const IMG_DataFontRecord* record) {
  if (!valid(page) || record == nullptr) return -1;
  double matrix[6];
  ctmAsDoubles(page, matrix);
  return drawText(page, [&](IMG_PageManagerInterface* pmi) {
    return pmi->operations.DrawDataFont(pmi, record, record->dataPtr, matrix);
  });
}

int32_t IMG_Page_StartFontRegister(IMG_Page* page) {
  return withInterface(page, [](IMG_PageManagerInterface* pmi) {
    return pmi->operations.StartFontRegister(pmi);
  });
}

int32_t IMG_Page_EndFontRegister(IMG_Page* page) {
  return withInterface(page, [](IMG_PageManagerInterface* pmi) {
    return pmi->operations.EndFontRegister(pmi);
  });
}

int32_t IMG_Page_GetFontRegister(IMG_Page* page, void** dataAddress, int32_t* numOfChar) {
  return withInterface(page, [&](IMG_PageManagerInterface* pmi) {
    // The caller's void pointer slot receives the interface's entry array through this cast.
    return pmi->operations.GetFontRegister(
        pmi, reinterpret_cast<FNT_FontRegisterEntry**>(dataAddress), numOfChar);
  });
}

int32_t IMG_Page_StartFixedTag(IMG_Page* page, int32_t tag) {
  if (!valid(page)) return -1;
  // Passes the tag filter's result through unchanged.
  return IMG_TagFilter2Bit_StartFixedTag(page->tagFilter, tag);
}

int32_t IMG_Page_EndFixedTag(IMG_Page* page) {
  if (page == nullptr) return -1;
  return IMG_TagFilter2Bit_EndFixedTag(page->tagFilter);
}
