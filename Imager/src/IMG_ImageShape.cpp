#include <cmath>
#include <cstring>

#include "Imager/image/IMG_RasterSmoothing.h"
#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "PageManager/src/PM_DLFormat.h"
#include "services/HB_Services.h"

namespace {

using Shape = IMG_ImageShape;

// The shape keeps a zero-filled copy of 256 entries, so that any pixel value
// names an entry and no entry is read past the host's palette.
constexpr uint32_t PALETTE_COPY_BYTES = 768;

Shape* imageOf(IMG_BitmapShape* shape) { return reinterpret_cast<Shape*>(shape); }

void freePalette(HB_Services* services, IMG_ImagePalette* palette) {
  if (palette->kind != 0 && palette->owns != 0) HB_Services_Free(services, palette->paletteData);
  palette->paletteData = nullptr;
  palette->kind = 0;
}

int32_t destroyImage(IMG_BitmapShape* shape) {
  Shape* image = imageOf(shape);
  HB_Services* services = shape->context.services;
  if (image->dataFile != nullptr) HB_Services_CloseDataFile(services, image->dataFile);
  if (image->ownsData != 0) HB_Services_Free(services, image->imageData);
  freePalette(services, &image->palette);
  HB_Services_Free(services, image);
  return 0;
}

bool turned(int32_t orientation) {
  return orientation == 9 || orientation == 27 || orientation == 109 || orientation == 127;
}

// More than two entries, or an entry whose three bytes differ.
bool paletteHasColour(const IMG_ImagePalette& palette) {
  if (palette.paletteEntries > 2) return true;
  for (uint32_t e = 0; e < palette.paletteEntries; ++e) {
    const uint8_t* entry = palette.paletteData + 3 * e;
    if (entry[0] != entry[1] || entry[1] != entry[2]) return true;
  }
  return false;
}

struct Transfer {
  uint32_t pixelType;
  uint32_t destinationKind;
  uint8_t destinationBits;
  uint8_t colourOutput;
};

Transfer transferFor(const Shape& image, uint32_t f) {
  const uint8_t depth = image.imageDataDepth;
  const uint32_t model = image.colourModel;
  if (image.smallGray != 0 || model == IMG_IMAGEMAP_DIRECT_COLOUR)
    return {PM_PIXEL_RGB24, 0, 8, 1};
  if (f == 0 || f == 1) {
    if (depth == 1) return {PM_PIXEL_BILEVEL, 2, 1, 1};
    return {PM_PIXEL_INDEXED8, 2, 8, 0};
  }
  if (model == IMG_IMAGEMAP_PALETTE_RGB &&
      (depth != 1 || (image.palette.kind == 1 && paletteHasColour(image.palette))))
    return {PM_PIXEL_RGB24, 0, 8, 1};
  return {PM_PIXEL_INDEXED8, 2, 8, 0};
}

// The inverted grey ramp of a direct grey image: a value of `depth` bits is an
// amount of ink, 0 white and 2^depth - 1 full black. Values the depth cannot
// hold (entries past the ramp) are black.
void writeGreyRamp(uint8_t depth, uint8_t* out) {
  const int32_t top = depth == 1 || depth == 4 ? (1 << depth) - 1 : 255;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t v = i < top ? i : top;
    std::memset(out + 3 * i, 255 - v * 255 / top, 3);
  }
}

// The 256 device entries before the pixels of a palette image. false when the
// palette the model needs is missing.
bool writeDevicePalette(const Shape& image, uint32_t f, uint8_t* out) {
  const uint32_t model = image.colourModel;
  // Area averages are densities of 0 to 255 whatever the source depth.
  if (f == 2) {
    writeGreyRamp(8, out);
    return true;
  }
  if (model == IMG_IMAGEMAP_DIRECT_GREY) {
    writeGreyRamp(image.imageDataDepth, out);
    return true;
  }
  const IMG_ImagePalette& palette = image.palette;
  if (palette.paletteEntries > 256 || palette.paletteData == nullptr) return false;
  if (model == IMG_IMAGEMAP_PALETTE_RGB && palette.kind == 1) {
    std::memcpy(out, palette.paletteData, PALETTE_COPY_BYTES);
    return true;
  }
  if (model == IMG_IMAGEMAP_PALETTE_GREY && palette.kind == 2) {
    for (int32_t i = 0; i < 256; ++i) std::memset(out + 3 * i, 255 - palette.paletteData[i], 3);
    return true;
  }
  return false;
}

