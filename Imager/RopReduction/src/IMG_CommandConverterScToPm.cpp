/*
 * Replaces the colour of each drawing with a mask pattern. Colour commands do not reach the
 * target. Before each drawing, the solid colour that the snapshot holds for the fill brush, the
 * stroke brush or both (chosen by the draw mode) becomes a SetMaskPattern. Its foreground is that
 * colour on the recorded pattern's black bits, and its background is left unpainted. patternBits
 * turns a raster pattern (through the conversion library's mask) or a mask pattern (by copying it)
 * into bits, and tells which bit value is black. MaskPattern builds the command, and the emit
 * pointer that install sets calls it for one brush. The converter holds one reference to the
 * recorded pattern, which destroy releases.
 */
#include "Imager/RopReduction/src/IMG_CommandConverterScToPm.h"

#include <cstring>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

typedef IMG_CommandConverterScToPm ScToPm;

int32_t destroy(IMG_CommandConverter* c) {
  // A converter that is still referenced is not destroyed, and its pattern stays held.
  if (!IMG_CommandConverter_IsValid(c) || c->references != 0) return -1;
  auto* s = reinterpret_cast<ScToPm*>(c);
  IMG_Command* pattern = s->pattern;
  // The field is cleared before the release, so the record never points at a command it no longer
  // holds.
  s->pattern = nullptr;
  const int32_t released = pattern != nullptr ? IMG_Command_Release(pattern) : 0;
  // A failed free or a failed release makes the whole destroy fail.
  return IMG_CommandConverter_Free(c) == 0 && released == 0 ? 0 : -1;
}

void place(IMG_MaskPatternRecord* record, float x, float y, uint16_t width, uint16_t height,
           int32_t byteCount) {
  record->startX = x;
  record->startY = y;
  record->width = width;
  record->height = height;
  record->byteCount = byteCount;
}

// The recorded pattern's bits as a mask, and whether its set bits are black.
int32_t patternBits(const ScToPm* s, IMG_MaskPatternRecord* record, uint8_t** bits,
                    bool* setIsBlack) {
  IMG_JobContext* owner = s->common.owner;
  const IMG_Command* p = s->pattern;
  if (p->kind == IMG_COMMAND_SET_RASTER_PATTERN) {
    const auto* raster = reinterpret_cast<const IMG_CommandSetRasterPattern*>(p);
    const IMG_RasterPatternRecord& r = raster->record;
    // The same check the reduction makes beforehand is repeated here, before any conversion.
    if (!IMG_CommandConverterScToPm_IsUsablePattern(p)) return -1;
    IMG_RopImageInfo info;
    IMG_RopMask mask{};
    if (IMG_RopImageInfo_FromRasterPattern(owner, &r, raster->bits, &info) != 0 ||
        IMG_RopDataConversionLib_ConvertToMask(&info, &mask) != 0)
      return -1;
    // Position and cell size come from the raster record, but the byte count comes from the
    // converted mask.
    place(record, r.startX, r.startY, r.width, r.height, mask.byteCount);
    *bits = mask.bits;
    *setIsBlack = mask.inverted != 0;
    return 0;
  }
  if (p->kind != IMG_COMMAND_SET_MASK_PATTERN) return -1;
  const auto* maskPattern = reinterpret_cast<const IMG_CommandSetMaskPattern*>(p);
  const IMG_MaskPatternRecord& m = maskPattern->record;
  if (!IMG_CommandConverterScToPm_IsUsablePattern(p)) return -1;
  // The bits are copied, so the new command owns its buffer and the recorded pattern keeps its
  // own.
  auto* copy = static_cast<uint8_t*>(
      IMG_RopMemory_AllocBuffer(owner, static_cast<size_t>(m.byteCount), __FILE__, 209));
  if (copy == nullptr) return -1;
  std::memcpy(copy, maskPattern->bits, static_cast<size_t>(m.byteCount));
  // The colour the set bits take: the mask brush paints them in the
  // foreground unless the polarity word is 1.
  const bool foreground = m.polarity != 1;
  const int32_t form = foreground ? m.foregroundColorSpace : m.backgroundColorSpace;
  const uint8_t* colour = foreground ? m.foregroundColor : m.backgroundColor;
  place(record, m.startX, m.startY, m.width, m.height, m.byteCount);
  *bits = copy;
  *setIsBlack = form == 1 ? colour[0] == 255 : (colour[0] | colour[1] | colour[2]) == 0;
  return 0;
}

int32_t emit(IMG_CommandConverter* c, IMG_DrawingAttribute* snapshot, int32_t brush,
             IMG_CommandFilter* target) {
  IMG_Command* colour = nullptr;
  // A brush whose colour is not a solid colour, or that has no colour command, fails the drawing.
  if (IMG_DrawingAttribute_GetColorCommand(snapshot, brush, &colour) != 0 || colour == nullptr ||
      colour->kind != IMG_COMMAND_SET_SOLID_COLOR)
    return -1;
  return IMG_CommandConverter_Emit(IMG_CommandConverterScToPm_MaskPattern(c, brush, colour),
                                   target);
}

