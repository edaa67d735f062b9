#include <functional>
#include <random>
#include <vector>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/src/IMG_Imager.h"
#include "interface/HB_Exports.h"
#include "support/EnginePages.h"

namespace {

// A plain reader of the colour the image path draws for a pixel: direct RGB
// at 8 bits per sample (interleaved or three planes), grey and grey palette
// entries as 255 - value, RGB palette entries as they are, a missing entry as
// "none" (never black or white).
struct Image {
  int32_t kind = 0, order = 1, bits = 8, width = 1, height = 1;
  size_t stride = 0;
  std::vector<uint8_t> data, palette;
  int32_t entries = 0;

  IMG_RopImageInfo info(IMG_JobContext* owner) const {
    IMG_RopImageInfo i{};
    i.owner = owner;
    i.colorKind = kind;
    i.order = order;
    i.bits = uint8_t(bits);
    i.width = width;
    i.height = height;
    i.data = data.data();
    i.stride = stride;
    i.dataBytes = data.size();
    if (kind >= 2) {
      i.paletteEntryBits = 8;
      i.paletteEntryCount = uint16_t(entries);
      i.paletteByteSize = uint16_t(palette.size());
      i.palette = palette.data();
    }
    return i;
  }
  uint32_t sampleAt(int32_t x, int32_t y) const {
    const uint8_t* row = data.data() + y * stride;
    if (bits == 8) return row[x];
    const int32_t bit = x * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
  }
  int32_t entryClass(int32_t e) const {
    const int32_t r = kind == 2 ? palette[3 * e] : 255 - palette[e];
    const int32_t g = kind == 2 ? palette[3 * e + 1] : r, b = kind == 2 ? palette[3 * e + 2] : r;
    if (r == 0 && g == 0 && b == 0) return IMG_ROP_BLACK;
    if (r == 255 && g == 255 && b == 255) return IMG_ROP_WHITE;
    return IMG_ROP_OTHER;
  }
  int32_t reference(int32_t x, int32_t y) const {
    const uint8_t* row = data.data() + y * stride;
    int32_t r, g, b;
    if (kind == 0) {
      if (order == 1) {
        r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
      } else {
        r = row[x], g = row[width + x], b = row[2 * width + x];
      }
    } else {
      const uint32_t v = sampleAt(x, y);
      if (kind == 1) {
        // A grey value of n bits is ink: 2^n - 1 is full black.
        r = g = b = 255 - int32_t(v) * 255 / ((1 << bits) - 1);
      } else if (int32_t(v) >= entries) {
        return IMG_ROP_OTHER;
      } else if (kind == 2) {
        r = palette[3 * v], g = palette[3 * v + 1], b = palette[3 * v + 2];
      } else {
        r = g = b = 255 - palette[v];
      }
    }
    if (r == 0 && g == 0 && b == 0) return IMG_ROP_BLACK;
    if (r == 255 && g == 255 && b == 255) return IMG_ROP_WHITE;
    return IMG_ROP_OTHER;
  }
};

// Rows padded by up to padding - 1 bytes.
Image randomImage(std::mt19937& rng, int32_t kind, int32_t bits, int32_t order,
                  uint32_t padding = 3) {
  Image im;
  im.kind = kind, im.bits = bits, im.order = order;
  im.width = 1 + int32_t(rng() % 11);
  im.height = 1 + int32_t(rng() % 3);
  const size_t row = kind == 0 ? 3 * size_t(im.width) : (size_t(bits) * im.width + 7) / 8;
  im.stride = row + rng() % padding;  // padded rows too
  im.data.resize(im.stride * im.height);
  const bool bw = rng() % 2 == 0;  // mostly black and white, or anything
  for (uint8_t& byte : im.data) {
    if (kind == 0 || (kind == 1 && bits == 8)) {
      byte = bw ? (rng() % 2 ? 255 : 0) : uint8_t(rng() % 3 == 0 ? 128 : (rng() % 2 ? 255 : 0));
    } else {
      byte = uint8_t(rng());
    }
  }
  if (kind >= 2) {
    im.entries = 1 + int32_t(rng() % (1u << (bits > 2 ? 2 : bits)));
    if (kind == 2 && bits == 1 && im.entries > 2) im.entries = 2;
    for (int32_t e = 0; e < im.entries; ++e) {
      const uint8_t v = rng() % 4 == 0 ? 77 : (rng() % 2 ? 255 : 0);
      for (int32_t c = 0; c < (kind == 2 ? 3 : 1); ++c) im.palette.push_back(v);
    }
    if (kind == 2 && rng() % 4 == 0) im.palette[0] = 1;  // a coloured entry
  }
  return im;
}

void setSample(Image& im, int32_t x, int32_t y, uint32_t v) {
  uint8_t* row = im.data.data() + y * im.stride;
  if (im.bits == 8) {
    row[x] = uint8_t(v);
    return;
  }
  const int32_t bit = x * im.bits, shift = 8 - im.bits - bit % 8;
  const uint32_t field = ((1u << im.bits) - 1) << shift;
  row[bit / 8] = uint8_t((row[bit / 8] & ~field) | (v << shift));
}

class ConversionLibTest : public RopTest {};

TEST_F(ConversionLibTest, ClassifiesConvertsAndJudgesAsTheImagePathDraws) {
  std::mt19937 rng(33);
  struct Config {
    int32_t kind, bits, order;
  } configs[] = {{0, 8, 1}, {0, 8, 0}, {0, 1, 1}, {0, 4, 0}, {1, 8, 1}, {1, 4, 1}, {1, 1, 1},
                 {2, 8, 1}, {2, 4, 1}, {2, 1, 1}, {3, 8, 1}, {3, 4, 1}, {3, 1, 1}};
  for (const Config& config : configs)
    for (int32_t round = 0; round < 40; ++round) {
      const Image im = randomImage(rng, config.kind, config.bits, config.order);
      SCOPED_TRACE(testing::Message() << "kind " << config.kind << " bits " << config.bits
                                      << " order " << config.order << " round " << round);
      const IMG_RopImageInfo info = im.info(context);
      bool allBlackWhite = true;
      for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x) {
          const int32_t expected = im.reference(x, y);
          ASSERT_EQ(IMG_RopDataConversionLib_ClassifyPixel(&info, x, y), expected) << x << "," << y;
          allBlackWhite &= expected != IMG_ROP_OTHER;
        }
      const bool paletteRule = config.kind >= 2 && config.bits == 1 && im.entries >= 2;
      int32_t flag = -1;
      ASSERT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), 0);
      if (paletteRule) {
        // Judged from the first two entries alone.
        const int32_t e0 = im.entryClass(0), e1 = im.entryClass(1);
        const bool pair = (e0 == IMG_ROP_BLACK && e1 == IMG_ROP_WHITE) ||
                          (e0 == IMG_ROP_WHITE && e1 == IMG_ROP_BLACK);
        EXPECT_EQ(flag, pair ? 1 : 0);
      } else {
        EXPECT_EQ(flag, allBlackWhite ? 1 : 0);
      }
      IMG_RopMask mask{};
      ASSERT_EQ(IMG_RopDataConversionLib_ConvertToMask(&info, &mask), 0);
      const size_t row = (size_t(im.width) + 7) / 8;
      ASSERT_EQ(mask.byteCount, int32_t(row * im.height));
      for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x) {
          const bool set = (mask.bits[y * row + x / 8] >> (7 - x % 8)) & 1;
          if (paletteRule) {
            EXPECT_EQ(set, im.sampleAt(x, y) == 1);
          } else {
            EXPECT_EQ(set, im.reference(x, y) == IMG_ROP_WHITE) << x << "," << y;
          }
        }
      if (paletteRule && flag == 1) {
        // Set bits mark white pixels, or black ones when inverted.
        for (int32_t y = 0; y < im.height; ++y)
          for (int32_t x = 0; x < im.width; ++x) {
            const bool set = (mask.bits[y * row + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(set != (mask.inverted == 1), im.reference(x, y) == IMG_ROP_WHITE);
          }
      }
      HB_Services_Free(env.services, mask.bits);
    }
}

