/*
 * Creates a generator and a clip manager for one page size and passes each entry to one of them
 * after checking that all three exist. Page, clip and clip-rectangle calls go to the clip manager;
 * attribute, fallback and release calls go straight to the generator. The drawing entries share
 * dispatch, which reads the clip manager's mode on every call, so a primitive either reaches the
 * page or feeds the clip under construction. Failures are reported through PM_Error_Report with
 * this file's name and a line value.
 */
#include "PageManager/src/PM_PageManager.h"

#include "PageManager/src/PM_Error.h"
#include "PageManager/src/PM_Generator.h"
#include "services/HB_Services.h"

namespace {

// File name passed with every report.
constexpr const char* SOURCE = "PageManager/src/PM_PageManager.cpp";

// Lines reported by the entries when the clip manager's mode is out of range.
constexpr int32_t LINE_DESTROY = 89;
constexpr int32_t LINE_RECTANGLE_FLOOR = 365;
constexpr int32_t LINE_RECTANGLE = 391;
constexpr int32_t LINE_TRAPEZOID_FLOOR = 417;
constexpr int32_t LINE_TRAPEZOID = 443;
constexpr int32_t LINE_SPAN_FLOOR = 469;
constexpr int32_t LINE_SPAN = 495;
constexpr int32_t LINE_COLUMN_FLOOR = 521;
constexpr int32_t LINE_COLUMN = 547;
constexpr int32_t LINE_THIN_LINE = 573;
constexpr int32_t LINE_SCALED_MASK = 599;
constexpr int32_t LINE_MASK = 625;
constexpr int32_t LINE_RUN_LIST = 651;
constexpr int32_t LINE_START_IMAGE = 677;
constexpr int32_t LINE_END_IMAGE = 703;
constexpr int32_t LINE_START_ALPHA = 729;
constexpr int32_t LINE_END_ALPHA = 755;

// A null page manager is reported with no services.
void report(const PM_PageManager* pm, int32_t line) {
  PM_Error_Report(pm != nullptr ? pm->services : nullptr, SOURCE, line);
}

// Reports its own source line, so a missing page manager, clip manager or generator is told apart
// from an out-of-range mode, which is reported with the entry's line.
bool usable(const PM_PageManager* pm) {
  if (pm != nullptr && pm->clipManager != nullptr && pm->generator != nullptr) return true;
  report(pm, __LINE__);
  return false;
}

// Mode 0 clips and draws; modes 1 to 5 build; any other mode is reported with
// the entry's line.
template <typename Clip, typename Build>
int32_t dispatch(PM_PageManager* pm, int32_t line, Clip clip, Build build) {
  if (!usable(pm)) return 1;
  PM_ClipManager* cm = pm->clipManager;
  // Casting to unsigned folds negative modes into the range test: mode -1 becomes 4294967295,
  // above PM_CLIP_MODE_LAST, and is reported.
  uint32_t mode = static_cast<uint32_t>(cm->mode);
  if (mode > static_cast<uint32_t>(PM_CLIP_MODE_LAST)) {
    report(pm, line);
    return 1;
  }
  // Only one of the two callables runs, and it runs within this call, so the entries' by-reference
  // captures stay valid.
  return mode == PM_CLIP_MODE_NONE ? clip(cm) : build(cm);
}

}  // namespace

PM_PageManager* PM_PageManager_Create(HB_Services* services, RND_Renderer* renderer,
                                      void* edgeSinkSet, int32_t resolutionX, int32_t resolutionY,
                                      int32_t extraX, int32_t extraY, int32_t saveLevels) {
  if (services == nullptr || renderer == nullptr) return nullptr;
  if (resolutionX < 1 || resolutionX > PM_MAX_RESOLUTION || resolutionY < 1 ||
      resolutionY > PM_MAX_RESOLUTION) {
    return nullptr;
  }
  // The sums are taken in 64 bits so a large extra cannot overflow. For example, 1200 plus an
  // extra of INT32_MAX exceeds INT32_MAX and gives NULL, and a negative extra larger than the
  // resolution gives a negative size and NULL.
  int64_t width = static_cast<int64_t>(resolutionX) + extraX;
  int64_t height = static_cast<int64_t>(resolutionY) + extraY;
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
  auto* pm = static_cast<PM_PageManager*>(HB_Services_Alloc(services, sizeof(PM_PageManager)));
  if (pm == nullptr) return nullptr;
  pm->services = services;
  pm->clipManager = nullptr;
  // The generator is made first because the clip manager is created with it.
  pm->generator = PM_Generator_Create(services, renderer, edgeSinkSet, static_cast<int32_t>(width),
                                      static_cast<int32_t>(height), PM_GENERATOR_DISPLAY_LIST);
  if (pm->generator != nullptr) {
    pm->clipManager =
        PM_ClipManager_Create(services, static_cast<int32_t>(width), static_cast<int32_t>(height),
                              saveLevels, pm->generator);
  }
  // On failure only the generator can exist, so it is destroyed before the page manager's memory
  // is freed.
  if (pm->generator == nullptr || pm->clipManager == nullptr) {
    if (pm->generator != nullptr) PM_Generator_Destroy(pm->generator);
    HB_Services_Free(services, pm);
    return nullptr;
  }
  return pm;
}

