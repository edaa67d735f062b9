/*
 * Sits in the command-filter chain and tries to rewrite sequences of drawings made under a raster
 * operation, passing everything else on to the next filter. It keeps a drawing-attribute snapshot
 * that every path, clip and attribute command updates. A SetRopMode that begins a reducible
 * sequence starts a reducer on a copy of that snapshot. From then on, commands are built as
 * IMG_Command objects and handed to the reducer instead of being passed on. The reducer reports
 * whether it is still recording, has reduced (the filter restarts with the same operation) or has
 * cancelled (the filter passes again). Calls it cannot record flush the recording first, and
 * losing the snapshot ends reduction for the rest of the page.
 */
#include "Imager/src/IMG_CommandFilterRopReduction.h"

#include <cstring>
#include <initializer_list>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/RopReduction/src/IMG_RopReducer.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "services/HB_Services.h"

namespace {

typedef IMG_CommandFilterRopReduction Filter;

// The cast holds only while base is the first member of the filter record, as the filter interface
// lays it out.
Filter* self(IMG_CF* f) { return reinterpret_cast<Filter*>(f); }
IMG_CF* next(Filter* r) { return r->base.next; }
int32_t page(const Filter* r) { return r->base.pageNumber; }

// This is stricter than IMG_CommandFilter_CanRun: the filter also needs a next filter, because
// every path through it ends by passing or replaying to that filter.
bool usable(IMG_CF* f) { return f != nullptr && f->context != nullptr && f->next != nullptr; }

// True for the two (kind, code) pairs the filter treats as the copy operation: kind 0 with 13, and
// kind 1 with 204. The constructor starts from the first pair.
bool isCopy(int32_t kind, int32_t code) {
  return (kind == 0 && code == 13) || (kind == 1 && code == 204);
}

// ---- reductions --------------------------------------------------------------

// A reducer for (kind, code), or NULL (an operation that begins no known
// sequence is reported unless it is the copy operation).
IMG_RopReducer* startReducer(Filter* r, int32_t kind, int32_t code) {
  // Without a snapshot no reducer can be built, so after loseSnapshot nothing more is reduced on
  // the page.
  if (r->attribute == nullptr) return nullptr;
  if (!IMG_RopReducer_IsReducible(kind, code)) {
    // The log names kind 0 as R2 and any other kind as R3. For example, kind 1 with code 6 on page
    // 3 prints "   3:R3   6 Unsupported".
    if (!isCopy(kind, code))
      IMG_LogPrintf(r->base.context, "%4d:%s %3d Unsupported\n", page(r), kind == 0 ? "R2" : "R3",
                    code);
    return nullptr;
  }
  // The reducer works on a copy, while the live snapshot keeps following every kept command. If
  // the copy cannot be made, the operation simply passes on.
  IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(r->attribute);
  if (copy == nullptr) return nullptr;
  return IMG_RopReducer_Create(r->base.context, copy, page(r), kind, code);
}

// A reducer that finished a reduction leaves the state at RESTART. The next recordable or kept
// command then starts a fresh reducer with the stored operation, so a run under one operation is
// reduced sequence after sequence. If no reducer can be started, the filter falls back to passing.
void restartCheck(Filter* r) {
  if (r->state != IMG_ROP_REDUCTION_RESTART) return;
  r->reducer = startReducer(r, r->ropKind, r->ropCode);
  r->state = r->reducer != nullptr ? IMG_ROP_REDUCTION_REDUCING : IMG_ROP_REDUCTION_PASS;
}

// After a reducer call: an ended reducer (reduced or cancelled) is destroyed,
// also when the call failed, so that a failure never leaves the page stuck
// in a recording nobody will draw.
int32_t settle(Filter* r, int32_t result, int32_t outState) {
  // While the reducer is still recording it stays in place, and the call's result stands
  // unchanged.
  if (outState == IMG_REDUCER_RECORDING) return result;
  IMG_RopReducer* ended = r->reducer;
  r->reducer = nullptr;
  // REDUCED goes to RESTART so the same operation can begin again; CANCELLED, and any other end
  // state, goes to PASS.
  r->state = outState == IMG_REDUCER_REDUCED ? IMG_ROP_REDUCTION_RESTART : IMG_ROP_REDUCTION_PASS;
  // A failed destroy turns even a successful call into -1, but the filter has already left the
  // reducer behind.
  if (IMG_RopReducer_Destroy(ended) != 0) result = -1;
  return result;
}

int32_t hand(Filter* r, IMG_Command* command) {
  // The callers hand commands only while REDUCING. Any command reaching here in another state is
  // released and the call fails.
  if (r->state != IMG_ROP_REDUCTION_REDUCING) {
    IMG_Command_Release(command);
    return -1;
  }
  int32_t outState = IMG_REDUCER_RECORDING;
  const int32_t result =
      IMG_RopReducer_AddDrawingCommand(r->reducer, command, next(r), &outState);
  // On a failure with the reducer still recording, this filter releases the command. Once the
  // reducer has ended, settle destroys the reducer and the command is not released here.
  if (result != 0 && outState == IMG_REDUCER_RECORDING) IMG_Command_Release(command);
  return settle(r, result, outState);
}

// Ends a recording (replayed unchanged) or drops a pending restart.
int32_t flush(Filter* r) {
  // A pending restart has nothing recorded, so flushing it just falls back to passing.
  if (r->state == IMG_ROP_REDUCTION_RESTART) r->state = IMG_ROP_REDUCTION_PASS;
  if (r->state != IMG_ROP_REDUCTION_REDUCING) return 0;
  // The recording goes to the next filter through the reducer, which is then ended as cancelled,
  // leaving the state at PASS.
  const int32_t result = IMG_RopReducer_Flush(r->reducer, next(r));
  return settle(r, result, IMG_REDUCER_CANCELLED);
}

// The snapshot can no longer follow the page: what is recorded is drawn and
// nothing more is reduced on this page.
int32_t loseSnapshot(Filter* r) {
  // While reducing, the whole chain from here is flushed: the filters behind this one first, then
  // this one's recording through flushFilter.
  int32_t result = r->state == IMG_ROP_REDUCTION_REDUCING ? IMG_CommandFilter_FlushChain(&r->base)
                                                           : 0;
  // The state becomes PASS rather than RESTART. Together with attribute becoming NULL below, this
  // means startReducer cannot build a reducer again on this page.
  r->state = IMG_ROP_REDUCTION_PASS;
  // The pointer is cleared even when the destroy fails, so the snapshot is never destroyed twice;
  // the result becomes -1 in that case.
  if (r->attribute != nullptr && IMG_DrawingAttribute_Destroy(r->attribute) != 0) result = -1;
  r->attribute = nullptr;
  return result;
}

// ---- operation groups --------------------------------------------------------

// A command handed no arrays of the chain's: nothing to drop.
struct NoArrays {
  void operator()() const {}
};

// Frees blocks the chain was handed with a command.
void freeHanded(IMG_CF* f, std::initializer_list<const void*> blocks) {
  // The list is typed const void* so that blocks of any pointer type fit in it; the const is cast
  // off only for the free.
  for (const void* block : blocks) IMG_RopMemory_Free(f->context, const_cast<void*>(block));
}

// A recordable drawing: recorded while reducing, else passed on. Arrays the
// command was handed (the chain's own, which the command or the next filter
// takes over) are dropped when it is neither recorded nor passed on.
template <class Make, class Pass, class Drop = NoArrays>
int32_t drawing(IMG_CF* f, Make make, Pass pass, Drop drop = {}) {
  if (!usable(f)) return -1;
  Filter* r = self(f);
  // A pending restart is turned into a reducer here, before deciding whether to record.
  restartCheck(r);
  if (r->state == IMG_ROP_REDUCTION_REDUCING) {
    IMG_Command* command = make();
    if (command != nullptr) return hand(r, command);
    // No command could be built. The whole chain is flushed, which ends the recording (state
    // PASS), so this drawing is passed on after everything recorded before it. If the flush fails,
    // the handed arrays are freed and nothing is passed.
    if (IMG_CommandFilter_FlushChain(f) != 0) {
      drop();
      return -1;
    }
  }
  return pass();
}

// A path, clip or attribute command: always kept in the snapshot, recorded
// while reducing, else replayed on. Handed arrays as for drawings.
template <class Make, class Pass, class Drop = NoArrays>
int32_t pathOrAttribute(IMG_CF* f, Make make, Pass pass, Drop drop = {}) {
  if (!usable(f)) return -1;
  Filter* r = self(f);
  // With no snapshot there is nothing to keep up to date, so the original call goes straight on.
  if (r->attribute == nullptr) return pass();
  restartCheck(r);
  // The command is built even while passing, because the snapshot has to follow every path, clip
  // and attribute change.
  IMG_Command* command = make();
  if (command == nullptr) {
    // Without a command the snapshot can no longer follow the page, so reduction ends and the
    // original call is passed on instead.
    if (loseSnapshot(r) != 0) {
      drop();
      return -1;
    }
    return pass();
  }
  // If the snapshot refuses the command, reduction also ends. The built command is then replayed
  // to the next filter in place of the original call.
  if (IMG_DrawingAttribute_ApplyCommand(r->attribute, command) != 0) {
    if (loseSnapshot(r) != 0) {
      IMG_Command_Release(command);
      return -1;
    }
    // The replay's result is kept, but a failed release still gives -1.
    int32_t result = IMG_Command_Replay(command, next(r), 0);
    if (IMG_Command_Release(command) != 0) result = -1;
    return result;
  }
  // While reducing, the command, already applied to the snapshot, is also handed to the reducer.
  if (r->state == IMG_ROP_REDUCTION_REDUCING) return hand(r, command);
  // Otherwise the command object, not the original call, goes on to the next filter and is then
  // released. Any non-zero replay result becomes -1.
  int32_t result = IMG_Command_Replay(command, next(r), 0) != 0 ? -1 : 0;
  if (IMG_Command_Release(command) != 0) result = -1;
  return result;
}

// A call the reduction cannot record: what is recorded is drawn first.
template <class Pass>
int32_t unsupported(IMG_CF* f, const char* name, Pass pass) {
  if (!usable(f)) return -1;
  Filter* r = self(f);
  // The log line appears only when a live recording is cut short; for example, on page 2 it prints
  // "   2:SaveClip unsupported".
  if (r->state == IMG_ROP_REDUCTION_REDUCING)
    IMG_LogPrintf(f->context, "%4d:%s unsupported\n", page(r), name);
  // The recording or pending restart is ended before the call goes on, so recorded drawings reach
  // the next filter ahead of it. A failed flush stops the call.
  if (flush(r) != 0) return -1;
  return pass();
}

// This is the next filter's operation table; every caller has checked usable first.
#define NEXT(f) (f)->next->operations

// ---- own life ------------------------------------------------------------------

int32_t destroyFilter(IMG_CF* f) {
  // The check is weaker than usable, so a filter without a next filter can still be destroyed.
  if (f == nullptr || f->context == nullptr) return -1;
  Filter* r = self(f);
  if (r->reducer != nullptr) {
    // The first failing destroy stops the teardown and gives -1.
    if (IMG_RopReducer_Destroy(r->reducer) != 0) return -1;
    r->reducer = nullptr;
  }
  if (r->attribute != nullptr) {
    if (IMG_DrawingAttribute_Destroy(r->attribute) != 0) return -1;
    r->attribute = nullptr;
  }
  // The rest of the chain is destroyed before this record is freed, and its result does not change
  // this one's.
  IMG_CommandFilter_DestroyNext(f);
  HB_Services_Free(f->context->services, r);
  return 0;
}

int32_t flushFilter(IMG_CF* f) {
  if (!usable(f)) return -1;
  return flush(self(f));
}

int32_t showPageHook(IMG_CF* f) {
  if (!usable(f)) return -1;
  Filter* r = self(f);
  int32_t result = 0;
  // When the page is shown, a live recording is ended with IMG_RopReducer_End and its reducer
  // destroyed. A pending restart is dropped as well, since the state becomes PASS either way.
  if (r->state == IMG_ROP_REDUCTION_REDUCING) {
    result = IMG_RopReducer_End(r->reducer, next(r));
    if (IMG_RopReducer_Destroy(r->reducer) != 0) result = -1;
    r->reducer = nullptr;
  }
  r->state = IMG_ROP_REDUCTION_PASS;
  // If ending the recording failed, the next filter's hook is not called.
  if (result != 0) return -1;
  return NEXT(f).ShowPageHook(f->next);
}

int32_t endPageHook(IMG_CF* f) {
  if (!usable(f)) return -1;
  // This is a pure pass-through: the state and the snapshot are left as they are.
  return NEXT(f).EndPageHook(f->next);
}

int32_t setColorParameter(IMG_CF* f, RND_CstParameter* colorParameter) {
  if (!usable(f)) return -1;
  // Passed on at once even while reducing, neither recorded nor flushing, so it reaches the next
  // filter ahead of drawings still held in a recording.
  return NEXT(f).SetColorParameter(f->next, colorParameter);
}

int32_t setLogFont(IMG_CF* f, IMG_LogFontRecord* record) {
  // Like the colour parameter, the font record bypasses any recording and reaches the next filter
  // first.
  if (!usable(f)) return -1;
  return NEXT(f).SetLogFont(f->next, record);
}

// ---- drawing, recordable ---------------------------------------------------------

int32_t drawLine(IMG_CF* f, uint16_t count, IMG_FloatPoint* points) {
  // Only the points are the chain's; if neither a command nor the next filter takes them, the drop
  // lambda frees them.
  return drawing(
      f, [&] { return IMG_Command_DrawLine(f->context, count, points); },
      [&] { return NEXT(f).DrawLine(f->next, count, points); }, [&] { freeHanded(f, {points}); });
}

int32_t drawScanline(IMG_CF* f, uint16_t count, IMG_FloatPoint* points, int16_t* widths) {
  return drawing(
      f, [&] { return IMG_Command_DrawScanline(f->context, count, points, widths); },
      [&] { return NEXT(f).DrawScanline(f->next, count, points, widths); },
      [&] { freeHanded(f, {points, widths}); });
}

int32_t drawRectangle(IMG_CF* f, const IMG_FloatPoint* corner1, const IMG_FloatPoint* corner2,
                      int32_t exactCorners) {
  return drawing(
      f, [&] { return IMG_Command_DrawRectangle(f->context, corner1, corner2, exactCorners); },
      [&] { return NEXT(f).DrawRectangle(f->next, corner1, corner2, exactCorners); });
}

// Arrays the chain owns (ownsArrays 1) are taken over; the caller's are copied.
int32_t drawRectangleSet(IMG_CF* f, uint16_t nrect, uint16_t blocks, float y,
                         const uint16_t* lines, const uint16_t* columns, const int32_t* height,
                         const int32_t* x, const int32_t* width, int32_t ownsArrays) {
  return drawing(
      f,
      [&] {
        // Any ownsArrays value other than 1 becomes 0, so for example 2 is copied like 0. The next
        // filter still receives the raw value.
        return IMG_Command_DrawRectangleSet(f->context, nrect, blocks, y, lines, columns, height,
                                            x, width, ownsArrays == 1 ? 1 : 0);
      },
      [&] {
        return NEXT(f).DrawRectangleSet(f->next, nrect, blocks, y, lines, columns, height, x,
                                        width, ownsArrays);
      },
      [&] {
        // Caller-owned arrays (ownsArrays not 1) are never freed here.
        if (ownsArrays == 1) freeHanded(f, {lines, columns, height, x, width});
      });
}

int32_t drawEllipse(IMG_CF* f, const IMG_FloatPoint* centre, float rx, float ry, float startAngle,
                    float endAngle, int32_t kind) {
  return drawing(
      f,
      [&] {
        // The last argument is 1 in these drawing slots and 0 for the same builders in the path
        // slots below.
        return IMG_Command_Ellipse(f->context, centre, rx, ry, startAngle, endAngle, kind, 1);
      },
      [&] { return NEXT(f).DrawEllipse(f->next, centre, rx, ry, startAngle, endAngle, kind); });
}

int32_t drawCircle(IMG_CF* f, const IMG_FloatPoint* centre, float radius, float startAngle,
                   float endAngle, int32_t kind) {
  return drawing(
      f,
      [&] { return IMG_Command_Circle(f->context, centre, radius, startAngle, endAngle, kind, 1); },
      [&] { return NEXT(f).DrawCircle(f->next, centre, radius, startAngle, endAngle, kind); });
}

int32_t drawBezier(IMG_CF* f, const IMG_FloatPoint* start, IMG_FloatPoint* points,
                   uint16_t count) {
  // The start point is the caller's and is never freed; only the handed points array is.
  return drawing(
      f, [&] { return IMG_Command_Bezier(f->context, start, points, count, 1); },
      [&] { return NEXT(f).DrawBezier(f->next, start, points, count); },
      [&] { freeHanded(f, {points}); });
}

int32_t drawRoundRectangle(IMG_CF* f, const IMG_FloatPoint* corner1,
                           const IMG_FloatPoint* corner2, float rx, float ry) {
  return drawing(
      f, [&] { return IMG_Command_RoundRectangle(f->context, corner1, corner2, rx, ry, 1); },
      [&] { return NEXT(f).DrawRoundRectangle(f->next, corner1, corner2, rx, ry); });
}

// The host's buffers are copied into the command.
int32_t drawImage(IMG_CF* f, IMG_ImageParameter* record, const uint8_t* maskData,
                  const uint8_t* paletteData, const uint8_t* imageData, const char* dataFileName) {
  if (!usable(f)) return -1;
  auto pass = [&] {
    return NEXT(f).DrawImage(f->next, record, maskData, paletteData, imageData, dataFileName);
  };
  // An image given both as data and by file name is refused outright, without passing anything on.
  if (imageData != nullptr && dataFileName != nullptr) return -1;
  // File-named and masked images cannot be recorded, so they flush any recording and pass on.
  if (dataFileName != nullptr || maskData != nullptr) return unsupported(f, "DrawImage", pass);
  return drawing(
      f,
      [&]() -> IMG_Command* {
        // A NULL record yields no command, so the drawing flushes and passes on. The mask slot is
        // NULL because masked images were sent the other way above.
        return record != nullptr
                   ? IMG_Command_DrawImage(f->context, record, nullptr, paletteData, imageData, 0)
                   : nullptr;
      },
      pass);
}

// ---- unsupported while reducing ------------------------------------------------

#define UNSUPPORTED_SLOT(name, params, args)                                        \
  int32_t unsupported##name params {                                                \
    return unsupported(f, #name, [&] { return NEXT(f).name args; });                \
  }

// Each of these expands to a function that flushes any recording or pending restart and then
// passes the call on with the same arguments, leaving the snapshot unchanged.
UNSUPPORTED_SLOT(DrawImageMask, (IMG_CF * f, IMG_ImageMaskParameter* record, const uint8_t* bits),
                 (f->next, record, bits))
UNSUPPORTED_SLOT(DrawFont, (IMG_CF * f, const IMG_FloatPoint* position, const void* glyph),
                 (f->next, position, glyph))
UNSUPPORTED_SLOT(DrawCodeFont,
                 (IMG_CF * f, IMG_CodeFontPosition* position, const IMG_CodeFontRequest* request,
                  uint16_t count, const IMG_CodeFontAdvance* advance),
                 (f->next, position, request, count, advance))
UNSUPPORTED_SLOT(DrawDataFont, (IMG_CF * f, const IMG_DataFontRecord* record), (f->next, record))
UNSUPPORTED_SLOT(StartFontRegister, (IMG_CF * f), (f->next))
UNSUPPORTED_SLOT(EndFontRegister, (IMG_CF * f), (f->next))
UNSUPPORTED_SLOT(GetFontRegister, (IMG_CF * f, void** dataAddress, int32_t* numOfChar),
                 (f->next, dataAddress, numOfChar))
UNSUPPORTED_SLOT(SetClipRegion, (IMG_CF * f, int32_t clipMode, uint16_t num, const void* data),
                 (f->next, clipMode, num, data))
UNSUPPORTED_SLOT(OffsetClip, (IMG_CF * f, float dx, float dy), (f->next, dx, dy))
UNSUPPORTED_SLOT(SaveClip, (IMG_CF * f), (f->next))
UNSUPPORTED_SLOT(RestoreClip, (IMG_CF * f), (f->next))
UNSUPPORTED_SLOT(StartClip, (IMG_CF * f), (f->next))
UNSUPPORTED_SLOT(EndClip, (IMG_CF * f), (f->next))
// Thin fills and lines are widened under the copy operation (fills also in a
// clip) but not under other operations, so with widening asked a rewrite as
// copy drawing would paint other pixels: nothing more is reduced on the page.
int32_t unsupportedSetGraphicMode(IMG_CF* f, int32_t fill, int32_t line) {
  // The call is passed on first. Then, if any widening is asked (fill or line non-zero), the
  // snapshot is dropped. With both 0, as in SetGraphicMode(f, 0, 0), reduction stays possible.
  int32_t result = unsupported(f, "SetGraphicMode",
                               [&] { return NEXT(f).SetGraphicMode(f->next, fill, line); });
  // loseSnapshot runs even when passing the call failed, and its own failure also gives -1.
  if (usable(f) && (fill != 0 || line != 0) && loseSnapshot(self(f)) != 0) result = -1;
  return result;
}
UNSUPPORTED_SLOT(AdjustStroke, (IMG_CF * f, uint8_t flag), (f->next, flag))
UNSUPPORTED_SLOT(StartFixedTag, (IMG_CF * f, int32_t tag), (f->next, tag))
UNSUPPORTED_SLOT(EndFixedTag, (IMG_CF * f), (f->next))

// ---- path, clip and attribute ----------------------------------------------------

#define KEPT_SLOT(name, params, make, args)                                          \
  int32_t kept##name params {                                                        \
    return pathOrAttribute(f, [&] { return make; }, [&] { return NEXT(f).name args; }); \
  }

