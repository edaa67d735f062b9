/*
 * Turns each DrawImage that reaches the converter into a DrawImageMask built from the image's
 * 1-bit mask, keeping the image's position, matrix, size and resolution. When the converter holds
 * a colour, a SetSolidColor for brush 0 goes out first, and afterwards the fill colour recorded in
 * the snapshot is replayed, so later commands see the fill unchanged. Create checks its arguments,
 * calls install to set the operation pointers and then fills the record; Rebind runs install again
 * on an existing converter.
 */
#include "Imager/RopReduction/src/IMG_CommandConverterDiToDm.h"

#include <cstring>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

typedef IMG_CommandConverterDiToDm DiToDm;

int32_t destroy(IMG_CommandConverter* c) { return IMG_CommandConverter_Free(c); }

// The DrawImageMask that paints the image's black (selector 0) or white (1)
// pixels: the mask marks white pixels with set bits, unless it is an
// inverted copy of 1-bit data.
IMG_Command* maskCommand(const DiToDm* d, const IMG_Command* command) {
  IMG_RopMask mask{};
  // When no mask can be had this returns nullptr, and convertImage hands that straight to Emit.
  if (IMG_CommandConverter_ImageMask(d->common.owner, command, &mask) != 0) return nullptr;
  const IMG_ImageParameter& image = reinterpret_cast<const IMG_CommandDrawImage*>(command)->parameter;
  IMG_ImageMaskParameter p;
  std::memset(&p, 0, sizeof(p));
  p.x = image.x;
  p.y = image.y;
  p.a = image.a;
  p.b = image.b;
  p.c = image.c;
  p.d = image.d;
  p.tx = image.tx;
  p.ty = image.ty;
  p.width = image.width;
  p.height = image.height;
  p.dataSize = mask.byteCount;
  // An inverted mask swaps which bit value marks white, so flipping the polarity keeps the same
  // pixels chosen. For example, selector 0 with an inverted mask gives polarity 1, while selector
  // 1 with a plain mask stays 1.
  p.polarity = mask.inverted != 0 ? 1 - d->selector : d->selector;
  p.flag = d->maskFlag;
  // The image would be stored no finer than the image resolution: so is its mask.
  p.ratioX = image.ratioX;
  p.ratioY = image.ratioY;
  IMG_Command* made = IMG_Command_DrawImageMask(d->common.owner, &p, mask.bits, 1);
  // On success the bits are left to the new command, so they are freed here only when the command
  // could not be made.
  if (made == nullptr) IMG_RopMemory_Free(d->common.owner, mask.bits);
  return made;
}

// A DrawImage command (the others are passed on).
int32_t convertImage(IMG_CommandConverter* c, IMG_DrawingAttribute* snapshot, IMG_Command* command,
                     IMG_CommandFilter* target) {
  const auto* d = reinterpret_cast<const DiToDm*>(c);
  if (d->hasColour != 0) {
    IMG_SolidColorRecord colour;
    std::memcpy(colour.colour, d->colour, sizeof(colour.colour));
    // A failed colour command stops the conversion before the mask is sent.
    if (IMG_CommandConverter_Emit(IMG_Command_SetSolidColor(c->owner, 0, d->colorForm, &colour),
                                  target) != 0)
      return -1;
  }
  // The result is kept rather than returned, so the fill colour is still restored when the mask
  // could not be emitted.
  int32_t result = IMG_CommandConverter_Emit(maskCommand(d, command), target);
  if (d->hasColour != 0) {
    // The fill colour in force comes back.
    IMG_Command* fill = nullptr;
    // This fails when the snapshot holds no fill colour command to replay.
    if (IMG_DrawingAttribute_GetColorCommand(snapshot, 0, &fill) != 0 || fill == nullptr ||
        IMG_Command_Replay(fill, target, 0) != 0)
      result = -1;
  }
  return result;
}

void install(IMG_CommandConverter* c) {
  c->destroy = destroy;
  c->convert = IMG_CommandConverter_ConvertImages<convertImage>;
}

}  // namespace

IMG_CommandConverter* IMG_CommandConverterDiToDm_Create(IMG_JobContext* owner, int32_t selector,
                                                        uint8_t hasColour, int32_t colorForm,
                                                        const uint8_t* colour, uint8_t maskFlag) {
  // hasColour and colour must agree: 1 needs a colour pointer and 0 needs none, so a colour given
  // with hasColour 0 is refused.
  if (owner == nullptr || (selector != 0 && selector != 1) || hasColour > 1 ||
      (hasColour == 1) != (colour != nullptr) || maskFlag > 1)
    return nullptr;
  IMG_CommandConverter* c =
      IMG_CommandConverter_Allocate(owner, sizeof(DiToDm), "IMG_CommandConverterDiToDm", __FILE__, 84);
  if (c == nullptr) return nullptr;
  // install runs before the fields are set, so Rebind can later reset the pointers without
  // touching them.
  install(c);
  auto* d = reinterpret_cast<DiToDm*>(c);
  d->selector = selector;
  d->hasColour = hasColour;
  d->colorForm = colorForm;
  // The three bytes are copied, so the caller's buffer need not outlive the converter.
  if (colour != nullptr) std::memcpy(d->colour, colour, sizeof(d->colour));
  d->maskFlag = maskFlag;
  return c;
}

int32_t IMG_CommandConverterDiToDm_Rebind(IMG_CommandConverter* c) {
  return IMG_CommandConverter_Reinstall(c, install);
}