int32_t PM_PageManager_Destroy(PM_PageManager* pm) {
  if (pm == nullptr) {
    // There is nothing to free, so the call is only reported and fails.
    report(pm, LINE_DESTROY);
    return 1;
  }
  PM_Generator_Destroy(pm->generator);
  PM_ClipManager_Destroy(pm->clipManager);
  // services is read from pm while the arguments are evaluated, before pm itself is freed.
  HB_Services_Free(pm->services, pm);
  return 0;
}

// Job boundaries need no work here and succeed without looking at the page manager.
int32_t PM_PageManager_StartJob(PM_PageManager*) { return 0; }
int32_t PM_PageManager_EndJob(PM_PageManager*) { return 0; }

int32_t PM_PageManager_GetMemorySize(int32_t, int32_t) { return 0x800000; }

int32_t PM_PageManager_StartPage(PM_PageManager* pm, int32_t width, int32_t height,
                                 int32_t pageKind, const int32_t* parameter) {
  if (!usable(pm)) return 1;
  // The page's pixel-format words pass to the clip manager unchanged.
  return PM_ClipManager_StartPage(pm->clipManager, width, height, pageKind, parameter);
}

int32_t PM_PageManager_FinishPage(PM_PageManager* pm, PM_PageDescriptor** descriptor) {
  if (!usable(pm)) return 1;
  return PM_ClipManager_FinishPage(pm->clipManager, descriptor);
}

int32_t PM_PageManager_ReleasePage(PM_PageManager* pm) {
  if (!usable(pm)) return 1;
  // Releasing a page goes only to the generator and leaves the clip state alone.
  return PM_Generator_ReleasePage(pm->generator);
}

int32_t PM_PageManager_InitClip(PM_PageManager* pm) {
  if (!usable(pm)) return 1;
  return PM_ClipManager_ResetToPage(pm->clipManager);
}

int32_t PM_PageManager_OffsetClip(PM_PageManager* pm, int32_t dx, int32_t dy) {
  if (!usable(pm)) return 1;
  return PM_ClipManager_Offset(pm->clipManager, dx, dy);
}

int32_t PM_PageManager_ClipRectangle(PM_PageManager* pm, PM_RectangleInt* rectangle,
                                     int32_t* result, PM_ImageSpan** spans, int32_t* count) {
  if (!usable(pm)) return 1;
  // Whatever the clip manager writes through result, spans and count is what the caller gets.
  return PM_ClipManager_ClipRectangle(pm->clipManager, rectangle, result, spans, count);
}

int32_t PM_PageManager_StartAttribute(PM_PageManager* pm, int32_t objectClass, uint32_t colour,
                                      const PM_Pattern* pattern, uint32_t ropWord) {
  if (!usable(pm)) return 1;
  // Attribute calls skip dispatch, so they reach the generator whatever the clip manager's mode
  // is.
  return PM_Generator_StartAttribute(pm->generator, objectClass, colour, pattern, ropWord);
}

int32_t PM_PageManager_EndAttribute(PM_PageManager* pm) {
  if (!usable(pm)) return 1;
  return PM_Generator_EndAttribute(pm->generator);
}

int32_t PM_PageManager_RequestFallback(PM_PageManager* pm) {
  if (!usable(pm)) return 1;
  return PM_Generator_RequestFallback(pm->generator);
}

int32_t PM_PageManager_DrawRectangleFloor(PM_PageManager* pm, const PM_Rectangle* rectangle) {
  // Each drawing entry passes its own line value, so a bad mode names the entry that saw it. The
  // first callable draws through the clip, and the second adds the primitive to the clip being
  // built.
  return dispatch(
      pm, LINE_RECTANGLE_FLOOR,
      [&](PM_ClipManager* cm) { return PM_ClipManager_DrawRectangleFloor(cm, rectangle); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildRectangleFloor(cm, rectangle); });
}

int32_t PM_PageManager_DrawRectangle(PM_PageManager* pm, const PM_Rectangle* rectangle) {
  return dispatch(
      pm, LINE_RECTANGLE,
      [&](PM_ClipManager* cm) { return PM_ClipManager_DrawRectangle(cm, rectangle); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildRectangle(cm, rectangle); });
}