KEPT_SLOT(InitPath, (IMG_CF * f), IMG_Command_InitPath(f->context), (f->next))
KEPT_SLOT(MovePoint, (IMG_CF * f, const IMG_FloatPoint* point),
          IMG_Command_MovePoint(f->context, point), (f->next, point))
KEPT_SLOT(AddRectanglePath, (IMG_CF * f, const IMG_FloatPoint* corner),
          IMG_Command_AddRectanglePath(f->context, corner), (f->next, corner))
KEPT_SLOT(AddEllipsePath,
          (IMG_CF * f, const IMG_FloatPoint* centre, float rx, float ry, float startAngle,
           float endAngle, int32_t kind),
          IMG_Command_Ellipse(f->context, centre, rx, ry, startAngle, endAngle, kind, 0),
          (f->next, centre, rx, ry, startAngle, endAngle, kind))
KEPT_SLOT(AddCirclePath,
          (IMG_CF * f, const IMG_FloatPoint* centre, float radius, float startAngle,
           float endAngle, int32_t kind),
          IMG_Command_Circle(f->context, centre, radius, startAngle, endAngle, kind, 0),
          (f->next, centre, radius, startAngle, endAngle, kind))
KEPT_SLOT(AddRoundRectanglePath,
          (IMG_CF * f, const IMG_FloatPoint* corner1, const IMG_FloatPoint* corner2, float rx,
           float ry),
          IMG_Command_RoundRectangle(f->context, corner1, corner2, rx, ry, 0),
          (f->next, corner1, corner2, rx, ry))
