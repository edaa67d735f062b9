/*
 * Classifies the pixels of a described image as black, white or other through a table of
 * per-format classifier functions, and builds the black-and-white test, the white-pixel mask and
 * the two-image comparison on top of that. A caller fills an IMG_RopImageInfo from a draw-image
 * command or a raster-pattern record. FindClassifier picks the table row that matches colour kind,
 * order, depth and palette entry width. IsReadable checks that every row and the palette fit their
 * buffers before any pixel is read, and the pixel-reading operations return -1 when either check
 * fails; IsBlackWhite instead reports an unreadable image as a success with flag 0, and the
 * two-palette comparison checks readability only. Each class is a single bit, so the classes seen
 * over many pixels are simply ORed into a set.
 */
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"

#include <cstring>

#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/src/IMG_JobRecords.h"

namespace {

// Only the exact extremes count: (0,0,0) is black and (255,255,255) is white, while (0,0,1) or
// (254,255,255) are other.
int32_t rgbClass(uint8_t r, uint8_t g, uint8_t b) {
  if (r == 0 && g == 0 && b == 0) return IMG_ROP_BLACK;
  if (r == 255 && g == 255 && b == 255) return IMG_ROP_WHITE;
  return IMG_ROP_OTHER;
}

// Grey counts ink: 0 is white and the largest value of the sample's bits
// (255 for bytes and palette entries) full black, as the image path draws it.
int32_t greyClass(uint32_t v, uint32_t black = 255) {
  // Zero is tested first, so 0 is white for any black value; black is 1 for 1-bit samples and 15
  // for 4-bit samples.
  if (v == 0) return IMG_ROP_WHITE;
  if (v == black) return IMG_ROP_BLACK;
  return IMG_ROP_OTHER;
}

// Sample k of a row of n-bit samples, packed from the most significant bit.
uint32_t sample(const uint8_t* row, int32_t k, uint8_t bits) {
  // For bits 4 and k 3: perByte is 2 and shift is 8 - 4*(1+1) = 0, so the result is the low nibble
  // of row[1]; k 2 gives shift 4, the high nibble of the same byte. bits must divide 8, and
  // IsReadable admits only 1, 4 and 8 for the kinds that use this.
  const uint32_t perByte = 8u / bits;
  const uint32_t shift = 8u - bits * ((uint32_t(k) % perByte) + 1u);
  return (row[uint32_t(k) / perByte] >> shift) & ((1u << bits) - 1u);
}

int32_t rgbEntry(const IMG_RopImageInfo* info, uint32_t index) {
  // An index at or past paletteEntryCount reads no palette byte and counts as other.
  if (index >= info->paletteEntryCount) return IMG_ROP_OTHER;
  // RGB entries are three bytes each, so entry 1 starts at byte 3.
  const uint8_t* e = info->palette + 3 * index;
  return rgbClass(e[0], e[1], e[2]);
}

int32_t greyEntry(const IMG_RopImageInfo* info, uint32_t index) {
  if (index >= info->paletteEntryCount) return IMG_ROP_OTHER;
  // A grey entry is one byte, read as ink through greyClass with the default black of 255.
  return greyClass(info->palette[index]);
}

int32_t rgbInterleaved(const IMG_RopImageInfo*, const uint8_t* row, int32_t x) {
  // Interleaved rows put three bytes per pixel side by side, so pixel x starts at byte 3x.
  const uint8_t* p = row + 3 * size_t(x);
  return rgbClass(p[0], p[1], p[2]);
}

int32_t rgbPlanar(const IMG_RopImageInfo* info, const uint8_t* row, int32_t x) {
  // A planar row holds the first component of all width pixels, then the second, then the third;
  // with width 10, pixel 2 reads bytes 2, 12 and 22.
  const size_t w = size_t(info->width);
  return rgbClass(row[x], row[w + x], row[2 * w + x]);
}

// Bytes are read whole, so only 255 is black and only 0 is white.
int32_t grey8(const IMG_RopImageInfo*, const uint8_t* row, int32_t x) { return greyClass(row[x]); }

int32_t greyN(const IMG_RopImageInfo* info, const uint8_t* row, int32_t x) {
  // Black is the largest value the depth can hold: 1 for 1-bit samples and 15 for 4-bit samples.
  return greyClass(sample(row, x, info->bits), (1u << info->bits) - 1u);
}

// The indexed readers differ only in how the index is taken from the row (a whole byte, one bit,
// or info->bits bits) and in which palette kind it is looked up.
int32_t rgbIndex8(const IMG_RopImageInfo* info, const uint8_t* row, int32_t x) {
  return rgbEntry(info, row[x]);
}
int32_t rgbIndex1(const IMG_RopImageInfo* info, const uint8_t* row, int32_t x) {
  return rgbEntry(info, sample(row, x, 1));
}
int32_t rgbIndexN(const IMG_RopImageInfo* info, const uint8_t* row, int32_t x) {
  return rgbEntry(info, sample(row, x, info->bits));
}
int32_t greyIndex8(const IMG_RopImageInfo* info, const uint8_t* row, int32_t x) {
  return greyEntry(info, row[x]);
}
int32_t greyIndex1(const IMG_RopImageInfo* info, const uint8_t* row, int32_t x) {
  return greyEntry(info, sample(row, x, 1));
}
int32_t greyIndexN(const IMG_RopImageInfo* info, const uint8_t* row, int32_t x) {
  return greyEntry(info, sample(row, x, info->bits));
}

// Kinds 2 and 3 carry a palette; kinds 0 and 1 hold colour values directly.
bool indexed(const IMG_RopImageInfo* info) {
  return info->colorKind == 2 || info->colorKind == 3;
}

// These images take the fast paths that look at the palette's first two entries instead of reading
// every pixel.
bool oneBitIndexed(const IMG_RopImageInfo* info) { return indexed(info) && info->bits == 1; }

// Gives the bytes a row's pixels occupy, without padding. Kind 0 takes 3 per pixel whatever its
// depth; other kinds round the bits up, so 10 pixels take 2 bytes at 1 bit and 5 bytes at 4 bits.
size_t rowBytes(const IMG_RopImageInfo* info) {
  if (info->colorKind == 0) return 3 * size_t(info->width);
  return (size_t(info->bits) * size_t(info->width) + 7) / 8;
}

const uint8_t* rowOf(const IMG_RopImageInfo* info, int32_t y) {
  // Rows are stride bytes apart, which may be more than rowBytes; IsReadable makes sure height
  // rows fit in dataBytes.
  return info->data + size_t(y) * info->stride;
}

int32_t paletteClass(const IMG_RopImageInfo* info, uint32_t index) {
  // Kind 2 reads RGB entries and any other kind reads grey entries; it is called only for indexed
  // images.
  return info->colorKind == 2 ? rgbEntry(info, index) : greyEntry(info, index);
}

// Every pixel of A and the pixel of B at the same place.
int32_t compareByPixel(const IMG_RopImageInfo* a, const IMG_RopImageInfo* b, int32_t* match,
                       int32_t sets[2]) {
  // Each image gets its own classifier, so the two may differ in format as long as their sides are
  // equal, which the caller has already checked.
  IMG_RopPixelClassifier ca = IMG_RopDataConversionLib_FindClassifier(a);
  IMG_RopPixelClassifier cb = IMG_RopDataConversionLib_FindClassifier(b);
  if (ca == nullptr || cb == nullptr || !IMG_RopDataConversionLib_IsReadable(a) ||
      !IMG_RopDataConversionLib_IsReadable(b))
    return -1;
  // Image A drives the walk; because the sides are equal, B's rows and columns stay in range.
  for (int32_t y = 0; y < a->height; ++y) {
    const uint8_t* ra = rowOf(a, y);
    const uint8_t* rb = rowOf(b, y);
    for (int32_t x = 0; x < a->width; ++x) {
      const int32_t first = ca(a, ra, x);
      const int32_t second = cb(b, rb, x);
      // Every pixel of A must be black or white; a single other pixel makes the whole comparison
      // return -1 rather than a no-match, with the sets left partly filled.
      if (first == IMG_ROP_BLACK) {
        sets[1] |= second;
      } else if (first == IMG_ROP_WHITE) {
        sets[0] |= second;
      } else {
        return -1;
      }
      // Stops as soon as both sets are mixed, because no later pixel can make either set pure
      // again; for example, black over white plus black over black makes sets[1] equal to 3.
      if (IMG_RopDataConversionLib_IsMixed(sets[0]) && IMG_RopDataConversionLib_IsMixed(sets[1])) {
        *match = 0;
        return 0;
      }
    }
  }
  *match = 1;
  // match is 1 even when one set is mixed or a set is empty (for example, when A is all black);
  // the sets tell which case it is.
  return 0;
}

// Two 1-bit RGB-palette images: related through their bits and palettes.
int32_t comparePalettes(const IMG_RopImageInfo* a, const IMG_RopImageInfo* b, int32_t* match,
                        int32_t sets[2]) {
  // Only readability is checked here, because the bits are compared byte by byte instead of being
  // classified.
  if (!IMG_RopDataConversionLib_IsReadable(a) || !IMG_RopDataConversionLib_IsReadable(b))
    return -1;
  auto entryClass = [](const IMG_RopImageInfo* i, uint32_t e) {
    // A missing entry counts as 0, an empty class, so it adds nothing to a set.
    return e < i->paletteEntryCount ? paletteClass(i, e) : 0;
  };
  const int32_t classA[2] = {entryClass(a, 0), entryClass(a, 1)};
  const int32_t classB[2] = {entryClass(b, 0), entryClass(b, 1)};
  const size_t bytes = rowBytes(a);
  // Only the top bit of the first byte, pixel (0,0), decides whether B is read as the bitwise
  // inverse of A or as equal to it.
  const bool firstDiffers = ((a->data[0] ^ b->data[0]) & 0x80) != 0;
  bool related = true;
  for (int32_t y = 0; y < a->height && related; ++y) {
    const uint8_t* ra = rowOf(a, y);
    const uint8_t* rb = rowOf(b, y);
    // Whole row bytes are compared, including the padding bits of the last byte; both images have
    // 1-bit rows of the same width, so rowBytes(a) covers B as well.
    for (size_t i = 0; i < bytes && related; ++i)
      related = firstDiffers ? uint8_t(~ra[i]) == rb[i] : ra[i] == rb[i];
  }
  // Bits that are neither equal nor inverse give no match and leave the sets empty.
  if (!related) {
    *match = 0;
    return 0;
  }
  for (uint32_t e = 0; e < 2 && e < a->paletteEntryCount; ++e) {
    // When B is the inverse, a pixel that uses A's entry 0 uses B's entry 1, so A's entry e pairs
    // with B's entry 1 - e.
    const int32_t partner = classB[firstDiffers ? 1 - e : e];
    // Any A entry that is not black, including an other colour, is filed under the white set.
    if (classA[e] == IMG_ROP_BLACK) {
      sets[1] |= partner;
    } else {
      sets[0] |= partner;
    }
  }
  *match = IMG_RopDataConversionLib_IsPure(sets[1]) || IMG_RopDataConversionLib_IsPure(sets[0]);
  return 0;
}

}  // namespace