// Whether the image goes through the raster smoothing: an 8-bit direct image
// whose every source pixel covers at least 4 x 4 device pixels, with the
// smoothing allowed. Images it cannot serve keep the plain mapping: pixels in
// a data file (the smoothing reads memory rows only), line-planar colour rows,
// grey images small enough to be stored as colour pixels, and images whose
// doubled rows would not fit the 16-bit sizes of the smoothing.
bool usesSmoothing(const Shape& image, bool quarter) {
  const uint32_t model = image.colourModel;
  if (image.enlargeSmoothing != 1 || image.imageDataDepth != 8) return false;
  if (model != IMG_IMAGEMAP_DIRECT_COLOUR && model != IMG_IMAGEMAP_DIRECT_GREY) return false;
  const IMG_Matrix& m = image.imageMatrix;
  const bool straight = std::fabs(m.a) >= 4.0f && std::fabs(m.d) >= 4.0f;
  const bool across = std::fabs(m.b) >= 4.0f && std::fabs(m.c) >= 4.0f;
  if (!straight && !across) return false;
  if (image.imageData == nullptr) return false;
  if (model == IMG_IMAGEMAP_DIRECT_COLOUR && image.interleaved == 0) return false;
  if (model == IMG_IMAGEMAP_DIRECT_GREY &&
      2 * uint32_t(image.deviceWidth) * image.deviceHeight < 1024)
    return false;
  const uint32_t b = model == IMG_IMAGEMAP_DIRECT_COLOUR ? 3 : 1;
  const uint32_t walkWidth = quarter ? image.height : image.width;
  const uint32_t walkHeight = quarter ? image.width : image.height;
  return 2 * walkWidth * b <= 0xFFFF && 2 * walkHeight <= 0xFFFF;
}

// The smoothing rewrites its source rows in place: rows the shape does not
// own are copied first. NULL when the copy cannot be allocated.
uint8_t* smoothingRows(Shape* image, uint8_t** copy) {
  *copy = nullptr;
  if (image->ownsData != 0) return image->imageData;
  const size_t bytes = size_t(image->bytesPerRow) * image->height;
  *copy = static_cast<uint8_t*>(HB_Services_Alloc(image->head.context.services, bytes == 0 ? 1 : bytes));
  if (*copy != nullptr) std::memcpy(*copy, image->imageData, bytes);
  return *copy;
}