KEPT_SLOT(ClosePath, (IMG_CF * f), IMG_Command_ClosePath(f->context), (f->next))
KEPT_SLOT(DrawPath, (IMG_CF * f), IMG_Command_DrawPath(f->context), (f->next))
KEPT_SLOT(InitClip, (IMG_CF * f), IMG_Command_InitClip(f->context), (f->next))
KEPT_SLOT(SetRectangleClip,
          (IMG_CF * f, int32_t clipMode, const IMG_FloatPoint* point1,
           const IMG_FloatPoint* point2),
          IMG_Command_SetRectangleClip(f->context, clipMode, point1, point2),
          (f->next, clipMode, point1, point2))
KEPT_SLOT(ClipPath, (IMG_CF * f, int32_t clipMode), IMG_Command_ClipPath(f->context, clipMode),
          (f->next, clipMode))
KEPT_SLOT(SetSolidColor,
          (IMG_CF * f, int32_t brushSelector, int32_t colorSpace,
           const IMG_SolidColorRecord* colour),
          IMG_Command_SetSolidColor(f->context, brushSelector, colorSpace, colour),
          (f->next, brushSelector, colorSpace, colour))
KEPT_SLOT(SetHatchPattern, (IMG_CF * f, int32_t brushSelector, IMG_HatchPatternRecord* record),
          IMG_Command_SetHatchPattern(f->context, brushSelector, record),
          (f->next, brushSelector, record))