// The image path's own judgement. Each image is drawn through the exports with
// the copy operation at scales 1 and 2 over a background of a colour no image
// holds, and read back from the output: every device pixel an image covers
// shows black, white or another colour as the library classifies its source
// pixel, and the pixels around it keep the background. The library's mask,
// drawn as an image mask in a third colour, paints exactly the pixels the
// image shows white. The image's record is made as the job layer makes it
// from the host's call, and read through the command the reductions see.
class ConversionPages : public ConversionLibTest {
 protected:
  static constexpr uint16_t kPageWidth = 112, kPageHeight = 24;  // whole words of 16 pixels
  static constexpr int32_t kImagesPerPage = 4;

  // Host codes of the colour kinds and orders.
  static int32_t hostSpace(int32_t kind) {
    static const int32_t spaces[4] = {4, 3, 11, 10};
    return spaces[kind];
  }
  static int32_t hostOrder(int32_t order) { return order == 1 ? 1 : 2; }

  // Where image i lands at a scale: left, top.
  static int32_t left(int32_t i) { return 4 + 26 * i; }
  static int32_t top(int32_t scale) { return scale == 1 ? 4 : 12; }

  // The classes of the device pixels as the output shows them: 0 background,
  // else black, white or other; 8 the mask's colour.
  static constexpr int32_t kBackground = 0, kMaskColour = 8;