// FindClassifier takes the first matching row, so a row with a fixed depth must come before the
// any-depth row (bits 0) of the same kind. The columns are colour kind, bits, order, palette entry
// bits and classifier, and only kind 0 has a row for order 0.
const IMG_RopPixelClassifierRow IMG_RopPixelClassifierTable[IMG_ROP_CLASSIFIER_ROWS] = {
    // Colour kind 0 is read as 8 bits per sample whatever the depth, as the image path does.
    {0, 8, 1, 0, rgbInterleaved}, {0, 0, 1, 0, rgbInterleaved}, {0, 8, 0, 0, rgbPlanar},
    {0, 0, 0, 0, rgbPlanar},      {1, 8, 1, 0, grey8},          {1, 0, 1, 0, greyN},
    {2, 8, 1, 8, rgbIndex8},      {2, 1, 1, 8, rgbIndex1},      {2, 0, 1, 0, rgbIndexN},
    {3, 8, 1, 8, greyIndex8},     {3, 1, 1, 8, greyIndex1},     {3, 0, 1, 0, greyIndexN},
};

IMG_RopPixelClassifier IMG_RopDataConversionLib_FindClassifier(const IMG_RopImageInfo* info) {
  // Rows are tried in table order; a kind or order with no row, such as an indexed image with
  // order 0, gets NULL.
  if (info == nullptr) return nullptr;
  for (const IMG_RopPixelClassifierRow& row : IMG_RopPixelClassifierTable)
    if (row.colorKind == info->colorKind && row.order == info->order &&
        (row.bits == 0 || row.bits == info->bits) &&
        (row.paletteEntryBits == 0 || row.paletteEntryBits == info->paletteEntryBits))
      return row.classifier;
  return nullptr;
}