KEPT_SLOT(SetMaskPattern,
          (IMG_CF * f, int32_t brushSelector, IMG_MaskPatternRecord* record,
           const uint8_t* bits),
          IMG_Command_SetMaskPattern(f->context, brushSelector, record, bits, 0),
          (f->next, brushSelector, record, bits))
KEPT_SLOT(SetRasterPattern,
          (IMG_CF * f, int32_t brushSelector, IMG_RasterPatternRecord* record,
           const uint8_t* bits),
          IMG_Command_SetRasterPattern(f->context, brushSelector, record, bits),
          (f->next, brushSelector, record, bits))
KEPT_SLOT(SetDrawMode, (IMG_CF * f, uint8_t mode), IMG_Command_SetDrawMode(f->context, mode),
          (f->next, mode))
KEPT_SLOT(SetFillMode, (IMG_CF * f, int32_t rule), IMG_Command_SetFillRule(f->context, rule),
          (f->next, rule))
KEPT_SLOT(SetLineWidth, (IMG_CF * f, float width), IMG_Command_SetStrokeWidth(f->context, width),
          (f->next, width))
KEPT_SLOT(SetLineCap, (IMG_CF * f, uint8_t cap), IMG_Command_SetCapStyle(f->context, cap),
          (f->next, cap))
