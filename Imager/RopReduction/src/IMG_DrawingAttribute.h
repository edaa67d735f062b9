// A snapshot of the drawing state at one point of the command stream, held as
// references to the commands that set each attribute, plus the path being
// built, the path the last DrawPath consumed and the clip built so far. The
// recording filter keeps one up to date with every path, clip and attribute
// command (it notes only the kind of the last clip); every copy tracks clips,
// so that it can re-establish the whole state in another filter.
#pragma once

#include <cstdint>

struct IMG_Command;
struct IMG_CommandFilter;
struct IMG_CurrentClipStorage;
struct IMG_JobContext;
struct IMG_PathCommandStorage;

// The ten attribute fields, in the order the constructor takes them.
enum IMG_DrawingAttributeField : int32_t {
  IMG_ATTRIBUTE_FILL_RULE,
  IMG_ATTRIBUTE_DRAW_MODE,
  IMG_ATTRIBUTE_FILL_COLOR,
  IMG_ATTRIBUTE_STROKE_COLOR,
  IMG_ATTRIBUTE_CAP,
  IMG_ATTRIBUTE_JOIN,
  IMG_ATTRIBUTE_MITER,
  IMG_ATTRIBUTE_WIDTH,
  IMG_ATTRIBUTE_LINE_STYLE,
  IMG_ATTRIBUTE_MATRIX,
  IMG_ATTRIBUTE_FIELDS
};

struct IMG_DrawingAttribute {
  IMG_JobContext* context;
  uint8_t tracksClips;   // 0 in the filter's own snapshot, 1 in every copy
  int32_t lastClipKind;  // 0, or the kind of the last clip command applied
  IMG_Command* attributes[IMG_ATTRIBUTE_FIELDS];  // one reference each
  IMG_Command* currentDrawing;                    // category 16 or 32, or none
  IMG_PathCommandStorage* currentPath;
  IMG_PathCommandStorage* drawnPath;       // tracking snapshots only
  IMG_CurrentClipStorage* clipStorage;     // exactly when tracking clips
};

// Takes over the ten references; NULL after "Cannot allocate object
// IMG_DrawingAttribute ..." (the references stay the caller's).
IMG_DrawingAttribute* IMG_DrawingAttribute_Create(IMG_JobContext* context,
                                                  IMG_Command* const commands[IMG_ATTRIBUTE_FIELDS]);
// The recording filter's snapshot at page start: fill rule 0, draw mode 1,
// black solid fill and stroke colours (targets 0 and 1, colour form 0), cap
// 0, join 0, miter limit 0, width 0, line type 0, the identity matrix.
IMG_DrawingAttribute* IMG_DrawingAttribute_CreateDefault(IMG_JobContext* context);
IMG_DrawingAttribute* IMG_DrawingAttribute_Copy(IMG_DrawingAttribute* source);
// Makes target a tracking copy of source; on failure target is left empty
// (context only) and -1 returned.
int32_t IMG_DrawingAttribute_InitCopy(IMG_DrawingAttribute* target, IMG_DrawingAttribute* source);
bool IMG_DrawingAttribute_IsValid(const IMG_DrawingAttribute* snapshot);
// Releases the references and destroys the stores; the record stays.
int32_t IMG_DrawingAttribute_Clear(IMG_DrawingAttribute* snapshot);
int32_t IMG_DrawingAttribute_Destroy(IMG_DrawingAttribute* snapshot);
int32_t IMG_DrawingAttribute_ApplyCommand(IMG_DrawingAttribute* snapshot, IMG_Command* command);
// Re-issues the selected parts of the state into the target: clip (8), current
// path (64), draw mode, fill rule, colours (2), cap, join, miter, width, line
// style and the matrix last; commands with the hand-over flag clear. Both
// brushes end as in the snapshot.
int32_t IMG_DrawingAttribute_Replay(IMG_DrawingAttribute* snapshot, uint8_t mask,
                                    IMG_CommandFilter* target);
// The ten attribute fields hold the very same commands.
int32_t IMG_DrawingAttribute_Compare(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                     int32_t* same);
int32_t IMG_DrawingAttribute_GetDrawMode(IMG_DrawingAttribute* snapshot, int32_t* mode);
// which 0 fill, 1 stroke.
int32_t IMG_DrawingAttribute_GetColorCommand(IMG_DrawingAttribute* snapshot, int32_t which,
                                             IMG_Command** command);
int32_t IMG_DrawingAttribute_GetClipKind(IMG_DrawingAttribute* snapshot, int32_t* kind);
int32_t IMG_DrawingAttribute_IsColorBlack(IMG_DrawingAttribute* snapshot, int32_t* black);
int32_t IMG_DrawingAttribute_IsColorBWPattern(IMG_DrawingAttribute* snapshot, int32_t* pattern);
// Compares the last drawing of two snapshots with the state it was drawn in.
int32_t IMG_DrawingAttribute_Equals(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                    int32_t* equal);
int32_t IMG_DrawingAttribute_Rebind(IMG_DrawingAttribute* snapshot);
