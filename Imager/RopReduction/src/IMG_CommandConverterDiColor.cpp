#include "Imager/RopReduction/src/IMG_CommandConverterDiColor.h"

#include <cstring>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

typedef IMG_CommandConverterDiColor DiColor;

int32_t destroy(IMG_CommandConverter* c) { return IMG_CommandConverter_Free(c); }

// Entry 0 and entry 1 of the 1-bit palette. The mask's set bits are the
// image's white pixels, unless it is an inverted copy of 1-bit data.
// Palette entries hold blue, green, red, as the host's rasters do, while a
// solid colour holds red, green, blue: the colour enters reversed.
void fillPalette(const DiColor* d, uint8_t inverted, uint8_t palette[6]) {
  uint8_t colour[3];
  if (d->colorForm == 1) {
    // A grey colour counts ink: the page shows 255 - g.
    std::memset(colour, 255 - d->colour[0], sizeof(colour));
  } else {
    colour[0] = d->colour[2];
    colour[1] = d->colour[1];
    colour[2] = d->colour[0];
  }
  uint8_t other[3];
  std::memset(other, d->recolourWhite != 0 ? 0 : 255, sizeof(other));
  // Flag 0: c for the black pixels (mask bit 0 unless inverted); flag 1: c
  // for the white pixels.
  const bool colourFirst = (d->recolourWhite != 0) == (inverted != 0);
  std::memcpy(palette, colourFirst ? colour : other, 3);
  std::memcpy(palette + 3, colourFirst ? other : colour, 3);
}

// A DrawImage command (the others are passed on).
int32_t convertImage(IMG_CommandConverter* c, IMG_DrawingAttribute*, IMG_Command* command,
                     IMG_CommandFilter* target) {
  const auto* d = reinterpret_cast<const DiColor*>(c);
  const auto* image = reinterpret_cast<const IMG_CommandDrawImage*>(command);
  IMG_RopMask mask{};
  if (IMG_CommandConverter_ImageMask(c->owner, command, &mask) != 0) return -1;
  IMG_ImageParameter p = image->parameter;
  p.bytesPerRow = static_cast<uint16_t>(mask.byteCount / p.height);
  p.colorSpace = 2;
  p.order = 1;
  p.depth = 1;
  p.imageSize = mask.byteCount;
  p.paletteEntries = 2;
  p.paletteByteSize = 6;
  p.ownsData = 1;
  p.ownsPalette = 1;
  uint8_t* maskCopy = nullptr;
  if (p.maskSize != 0 && image->maskData != nullptr) {
    maskCopy = static_cast<uint8_t*>(IMG_RopMemory_AllocBuffer(
        c->owner, static_cast<size_t>(p.maskSize > 0 ? p.maskSize : 0), __FILE__, 236));
    if (maskCopy == nullptr) {
      IMG_RopMemory_Free(c->owner, mask.bits);
      return -1;
    }
    std::memcpy(maskCopy, image->maskData, static_cast<size_t>(p.maskSize));
  }
  auto* palette = static_cast<uint8_t*>(IMG_RopMemory_AllocBuffer(c->owner, 6, __FILE__, 248));
  if (palette == nullptr) {
    IMG_RopMemory_Free(c->owner, maskCopy);
    IMG_RopMemory_Free(c->owner, mask.bits);
    return -1;
  }
  fillPalette(d, mask.inverted, palette);
  IMG_Command* made = IMG_Command_DrawImage(c->owner, &p, maskCopy, palette, mask.bits, 1);
  if (made == nullptr) {
    IMG_RopMemory_Free(c->owner, maskCopy);
    IMG_RopMemory_Free(c->owner, palette);
    IMG_RopMemory_Free(c->owner, mask.bits);
    return -1;
  }
  return IMG_CommandConverter_Emit(made, target);
}

void install(IMG_CommandConverter* c) {
  c->destroy = destroy;
  c->convert = IMG_CommandConverter_ConvertImages<convertImage>;
}

}  // namespace

IMG_CommandConverter* IMG_CommandConverterDiColor_Create(IMG_JobContext* owner, int32_t colorForm,
                                                         const uint8_t* colour,
                                                         uint8_t recolourWhite) {
  if (owner == nullptr || colour == nullptr) return nullptr;
  IMG_CommandConverter* c = IMG_CommandConverter_Allocate(owner, sizeof(DiColor),
                                                          "IMG_CommandConverterDiColor", __FILE__, 71);
  if (c == nullptr) return nullptr;
  install(c);
  auto* d = reinterpret_cast<DiColor*>(c);
  d->colorForm = colorForm;
  std::memcpy(d->colour, colour, sizeof(d->colour));
  d->recolourWhite = recolourWhite;
  return c;
}

int32_t IMG_CommandConverterDiColor_Rebind(IMG_CommandConverter* c) {
  return IMG_CommandConverter_Reinstall(c, install);
}