KEPT_SLOT(SetLineJoin, (IMG_CF * f, uint8_t join), IMG_Command_SetJoinStyle(f->context, join),
          (f->next, join))
KEPT_SLOT(SetMiterLimit, (IMG_CF * f, float limit), IMG_Command_SetMiterLimit(f->context, limit),
          (f->next, limit))

// The points and dashes handed with these two are the chain's.
int32_t keptAddBezierPath(IMG_CF* f, IMG_FloatPoint* points, uint16_t count) {
  // The null start marks this as a path piece; the chain's points are freed by the drop lambda
  // only when neither a command nor the next filter takes them.
  return pathOrAttribute(
      f, [&] { return IMG_Command_Bezier(f->context, nullptr, points, count, 0); },
      [&] { return NEXT(f).AddBezierPath(f->next, points, count); },
      [&] { freeHanded(f, {points}); });
}
int32_t keptSetLineType(IMG_CF* f, uint8_t type, float dashOffset, uint16_t count,
                        float* dashes) {
  return pathOrAttribute(
      f, [&] { return IMG_Command_SetLineStyle(f->context, type, dashOffset, count, dashes); },
      [&] { return NEXT(f).SetLineType(f->next, type, dashOffset, count, dashes); },
      [&] { freeHanded(f, {dashes}); });
}
KEPT_SLOT(SetAxis, (IMG_CF * f, const IMG_Matrix* matrix), IMG_Command_SetMatrix(f->context, matrix),
          (f->next, matrix))