bool IMG_RopDataConversionLib_IsReadable(const IMG_RopImageInfo* info) {
  // The sides must be positive so that the pixel loops run and every index stays non-negative.
  if (info == nullptr || info->data == nullptr || info->width <= 0 || info->height <= 0)
    return false;
  // Kind 0 skips the depth check because it is always read as 8-bit samples.
  if (info->colorKind != 0 && info->bits != 1 && info->bits != 4 && info->bits != 8) return false;
  const size_t row = rowBytes(info);
  // The zero test guards the division in the next check.
  if (info->stride < row || info->stride == 0) return false;
  // Dividing avoids the overflow that height * stride could cause: with stride 100 and dataBytes
  // 1000, at most 10 rows fit.
  if (size_t(info->height) > info->dataBytes / info->stride) return false;
  if (indexed(info)) {
    const size_t entrySize = info->colorKind == 2 ? 3 : 1;
    // The palette must hold paletteEntryCount entries, at most 256, of 3 bytes (RGB) or 1 byte
    // (grey) within paletteByteSize.
    if (info->palette == nullptr || info->paletteEntryCount == 0 ||
        info->paletteEntryCount > 256 ||
        size_t(info->paletteEntryCount) * entrySize > size_t(info->paletteByteSize))
      return false;
    // The image path takes no more than two entries for 1-bit RGB-palette images.
    if (info->colorKind == 2 && info->bits == 1 && info->paletteEntryCount > 2) return false;
  }
  return true;
}