int32_t PM_PageManager_DrawTrapezoidFloor(PM_PageManager* pm, const PM_Trapezoid* trapezoid) {
  return dispatch(
      pm, LINE_TRAPEZOID_FLOOR,
      [&](PM_ClipManager* cm) { return PM_ClipManager_DrawTrapezoidFloor(cm, trapezoid); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildTrapezoidFloor(cm, trapezoid); });
}

int32_t PM_PageManager_DrawTrapezoid(PM_PageManager* pm, const PM_Trapezoid* trapezoid) {
  return dispatch(
      pm, LINE_TRAPEZOID,
      [&](PM_ClipManager* cm) { return PM_ClipManager_DrawTrapezoid(cm, trapezoid); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildTrapezoid(cm, trapezoid); });
}

// Span entries follow the same pattern as rectangles and trapezoids; only the clip-manager calls
// differ.
int32_t PM_PageManager_DrawSpanFloor(PM_PageManager* pm, const PM_Span* span) {
  return dispatch(
      pm, LINE_SPAN_FLOOR,
      [&](PM_ClipManager* cm) { return PM_ClipManager_DrawSpanFloor(cm, span); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildSpanFloor(cm, span); });
}

int32_t PM_PageManager_DrawSpan(PM_PageManager* pm, const PM_Span* span) {
  return dispatch(
      pm, LINE_SPAN, [&](PM_ClipManager* cm) { return PM_ClipManager_DrawSpan(cm, span); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildSpan(cm, span); });
}

int32_t PM_PageManager_DrawColumnFloor(PM_PageManager* pm, const PM_Column* column) {
  return dispatch(
      pm, LINE_COLUMN_FLOOR,
      [&](PM_ClipManager* cm) { return PM_ClipManager_DrawColumnFloor(cm, column); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildColumnFloor(cm, column); });
}

int32_t PM_PageManager_DrawColumn(PM_PageManager* pm, const PM_Column* column) {
  return dispatch(
      pm, LINE_COLUMN, [&](PM_ClipManager* cm) { return PM_ClipManager_DrawColumn(cm, column); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildColumn(cm, column); });
}

int32_t PM_PageManager_DrawThinLine(PM_PageManager* pm, const PM_ThinLine* line) {
  return dispatch(
      pm, LINE_THIN_LINE, [&](PM_ClipManager* cm) { return PM_ClipManager_DrawThinLine(cm, line); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildThinLine(cm, line); });
}

int32_t PM_PageManager_DrawScaledMask(PM_PageManager* pm, const PM_ScaledMask* mask) {
  return dispatch(
      pm, LINE_SCALED_MASK,
      [&](PM_ClipManager* cm) { return PM_ClipManager_DrawScaledMask(cm, mask); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildScaledMask(cm, mask); });
}

int32_t PM_PageManager_DrawMask(PM_PageManager* pm, const PM_Mask* mask) {
  return dispatch(
      pm, LINE_MASK, [&](PM_ClipManager* cm) { return PM_ClipManager_DrawMask(cm, mask); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildMask(cm, mask); });
}

// Run lists from the font services take the same route as the device primitives.
int32_t PM_PageManager_DrawRunList(PM_PageManager* pm, const PM_RunList* runs) {
  return dispatch(
      pm, LINE_RUN_LIST, [&](PM_ClipManager* cm) { return PM_ClipManager_DrawRunList(cm, runs); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildRunList(cm, runs); });
}

// In a building mode the image record goes to PM_ClipManager_BuildImage instead of being started.
int32_t PM_PageManager_StartImage(PM_PageManager* pm, PM_ImageRecord* image) {
  return dispatch(
      pm, LINE_START_IMAGE,
      [&](PM_ClipManager* cm) { return PM_ClipManager_StartImage(cm, image); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildImage(cm, image); });
}

// A building mode has nothing to end, so the build callable succeeds at once; the mode is still
// checked, and a bad one is reported.
int32_t PM_PageManager_EndImage(PM_PageManager* pm) {
  return dispatch(
      pm, LINE_END_IMAGE, [&](PM_ClipManager* cm) { return PM_ClipManager_EndImage(cm); },
      [&](PM_ClipManager*) { return 0; });
}

int32_t PM_PageManager_StartAlphaMask(PM_PageManager* pm, PM_AlphaMaskRecord* mask) {
  return dispatch(
      pm, LINE_START_ALPHA,
      [&](PM_ClipManager* cm) { return PM_ClipManager_StartAlphaMask(cm, mask); },
      [&](PM_ClipManager* cm) { return PM_ClipManager_BuildAlphaMask(cm, mask); });
}

// Mirrors EndImage: building modes succeed without calling the clip manager.
int32_t PM_PageManager_EndAlphaMask(PM_PageManager* pm) {
  return dispatch(
      pm, LINE_END_ALPHA, [&](PM_ClipManager* cm) { return PM_ClipManager_EndAlphaMask(cm); },
      [&](PM_ClipManager*) { return 0; });
}