// The caller's points are copied into a buffer the command owns.
int32_t addLinePath(IMG_CF* f, const IMG_FloatPoint* points, uint16_t count) {
  if (!usable(f)) return -1;
  Filter* r = self(f);
  auto pass = [&] { return NEXT(f).AddLinePath(f->next, points, count); };
  // With no snapshot nothing is copied, and the caller's points go on as they are.
  if (r->attribute == nullptr) return pass();
  IMG_FloatPoint* copy = nullptr;
  // count is widened to size_t before the multiply, so the byte count cannot wrap at 16 bits.
  const size_t bytes = size_t{count} * sizeof(IMG_FloatPoint);
  // A zero count or NULL points leaves copy NULL, and the command is then built over no buffer.
  if (bytes > 0 && points != nullptr) {
    copy = static_cast<IMG_FloatPoint*>(HB_Services_Alloc(f->context->services, bytes));
    // A failed allocation counts like a failed command build: the snapshot is dropped and the call
    // is passed on with the caller's points.
    if (copy == nullptr) {
      if (r->state == IMG_ROP_REDUCTION_REDUCING)
        IMG_LogPrintf(f->context, "%4d:%s no memory\n", page(r), "AddLinePath");
      if (loseSnapshot(r) != 0) return -1;
      return pass();
    }
    std::memcpy(copy, points, bytes);
  }
  return pathOrAttribute(
      f,
      [&] {
        IMG_Command* command = IMG_Command_AddLinePath(f->context, copy, count);
        // If the command cannot be built, nothing took over the copy, so it is freed here before
        // pathOrAttribute drops the snapshot.
        if (command == nullptr && copy != nullptr) HB_Services_Free(f->context->services, copy);
        return command;
      },
      pass);
}

