/*
 * Builds, compares, replays and frees recorded image and image mask commands, and estimates the
 * size of an image command. A constructor copies the caller's parameter record into the command
 * and either stores the data pointers as given or copies each buffer. Replay lends the buffers to
 * the target's DrawImage or DrawImageMask and passes a copy of the stored record, so the recorded
 * payload is not changed by the target. IMG_CommandImage_DrawImageSize grows the buffer sizes by
 * the shrink factors of the matrix's a and d terms and saturates at INT32_MAX. The tables of both
 * kinds are handed out by IMG_CommandImage_OperationsOf.
 */
#include "Imager/RopReduction/src/IMG_CommandImage.h"

#include <climits>
#include <cmath>
#include <initializer_list>

#include "Imager/RopReduction/src/IMG_CommandReplay.h"
#include "Imager/src/IMG_Convert.h"

namespace {

typedef IMG_CommandTargetOperations Ops;

// Every length below goes through this one conversion, so comparing, lending, copying and freeing
// agree on the byte count for a given size field.
size_t bytesOf(int32_t count) { return IMG_Command_BufferBytes(count); }

// max(1, 1/v) in extended precision; false when it is not finite.
bool growth(float v, long double* factor) {
  // For v = 0.5 the inverse is 2, giving a factor of 2; for v = 4 or -0.5 the inverse is 0.25 or
  // -2, and the factor stays 1. For v = 0 or NaN the inverse is not finite, so this returns false.
  const long double inverse = 1.0L / static_cast<long double>(v);
  if (!std::isfinite(inverse)) return false;
  *factor = inverse > 1.0L ? inverse : 1.0L;
  return true;
}

typedef IMG_CommandDrawImage Image;
typedef IMG_CommandDrawImageMask Mask;

// The position and matrix words that open both image records.
template <class Record>
bool samePlacement(const Record& a, const Record& b) {
  using F = bool (*)(float, float);
  F s = IMG_Command_SameFloat;
  return s(a.x, b.x) && s(a.y, b.y) && s(a.a, b.a) && s(a.b, b.b) && s(a.c, b.c) && s(a.d, b.d) &&
         s(a.tx, b.tx) && s(a.ty, b.ty);
}

// Every field of the two records except the ownership flags the command sets.
bool sameImageRecord(const IMG_ImageParameter& a, const IMG_ImageParameter& b) {
  using F = bool (*)(float, float);
  F s = IMG_Command_SameFloat;
  return samePlacement(a, b) && a.width == b.width && a.bytesPerRow == b.bytesPerRow &&
         a.height == b.height && a.colorSpace == b.colorSpace && a.order == b.order &&
         a.depth == b.depth && a.imageSize == b.imageSize && a.maskPolarity == b.maskPolarity &&
         a.maskSize == b.maskSize && a.paletteEntries == b.paletteEntries &&
         a.paletteByteSize == b.paletteByteSize && a.widen == b.widen &&
         a.smoothingFlagA == b.smoothingFlagA && a.smoothingFlagB == b.smoothingFlagB &&
         a.anyInk == b.anyInk && a.smoothingStrengthA == b.smoothingStrengthA &&
         a.smoothingStrengthB == b.smoothingStrengthB && s(a.ratioX, b.ratioX) &&
         s(a.ratioY, b.ratioY);
}

bool sameImage(const Image& a, const Image& b) {
  const IMG_ImageParameter& p = a.parameter;
  // The buffer lengths are taken from a's record, which sameImageRecord has already found equal to
  // b's, sizes included.
  return sameImageRecord(p, b.parameter) &&
         IMG_Command_BuffersEqual(a.maskData, b.maskData, bytesOf(p.maskSize)) &&
         IMG_Command_BuffersEqual(a.palette, b.palette, bytesOf(p.paletteByteSize)) &&
         IMG_Command_BuffersEqual(a.imageData, b.imageData, bytesOf(p.imageSize));
}

// The palette and the image data go to the target, which frees them (the
// record's ownership flags are set). The image path has no ownership flag for
// the mask data: it is only lent for the call and stays the command's.
int32_t replayImage(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  // The mask data is passed straight from the record, while the palette and image data are lent,
  // palette first.
  const auto operation = IMG_Command_TargetOperation<&Ops::DrawImage>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<Image*>(command);
  uint8_t* palette = nullptr;
  uint8_t* image = nullptr;
  if (IMG_Command_Lend(command, &c->palette, &palette, bytesOf(c->parameter.paletteByteSize),
                       handOver) != 0)
    return -1;
  if (IMG_Command_Lend(command, &c->imageData, &image, bytesOf(c->parameter.imageSize),
                       handOver) != 0) {
    // The image lend failed after the palette was lent, so the palette is handed back and the
    // command stays whole.
    IMG_Command_Return(command, &c->palette, palette, handOver);
    return -1;
  }
  // The target may adjust the record it is given (smoothing, widening): it
  // gets a copy, so the stored payload stays as recorded.
  IMG_ImageParameter record = c->parameter;
  record.ownsData = 1;
  record.ownsPalette = 1;
  return IMG_Command_ReplayResult(operation(target, &record, c->maskData, palette, image, nullptr));
}

// The destroy entry frees the mask data, palette and image data.
const IMG_CommandOperations IMAGE_OPS = {
    IMG_Command_CompareOf<Image, sameImage>, replayImage,
    IMG_Command_DestroyOwning<Image, &Image::maskData, &Image::palette, &Image::imageData>};

// The record's fields only, not the bits.
bool sameMask(const Mask& a, const Mask& b) {
  const IMG_ImageMaskParameter& p = a.parameter;
  const IMG_ImageMaskParameter& q = b.parameter;
  using F = bool (*)(float, float);
  F s = IMG_Command_SameFloat;
  // Compares placement and matrix, then the size, polarity, flag and smoothing fields, and the two
  // ratios through IMG_Command_SameFloat.
  return samePlacement(p, q) && p.width == q.width && p.height == q.height &&
         p.dataSize == q.dataSize && p.polarity == q.polarity && p.flag == q.flag &&
         p.zero == q.zero && p.smoothingFlagA == q.smoothingFlagA &&
         p.smoothingFlagB == q.smoothingFlagB && p.smoothingStrengthA == q.smoothingStrengthA &&
         p.smoothingStrengthB == q.smoothingStrengthB && s(p.ratioX, q.ratioX) &&
         s(p.ratioY, q.ratioY);
}

// Lends the mask bits using the hand-over flag and calls the target with a copy of the record; a
// nonzero lend result gives -1.
int32_t replayMask(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  const auto operation = IMG_Command_TargetOperation<&Ops::DrawImageMask>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<Mask*>(command);
  uint8_t* bits = nullptr;
  if (IMG_Command_Lend(command, &c->bits, &bits, bytesOf(c->parameter.dataSize), handOver) != 0)
    return -1;
  IMG_ImageMaskParameter record = c->parameter;
  // Set on the copy as on the stored record, so the target sees the same value the constructor put
  // there.
  record.bitsTravel = 1;
  return IMG_Command_ReplayResult(operation(target, &record, bits));
}

const IMG_CommandOperations MASK_OPS = {IMG_Command_CompareOf<Mask, sameMask>, replayMask,
                                        IMG_Command_DestroyOwning<Mask, &Mask::bits>};

}  // namespace

