/*
 * Keeps a snapshot of the drawing state as counted references to the commands that last set each
 * attribute, plus the path being built, the path the last DrawPath consumed and, in tracking
 * copies, the clip storage. ApplyCommand routes each incoming command by category, and then by
 * kind, to a helper that swaps a field's reference, extends the current path, forwards clip and
 * matrix changes, or records the latest drawing. Replay re-issues the state into another filter in
 * a fixed order, and Equals and Compare check two snapshots against each other. IsValid guards
 * most entry points, and Copy or InitCopy build tracking copies that own their own path and clip
 * stores.
 */
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"

#include <cstring>
#include <initializer_list>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_CurrentClipStorage.h"
#include "Imager/RopReduction/src/IMG_PathCommandStorage.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/src/IMG_CommandFilter.h"

namespace {

typedef IMG_DrawingAttribute Snapshot;

// Returns the slot itself, so that assign can pass its address to IMG_Command_Assign and
// clearFields can null it in place.
IMG_Command*& field(Snapshot* s, IMG_DrawingAttributeField f) { return s->attributes[f]; }

// Kind 0 means no clip command has been applied yet.
bool knownClipKind(int32_t kind) {
  return kind == 0 || kind == IMG_COMMAND_SET_RECTANGLE_CLIP || kind == IMG_COMMAND_CLIP_PATH ||
         kind == IMG_COMMAND_INIT_CLIP;
}

// Zeroes every pointer, tracksClips and lastClipKind without releasing anything, so it is only
// used on a record that holds no references, or whose references clearFields has already given up.
void empty(Snapshot* s, IMG_JobContext* context) {
  std::memset(static_cast<void*>(s), 0, sizeof(Snapshot));
  s->context = context;
}

// Releases and destroys whatever the record holds, without a validity test;
// the order of the releases is draw mode, fill rule, the colours, cap, join,
// miter, width, line style, matrix, current drawing.
int32_t clearFields(Snapshot* s) {
  static const IMG_DrawingAttributeField order[] = {
      IMG_ATTRIBUTE_DRAW_MODE, IMG_ATTRIBUTE_FILL_RULE, IMG_ATTRIBUTE_FILL_COLOR,
      IMG_ATTRIBUTE_STROKE_COLOR, IMG_ATTRIBUTE_CAP, IMG_ATTRIBUTE_JOIN, IMG_ATTRIBUTE_MITER,
      IMG_ATTRIBUTE_WIDTH, IMG_ATTRIBUTE_LINE_STYLE, IMG_ATTRIBUTE_MATRIX};
  for (IMG_DrawingAttributeField f : order) {
    IMG_Command* c = field(s, f);
    // The slot is nulled before the release, so the record never points at a released command; a
    // failing release ends the loop with -1 and the later fields stay held.
    field(s, f) = nullptr;
    if (c != nullptr && IMG_Command_Release(c) != 0) return -1;
  }
  IMG_Command* drawing = s->currentDrawing;
  s->currentDrawing = nullptr;
  if (drawing != nullptr && IMG_Command_Release(drawing) != 0) return -1;
  IMG_PathCommandStorage* path = s->currentPath;
  s->currentPath = nullptr;
  if (path != nullptr && IMG_PathCommandStorage_Destroy(path) != 0) return -1;
  path = s->drawnPath;
  s->drawnPath = nullptr;
  if (path != nullptr && IMG_PathCommandStorage_Destroy(path) != 0) return -1;
  IMG_CurrentClipStorage* clip = s->clipStorage;
  s->clipStorage = nullptr;
  if (clip != nullptr && IMG_CurrentClipStorage_Destroy(clip) != 0) return -1;
  return 0;
}

// A null command, or one whose category shares no bit with mask, replays nothing and counts as
// success; with mask 2, for example, only colour commands pass.
int32_t replayIf(IMG_Command* c, uint8_t mask, IMG_CommandFilter* target) {
  if (c == nullptr || (c->category & mask) == 0) return 0;
  return IMG_Command_Replay(c, target, 0);
}

// Both brushes end as in the snapshot: one replay when fill and stroke are
// the same command, else the one that sets both brushes first.
int32_t replayColours(Snapshot* s, IMG_CommandFilter* target) {
  IMG_Command* fill = field(s, IMG_ATTRIBUTE_FILL_COLOR);
  IMG_Command* stroke = field(s, IMG_ATTRIBUTE_STROKE_COLOR);
  if (fill == stroke) return replayIf(fill, IMG_COMMAND_COLOR, target);
  IMG_Command* first = stroke;
  IMG_Command* second = fill;
  // Targets are 0 fill, 1 stroke and 2 both, as in applyColour. If fill sets both brushes and
  // stroke sets only the stroke, fill goes first and stroke then overrides the stroke brush;
  // otherwise stroke goes first, so a both-brushes stroke command is corrected by the fill
  // afterwards.
  if (IMG_CommandAttribute_Target(fill) == 2 && IMG_CommandAttribute_Target(stroke) != 2) {
    first = fill;
    second = stroke;
  }
  if (replayIf(first, IMG_COMMAND_COLOR, target) != 0) return -1;
  return replayIf(second, IMG_COMMAND_COLOR, target);
}

int32_t assign(Snapshot* s, IMG_DrawingAttributeField f, IMG_Command* c) {
  return IMG_Command_Assign(&field(s, f), c);
}

// Target 0 replaces the fill, 1 the stroke and 2 both with the same command; any other target
// changes nothing and still returns 0.
int32_t applyColour(Snapshot* s, IMG_Command* c) {
  const int32_t target = IMG_CommandAttribute_Target(c);
  if (target == 0 || target == 2)
    if (assign(s, IMG_ATTRIBUTE_FILL_COLOR, c) != 0) return -1;
  if (target == 1 || target == 2)
    if (assign(s, IMG_ATTRIBUTE_STROKE_COLOR, c) != 0) return -1;
  return 0;
}

int32_t applyMatrix(Snapshot* s, IMG_Command* c) {
  if (assign(s, IMG_ATTRIBUTE_MATRIX, c) != 0) return -1;
  // The matrix also goes into the path being built, so that replaying the path reproduces mid-path
  // transforms, and into the clip storage, which ignores a matrix equal to its current one.
  if (s->currentPath != nullptr && IMG_PathCommandStorage_Append(s->currentPath, c) != 0)
    return -1;
  if (s->clipStorage != nullptr && IMG_CurrentClipStorage_SetMatrix(s->clipStorage, c) != 0)
    return -1;
  return 0;
}

int32_t applyPath(Snapshot* s, IMG_Command* c) {
  // A new path begins with the matrix in force, so that replaying the path alone sets up the
  // transform it started under. On failure the new store is destroyed and currentPath stays null.
  if (s->currentPath == nullptr) {
    IMG_PathCommandStorage* path = IMG_PathCommandStorage_Create(s->context);
    if (path == nullptr) return -1;
    IMG_Command* matrix = field(s, IMG_ATTRIBUTE_MATRIX);
    if (matrix != nullptr && IMG_PathCommandStorage_Append(path, matrix) != 0) {
      IMG_PathCommandStorage_Destroy(path);
      return -1;
    }
    if (IMG_PathCommandStorage_Append(path, c) != 0) {
      IMG_PathCommandStorage_Destroy(path);
      return -1;
    }
    s->currentPath = path;
    return 0;
  }
  return IMG_PathCommandStorage_Append(s->currentPath, c);
}

// Nulls the field before destroying, so a failed destroy leaves no dangling pointer.
int32_t destroyDrawnPath(Snapshot* s) {
  IMG_PathCommandStorage* drawn = s->drawnPath;
  s->drawnPath = nullptr;
  return drawn != nullptr ? IMG_PathCommandStorage_Destroy(drawn) : 0;
}

int32_t applyDrawing(Snapshot* s, IMG_Command* c) {
  switch (c->kind) {
    // DrawPath consumes the current path. Tracking snapshots keep it as drawnPath for Equals,
    // while the filter's own snapshot destroys it. Without a current path the earlier drawnPath is
    // left as it was.
    case IMG_COMMAND_DRAW_PATH: {
      if (IMG_Command_Assign(&s->currentDrawing, c) != 0) return -1;
      IMG_PathCommandStorage* path = s->currentPath;
      s->currentPath = nullptr;
      if (path == nullptr) return 0;
      if (s->tracksClips != 0) {
        if (destroyDrawnPath(s) != 0) {
          // The path is already detached from the snapshot, so it is destroyed here rather than
          // lost.
          IMG_PathCommandStorage_Destroy(path);
          return -1;
        }
        s->drawnPath = path;
        return 0;
      }
      return IMG_PathCommandStorage_Destroy(path);
    }
    case IMG_COMMAND_DRAW_LINE:
    case IMG_COMMAND_DRAW_SCANLINE:
    case IMG_COMMAND_DRAW_RECTANGLE:
    case IMG_COMMAND_DRAW_RECTANGLE_SET:
    case IMG_COMMAND_DRAW_IMAGE:
      if (IMG_Command_Assign(&s->currentDrawing, c) != 0) return -1;
      // These drawings use no path, so any earlier drawnPath is dropped. Kinds under default keep
      // it; Equals reads drawnPath only when the current drawing is a DrawPath.
      return destroyDrawnPath(s);
    default:
      return IMG_Command_Assign(&s->currentDrawing, c);
  }
}

int32_t applyClip(Snapshot* s, IMG_Command* c) {
  const int32_t mode = IMG_CommandPath_ClipMode(c);
  switch (c->kind) {
    case IMG_COMMAND_SET_RECTANGLE_CLIP:
      if (s->clipStorage != nullptr &&
          IMG_CurrentClipStorage_SetRectangleClip(s->clipStorage, c) != 0)
        return -1;
      break;
    case IMG_COMMAND_CLIP_PATH:
      if (s->currentPath != nullptr) {
        if (s->clipStorage != nullptr) {
          // The mode is checked before the path is detached, because ClipPath takes the path once
          // it accepts the mode. A rejected mode therefore leaves currentPath in the snapshot, and
          // a failure inside ClipPath leaves nothing here to destroy twice.
          if (mode != 1 && mode != 2) return -1;
          IMG_PathCommandStorage* path = s->currentPath;
          s->currentPath = nullptr;  // the clip storage takes it
          if (IMG_CurrentClipStorage_ClipPath(s->clipStorage, c, path) != 0) return -1;
        } else {
          // Without clip tracking the consumed path is simply discarded. A ClipPath with no
          // current path records nothing but still updates lastClipKind.
          IMG_PathCommandStorage* path = s->currentPath;
          s->currentPath = nullptr;
          if (IMG_PathCommandStorage_Destroy(path) != 0) return -1;
        }
      }
      break;
    case IMG_COMMAND_INIT_CLIP:
      if (s->clipStorage != nullptr && IMG_CurrentClipStorage_InitClip(s->clipStorage, c) != 0)
        return -1;
      break;
    default:
      return -1;
  }
  // This is reached only on success; an unknown clip kind returns -1 earlier and leaves
  // lastClipKind unchanged.
  s->lastClipKind = c->kind;
  return 0;
}

// A null on either side never matches, not even two nulls, so two snapshots that both lack an
// optional field compare as different. Identical pointers match at once, and a failed content
// compare counts as no match.
bool sameCommand(IMG_Command* a, IMG_Command* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  int32_t equal = 0;
  return IMG_Command_Compare(a, b, &equal) == 0 && equal != 0;
}

bool isBlack(IMG_Command* c) {
  // Only solid colours can count as black; patterns never do here.
  if (c == nullptr || c->kind != IMG_COMMAND_SET_SOLID_COLOR) return false;
  const auto* solid = reinterpret_cast<const IMG_CommandSetSolidColor*>(c);
  return IMG_RopDataConversionLib_ClassifyColor(solid->colorForm, solid->colour.colour) ==
         IMG_ROP_BLACK;
}

bool isBWPattern(IMG_Command* c) {
  if (c == nullptr) return false;
  if (c->kind == IMG_COMMAND_SET_RASTER_PATTERN) {
    const auto* r = reinterpret_cast<const IMG_CommandSetRasterPattern*>(c);
    // A raster pattern qualifies only with colour space 0 or 1 and depth 8, and only if image info
    // can be built and the library reports it as black and white; any failing call gives false.
    if ((r->record.colorSpace != 0 && r->record.colorSpace != 1) || r->record.depth != 8)
      return false;
    IMG_RopImageInfo info;
    int32_t flag = 0;
    return IMG_RopImageInfo_FromRasterPattern(c->owner, &r->record, r->bits, &info) == 0 &&
           IMG_RopDataConversionLib_IsBlackWhite(&info, &flag) == 0 && flag != 0;
  }
  if (c->kind == IMG_COMMAND_SET_MASK_PATTERN) {
    const auto* m = reinterpret_cast<const IMG_CommandSetMaskPattern*>(c);
    // A mask pattern qualifies only with transparency 1 and foreground and background classified
    // as black and white, in either order.
    if (m->record.transparency != 1) return false;
    const int32_t fg =
        IMG_RopDataConversionLib_ClassifyColor(m->record.foregroundColorSpace, m->record.foregroundColor);
    const int32_t bg =
        IMG_RopDataConversionLib_ClassifyColor(m->record.backgroundColorSpace, m->record.backgroundColor);
    return (fg == IMG_ROP_BLACK && bg == IMG_ROP_WHITE) ||
           (fg == IMG_ROP_WHITE && bg == IMG_ROP_BLACK);
  }
  return false;
}

// By draw mode 0 or 1 the colour of that brush, for mode 2 both.
int32_t byDrawMode(Snapshot* s, bool (*test)(IMG_Command*), int32_t* out) {
  if (!IMG_DrawingAttribute_IsValid(s) || out == nullptr) return -1;
  const int32_t mode = IMG_CommandAttribute_Value(field(s, IMG_ATTRIBUTE_DRAW_MODE));
  IMG_Command* fill = field(s, IMG_ATTRIBUTE_FILL_COLOR);
  IMG_Command* stroke = field(s, IMG_ATTRIBUTE_STROKE_COLOR);
  // Any draw mode other than 0, 1 or 2 returns -1 and leaves out untouched. In mode 2, a black
  // fill with a non-black stroke gives 0.
  if (mode == 0) {
    *out = test(fill);
  } else if (mode == 1) {
    *out = test(stroke);
  } else if (mode == 2) {
    *out = test(fill) && test(stroke);
  } else {
    return -1;
  }
  return 0;
}

}  // namespace

