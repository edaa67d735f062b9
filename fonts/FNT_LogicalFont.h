// The logical font of the font engine: the caller's font realised in the
// page's memory device context, the device transform decomposed into a rotation
// and two scales, the font geometry derived from both, and the choice between
// the outline path (glyphs from outlines or glyph bitmaps, rasterised and
// cached by the engine) and the bitmap-text path (text written by the platform
// into a bitmap). One per engine; the device contexts live from page start to
// page end, the selected font until the next logical font or the page end.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

struct HB_Services;
struct PK_GdiOps;
struct PK_GdiContext;
struct PK_GdiFont;

// Simulation flags of the logical-font record (IMG_LogFontRecord::value2).
constexpr uint8_t FNT_SIMULATE_BOLD = 1;
constexpr uint8_t FNT_SIMULATE_ITALIC = 2;
// Face-name encoding (IMG_LogFontRecord::value1): two bytes per character, high byte first.
constexpr int32_t FNT_FACE_NAME_DOUBLE_BYTE = 2;
// Largest glyph or text cell, pixels.
constexpr int32_t FNT_MAX_CELL = 32767;

struct FNT_LogicalFont {
  const PK_GdiOps* gdi;  // the platform's font services
  int32_t platformClass;  // 0..6
  int32_t forceBitmap;    // 1 on classes 0 and 4: every font takes the bitmap-text path
  uint8_t defaultSimulation;  // 3 on classes 1..3
  int32_t resolutionX;
  int32_t resolutionY;

  PK_GdiContext* displayContext;
  PK_GdiContext* memoryContext;  // every logical font is selected here
  PK_GdiFont* initialFont;       // what the memory context held before the first
                                 // created font; NULL while none is created

  // The last logical font (valid is 1 once one was set on this page).
  int32_t valid;
  double transform[6];
  IMG_LogFontRecord record;  // simulation flags and weight as realised
  int32_t requestedWeight;   // the caller's weight: a face that is bold of its own
                             // realises with 400 in the record, yet its glyphs are
                             // not the regular face's
  double angle;   // transform rotation, degrees, 0 <= angle < 360
  double scaleX;  // transform scales
  double scaleY;
  double escapement;  // degrees, 0 <= e < 360
  double width;       // the record's width
  double height;      // the record's |height|
  double totalAngle;  // escapement plus transform angle, 0 <= a < 360
  double scaledWidth;   // width x scaleX
  double scaledHeight;  // |height x scaleY|
  int32_t fontHeight;   // the realised (device) height and width asked of the platform
  int32_t fontWidth;
  float pointSize;
  int32_t outlinePath;  // 1 outline path, 0 bitmap-text path
};

// Zero-fills the record and applies the platform class the services report.
void FNT_LogicalFont_Init(FNT_LogicalFont* font, const PK_GdiOps* gdi, int32_t resolutionX,
                          int32_t resolutionY);
// Applies a platform class: force-bitmap on 0 and 4, default simulation 3 on 1..3.
void FNT_LogicalFont_SetPlatformClass(FNT_LogicalFont* font, int32_t platformClass);

// Page start: creates the display context and the memory context (1 when
// either cannot be made); no font is selected and valid is 0.
int32_t FNT_LogicalFont_StartPage(FNT_LogicalFont* font);
// Page end: selects the initial font back and deletes the created one, then
// releases both contexts. Safe to call twice.
void FNT_LogicalFont_EndPage(FNT_LogicalFont* font);

// Realises the record under the device transform (six doubles m0..m5): 0, or 1
// when an argument or the page's contexts are missing, the escapement differs
// from the orientation, the transform is not finite or cannot be decomposed, or
// the realised size exceeds FNT_MAX_CELL; on failure nothing changes. Writes the
// realised character set into record->result.
int32_t FNT_LogicalFont_Set(FNT_LogicalFont* font, HB_Services* services,
                            IMG_LogFontRecord* record, const double* transform);

// The transform's rotation (degrees, 0 <= angle < 360) and scales: 0, or 1 when
// it is not a rotation with equal scales or an axis-aligned scaling or mirroring.
int32_t FNT_LogicalFont_DecomposeTransform(const double* transform, double* angle,
                                           double* scaleX, double* scaleY);
// v snapped to an integer lying within 1e-7 of it.
double FNT_LogicalFont_Snap(double v);
// An angle brought into 0 <= a < 360.
double FNT_LogicalFont_NormalizeAngle(double degrees);

// Bold simulated by the engine (flag bit 0 and weight above 400).
bool FNT_LogicalFont_SimulatedBold(const FNT_LogicalFont* font);
// Italic simulated by the engine for turned text (the total angle not 0, flag
// bit 1, and italic asked or a width given).
bool FNT_LogicalFont_SimulatedItalic(const FNT_LogicalFont* font);