  // The command a reduction sees for the host's image, as the job layer
  // records it.
  IMG_Command* command(const Image& im) {
    IMG_ImageParameter p{};
    p.a = p.d = 1;
    p.width = uint16_t(im.width);
    p.height = uint16_t(im.height);
    p.bytesPerRow = uint16_t(im.stride);
    p.colorSpace = IMG_ConvertColorSpace(uint16_t(hostSpace(im.kind)));
    p.order = IMG_ConvertOrder(uint16_t(hostOrder(im.order)));
    p.depth = uint8_t(im.bits);
    p.imageSize = int32_t(im.data.size());
    if (im.kind >= 2) {
      p.paletteEntries = uint16_t(im.entries);
      p.paletteByteSize = int32_t(im.palette.size());
    }
    return IMG_Command_DrawImage(context, &p, nullptr, im.kind >= 2 ? im.palette.data() : nullptr,
                                 im.data.data(), 0);
  }

  // Background, then the images at both scales (or their masks).
  std::vector<uint32_t> drawPage(EnginePages& engine, const std::vector<Image>& images,
                                 const std::vector<IMG_RopMask>* masks) {
    HB_Handle* h = engine.handle();
    return engine.page([&] {
      EXPECT_EQ(HB_SetDrawMode(h, 2), 0);
      EXPECT_EQ(HB_SetSolidColor(h, 3, 4, kBackgroundRgb), 0);
      EXPECT_EQ(HB_DrawRectangle(h, 0, 0, kPageWidth, kPageHeight, 1), 0);
      EXPECT_EQ(HB_SetSolidColor(h, 3, 4, kMaskRgb), 0);
      for (int32_t scale : {1, 2})
        for (size_t i = 0; i < images.size(); ++i) {
          const Image& im = images[i];
          const float x = float(left(int32_t(i))), y = float(top(scale)), f = 1.0f / scale;
          if (masks != nullptr) {
            const IMG_RopMask& m = (*masks)[i];
            // Set bits are painted under polarity FALSE: white pixels, or the
            // entry-1 pixels of an inverted copy, whose clear bits are white.
            EXPECT_EQ(HB_DrawImageMask(h, x, y, f, 0, 0, f, 0, 0, im.width, im.height,
                                       m.inverted, m.byteCount, m.bits),
                      0);
            continue;
          }
          EXPECT_EQ(HB_SetRopMode(h, 2, 0xCC), 0);
          const bool indexed = im.kind >= 2;
          EXPECT_EQ(HB_DrawImage(h, x, y, f, 0, 0, f, 0, 0, im.width, im.height, 0, 0, 0, 1,
                                 hostSpace(im.kind), im.bits, indexed ? im.entries : 0,
                                 indexed ? int32_t(im.palette.size()) : 0,
                                 indexed ? im.palette.data() : nullptr, hostOrder(im.order),
                                 im.bits, 1, int32_t(im.data.size()), nullptr, im.data.data(),
                                 nullptr),
                    0);
          EXPECT_EQ(HB_SetRopMode(h, 1, 13), 0);
        }
    });
  }