int32_t IMG_RopDataConversionLib_ClassifyPixel(const IMG_RopImageInfo* info, int32_t x,
                                               int32_t y) {
  // Returns -1 for coordinates outside the image and for an info with no classifier or that is
  // unreadable; otherwise returns one of the three classes.
  IMG_RopPixelClassifier c = IMG_RopDataConversionLib_FindClassifier(info);
  if (c == nullptr || !IMG_RopDataConversionLib_IsReadable(info) || x < 0 || y < 0 ||
      x >= info->width || y >= info->height)
    return -1;
  return c(info, rowOf(info, y), x);
}

int32_t IMG_RopDataConversionLib_IsBlackWhite(const IMG_RopImageInfo* info, int32_t* flag) {
  // Argument errors return -1 and leave flag untouched; after this point flag is first set to 0,
  // so an unreadable image is a success with flag 0.
  if (info == nullptr || flag == nullptr || info->owner == nullptr) return -1;
  IMG_RopPixelClassifier classify = IMG_RopDataConversionLib_FindClassifier(info);
  if (classify == nullptr) return -1;
  *flag = 0;
  if (!IMG_RopDataConversionLib_IsReadable(info)) return 0;
  // A 1-bit indexed image can show only entries 0 and 1, so it counts as black and white when
  // those two entries are one black and one white, in either order, whatever its pixels are.
  if (oneBitIndexed(info) && info->paletteEntryCount >= 2) {
    const int32_t e0 = paletteClass(info, 0), e1 = paletteClass(info, 1);
    *flag = (e0 == IMG_ROP_BLACK && e1 == IMG_ROP_WHITE) ||
            (e0 == IMG_ROP_WHITE && e1 == IMG_ROP_BLACK);
    return 0;
  }
  // Any other image has every pixel classified, stopping at the first pixel that is neither black
  // nor white.
  for (int32_t y = 0; y < info->height; ++y) {
    const uint8_t* row = rowOf(info, y);
    for (int32_t x = 0; x < info->width; ++x)
      if (!IMG_RopDataConversionLib_IsBlackOrWhite(classify(info, row, x))) return 0;
  }
  *flag = 1;
  return 0;
}