int32_t IMG_CommandImage_DrawImageSize(const IMG_ImageParameter* p) {
  if (p == nullptr) return INT32_MAX;
  long double sx = 1.0L, sy = 1.0L;
  if (!growth(p->a, &sx) || !growth(p->d, &sy)) return INT32_MAX;
  const long double limit = static_cast<long double>(INT32_MAX);
  const long double scale = sx * sy;
  // The fixed part and the palette are counted once, unscaled.
  long double total = 132.0L + static_cast<long double>(bytesOf(p->paletteByteSize));
  for (int32_t bytes : {p->maskSize, p->imageSize}) {
    const long double scaled = std::trunc(static_cast<long double>(bytesOf(bytes)) * scale);
    // Each scaled buffer must stay below INT32_MAX, or the estimate saturates at once; the negated
    // test also sends a NaN there.
    if (!(scaled < limit)) return INT32_MAX;
    total += scaled;
  }
  // Two in-range buffers plus the base can still pass INT32_MAX, so the total is converted through
  // IMG_Convert_Trunc, with INT32_MAX passed as its bound.
  return IMG_Convert_Trunc<int32_t>(total, INT32_MAX);
}

IMG_Command* IMG_Command_DrawImage(IMG_JobContext* owner, const IMG_ImageParameter* parameter,
                                   const uint8_t* maskData, const uint8_t* palette,
                                   const uint8_t* imageData, int32_t handOver) {
  if (owner == nullptr || parameter == nullptr) return nullptr;
  // Allocated with the record's own size and the estimate from IMG_CommandImage_DrawImageSize as
  // separate arguments.
  auto* c = reinterpret_cast<Image*>(IMG_Command_Allocate(
      owner, sizeof(Image), IMG_CommandImage_DrawImageSize(parameter), IMG_COMMAND_DRAW_IMAGE,
      IMG_COMMAND_IMAGE, &IMAGE_OPS, "IMG_Command_DrawImage", __FILE__, __LINE__));
  if (c == nullptr) return nullptr;
  c->parameter = *parameter;
  // Both ownership flags are forced on, whatever the caller's record held; sameImageRecord leaves
  // them out.
  c->parameter.ownsData = 1;
  c->parameter.ownsPalette = 1;
  // With hand-over the three pointers are stored as given and freed later by the destroy entry.
  if (handOver != 0) {
    c->maskData = const_cast<uint8_t*>(maskData);
    c->palette = const_cast<uint8_t*>(palette);
    c->imageData = const_cast<uint8_t*>(imageData);
    return &c->head;
  }
  IMG_Command* head = &c->head;
  // Each buffer is copied with its length from the caller's record; the first failure discards the
  // command and returns what IMG_Command_Discard gives.
  const bool ok =
      IMG_Command_CopyIfPresent(head, &c->maskData, maskData, bytesOf(parameter->maskSize)) &&
      IMG_Command_CopyIfPresent(head, &c->palette, palette, bytesOf(parameter->paletteByteSize)) &&
      IMG_Command_CopyIfPresent(head, &c->imageData, imageData, bytesOf(parameter->imageSize));
  return ok ? head : IMG_Command_Discard(head);
}