// Only draw mode, fill rule and the two colours are required; the other six fields may be null,
// and Replay and clearFields skip them. clipStorage must exist exactly when tracksClips is set.
bool IMG_DrawingAttribute_IsValid(const IMG_DrawingAttribute* s) {
  if (s == nullptr || s->context == nullptr) return false;
  if (s->currentDrawing != nullptr && !IMG_Command_IsAnyDrawingCategory(s->currentDrawing->category))
    return false;
  if ((s->clipStorage != nullptr) != (s->tracksClips != 0)) return false;
  if (!knownClipKind(s->lastClipKind)) return false;
  return s->attributes[IMG_ATTRIBUTE_DRAW_MODE] != nullptr &&
         s->attributes[IMG_ATTRIBUTE_FILL_COLOR] != nullptr &&
         s->attributes[IMG_ATTRIBUTE_STROKE_COLOR] != nullptr &&
         s->attributes[IMG_ATTRIBUTE_FILL_RULE] != nullptr;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_Create(IMG_JobContext* context,
                                                  IMG_Command* const commands[IMG_ATTRIBUTE_FIELDS]) {
  if (context == nullptr || commands == nullptr) return nullptr;
  auto* s = static_cast<Snapshot*>(IMG_RopMemory_AllocObject(
      context, sizeof(Snapshot), "IMG_DrawingAttribute", __FILE__, __LINE__));
  if (s == nullptr) return nullptr;
  empty(s, context);
  // The pointers are copied without new references, so the snapshot now owns them. Create does not
  // check them, and IsValid fails later if a required one is null. tracksClips stays 0, which
  // matches the null clipStorage.
  for (int32_t i = 0; i < IMG_ATTRIBUTE_FIELDS; ++i) s->attributes[i] = commands[i];
  return s;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_CreateDefault(IMG_JobContext* context) {
  if (context == nullptr) return nullptr;
  const IMG_SolidColorRecord black = {{0, 0, 0}};
  const IMG_Matrix identity = {1, 0, 0, 1, 0, 0};
  IMG_Command* c[IMG_ATTRIBUTE_FIELDS] = {
      IMG_Command_SetFillRule(context, 0),       IMG_Command_SetDrawMode(context, 1),
      IMG_Command_SetSolidColor(context, 0, 0, &black),
      IMG_Command_SetSolidColor(context, 1, 0, &black),
      IMG_Command_SetCapStyle(context, 0),       IMG_Command_SetJoinStyle(context, 0),
      IMG_Command_SetMiterLimit(context, 0.0f),  IMG_Command_SetStrokeWidth(context, 0.0f),
      IMG_Command_SetLineStyle(context, 0, 0.0f, 0, nullptr),
      IMG_Command_SetMatrix(context, &identity)};
  bool all = true;
  for (IMG_Command* x : c) all &= x != nullptr;
  IMG_DrawingAttribute* s = all ? IMG_DrawingAttribute_Create(context, c) : nullptr;
  // If any command could not be made, or Create failed, the commands already made are released and
  // NULL returned.
  if (s == nullptr)
    for (IMG_Command* x : c)
      if (x != nullptr) IMG_Command_Release(x);
  return s;
}

int32_t IMG_DrawingAttribute_InitCopy(IMG_DrawingAttribute* target, IMG_DrawingAttribute* source) {
  if (target == nullptr || !IMG_DrawingAttribute_IsValid(source)) return -1;
  // Any earlier content of target is overwritten without release, so target must hold nothing. The
  // copy takes new references to the ten fields and its own copy of the current path, but no
  // current drawing and no drawnPath.
  empty(target, source->context);
  target->tracksClips = 1;
  bool ok = true;
  for (int32_t i = 0; i < IMG_ATTRIBUTE_FIELDS && ok; ++i)
    ok = IMG_Command_AddReference(&target->attributes[i], source->attributes[i]) == 0;
  if (ok && source->currentPath != nullptr) {
    target->currentPath = IMG_PathCommandStorage_Copy(source->currentPath);
    ok = target->currentPath != nullptr;
  }
  if (ok) {
    // The copy gets its own clip storage: a copy of the source's, or a new one whose base is the
    // copy's matrix when the source does not track clips.
    target->clipStorage =
        source->clipStorage != nullptr
            ? IMG_CurrentClipStorage_Copy(source->clipStorage)
            : IMG_CurrentClipStorage_Create(source->context,
                                            target->attributes[IMG_ATTRIBUTE_MATRIX]);
    ok = target->clipStorage != nullptr;
  }
  if (!ok) {
    // clearFields gives up whatever was taken, and empty then resets tracksClips to 0.
    clearFields(target);
    empty(target, source->context);
    return -1;
  }
  target->lastClipKind = source->lastClipKind;
  return 0;
}

IMG_DrawingAttribute* IMG_DrawingAttribute_Copy(IMG_DrawingAttribute* source) {
  if (!IMG_DrawingAttribute_IsValid(source)) return nullptr;
  auto* s = static_cast<Snapshot*>(IMG_RopMemory_AllocObject(
      source->context, sizeof(Snapshot), "IMG_DrawingAttribute", __FILE__, __LINE__));
  if (s == nullptr) return nullptr;
  // InitCopy has already released its references on failure, so only the record is freed.
  if (IMG_DrawingAttribute_InitCopy(s, source) != 0) {
    IMG_RopMemory_Free(source->context, s);
    return nullptr;
  }
  return s;
}

int32_t IMG_DrawingAttribute_Clear(IMG_DrawingAttribute* s) {
  if (s == nullptr || s->context == nullptr) return -1;
  // Validity is not required. Afterwards the required fields are null, so the record fails IsValid
  // until InitCopy fills it again.
  return clearFields(s);
}

int32_t IMG_DrawingAttribute_Destroy(IMG_DrawingAttribute* s) {
  if (s == nullptr || s->context == nullptr) return -1;
  const int32_t result = clearFields(s);
  // The record is freed whatever clearFields returns, and its result is passed on.
  IMG_RopMemory_Free(s->context, s);
  return result;
}

int32_t IMG_DrawingAttribute_ApplyCommand(IMG_DrawingAttribute* s, IMG_Command* c) {
  if (!IMG_DrawingAttribute_IsValid(s) || !IMG_Command_IsValid(c)) return -1;
  // Unknown categories and unknown state kinds return -1 and change nothing. Drawing and image
  // commands share applyDrawing.
  switch (c->category) {
    case IMG_COMMAND_COLOR: return applyColour(s, c);
    case IMG_COMMAND_STATE:
      switch (c->kind) {
        case IMG_COMMAND_SET_FILL_RULE: return assign(s, IMG_ATTRIBUTE_FILL_RULE, c);
        case IMG_COMMAND_SET_DRAW_MODE: return assign(s, IMG_ATTRIBUTE_DRAW_MODE, c);
        case IMG_COMMAND_SET_CAP_STYLE: return assign(s, IMG_ATTRIBUTE_CAP, c);
        case IMG_COMMAND_SET_JOIN_STYLE: return assign(s, IMG_ATTRIBUTE_JOIN, c);
        case IMG_COMMAND_SET_MITER_LIMIT: return assign(s, IMG_ATTRIBUTE_MITER, c);
        case IMG_COMMAND_SET_STROKE_WIDTH: return assign(s, IMG_ATTRIBUTE_WIDTH, c);
        case IMG_COMMAND_SET_LINE_STYLE: return assign(s, IMG_ATTRIBUTE_LINE_STYLE, c);
        case IMG_COMMAND_SET_MATRIX: return applyMatrix(s, c);
        default: return -1;
      }
    case IMG_COMMAND_CLIP: return applyClip(s, c);
    case IMG_COMMAND_DRAWING:
    case IMG_COMMAND_IMAGE: return applyDrawing(s, c);
    case IMG_COMMAND_PATH: return applyPath(s, c);
    default: return -1;
  }
}

int32_t IMG_DrawingAttribute_Replay(IMG_DrawingAttribute* s, uint8_t mask,
                                    IMG_CommandFilter* target) {
  if (!IMG_DrawingAttribute_IsValid(s) || target == nullptr) return -1;
  // Clip and path replays both issue matrix commands and InitPath calls. The clip goes first, so
  // that the current path is the one left in the target, and the matrix is replayed last, so the
  // target ends with the snapshot's own matrix.
  if ((mask & IMG_COMMAND_CLIP) != 0 && s->clipStorage != nullptr &&
      IMG_CurrentClipStorage_Replay(s->clipStorage, target) != 0)
    return -1;
  if ((mask & IMG_COMMAND_PATH) != 0 && s->currentPath != nullptr &&
      IMG_PathCommandStorage_Replay(s->currentPath, target) != 0)
    return -1;
  if (replayIf(field(s, IMG_ATTRIBUTE_DRAW_MODE), mask, target) != 0 ||
      replayIf(field(s, IMG_ATTRIBUTE_FILL_RULE), mask, target) != 0)
    return -1;
  // The colour bit is tested here because replayColours does not see the mask.
  if ((mask & IMG_COMMAND_COLOR) != 0 && replayColours(s, target) != 0) return -1;
  for (IMG_DrawingAttributeField f : {IMG_ATTRIBUTE_CAP, IMG_ATTRIBUTE_JOIN, IMG_ATTRIBUTE_MITER,
                                      IMG_ATTRIBUTE_WIDTH, IMG_ATTRIBUTE_LINE_STYLE,
                                      IMG_ATTRIBUTE_MATRIX})
    if (replayIf(field(s, f), mask, target) != 0) return -1;
  return 0;
}

int32_t IMG_DrawingAttribute_Compare(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                     int32_t* same) {
  if (!IMG_DrawingAttribute_IsValid(a) || !IMG_DrawingAttribute_IsValid(b) || same == nullptr)
    return -1;
  *same = 1;
  // This checks pointer identity only: equal but distinct commands make *same 0, and drawings,
  // paths and clips are ignored.
  for (int32_t i = 0; i < IMG_ATTRIBUTE_FIELDS; ++i)
    if (a->attributes[i] != b->attributes[i]) *same = 0;
  return 0;
}

int32_t IMG_DrawingAttribute_GetDrawMode(IMG_DrawingAttribute* s, int32_t* mode) {
  if (!IMG_DrawingAttribute_IsValid(s) || mode == nullptr) return -1;
  *mode = IMG_CommandAttribute_Value(field(s, IMG_ATTRIBUTE_DRAW_MODE));
  return 0;
}

int32_t IMG_DrawingAttribute_GetColorCommand(IMG_DrawingAttribute* s, int32_t which,
                                             IMG_Command** command) {
  if (!IMG_DrawingAttribute_IsValid(s) || command == nullptr || (which != 0 && which != 1))
    return -1;
  *command = field(s, which == 0 ? IMG_ATTRIBUTE_FILL_COLOR : IMG_ATTRIBUTE_STROKE_COLOR);
  return 0;
}

int32_t IMG_DrawingAttribute_GetClipKind(IMG_DrawingAttribute* s, int32_t* kind) {
  if (!IMG_DrawingAttribute_IsValid(s) || kind == nullptr) return -1;
  *kind = s->lastClipKind;
  return 0;
}

int32_t IMG_DrawingAttribute_IsColorBlack(IMG_DrawingAttribute* s, int32_t* black) {
  return byDrawMode(s, isBlack, black);
}

int32_t IMG_DrawingAttribute_IsColorBWPattern(IMG_DrawingAttribute* s, int32_t* pattern) {
  return byDrawMode(s, isBWPattern, pattern);
}

int32_t IMG_DrawingAttribute_Equals(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                    int32_t* equal) {
  if (!IMG_DrawingAttribute_IsValid(a) || !IMG_DrawingAttribute_IsValid(b) || equal == nullptr)
    return -1;
  *equal = 0;
  // Without a drawing on either side, the two are equal only when neither has one.
  if (a->currentDrawing == nullptr || b->currentDrawing == nullptr) {
    *equal = a->currentDrawing == b->currentDrawing;
    return 0;
  }
  int32_t same = 0;
  if (IMG_Command_Compare(a->currentDrawing, b->currentDrawing, &same) != 0) return -1;
  if (same == 0) return 0;
  auto sameField = [&](IMG_DrawingAttributeField f) {
    return sameCommand(field(a, f), field(b, f));
  };
  // An image drawing depends only on the matrix.
  if (a->currentDrawing->category == IMG_COMMAND_IMAGE) {
    *equal = sameField(IMG_ATTRIBUTE_MATRIX);
    return 0;
  }
  if (!sameField(IMG_ATTRIBUTE_DRAW_MODE)) return 0;
  const int32_t mode = IMG_CommandAttribute_Value(field(a, IMG_ATTRIBUTE_DRAW_MODE));
  // Only the fields each mode uses are compared. For example, two DrawLines in mode 0 with the
  // same fill rule, fill colour and matrix are equal even with different stroke widths. Modes
  // other than 0 and 1 take the last branch and compare both colours.
  if ((mode == 0 || mode == 2) && !sameField(IMG_ATTRIBUTE_FILL_RULE)) return 0;
  if (mode == 0) {
    if (!sameField(IMG_ATTRIBUTE_FILL_COLOR)) return 0;
  } else if (mode == 1) {
    if (!sameField(IMG_ATTRIBUTE_STROKE_COLOR)) return 0;
  } else if (!sameField(IMG_ATTRIBUTE_FILL_COLOR) || !sameField(IMG_ATTRIBUTE_STROKE_COLOR)) {
    return 0;
  }
  if (mode == 1 || mode == 2)
    for (IMG_DrawingAttributeField f : {IMG_ATTRIBUTE_CAP, IMG_ATTRIBUTE_JOIN, IMG_ATTRIBUTE_MITER,
                                        IMG_ATTRIBUTE_WIDTH, IMG_ATTRIBUTE_LINE_STYLE})
      if (!sameField(f)) return 0;
  if (!sameField(IMG_ATTRIBUTE_MATRIX)) return 0;
  if (a->currentDrawing->kind == IMG_COMMAND_DRAW_PATH) {
    // Drawn paths are compared only for DrawPath, and two missing paths count as equal.
    if (a->drawnPath == nullptr || b->drawnPath == nullptr) {
      *equal = a->drawnPath == b->drawnPath;
      return 0;
    }
    return IMG_PathCommandStorage_Equals(a->drawnPath, b->drawnPath, equal);
  }
  *equal = 1;
  return 0;
}

int32_t IMG_DrawingAttribute_Rebind(IMG_DrawingAttribute* s) {
  // Validity is not required. Every held command and store is rebound in turn, and the first
  // failure returns -1, leaving the rest unrebound.
  if (s == nullptr || s->context == nullptr) return -1;
  for (IMG_Command* c : s->attributes)
    if (c != nullptr && IMG_Command_Rebind(c) != 0) return -1;
  if (s->currentDrawing != nullptr && IMG_Command_Rebind(s->currentDrawing) != 0) return -1;
  if (s->currentPath != nullptr && IMG_PathCommandStorage_Rebind(s->currentPath) != 0) return -1;
  if (s->drawnPath != nullptr && IMG_PathCommandStorage_Rebind(s->drawnPath) != 0) return -1;
  if (s->clipStorage != nullptr && IMG_CurrentClipStorage_Rebind(s->clipStorage) != 0) return -1;
  return 0;
}