  static int32_t classOf(uint32_t word) {
    uint8_t rgb[3];
    wordToRgb(word, rgb);
    if (std::memcmp(rgb, kBackgroundRgb, 3) == 0) return kBackground;
    if (std::memcmp(rgb, kMaskRgb, 3) == 0) return kMaskColour;
    if (rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) return IMG_ROP_BLACK;
    if (rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255) return IMG_ROP_WHITE;
    return IMG_ROP_OTHER;
  }

  static void wordToRgb(uint32_t word, uint8_t rgb[3]);

  static constexpr uint8_t kBackgroundRgb[3] = {40, 90, 160};
  static constexpr uint8_t kMaskRgb[3] = {200, 30, 70};
};

void ConversionPages::wordToRgb(uint32_t word, uint8_t rgb[3]) {
  rgb[0] = uint8_t(word >> 24), rgb[1] = uint8_t(word), rgb[2] = uint8_t(word >> 8);
}

TEST_F(ConversionPages, RenderedPixelsAreAsClassifiedAndMasksCoverTheWhitePixels) {
  EnginePages engine(kPageWidth, kPageHeight, [](JobRecords& r) {
    // Images at the output's resolution: at scale 1 a source pixel is one
    // device pixel, nothing reduced.
    r.init.imageResolutionX = r.init.imageResolutionY = r.init.outputResolutionX;
  });
  ASSERT_TRUE(engine.ready());
  std::mt19937 rng(3317);
  int32_t seenByKind[4] = {}, painted = 0;
  struct Config {
    int32_t kind, bits, order;
  } configs[] = {{0, 8, 1}, {0, 8, 0}, {0, 1, 1}, {0, 4, 0}, {1, 8, 1}, {1, 4, 1}, {1, 1, 1},
                 {2, 8, 1}, {2, 4, 1}, {2, 1, 1}, {3, 8, 1}, {3, 4, 1}, {3, 1, 1}};
  for (const Config& config : configs) {
    SCOPED_TRACE(testing::Message() << "kind " << config.kind << " bits " << config.bits
                                    << " order " << config.order);
    std::vector<Image> images;
    std::vector<IMG_RopImageInfo> infos;
    std::vector<IMG_Command*> commands;
    std::vector<IMG_RopMask> masks;
    std::vector<int32_t> blackWhite;
    for (int32_t i = 0; i < kImagesPerPage; ++i) {
      Image im = randomImage(rng, config.kind, config.bits, config.order, 5);
      // Every index names an entry (an index past the entries is "other" by
      // choice; the image path draws the zero-filled copy's entry).
      if (im.kind >= 2)
        for (int32_t y = 0; y < im.height; ++y)
          for (int32_t x = 0; x < im.width; ++x)
            if (int32_t(im.sampleAt(x, y)) >= im.entries) setSample(im, x, y, 0);
      images.push_back(im);
    }
    for (const Image& im : images) {
      commands.push_back(command(im));
      ASSERT_NE(commands.back(), nullptr);
      IMG_RopImageInfo info{};
      ASSERT_EQ(IMG_RopImageInfo_FromDrawImage(context, commands.back(), &info), 0);
      infos.push_back(info);
      IMG_RopMask mask{};
      ASSERT_EQ(IMG_RopDataConversionLib_ConvertToMask(&info, &mask), 0);
      masks.push_back(mask);
      int32_t flag = -1;
      ASSERT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), 0);
      blackWhite.push_back(flag);
    }
    const std::vector<uint32_t> drawn = drawPage(engine, images, nullptr);
    const std::vector<uint32_t> masked = drawPage(engine, images, &masks);
    int32_t differing = 0, seen[9] = {};
    for (int32_t Y = 0; Y < kPageHeight; ++Y)
      for (int32_t X = 0; X < kPageWidth; ++X) {
        int32_t want = kBackground;
        int32_t which = -1, at = 1;
        for (int32_t scale : {1, 2})
          for (int32_t i = 0; i < kImagesPerPage; ++i) {
            const Image& im = images[size_t(i)];
            const int32_t dx = X - left(i), dy = Y - top(scale);
            if (dx < 0 || dy < 0 || dx >= scale * im.width || dy >= scale * im.height) continue;
            want = IMG_RopDataConversionLib_ClassifyPixel(&infos[size_t(i)], dx / scale,
                                                          dy / scale);
            which = i, at = scale;
          }
        const int32_t got = classOf(drawn[size_t(Y) * kPageWidth + X]);
        ++seen[got];
        if (which >= 0 && blackWhite[size_t(which)] == 1 && got == IMG_ROP_OTHER)
          ADD_FAILURE() << "black and white, yet drawn in another colour: " << X << "," << Y;
        const int32_t gotMask = classOf(masked[size_t(Y) * kPageWidth + X]);
        // The mask paints the white pixels; the copied bits of a 1-bit
        // indexed image paint the pixels of entry 1 (set bits), or of entry 0
        // when inverted, which is white exactly when the image is black and white.
        int32_t wantMask = kBackground;
        if (which >= 0) {
          const Image& im = images[size_t(which)];
          const uint32_t v = im.sampleAt((X - left(which)) / at, (Y - top(at)) / at);
          const bool copied = im.kind >= 2 && im.bits == 1 && im.entries >= 2;
          const bool painted = copied ? v == (masks[size_t(which)].inverted ? 0u : 1u)
                                      : want == IMG_ROP_WHITE;
          if (painted) wantMask = kMaskColour;
        }
        const bool maskOk = gotMask == wantMask;
        painted += gotMask == kMaskColour;
        if ((got != want || !maskOk) && ++differing <= 8)
          ADD_FAILURE() << "device pixel " << X << "," << Y << " image " << which << ": library "
                        << want << ", drawn " << got << " (word " << std::hex
                        << drawn[size_t(Y) * kPageWidth + X] << std::dec << "), mask " << gotMask;
      }
    EXPECT_EQ(differing, 0);
    seenByKind[config.kind] |= (seen[IMG_ROP_BLACK] ? 1 : 0) | (seen[IMG_ROP_WHITE] ? 2 : 0) |
                               (seen[IMG_ROP_OTHER] ? 4 : 0);
    for (size_t i = 0; i < commands.size(); ++i) {
      HB_Services_Free(env.services, masks[i].bits);
      IMG_Command_Release(commands[i]);
    }
  }
  // Every kind showed black, white and other pixels; masks painted.
  for (int32_t kind = 0; kind < 4; ++kind) EXPECT_EQ(seenByKind[kind], 7) << kind;
  EXPECT_GT(painted, 200);
}