// ---- raster operation ------------------------------------------------------------

int32_t setRopMode(IMG_CF* f, int32_t kind, int32_t code) {
  if (!usable(f)) return -1;
  Filter* r = self(f);
  // The operation is stored even when it starts nothing, so a later restart uses the latest
  // operation.
  r->ropKind = kind;
  r->ropCode = code;
  // This is read before the state changes below, because the path reset further down applies only
  // when no restart was pending.
  const bool restarting = r->state == IMG_ROP_REDUCTION_RESTART;
  int32_t result = 0;
  if (r->state == IMG_ROP_REDUCTION_REDUCING) {
    int32_t outState = IMG_REDUCER_RECORDING;
    // The live reducer sees the new operation first. If it keeps recording, nothing else happens
    // and no new reducer starts.
    result = IMG_RopReducer_SetRopMode(r->reducer, kind, code, next(r), &outState);
    if (outState == IMG_REDUCER_RECORDING) return result;
    // The attempt ended (a failure in its ending is reported, but the new
    // operation still takes effect): on as in state 0.
    result = settle(r, result, outState);
    r->state = IMG_ROP_REDUCTION_PASS;
  }
  // Whether coming from PASS, RESTART or an ended attempt, a fresh reducer is tried for the new
  // operation.
  r->reducer = startReducer(r, kind, code);
  // The next filter receives SetRopMode only when no reducer starts; once reduction starts, the
  // call is not passed on here.
  if (r->reducer == nullptr) {
    r->state = IMG_ROP_REDUCTION_PASS;
    if (NEXT(f).SetRopMode(f->next, kind, code) != 0) result = -1;
    return result;
  }
  if (!restarting && r->attribute->currentPath != nullptr) {
    // The open path went on already; the recording re-issues it.
    IMG_LogPrintf(f->context, "StartRopReduction currentPath != NULL\n");
    // The next filter's path is reset. A failure there is reported as -1, but reduction still
    // starts.
    if (NEXT(f).InitPath(f->next) != 0) result = -1;
  }
  r->state = IMG_ROP_REDUCTION_REDUCING;
  return result;
}