int32_t IMG_RopDataConversionLib_ConvertToMask(const IMG_RopImageInfo* info, IMG_RopMask* mask) {
  if (info == nullptr || mask == nullptr || info->owner == nullptr) return -1;
  IMG_RopPixelClassifier classify = IMG_RopDataConversionLib_FindClassifier(info);
  if (classify == nullptr || !IMG_RopDataConversionLib_IsReadable(info)) return -1;
  // The mask packs 8 pixels per byte with no row padding, so width 10 gives 2 bytes per row.
  const size_t row = (size_t(info->width) + 7) / 8;
  const size_t total = row * size_t(info->height);
  // byteCount is an int32_t, so larger masks are refused.
  if (total > size_t(INT32_MAX)) return -1;
  // The buffer comes from the info's owner and is handed to the caller through mask->bits.
  auto* bits = static_cast<uint8_t*>(IMG_RopMemory_AllocBuffer(info->owner, total, __FILE__,
                                                                __LINE__));
  if (bits == nullptr) return -1;
  uint8_t inverted = 0;
  // 1-bit indexed images are copied bit for bit instead of classified. In the copy a set bit marks
  // an entry-1 pixel, while in the classified path it marks a white pixel, so inverted records
  // whether entry 0 is white.
  if (oneBitIndexed(info) && info->paletteEntryCount >= 2) {
    // The bits as they are, row by row into unpadded rows.
    for (int32_t y = 0; y < info->height; ++y) std::memcpy(bits + size_t(y) * row, rowOf(info, y), row);
    inverted = paletteClass(info, 0) == IMG_ROP_WHITE ? 1 : 0;
  } else {
    // The buffer is cleared first, so only white pixels set bits and black and other pixels both
    // stay 0.
    std::memset(bits, 0, total);
    for (int32_t y = 0; y < info->height; ++y) {
      const uint8_t* source = rowOf(info, y);
      uint8_t* out = bits + size_t(y) * row;
      // Bits fill from the most significant: pixel 9 sets 0x40 in the row's second byte.
      for (int32_t x = 0; x < info->width; ++x)
        if (classify(info, source, x) == IMG_ROP_WHITE) out[x / 8] |= uint8_t(0x80u >> (x % 8));
    }
  }
  *mask = {bits, static_cast<int32_t>(total), inverted};
  return 0;
}

int32_t IMG_RopDataConversionLib_ComparePixelMaps(const IMG_RopImageInfo* a,
                                                  const IMG_RopImageInfo* b, int32_t* match,
                                                  int32_t sets[2]) {
  // match and the sets are reset before any other check, so a size mismatch is a success with no
  // match and empty sets.
  if (a == nullptr || b == nullptr || match == nullptr || sets == nullptr) return -1;
  sets[0] = sets[1] = 0;
  *match = 0;
  // Different sides are a plain no-match, not an error.
  if (a->width != b->width || a->height != b->height) return 0;
  if (a->owner == nullptr) return -1;
  // Two 1-bit RGB-palette images take the palette route, which compares bits and palettes instead
  // of classifying pixels.
  if (a->colorKind == 2 && b->colorKind == 2 && a->bits == 1 && b->bits == 1)
    return comparePalettes(a, b, match, sets);
  return compareByPixel(a, b, match, sets);
}

