/*
 * Shared helpers of the bitmap shapes: a bracket that runs a shape's drawing body between
 * BeginObject and EndObject, the placement that maps an image or mask box to whole device pixels
 * and rewrites its matrix as device pixels per bitmap pixel, and the per-axis test and fit that
 * decide whether a bitmap is stored reduced. Placement writes its results back through the
 * pointers of an IMG_BitmapPlacement, so the shape's own fields change in place.
 */
#include "Imager/src/IMG_BitmapShape.h"

#include <cmath>

#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_TagFilter2Bit.h"

namespace {

// Guards the far edge, corner plus size, which is computed in 64 bits.
bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

int32_t IMG_BitmapShape_DrawInObject(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                                     IMG_TagFilter2Bit* tagFilter, int32_t tag,
                                     const IMG_Matrix* ctm,
                                     int32_t (*body)(IMG_BitmapShape* shape,
                                                     IMG_PageManagerInterface* pmi,
                                                     const IMG_Matrix* ctm)) {
  if (shape == nullptr || pmi == nullptr) return -1;
  const IMG_TagRequest request = {tag, 0, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  const int32_t result = body(shape, pmi, ctm);
  // EndObject runs whatever body returned; its failure replaces body's result with -1.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

float IMG_BitmapShape_Sign(float v) {
  if (v > 0) return 1.0f;
  if (v < 0) return -1.0f;
  return 0.0f;
}

IMG_Matrix IMG_BitmapShape_ReciprocalMatrix(float a, float b, float c, float d) {
  // Entries below the epsilon become 0 rather than a huge or infinite reciprocal; 0.5 gives 2.
  auto reciprocal = [](float v) { return std::fabs(v) < IMG_MATRIX_EPSILON ? 0.0f : 1.0f / v; };
  return IMG_Matrix{reciprocal(a), reciprocal(b), reciprocal(c), reciprocal(d), 0.0f, 0.0f};
}

// t = device x ratio is kept in double: it is not rounded to a float before it
// is compared and truncated.
bool IMG_BitmapShape_ReducesAxis(uint16_t source, uint16_t device, float ratio) {
  // For example, source 300, device 100 and ratio 2.5 give 300 > 250, so the axis is reduced.
  return double(source) > double(device) * double(ratio);
}

bool IMG_BitmapShape_FitAxis(uint16_t source, uint16_t device, float* ratio, float* entry,
                             uint16_t* size) {
  // An axis that is not reduced keeps only the sign of its entry: -3.2 becomes -1.
  if (!IMG_BitmapShape_ReducesAxis(source, device, *ratio)) {
    *size = source;
    *entry = IMG_BitmapShape_Sign(*entry);
    return false;
  }
  // For example, source 5, device 2 and ratio 0.3 truncate 0.6 to 0, which is raised to 1; the
  // ratio becomes 0.5 and the entry is halved.
  uint16_t reduced = IMG_Convert_Trunc<uint16_t>(double(device) * double(*ratio));
  if (reduced < 1) reduced = 1;
  *size = reduced;
  *ratio = static_cast<float>(reduced) / static_cast<float>(device);
  *entry = *entry * *ratio;
  return true;
}

int32_t IMG_BitmapShape_PlacedCorner(float v) { return IMG_Convert_Trunc<int32_t>(v); }

int32_t IMG_BitmapShape_Place(const IMG_BitmapPlacement* p, const IMG_Matrix* ctm) {
  if (p == nullptr || ctm == nullptr) return -1;
  // The bitmap's extent in user units.
  const IMG_FloatPoint zero = {0.0f, 0.0f};
  const IMG_FloatPoint size = {float(p->width), float(p->height)};
  IMG_FloatPoint low, high;
  if (IMG_Matrix_TransformBox(p->imageMatrix, &zero, &size, &low, &high) != 0) return -1;
  const float du = high.x - low.x, dv = high.y - low.y;
  IMG_FloatPoint& position = *p->position;
  // Orientations outside the eight listed return -1 before any output field is written.
  switch (IMG_Matrix_GetOrientation(p->imageMatrix)) {
    case 0:
    case 109:
      break;
    case 9:
    case 118:
      position.x -= du;
      break;
    case 18:
    case 127:
      position.x -= du;
      position.y -= dv;
      break;
    case 27:
    case 100:
      position.y -= dv;
      break;
    default:
      return -1;
  }
  // The device box.
  const IMG_FloatPoint far = {position.x + du, position.y + dv};
  IMG_FloatPoint deviceLow, deviceHigh;
  if (IMG_Matrix_TransformBox(ctm, &position, &far, &deviceLow, &deviceHigh) != 0) return -1;
  position = deviceLow;
  if (!std::isfinite(deviceLow.x) || !std::isfinite(deviceLow.y) ||
      !std::isfinite(deviceHigh.x) || !std::isfinite(deviceHigh.y))
    return -1;
  // Rounded to int32 but held in 64 bits, so that corner plus size can be range-checked without
  // overflow.
  int64_t x0 = IMG_Convert_RoundHalf<int32_t>(double(position.x));
  int64_t y0 = IMG_Convert_RoundHalf<int32_t>(double(position.y));
  const int64_t x1 = IMG_Convert_RoundHalf<int32_t>(double(deviceHigh.x));
  const int64_t y1 = IMG_Convert_RoundHalf<int32_t>(double(deviceHigh.y));
  int64_t width = x1 - x0, height = y1 - y0;
  // Here, edges at 10.2 and 10.4 both round to 10; the midpoint 10.3 gives x0 = 10 and a width of
  // 1.
  if (p->widenThin != 0 && width == 0) {
    const float middle = static_cast<float>((deviceHigh.x + position.x) * 0.5);
    x0 = IMG_Convert_RoundHalf<int32_t>(double(middle));
    width = 1;
    *p->shiftX = 0;
  }
  if (p->widenThin != 0 && height == 0) {
    const float middle = static_cast<float>((deviceHigh.y + position.y) * 0.5);
    y0 = IMG_Convert_RoundHalf<int32_t>(double(middle));
    height = 1;
    *p->shiftY = 0;
  }
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || !fitsInt32(x0 + width) ||
      !fitsInt32(y0 + height))
    return -1;
  *p->deviceWidth = static_cast<uint16_t>(width);
  *p->deviceHeight = static_cast<uint16_t>(height);
  // The position is now whole pixels, which is why PlacedCorner truncates instead of rounding
  // again.
  position = {float(x0), float(y0)};
  // Device pixels per bitmap pixel.
  IMG_Matrix device;
  // The shape's matrix is replaced, so its user-space meaning is gone after placement.
  IMG_Matrix_Multiply(p->imageMatrix, ctm, &device);
  device.tx = 0.0f;
  device.ty = 0.0f;
  *p->imageMatrix = device;
  *p->orientation = IMG_Matrix_GetOrientation(&device);
  // The device fields are already written when this returns -1.
  return *p->orientation == -1 ? -1 : 0;
}