TEST_F(ConversionLibTest, PartEdgeCases) {
  Image grey;
  grey.kind = 1, grey.width = 3, grey.height = 1, grey.stride = 3, grey.data = {0, 255, 0};
  int32_t flag = -1;
  IMG_RopImageInfo info = grey.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), 0);
  EXPECT_EQ(flag, 1);
  grey.data[1] = 254;
  info = grey.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), 0);
  EXPECT_EQ(flag, 0);

  // 1-bit indexed with entry 0 white: an inverted copy of the bits.
  Image bits;
  bits.kind = 2, bits.bits = 1, bits.width = 3, bits.height = 2, bits.stride = 2;
  bits.data = {0xA0, 0x77, 0x40, 0x99};
  bits.entries = 2, bits.palette = {255, 255, 255, 0, 0, 0};
  info = bits.info(context);
  IMG_RopMask mask{};
  ASSERT_EQ(IMG_RopDataConversionLib_ConvertToMask(&info, &mask), 0);
  EXPECT_EQ(mask.byteCount, 2);  // one byte per row, the row padding left out
  EXPECT_EQ(mask.bits[0], 0xA0);
  EXPECT_EQ(mask.bits[1], 0x40);
  EXPECT_EQ(mask.inverted, 1);
  HB_Services_Free(env.services, mask.bits);

  // 4-bit indexed with black and white entries.
  Image four;
  four.kind = 2, four.bits = 4, four.width = 3, four.height = 1, four.stride = 2;
  four.data = {0x01, 0x10}, four.entries = 2, four.palette = {0, 0, 0, 255, 255, 255};
  info = four.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), 0);
  EXPECT_EQ(flag, 1);
  // Index 1 of a one-entry palette is not black and white.
  Image one = bits;
  one.entries = 1, one.palette = {0, 0, 0};
  info = one.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), 0);
  EXPECT_EQ(flag, 0);
  one.data = {0x00, 0x00, 0x00, 0x00};
  info = one.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), 0);
  EXPECT_EQ(flag, 1);
}