// Aggregate initialisation fills the 58 slots of IMG_CommandFilterOperations by position, so each
// entry must sit in its declared slot. An entry moved to a slot with the same signature would
// still compile.
const IMG_CommandFilterOperations OPERATIONS = {
    destroyFilter,
    flushFilter,
    showPageHook,
    endPageHook,
    setColorParameter,
    drawLine,
    drawScanline,
    drawRectangle,
    drawRectangleSet,
    drawEllipse,
    drawCircle,
    drawBezier,
    drawRoundRectangle,
    unsupportedDrawImageMask,
    drawImage,
    unsupportedDrawFont,
    setLogFont,
    unsupportedDrawCodeFont,
    unsupportedDrawDataFont,
    unsupportedStartFontRegister,
    unsupportedEndFontRegister,
    unsupportedGetFontRegister,
    keptInitPath,
    keptMovePoint,
    keptAddRectanglePath,
    addLinePath,
    keptAddEllipsePath,
    keptAddCirclePath,
    keptAddBezierPath,
    keptAddRoundRectanglePath,
    keptClosePath,
    keptDrawPath,
    keptInitClip,
    keptSetRectangleClip,
    unsupportedSetClipRegion,
    keptClipPath,
    unsupportedOffsetClip,
    unsupportedSaveClip,
    unsupportedRestoreClip,
    unsupportedStartClip,
    unsupportedEndClip,
    keptSetSolidColor,
    keptSetHatchPattern,
    keptSetMaskPattern,
    keptSetRasterPattern,
    keptSetDrawMode,
    setRopMode,
    keptSetFillMode,
    keptSetLineWidth,
    keptSetLineCap,
    keptSetLineJoin,
    keptSetMiterLimit,
    keptSetLineType,
    unsupportedSetGraphicMode,
    unsupportedAdjustStroke,
    keptSetAxis,
    unsupportedStartFixedTag,
    unsupportedEndFixedTag,
};

}  // namespace

IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_JobContext* context,
                                                        int32_t pageCounter,
                                                        IMG_CommandFilter* nextFilter) {
  // A next filter is required, because every operation passes or replays to it.
  if (context == nullptr || nextFilter == nullptr) return nullptr;
  auto* r = static_cast<Filter*>(IMG_RopMemory_AllocObject(
      context, sizeof(Filter), "IMG_CommandFilterRopReduction", __FILE__, __LINE__));
  if (r == nullptr) return nullptr;
  // IMG_CommandFilter_Init clears only the base record; this clears the filter's own fields as
  // well.
  std::memset(static_cast<void*>(r), 0, sizeof(Filter));
  if (IMG_CommandFilter_Init(&r->base, context, pageCounter, nextFilter) != 0) {
    HB_Services_Free(context->services, r);
    return nullptr;
  }
  // The table is copied in after Init, which left every slot NULL.
  r->base.operations = OPERATIONS;
  r->ropKind = 0;
  // The filter starts at kind 0 with code 13, the pair that isCopy accepts for kind 0.
  r->ropCode = 13;
  r->state = IMG_ROP_REDUCTION_PASS;
  r->reducer = nullptr;
  // Without it the filter passes everything on and reduces nothing.
  r->attribute = IMG_DrawingAttribute_CreateDefault(context);
  return &r->base;
}