int32_t transferPixels(Shape* image, IMG_PageManagerInterface* pmi) {
  const uint16_t dw = image->deviceWidth, dh = image->deviceHeight;
  if (dw == 0 || dh == 0) return 0;
  // The intermediate size along the device axes.
  IMG_Matrix& m = image->imageMatrix;
  const bool quarter = turned(image->orientation);
  const bool smoothing = usesSmoothing(*image, quarter);
  uint16_t width = 0, height = 0;
  uint32_t f = 0;
  if (smoothing) {
    // Twice the source size in device orientation; the page manager enlarges
    // the rest of the way.
    width = static_cast<uint16_t>(2 * (quarter ? image->height : image->width));
    height = static_cast<uint16_t>(2 * (quarter ? image->width : image->height));
  } else {
    const bool reducedX = IMG_BitmapShape_FitAxis(quarter ? image->height : image->width, dw,
                                                  &image->ratioX, quarter ? &m.c : &m.a, &width);
    const bool reducedY = IMG_BitmapShape_FitAxis(quarter ? image->width : image->height, dh,
                                                  &image->ratioY, quarter ? &m.b : &m.d, &height);
    f = (reducedX || reducedY) ? image->smoothingMode : 0;
  }
  image->smoothingMode = f;
  // Three colour bytes for small grey images; only the 8-bit mapping writes
  // grey as three bytes.
  image->smallGray = (image->colourModel == IMG_IMAGEMAP_DIRECT_GREY && f <= 1 &&
                      image->imageDataDepth == 8 && 2 * uint32_t(dw) * dh < 1024)
                         ? 1
                         : 0;
  const Transfer t = transferFor(*image, f);
  image->colourOutput = t.colourOutput;

  const bool palette = t.pixelType != PM_PIXEL_RGB24;
  const uint32_t rowBytes = t.pixelType == PM_PIXEL_RGB24   ? 3u * dw
                            : t.pixelType == PM_PIXEL_INDEXED8 ? dw
                                                              : (dw + 7u) / 8u;
  const uint16_t stride = static_cast<uint16_t>(t.pixelType == PM_PIXEL_RGB24   ? 3u * width
                                                : t.pixelType == PM_PIXEL_INDEXED8 ? width
                                                                                  : (width + 7u) >> 3);
  HB_Services* services = image->head.context.services;
  auto* row = static_cast<uint8_t*>(HB_Services_Alloc(services, rowBytes));
  if (row == nullptr) return -1;

  IMG_RasterSmoothingRequest smooth = {};
  uint8_t* copy = nullptr;
  auto release = [&] {
    if (smoothing) IMG_RasterSmoothing_Release(&smooth);
    if (copy != nullptr) HB_Services_Free(services, copy);
    HB_Services_Free(services, row);
  };
  if (smoothing) {
    smooth.servicesHolder = &image->head.context;
    smooth.colourModel = image->colourModel;
    smooth.sourceWidth = image->width;
    smooth.sourceStride = image->bytesPerRow;
    smooth.sourceHeight = image->height;
    smooth.orientation = static_cast<uint32_t>(image->orientation);
    smooth.destinationWidth = width;
    smooth.destinationHeight = height;
    smooth.rowBuffer = row;
    smooth.sourceRows = smoothingRows(image, &copy);
    if (smooth.sourceRows == nullptr || IMG_RasterSmoothing_Prepare(&smooth) != 0) {
      release();
      return -1;
    }
  }
  IMG_PMIImage record = {IMG_BitmapShape_PlacedCorner(image->position.x),
                         IMG_BitmapShape_PlacedCorner(image->position.y),
                         dw,
                         dh,
                         width,
                         height,
                         t.pixelType,
                         0,
                         {}};
  if (pmi->operations.StartImage(pmi, &record, image->shiftX, image->shiftY) != 0) {
    release();
    return -1;
  }
  auto fail = [&] {
    pmi->operations.EndImage(pmi);
    release();
    return -1;
  };
  if (palette && (record.results.buffer == nullptr ||
                  !writeDevicePalette(*image, f, record.results.buffer)))
    return fail();
  uint8_t* pixels = nullptr;
  FILE* stream = nullptr;
  if (record.results.inMemory == 1) {
    pixels = record.results.buffer + (palette ? PM_PALETTE_BYTES : 0);
  } else {
    stream = record.results.file;
  }
  int32_t transferred = -1;
  if (smoothing) {
    smooth.destinationRowBytes = stride;
    smooth.destinationBuffer = pixels;
    smooth.destinationStream = stream;
    smooth.sourceStream = image->dataFile;
    transferred = IMG_RasterSmoothing_Execute(&smooth);
  } else {
    IMG_ImageMapRequest r = {};
    r.servicesHolder = &image->head.context;
    r.matrix = &image->imageMatrix;
    r.colourModel = image->colourModel;
    r.bits = image->imageDataDepth;
    r.sourceWidth = image->width;
    r.sourceStride = image->bytesPerRow;
    r.sourceHeight = image->height;
    r.interleaved = image->interleaved;
    r.polarity = 1;
    r.sourceData = image->imageData;
    r.sourceStream = image->dataFile;
    r.destinationKind = t.destinationKind;
    r.destinationBits = t.destinationBits;
    r.orientation = static_cast<uint32_t>(image->orientation);
    r.destinationWidth = width;
    r.destinationStride = stride;
    r.destinationHeight = height;
    r.destinationBuffer = pixels;
    r.destinationStream = stream;
    r.rowBuffer = row;
    r.colourOutput = image->colourOutput;
    r.mode = f;
    r.boxLimit = image->boxLimit;
    r.palette = &image->palette;
    if (image->imageData != nullptr) {
      transferred = IMG_ImageMap_Execute(&r);
    } else if (image->dataFile != nullptr) {
      transferred = IMG_ImageMap_ExecuteFromFile(&r);
    }
  }
  if (transferred != 0) return fail();
  const int32_t ended = pmi->operations.EndImage(pmi);
  release();
  return ended == 0 ? 0 : -1;
}

int32_t placeAndTransfer(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                         const IMG_Matrix* ctm) {
  Shape* image = imageOf(shape);
  const IMG_BitmapPlacement placement = {&image->position,    &image->imageMatrix,
                                         image->width,        image->height,
                                         &image->deviceWidth, &image->deviceHeight,
                                         &image->orientation, image->widenThin,
                                         &image->shiftX,      &image->shiftY};
  if (IMG_BitmapShape_Place(&placement, ctm) != 0) return -1;
  return transferPixels(image, pmi);
}

// The object is closed on every path, failures included.
int32_t drawImage(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, const IMG_Matrix* ctm) {
  return IMG_BitmapShape_DrawInObject(shape, pmi, tagFilter, 3, ctm, placeAndTransfer);
}