int32_t convert(IMG_CommandConverter* c, IMG_DrawingAttribute* snapshot, IMG_Command* command,
                IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_CommandConverter_IsValid(c) || !IMG_Command_IsValid(command) || target == nullptr)
    return -1;
  // A colour only reaches the snapshot: each drawing gets its mask pattern.
  if (command->category == IMG_COMMAND_COLOR) return 0;
  if (IMG_Command_IsAnyDrawingCategory(command->category)) {
    auto* s = reinterpret_cast<ScToPm*>(c);
    int32_t mode = 0;
    // Draw mode 0 sends brush 0 only, 1 sends brush 1 only and 2 sends both; any other mode sends
    // no pattern, and the drawing still passes on.
    if (IMG_DrawingAttribute_GetDrawMode(snapshot, &mode) != 0) return -1;
    if ((mode == 0 || mode == 2) && s->emit(c, snapshot, 0, target) != 0) return -1;
    if ((mode == 1 || mode == 2) && s->emit(c, snapshot, 1, target) != 0) return -1;
  }
  // The drawing follows its mask patterns, so it is painted through them.
  return IMG_CommandConverter_PassOn(c, snapshot, command, target, handOver);
}

void install(IMG_CommandConverter* c) {
  c->destroy = destroy;
  c->convert = convert;
  // Setting emit here means that Rebind, which runs install again, restores it along with the
  // other pointers.
  reinterpret_cast<ScToPm*>(c)->emit = emit;
}

}  // namespace

bool IMG_CommandConverterScToPm_IsUsablePattern(const IMG_Command* p) {
  if (!IMG_Command_IsValid(p)) return false;
  if (p->kind == IMG_COMMAND_SET_MASK_PATTERN) {
    const auto* m = reinterpret_cast<const IMG_CommandSetMaskPattern*>(p);
    return m->record.byteCount > 0 && m->bits != nullptr;
  }
  if (p->kind != IMG_COMMAND_SET_RASTER_PATTERN) return false;
  const auto* raster = reinterpret_cast<const IMG_CommandSetRasterPattern*>(p);
  const IMG_RasterPatternRecord& r = raster->record;
  // A raster pattern must also yield image info whose classifier exists and whose data is
  // readable, or no mask can be made from it.
  if (r.depth != 8 || r.size % 8 != 0 || (r.colorSpace != 0 && r.colorSpace != 1)) return false;
  IMG_RopImageInfo info;
  return IMG_RopImageInfo_FromRasterPattern(p->owner, &r, raster->bits, &info) == 0 &&
         IMG_RopDataConversionLib_FindClassifier(&info) != nullptr &&
         IMG_RopDataConversionLib_IsReadable(&info);
}

IMG_Command* IMG_CommandConverterScToPm_MaskPattern(IMG_CommandConverter* c, int32_t brush,
                                                    IMG_Command* solidColor) {
  if (!IMG_CommandConverter_IsValid(c) || !IMG_Command_IsValid(solidColor) ||
      solidColor->kind != IMG_COMMAND_SET_SOLID_COLOR)
    return nullptr;
  const auto* s = reinterpret_cast<const ScToPm*>(c);
  // A pattern that is no longer valid yields nullptr, and emit then fails.
  if (!IMG_Command_IsValid(s->pattern)) return nullptr;
  const auto* solid = reinterpret_cast<const IMG_CommandSetSolidColor*>(solidColor);
  IMG_MaskPatternRecord r;
  std::memset(&r, 0, sizeof(r));
  uint8_t* bits = nullptr;
  bool setIsBlack = false;
  if (patternBits(s, &r, &bits, &setIsBlack) != 0) return nullptr;
  r.handedOver = 1;
  r.foregroundColorSpace = solid->colorForm;
  std::memcpy(r.foregroundColor, solid->colour.colour, sizeof(r.foregroundColor));
  r.backgroundColorSpace = 1;
  r.backgroundColor[0] = 0;
  r.transparency = 0;  // the background is not painted
  // The foreground goes on the black bits (the white ones with inversion 1):
  // on the set bits with polarity 0, on the clear ones with polarity 1.
  const bool paintSetBits = setIsBlack == (s->inversion != 1);
  r.polarity = paintSetBits ? 0 : 1;
  r.patternId = 0;
  IMG_Command* made = IMG_Command_SetMaskPattern(c->owner, brush, &r, bits, 1);
  // The bits go with the command only when it is made; otherwise they are freed here.
  if (made == nullptr) IMG_RopMemory_Free(c->owner, bits);
  return made;
}

IMG_CommandConverter* IMG_CommandConverterScToPm_Create(IMG_JobContext* owner,
                                                        IMG_Command* pattern, int32_t inversion) {
  if (owner == nullptr || !IMG_Command_IsValid(pattern)) return nullptr;
  IMG_CommandConverter* c = IMG_CommandConverter_Allocate(owner, sizeof(ScToPm),
                                                          "IMG_CommandConverterScToPm", __FILE__, 74);
  if (c == nullptr) return nullptr;
  auto* s = reinterpret_cast<ScToPm*>(c);
  // When the pattern reference cannot be taken, the half-made record is freed and nothing is
  // returned.
  if (IMG_Command_AddReference(&s->pattern, pattern) != 0) {
    c->references = 0;
    c->destroy = destroy;
    IMG_CommandConverter_Free(c);
    return nullptr;
  }
  install(c);
  s->inversion = inversion;
  return c;
}

int32_t IMG_CommandConverterScToPm_Rebind(IMG_CommandConverter* c) {
  return IMG_CommandConverter_Reinstall(c, install);
}