TEST_F(ConversionLibTest, PixelMapComparison) {
  Image a;
  a.kind = 1, a.width = 2, a.height = 2, a.stride = 2, a.data = {0, 255, 255, 0};
  Image b = a;
  b.data = {255, 0, 0, 255};  // black wherever a is white
  int32_t match = -1, sets[2] = {9, 9};
  IMG_RopImageInfo ia = a.info(context), ib = b.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_ComparePixelMaps(&ia, &ib, &match, sets), 0);
  EXPECT_EQ(match, 1);
  EXPECT_EQ(sets[0], IMG_ROP_BLACK);
  EXPECT_EQ(sets[1], IMG_ROP_WHITE);
  Image c = a;
  c.height = 1, c.data = {0, 255};
  IMG_RopImageInfo ic = c.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_ComparePixelMaps(&ia, &ic, &match, sets), 0);
  EXPECT_EQ(match, 0);
  EXPECT_EQ(sets[0], 0);
  EXPECT_EQ(sets[1], 0);
  // Both sets mixed: no match.
  Image d = a;
  d.data = {0, 128, 255, 128};
  IMG_RopImageInfo id = d.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_ComparePixelMaps(&ia, &id, &match, sets), 0);
  EXPECT_EQ(match, 0);
  // A first image with a pixel neither black nor white fails.
  EXPECT_EQ(IMG_RopDataConversionLib_ComparePixelMaps(&id, &ia, &match, sets), -1);

  // Two 1-bit images with equal bits and swapped palettes.
  Image p;
  p.kind = 2, p.bits = 1, p.width = 8, p.height = 1, p.stride = 1, p.data = {0x5A};
  p.entries = 2, p.palette = {0, 0, 0, 255, 255, 255};
  Image q = p;
  q.palette = {255, 255, 255, 0, 0, 0};
  IMG_RopImageInfo ip = p.info(context), iq = q.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_ComparePixelMaps(&ip, &iq, &match, sets), 0);
  EXPECT_EQ(match, 1);
  EXPECT_EQ(sets[1], IMG_ROP_WHITE);
  EXPECT_EQ(sets[0], IMG_ROP_BLACK);
  q.data = {0xA5};  // inverted bits: the entries pair crosswise
  iq = q.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_ComparePixelMaps(&ip, &iq, &match, sets), 0);
  EXPECT_EQ(match, 1);
  EXPECT_EQ(sets[1], IMG_ROP_BLACK);
  EXPECT_EQ(sets[0], IMG_ROP_WHITE);
  q.data = {0xA4};
  iq = q.info(context);
  ASSERT_EQ(IMG_RopDataConversionLib_ComparePixelMaps(&ip, &iq, &match, sets), 0);
  EXPECT_EQ(match, 0);
}