int32_t IMG_RopImageInfo_FromDrawImage(IMG_JobContext* owner, const IMG_Command* command,
                                       IMG_RopImageInfo* info) {
  if (owner == nullptr || info == nullptr || command == nullptr ||
      command->kind != IMG_COMMAND_DRAW_IMAGE)
    return -1;
  const auto* c = reinterpret_cast<const IMG_CommandDrawImage*>(command);
  // The info is reset before it is filled, so non-indexed colour spaces keep zero palette fields
  // and a NULL palette.
  const IMG_ImageParameter& p = c->parameter;
  *info = IMG_RopImageInfo{};
  info->owner = owner;
  info->colorKind = p.colorSpace;
  info->order = p.order;
  info->bits = p.depth;
  info->width = p.width;
  info->height = p.height;
  info->data = c->imageData;
  info->stride = p.bytesPerRow;
  // A non-positive image size becomes 0 bytes, which makes the info unreadable.
  info->dataBytes = p.imageSize > 0 ? size_t(p.imageSize) : 0;
  if (p.colorSpace == 2 || p.colorSpace == 3) {
    info->paletteEntryBits = 8;
    info->paletteEntryCount = p.paletteEntries;
    // The record's byte count is clamped into the uint16_t field: a negative count becomes 0 and
    // anything above 65535 becomes 65535.
    info->paletteByteSize = static_cast<uint16_t>(
        p.paletteByteSize <= 0 ? 0 : (p.paletteByteSize > 65535 ? 65535 : p.paletteByteSize));
    info->palette = c->palette;
  }
  return 0;
}

int32_t IMG_RopImageInfo_FromRasterPattern(IMG_JobContext* owner,
                                           const IMG_RasterPatternRecord* record,
                                           const uint8_t* bits, IMG_RopImageInfo* info) {
  if (owner == nullptr || record == nullptr || info == nullptr) return -1;
  *info = IMG_RopImageInfo{};
  info->owner = owner;
  info->colorKind = record->colorSpace;
  info->order = record->order;
  // Pattern cells are always 8 bits per sample; the stride is width bytes for grey (colour space
  // 1) and three times width otherwise, with no row padding.
  info->bits = 8;
  info->width = record->width;
  info->height = record->height;
  info->data = bits;
  info->stride = record->colorSpace == 1 ? size_t(record->width) : 3 * size_t(record->width);
  info->dataBytes = record->size > 0 ? size_t(record->size) : 0;
  return 0;
}

// A missing colour is other; form 1 reads one ink byte and every other form reads three RGB bytes.
int32_t IMG_RopDataConversionLib_ClassifyColor(int32_t colorForm, const uint8_t* colour) {
  if (colour == nullptr) return IMG_ROP_OTHER;
  if (colorForm == 1) return greyClass(colour[0]);
  return rgbClass(colour[0], colour[1], colour[2]);
}

void IMG_RopDataConversionLib_SetBlack(int32_t colorForm, uint8_t* colour) {
  if (colour == nullptr) return;
  if (colorForm == 1) {
    // In the grey form black is full ink, 255, the opposite of RGB, where black is 0.
    colour[0] = 255;
  } else {
    colour[0] = colour[1] = colour[2] = 0;
  }
}

void IMG_RopDataConversionLib_SetWhite(int32_t colorForm, uint8_t* colour) {
  if (colour == nullptr) return;
  if (colorForm == 1) {
    // Grey white means no ink, 0.
    colour[0] = 0;
  } else {
    colour[0] = colour[1] = colour[2] = 255;
  }
}