IMG_Command* IMG_Command_DrawImageMask(IMG_JobContext* owner,
                                       const IMG_ImageMaskParameter* parameter,
                                       const uint8_t* bits, int32_t handOver) {
  if (owner == nullptr || parameter == nullptr) return nullptr;
  auto* c = reinterpret_cast<Mask*>(
      IMG_Command_Allocate(owner, sizeof(Mask), IMG_Command_SizeWithBuffer(88, parameter->dataSize),
                           IMG_COMMAND_DRAW_IMAGE_MASK, IMG_COMMAND_DRAWING, &MASK_OPS,
                           "IMG_Command_DrawImageMask", __FILE__, __LINE__));
  if (c == nullptr) return nullptr;
  c->parameter = *parameter;
  // Set on the stored record, whatever the caller passed, and set again on the copy at replay.
  c->parameter.bitsTravel = 1;
  if (handOver != 0) {
    c->bits = const_cast<uint8_t*>(bits);
    return &c->head;
  }
  // A failed copy discards the half-built command instead of leaving it with no bits.
  if (!IMG_Command_CopyIfPresent(&c->head, &c->bits, bits, bytesOf(parameter->dataSize)))
    return IMG_Command_Discard(&c->head);
  return &c->head;
}

// Only the two image kinds map to tables here; any other kind gives nullptr.
const IMG_CommandOperations* IMG_CommandImage_OperationsOf(uint16_t kind) {
  if (kind == IMG_COMMAND_DRAW_IMAGE) return &IMAGE_OPS;
  if (kind == IMG_COMMAND_DRAW_IMAGE_MASK) return &MASK_OPS;
  return nullptr;
}

// One rebinder per image command kind, matching the two kinds handled by
// IMG_CommandImage_OperationsOf.
IMG_COMMAND_DEFINE_REBINDER(DrawImage, IMG_COMMAND_DRAW_IMAGE)
IMG_COMMAND_DEFINE_REBINDER(DrawImageMask, IMG_COMMAND_DRAW_IMAGE_MASK)