// Records that promise more than their buffers hold are never read past them.
TEST_F(ConversionLibTest, HostileRecordsAreNotBlackAndWhite) {
  auto image = [&](int32_t kind, uint8_t depth, uint16_t width, uint16_t height,
                   uint16_t bytesPerRow, uint16_t entries, size_t heldImage, size_t heldPalette) {
    IMG_ImageParameter p{};
    p.a = p.d = 1;
    p.colorSpace = kind, p.order = 1, p.depth = depth, p.width = width, p.height = height;
    p.bytesPerRow = bytesPerRow, p.imageSize = int32_t(heldImage), p.paletteEntries = entries;
    p.paletteByteSize = int32_t(heldPalette);
    std::vector<uint8_t> data(heldImage, 0), palette(heldPalette, 0);
    return IMG_Command_DrawImage(context, &p, nullptr, heldPalette ? palette.data() : nullptr,
                                 heldImage ? data.data() : nullptr, 0);
  };
  struct Case {
    const char* what;
    IMG_Command* cmd;
  } cases[] = {
      {"rows beyond the data", image(1, 8, 4, 4, 4, 0, 12, 0)},
      {"stride below the row", image(0, 8, 4, 1, 11, 0, 12, 0)},
      {"zero width", image(1, 8, 0, 1, 4, 0, 4, 0)},
      {"zero height", image(1, 8, 4, 0, 4, 0, 4, 0)},
      {"entries beyond the palette", image(2, 8, 2, 1, 2, 200, 2, 6)},
      {"no image data", image(1, 8, 2, 1, 2, 0, 0, 0)},
      {"planes beyond the data", image(0, 8, 4, 2, 12, 0, 20, 0)},
      {"1-bit rows beyond the data", image(3, 1, 17, 3, 3, 2, 8, 2)},
      {"three entries of a 1-bit RGB palette", image(2, 1, 8, 1, 1, 3, 1, 9)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    IMG_RopImageInfo info{};
    ASSERT_EQ(IMG_RopImageInfo_FromDrawImage(context, k.cmd, &info), 0);
    int32_t flag = -1;
    EXPECT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), 0);
    EXPECT_EQ(flag, 0);
    IMG_RopMask mask{};
    EXPECT_EQ(IMG_RopDataConversionLib_ConvertToMask(&info, &mask), -1);
    int32_t match = -1, sets[2];
    EXPECT_EQ(IMG_RopDataConversionLib_ComparePixelMaps(&info, &info, &match, sets), -1);
    IMG_Command_Release(k.cmd);
  }
  // No classifier: grey with planes, an unknown kind.
  IMG_RopImageInfo info{};
  info.owner = context, info.colorKind = 1, info.order = 0, info.bits = 8;
  int32_t flag = 0;
  EXPECT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), -1);
  info.colorKind = 7, info.order = 1;
  EXPECT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), -1);
  info.colorKind = 1;
  info.owner = nullptr;
  EXPECT_EQ(IMG_RopDataConversionLib_IsBlackWhite(&info, &flag), -1);
}

TEST_F(ConversionLibTest, MaskAllocationFailureIsReported) {
  Image grey;
  grey.kind = 1, grey.width = 64, grey.height = 2, grey.stride = 64;
  grey.data.assign(128, 0);
  const IMG_RopImageInfo info = grey.info(context);
  env.exhaust();
  IMG_RopMask mask{};
  EXPECT_EQ(IMG_RopDataConversionLib_ConvertToMask(&info, &mask), -1);
  EXPECT_TRUE(logged("Cannot allocate buffer 16 bytes file = "));
  env.release();
}

}  // namespace
