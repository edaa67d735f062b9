/*
 * Implements the solid-colour brush. Create fills the common brush head with three callbacks and
 * stores the mode and colour. realize folds the mode into the colour in place, and select passes
 * the colour to the page manager interface.
 */
#include "Imager/image/IMG_Color.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "services/HB_Services.h"

namespace {

int32_t destroySolid(IMG_Brush* brush) {
  // Frees through the services of the context copy kept inside the brush itself.
  HB_Services_Free(brush->context.services, brush);
  return 0;
}

// The mode is applied once: afterwards the colour is red, green, blue.
int32_t realizeSolid(IMG_Brush* brush, const IMG_Matrix*) {
  auto* solid = reinterpret_cast<IMG_SolidBrush*>(brush);
  IMG_Color_ApplyMode(solid->colourMode, solid->rgb);
  // Clearing the mode records that rgb already holds the converted colour.
  solid->colourMode = 0;
  return 0;
}

int32_t selectSolid(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
  if (pmi == nullptr) return -1;
  const auto* solid = reinterpret_cast<const IMG_SolidBrush*>(brush);
  // The fourth colour component is always sent as 0.
  return pmi->operations.SetSolidColor(
      pmi, IMG_PMIColour{solid->rgb[0], solid->rgb[1], solid->rgb[2], 0});
}

}  // namespace

IMG_SolidBrush* IMG_SolidBrush_Create(const IMG_JobContext* context, uint32_t colourMode,
                                      const uint8_t rgb[3]) {
  if (context == nullptr) return nullptr;
  auto* brush = static_cast<IMG_SolidBrush*>(IMG_AllocObject(const_cast<IMG_JobContext*>(context),
                                                             sizeof(IMG_SolidBrush),
                                                             "IMG_SolidBrush", __FILE__, __LINE__));
  if (brush == nullptr) return nullptr;
  brush->head.destroy = destroySolid;
  brush->head.realize = realizeSolid;
  brush->head.select = selectSolid;
  brush->head.kind = IMG_BRUSH_SOLID;
  brush->head.context = *context;
  brush->colourMode = colourMode;
  brush->rgb[0] = rgb[0];
  brush->rgb[1] = rgb[1];
  brush->rgb[2] = rgb[2];
  return brush;
}