// The palette descriptor: kind by model, then a zero-filled copy of at most
// paletteByteSize bytes. false for a palette the model does not take.
bool takePalette(Shape* image, const IMG_ImageParameter* record, const uint8_t* paletteData) {
  IMG_ImagePalette& palette = image->palette;
  palette = IMG_ImagePalette{};
  if (paletteData == nullptr) return true;
  if (image->colourModel == IMG_IMAGEMAP_PALETTE_GREY) {
    palette.kind = 2;
  } else if (image->colourModel == IMG_IMAGEMAP_PALETTE_RGB) {
    if (image->imageDataDepth == 1 && record->paletteEntries > 2) return false;
    palette.kind = 1;
  } else {
    return false;
  }
  HB_Services* services = image->head.context.services;
  auto* copy = static_cast<uint8_t*>(HB_Services_Alloc(services, PALETTE_COPY_BYTES));
  if (copy == nullptr) {
    palette.kind = 0;
    return false;
  }
  std::memset(copy, 0, PALETTE_COPY_BYTES);
  const int64_t given = record->paletteByteSize;
  const size_t bytes = given <= 0 ? 0 : size_t(given < PALETTE_COPY_BYTES ? given : PALETTE_COPY_BYTES);
  std::memcpy(copy, paletteData, bytes);
  palette.paletteEntries = record->paletteEntries;
  palette.paletteByteSize = palette.kind == 1 ? PALETTE_COPY_BYTES : PALETTE_COPY_BYTES / 3;
  palette.paletteData = copy;
  palette.owns = 1;
  return true;
}

}  // namespace

IMG_ImageShape* IMG_ImageShape_Create(const IMG_JobContext* context,
                                      const IMG_ImageParameter* record, const uint8_t*,
                                      const uint8_t* paletteData, const uint8_t* imageData,
                                      const char* dataFileName) {
  if (context == nullptr || record == nullptr) return nullptr;
  auto* image = IMG_BitmapShape_New<Shape>(context, destroyImage, drawImage, IMG_BITMAP_IMAGE,
                                           "IMG_ImageShape", __FILE__, __LINE__);
  if (image == nullptr) return nullptr;
  HB_Services* services = context->services;
  image->position = {record->x, record->y};
  image->imageMatrix = IMG_BitmapShape_ReciprocalMatrix(record->a, record->b, record->c, record->d);
  image->width = record->width;
  image->bytesPerRow = record->bytesPerRow;
  image->height = record->height;
  image->colourModel = static_cast<uint32_t>(record->colorSpace);
  image->interleaved = record->order != 0 ? 1 : 0;
  image->imageDataDepth = record->depth;
  image->imageSize = static_cast<uint32_t>(record->imageSize);
  image->imageData = const_cast<uint8_t*>(imageData);
  image->ownsData = record->ownsData;
  auto refuse = [&]() -> IMG_ImageShape* {
    freePalette(services, &image->palette);
    HB_Services_Free(services, image);
    return nullptr;
  };
  if (!takePalette(image, record, paletteData)) return refuse();
  if (image->imageDataDepth == 1 && record->anyInk == 1) {
    image->smoothingMode = 1;
  } else if (record->smoothingFlagA == 1) {
    image->smoothingMode = 2;
    image->boxLimit = static_cast<uint16_t>(record->smoothingStrengthA);
  }
  if (record->smoothingFlagB == 1) {
    image->enlargeSmoothing = 1;
    image->enlargeStrength = static_cast<uint16_t>(record->smoothingStrengthB);
  }
  image->colourOutput = 1;
  image->widenThin = record->widen;
  image->shiftX = 1;
  image->shiftY = 1;
  if (!(record->ratioX > 0.0f && record->ratioX <= 1.0f) ||
      !(record->ratioY > 0.0f && record->ratioY <= 1.0f))
    return refuse();
  image->ratioX = record->ratioX;
  image->ratioY = record->ratioY;
  // Rows in memory are read whole: they must lie within the bytes the host
  // stated (the bytes per row may be cut from a size the host gave wrong).
  if (imageData != nullptr &&
      int64_t{image->bytesPerRow} * image->height > int64_t{record->imageSize})
    return refuse();
  if (dataFileName != nullptr) {
    image->dataFile = HB_Services_OpenDataFile(services, dataFileName, "rb");
    if (image->dataFile == nullptr) return refuse();
  }
  // The shape keeps its own copy of a palette it was handed.
  if (record->ownsPalette != 0 && paletteData != nullptr)
    HB_Services_Free(services, const_cast<uint8_t*>(paletteData));
  return image;
}
