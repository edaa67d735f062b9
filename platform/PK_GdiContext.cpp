// Device contexts, bitmap sections and text output of the platform's font
// services, and the table of the services' entries.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/PK_Gdi.h"
#include "platform/PK_GdiFont.h"

// A bitmap made by newBitmap: rowBytes is each row's length padded to a multiple of four bytes,
// bits holds rows * rowBytes zeroed bytes, colours is the two-entry table read only at one bit per
// pixel, and selected counts the contexts holding it.
struct PK_GdiBitmap {
  int32_t width = 0;
  int32_t rows = 0;
  int32_t bitCount = 1;
  int32_t rowBytes = 0;
  bool topDown = false;
  uint8_t* bits = nullptr;
  PK_RgbQuad colours[2]{};
  bool stock = false;
  bool deletePending = false;
  int32_t selected = 0;
};

// A context holds one font and one bitmap at a time, starting with its own stock pair made in
// createContext; mapMode only ever holds PK_MM_TEXT, since setMapMode refuses any other mode.
struct PK_GdiContext {
  bool display = false;
  int32_t mapMode = PK_MM_TEXT;
  uint32_t textColour = 0;
  PK_GdiFont* font = nullptr;
  PK_GdiFont* stockFont = nullptr;
  PK_GdiBitmap* bitmap = nullptr;
  PK_GdiBitmap* stockBitmap = nullptr;
};

// Folds every key field into one value in turn, so the order of the mix calls fixes the hash;
// width and rows share one 64-bit word, with width in the high half.
size_t PK_GdiTextCellHash::operator()(const PK_GdiTextCellKey& k) const {
  uint64_t h = 0x9E3779B97F4A7C15u;
  auto mix = [&h](uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
  };
  mix(k.glyph);
  for (FT_Fixed r : k.rotation) mix(static_cast<uint64_t>(r));
  mix(static_cast<uint64_t>(k.x));
  mix(static_cast<uint64_t>(k.y));
  mix(static_cast<uint64_t>(static_cast<uint32_t>(k.width)) << 32 | static_cast<uint32_t>(k.rows));
  return static_cast<size_t>(h);
}

namespace {

// Frees the pixel buffer with free, matching the calloc in newBitmap, before the struct itself.
void destroyBitmap(PK_GdiBitmap* bitmap) {
  std::free(bitmap->bits);
  delete bitmap;
}

PK_GdiBitmap* newBitmap(int32_t width, int32_t rows, int32_t bitCount, bool topDown) {
  // Rows are padded to whole 32-bit words: width 10 at 1 bit gives (10 + 31) / 32 * 4 = 4 bytes,
  // and at 24 bits (240 + 31) / 32 * 4 = 32 bytes. The sums are done in 64 bits so large widths do
  // not overflow before the size check.
  int64_t rowBytes = (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4;
  int64_t bytes = rowBytes * rows;
  // Non-positive sizes and buffers above 2^34 bytes give null, and this check comes before any
  // allocation.
  if (width <= 0 || rows <= 0 || bytes > (int64_t{1} << 34)) return nullptr;
  auto* bitmap = new PK_GdiBitmap;
  // calloc zeroes the pixels, so a new bitmap starts as colour-table entry 0 at one bit, or black
  // at 24 bits.
  bitmap->bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (bitmap->bits == nullptr) {
    delete bitmap;
    return nullptr;
  }
  bitmap->width = width;
  bitmap->rows = rows;
  bitmap->bitCount = bitCount;
  bitmap->rowBytes = static_cast<int32_t>(rowBytes);
  bitmap->topDown = topDown;
  return bitmap;
}

// The life of a font or a bitmap (Object) in the contexts: selected into its
// slot of a context, counted while selected; deleted at once unless it is a
// stock object or selected; a context's own one released once no context
// holds it.
template <class Object, Object* PK_GdiContext::*Slot, void (*Destroy)(Object*)>
struct GdiObject {
  // Puts the object in the context's slot and returns the one it replaces, moving one count from
  // the old object to the new; a null context or object, or one marked deletePending, changes
  // nothing and gives null.
  static Object* Select(PK_GdiContext* context, Object* object) {
    if (context == nullptr || object == nullptr || object->deletePending) return nullptr;
    Object* previous = context->*Slot;
    context->*Slot = object;
    object->selected++;
    previous->selected--;
    return previous;
  }
  // Destroys at once only an object that is neither stock nor selected; otherwise it does nothing.
  static void Delete(Object* object) {
    if (object == nullptr || object->stock || object->selected > 0) return;
    Destroy(object);
  }
  // Destroys an object only once it is both marked deletePending and held by no context;
  // deleteContext calls it for the context's own pair.
  static void Release(Object* object) {
    if (object != nullptr && object->deletePending && object->selected == 0) Destroy(object);
  }
};

// Font and Bitmap bind the template to the font and bitmap slots and to the function that frees
// each kind.
typedef GdiObject<PK_GdiFont, &PK_GdiContext::font, PK_GdiFont_Destroy> Font;
typedef GdiObject<PK_GdiBitmap, &PK_GdiContext::bitmap, destroyBitmap> Bitmap;

int32_t platformClass() { return PK_PLATFORM_CLASS; }

// Builds a context holding its own stock font and a 1x1 top-down one-bit bitmap, each selected
// once; when the bitmap cannot be made, the font is freed and null is returned. The stock font is
// not realised here: fontOf does that on first use.
PK_GdiContext* createContext(bool display) {
  auto* context = new PK_GdiContext;
  context->display = display;
  context->stockFont = PK_GdiFont_CreateStock();
  context->stockBitmap = newBitmap(1, 1, 1, true);
  if (context->stockBitmap == nullptr) {
    PK_GdiFont_Destroy(context->stockFont);
    delete context;
    return nullptr;
  }
  context->stockBitmap->stock = true;
  // Entry 0 is black and entry 1 white.
  context->stockBitmap->colours[0] = {0, 0, 0, 0};
  context->stockBitmap->colours[1] = {255, 255, 255, 0};
  context->font = context->stockFont;
  context->font->selected++;
  context->bitmap = context->stockBitmap;
  context->bitmap->selected++;
  return context;
}

PK_GdiContext* createDisplayContext() { return createContext(true); }

// The given context is only checked for null; the new context takes nothing from it and is not a
// display one.
PK_GdiContext* createCompatibleContext(PK_GdiContext* context) {
  if (context == nullptr) return nullptr;
  return createContext(false);
}

// Only PK_MM_TEXT is accepted; any other mode, or a null context, returns 0 and leaves the mode as
// it was.
int32_t setMapMode(PK_GdiContext* context, int32_t mode) {
  if (context == nullptr || mode != PK_MM_TEXT) return 0;
  int32_t previous = context->mapMode;
  context->mapMode = mode;
  return previous;
}

void deleteContext(PK_GdiContext* context) {
  if (context == nullptr) return;
  // The counts drop first, so a stock object that is still selected here reaches zero before
  // Release checks it.
  context->font->selected--;
  context->bitmap->selected--;
  // The context's own objects go with it unless another context still holds
  // them; the objects selected into it stay alive.
  context->stockFont->deletePending = true;
  context->stockBitmap->deletePending = true;
  Font::Release(context->stockFont);
  Bitmap::Release(context->stockBitmap);
  delete context;
}

// The face name as UTF-8: single-byte names are read in the code page of the
// character set (1252 for the symbol set).
std::string utf8OfUnits(const uint16_t* units, int32_t count) {
  std::string out;
  // Stops at the first zero unit or after count units; a surrogate pair becomes one code point,
  // e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes, and a
  // lone surrogate becomes U+FFFD.
  for (int32_t i = 0; i < count && units[i] != 0; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The wide face name is read up to PK_FACE_NAME_CHARS units and handed to the font as UTF-8.
PK_GdiFont* createFontW(const PK_LogFontW* logFont) {
  if (logFont == nullptr) return nullptr;
  return PK_GdiFont_Create(logFont->head, utf8OfUnits(logFont->faceName, PK_FACE_NAME_CHARS));
}

PK_GdiFont* createFontA(const PK_LogFontA* logFont) {
  if (logFont == nullptr) return nullptr;
  // The name may fill the array with no terminating zero, so the length is bounded by the array
  // size.
  int32_t length = 0;
  while (length < PK_FACE_NAME_CHARS && logFont->faceName[length] != '\0') ++length;
  uint16_t units[PK_FACE_NAME_CHARS];
  // PK_Gdi_Decode would turn symbol bytes into 0xF000 plus the byte, so a symbol font's name is
  // read as ANSI instead.
  uint8_t charSet = logFont->head.charSet == PK_SYMBOL_CHARSET ? PK_ANSI_CHARSET
                                                               : logFont->head.charSet;
  // Each byte yields at most one unit, so PK_FACE_NAME_CHARS units hold the whole decoded name.
  int32_t count = PK_Gdi_Decode(charSet, reinterpret_cast<const uint8_t*>(logFont->faceName),
                                length, units, PK_FACE_NAME_CHARS);
  return PK_GdiFont_Create(logFont->head, utf8OfUnits(units, count));
}

// The selected font, realised; NULL when it cannot be.
PK_GdiFont* fontOf(PK_GdiContext* context) {
  // The stock font of a new context is realised here on first use; a font that cannot be realised
  // makes every text call on the context fail.
  if (context == nullptr || context->font == nullptr) return nullptr;
  return PK_GdiFont_Realise(context->font) ? context->font : nullptr;
}

uint32_t getOutlineTextMetrics(PK_GdiContext* context, uint32_t size,
                               PK_OutlineTextMetric* buffer) {
  return PK_GdiFont_OutlineMetrics(fontOf(context), size, buffer);
}

int32_t getTextMetrics(PK_GdiContext* context, PK_TextMetric* metric) {
  PK_GdiFont* font = fontOf(context);
  if (font == nullptr || metric == nullptr) return 0;
  *metric = font->metric;
  return 1;
}

// Sums the advance of each unit's glyph; the width is truncated to 32 bits, and the height is the
// font's cell height whatever the text, so an empty string gives cx 0 and the full height.
int32_t extentOfUnits(PK_GdiFont* font, const uint16_t* units, int32_t count, PK_Size* size) {
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i)
    total += PK_GdiFont_Advance(font, PK_GdiFont_GlyphIndex(font, units[i]));
  size->cx = static_cast<int32_t>(total);
  size->cy = font->metric.height;
  return 1;
}

int32_t getTextExtentW(PK_GdiContext* context, const uint16_t* units, int32_t count,
                       PK_Size* size) {
  PK_GdiFont* font = fontOf(context);
  if (font == nullptr || size == nullptr || count < 0 || (count > 0 && units == nullptr))
    return 0;
  return extentOfUnits(font, units, count, size);
}

// Bytes of the font's character set as UTF-16 units.
bool decodeBytes(PK_GdiFont* font, const uint8_t* bytes, int32_t count, std::u16string* out) {
  // Bytes are decoded in the realised character set of the font, not the requested one.
  if (count < 0 || (count > 0 && bytes == nullptr)) return false;
  // Sized for the worst case of one unit per byte, then cut to what the decoder wrote: each
  // two-byte character of the double-byte sets gives one unit.
  out->resize(static_cast<size_t>(count));
  int32_t n = PK_Gdi_Decode(font->charSet, bytes, count,
                            reinterpret_cast<uint16_t*>(out->data()), count);
  out->resize(static_cast<size_t>(n));
  return true;
}

int32_t getTextExtentA(PK_GdiContext* context, const uint8_t* bytes, int32_t count,
                       PK_Size* size) {
  PK_GdiFont* font = fontOf(context);
  std::u16string units;
  if (font == nullptr || size == nullptr || !decodeBytes(font, bytes, count, &units)) return 0;
  return extentOfUnits(font, reinterpret_cast<const uint16_t*>(units.data()),
                       static_cast<int32_t>(units.size()), size);
}

uint32_t getGlyphOutlineW(PK_GdiContext* context, uint32_t code, uint32_t format,
                          PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                          const PK_Mat2* matrix) {
  PK_GdiFont* font = fontOf(context);
  // Codes above 0xFFFF are refused, since the glyph lookup takes a single UTF-16 unit.
  if (font == nullptr || code > 0xFFFF) return PK_GDI_ERROR;
  return PK_GdiFont_GlyphOutline(font, static_cast<uint16_t>(code), format, metrics, size,
                                 buffer, matrix);
}

uint32_t getGlyphOutlineA(PK_GdiContext* context, uint32_t code, uint32_t format,
                          PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                          const PK_Mat2* matrix) {
  PK_GdiFont* font = fontOf(context);
  if (font == nullptr || code > 0xFFFF) return PK_GDI_ERROR;
  // The code is first turned into a unit by PK_GdiFont_DecodeCode in the font's own character set.
  return PK_GdiFont_GlyphOutline(font, PK_GdiFont_DecodeCode(font, code), format, metrics, size,
                                 buffer, matrix);
}

PK_GdiBitmap* createDibSection(PK_GdiContext* context, const PK_BitmapInfo* info, void** bits) {
  // Cleared first, so every failure below leaves *bits null.
  if (bits != nullptr) *bits = nullptr;
  if (context == nullptr || info == nullptr || bits == nullptr) return nullptr;
  const PK_BitmapInfoHeader& h = info->header;
  // Only uncompressed one-plane bitmaps at 1 or 24 bits are made; INT32_MIN is refused because
  // negating it below would overflow.
  if (h.size < sizeof(PK_BitmapInfoHeader) || h.planes != 1 || h.compression != 0 ||
      (h.bitCount != 1 && h.bitCount != 24) || h.width <= 0 || h.height == 0 ||
      h.height == INT32_MIN)
    return nullptr;
  PK_GdiBitmap* bitmap =
      newBitmap(h.width, h.height < 0 ? -h.height : h.height, h.bitCount, h.height < 0);
  if (bitmap == nullptr) return nullptr;
  if (h.bitCount == 1) {
    // A clrUsed of 0 or above 2 reads both table entries; 1 reads only entry 0 and leaves entry 1
    // black.
    uint32_t used = h.clrUsed == 0 || h.clrUsed > 2 ? 2 : h.clrUsed;
    for (uint32_t i = 0; i < used; ++i) bitmap->colours[i] = info->colours[i];
  }
  *bits = bitmap->bits;
  return bitmap;
}

uint32_t setTextColor(PK_GdiContext* context, uint32_t colour) {
  if (context == nullptr) return 0;
  uint32_t previous = context->textColour;
  // Only the low 24 bits are kept; painterOf reads the low byte as red, then green, then blue.
  context->textColour = colour & 0xFFFFFF;
  return previous;
}

// Writes one pixel of the text colour.
struct Painter {
  PK_GdiBitmap* bitmap;
  uint8_t rgb[3];
  int index;  // 1-bit: the colour-table entry nearest the colour

  // Rows are stored bottom-up unless topDown, so device row y is stored row rows - 1 - y; one-bit
  // pixels are packed with the leftmost in the high bit, and 24-bit ones are stored blue first. x
  // and y must lie inside the bitmap.
  void paint(int32_t x, int32_t y) const {
    int32_t row = bitmap->topDown ? y : bitmap->rows - 1 - y;
    uint8_t* line = bitmap->bits + static_cast<size_t>(row) * bitmap->rowBytes;
    if (bitmap->bitCount == 1) {
      uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      if (index != 0)
        line[x >> 3] |= bit;
      else
        line[x >> 3] &= static_cast<uint8_t>(~bit);
    } else {
      uint8_t* p = line + 3 * static_cast<size_t>(x);
      p[0] = rgb[2];  // blue, green, red
      p[1] = rgb[1];
      p[2] = rgb[0];
    }
  }
};

Painter painterOf(PK_GdiContext* context) {
  Painter painter{context->bitmap, {}, 0};
  uint32_t c = context->textColour;
  painter.rgb[0] = static_cast<uint8_t>(c);
  painter.rgb[1] = static_cast<uint8_t>(c >> 8);
  painter.rgb[2] = static_cast<uint8_t>(c >> 16);
  // At one bit per pixel the text colour becomes the nearer of the two table entries by squared
  // RGB distance, with ties going to entry 0: pure red 0x0000FF is 65025 from black and 130050
  // from white, so it paints entry 0.
  long best = -1;
  for (int i = 0; i < 2; ++i) {
    const PK_RgbQuad& q = context->bitmap->colours[i];
    long dr = q.red - painter.rgb[0], dg = q.green - painter.rgb[1], db = q.blue - painter.rgb[2];
    long d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < best) {
      best = d;
      painter.index = i;
    }
  }
  return painter;
}

// The bytes a font keeps of rendered characters at most; past it the kept
// characters are dropped and rendering starts afresh.
constexpr size_t kTextCellBudget = size_t{4} << 20;

// Renders a character as TextOut draws it at the key's place: its outline,
// turned and moved, rasterised into the part of the bitmap its box covers.
// False when the glyph cannot be loaded or rendered.
bool renderTextCell(PK_GdiFont* font, const PK_GdiTextCellKey& key, bool turned,
                    const FT_Matrix& rotation, PK_GdiTextCell* cell) {
  // The outline is read from the face's glyph slot, which the next glyph load replaces.
  if (!PK_GdiFont_LoadOutline(font, key.glyph, true)) return false;
  FT_GlyphSlot slot = font->face->glyph;
  FT_Outline& outline = slot->outline;
  // The advance is kept before rotation, so it is the unturned horizontal advance in 26.6 units;
  // textOutUnits turns it itself.
  cell->advance = slot->advance.x;
  if (turned) FT_Outline_Transform(&outline, &rotation);
  // key.x and key.y hold the pen in 26.6 units, with y counted up from the bitmap's bottom, so
  // afterwards the outline lies in bitmap coordinates.
  FT_Outline_Translate(&outline, key.x, key.y);
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  // The 26.6 control box is rounded outward to whole pixels and clipped to the bitmap: xMin 130
  // and xMax 700 give columns 2 up to 11.
  int32_t x0 = static_cast<int32_t>(std::max<FT_Pos>(0, box.xMin >> 6));
  int32_t y0 = static_cast<int32_t>(std::max<FT_Pos>(0, box.yMin >> 6));
  int32_t x1 = static_cast<int32_t>(std::min<FT_Pos>(key.width, (box.xMax + 63) >> 6));
  int32_t y1 = static_cast<int32_t>(std::min<FT_Pos>(key.rows, (box.yMax + 63) >> 6));
  // A glyph with no points, such as a space, or one wholly outside the bitmap keeps no pixels but
  // still counts as rendered, so its advance is kept.
  if (outline.n_points <= 0 || x0 >= x1 || y0 >= y1) return true;
  int32_t w = x1 - x0, h = y1 - y0;
  // Cell rows are padded to 32-bit words like the bitmap's: w 10 gives pitch 4.
  int32_t pitch = (w + 31) / 32 * 4;
  cell->bits.assign(static_cast<size_t>(pitch) * h, 0);
  // Moves the clipped box's lower-left corner to the origin, where FT_Outline_Get_Bitmap puts the
  // target's lower-left corner.
  FT_Outline_Translate(&outline, -static_cast<FT_Pos>(x0) * 64, -static_cast<FT_Pos>(y0) * 64);
  FT_Bitmap target{};
  target.rows = static_cast<unsigned>(h);
  target.width = static_cast<unsigned>(w);
  target.pitch = pitch;
  target.buffer = cell->bits.data();
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  target.num_grays = 2;
  if (FT_Outline_Get_Bitmap(font->library, &outline, &target) != 0) return false;
  cell->x0 = x0;
  // top is the cell's first row counted down from the top of the bitmap, since y1 is counted up
  // from its bottom.
  cell->top = key.rows - y1;
  cell->w = w;
  cell->h = h;
  cell->pitch = pitch;
  return true;
}

// Paints the set pixels of a rendered character in the text colour; a one-bit
// bitmap takes them a byte at a time.
void paintTextCell(const Painter& painter, const PK_GdiTextCell& cell) {
  const PK_GdiBitmap* bitmap = painter.bitmap;
  int32_t bytes = (cell.w + 7) / 8;
  // Mask for the last byte of each cell row: w 10 needs 2 bytes and 8 * 2 - 10 = 6, so 0xFF << 6
  // keeps the two leftmost bits and drops the row padding.
  auto last = static_cast<uint8_t>(0xFFu << (8 * bytes - cell.w));
  // At one bit per pixel each cell byte is shifted into place: with x0 13 the shift is 5, so high
  // = v >> 5 goes into target byte b and low = v << 3 into byte b + 1.
  int32_t shift = cell.x0 & 7;
  for (int32_t r = 0; r < cell.h; ++r) {
    const uint8_t* source = cell.bits.data() + static_cast<size_t>(r) * cell.pitch;
    int32_t y = cell.top + r;
    int32_t row = bitmap->topDown ? y : bitmap->rows - 1 - y;
    uint8_t* target = bitmap->bits + static_cast<size_t>(row) * bitmap->rowBytes + (cell.x0 >> 3);
    for (int32_t b = 0; b < bytes; ++b) {
      uint8_t v = b + 1 == bytes ? static_cast<uint8_t>(source[b] & last) : source[b];
      if (v == 0) continue;
      // Other depths paint the set bits one pixel at a time through Painter.
      if (bitmap->bitCount != 1) {
        for (int32_t k = 0; k < 8; ++k)
          if (v & (0x80 >> k)) painter.paint(cell.x0 + 8 * b + k, y);
        continue;
      }
      auto high = static_cast<uint8_t>(v >> shift);
      auto low = static_cast<uint8_t>(v << (8 - shift));
      if (painter.index != 0) {
        target[b] |= high;
        // low is zero whenever shift is 0, so the byte past the cell is only touched when bits
        // spill into it.
        if (low != 0) target[b + 1] |= low;
      } else {
        target[b] &= static_cast<uint8_t>(~high);
        if (low != 0) target[b + 1] &= static_cast<uint8_t>(~low);
      }
    }
  }
}

// The pen starts from (x, y), the top-left of the first cell, and walks the baseline; each
// character's pixels are rendered once per glyph, rotation, 26.6 pen position and bitmap size,
// kept in the font and painted from there. A character that cannot be rendered returns 0, leaving
// those before it painted.
int32_t textOutUnits(PK_GdiContext* context, int32_t x, int32_t y, const uint16_t* units,
                     int32_t count) {
  PK_GdiFont* font = fontOf(context);
  if (font == nullptr || count < 0 || (count > 0 && units == nullptr)) return 0;
  PK_GdiBitmap* bitmap = context->bitmap;
  Painter painter = painterOf(context);
  // escapement is in radians; the matrix turns y-up outlines counter-clockwise by it, in 16.16
  // fixed point.
  double c = std::cos(font->escapement), s = std::sin(font->escapement);
  FT_Matrix rotation{static_cast<FT_Fixed>(std::lround(c * 65536)),
                     static_cast<FT_Fixed>(std::lround(-s * 65536)),
                     static_cast<FT_Fixed>(std::lround(s * 65536)),
                     static_cast<FT_Fixed>(std::lround(c * 65536))};
  // Escapements that are whole turns (multiples of 3600 tenths of a degree) skip the transform,
  // and their keys keep the default rotation so they share cells.
  bool turned = font->request.escapement % 3600 != 0;
  // The baseline origin of the first character, device pixels (y down).
  double penX = x + font->metric.ascent * s;
  // The ascent is walked along the turned downward direction: at escapement 0 the baseline sits
  // ascent pixels below y, and at 900 (s = 1) it sits ascent pixels right of x.
  double penY = y + font->metric.ascent * c;
  for (int32_t i = 0; i < count; ++i) {
    PK_GdiTextCellKey key;
    key.glyph = PK_GdiFont_GlyphIndex(font, units[i]);
    if (turned) {
      key.rotation[0] = rotation.xx;
      key.rotation[1] = rotation.xy;
      key.rotation[2] = rotation.yx;
      key.rotation[3] = rotation.yy;
    }
    // Device (penX + X, penY - Y) is (penX + X, rows - penY + Y) with y up.
    key.x = std::lround(penX * 64);
    // Device y grows downward, so it is flipped against the row count: penY 13 in a 20-row bitmap
    // gives (20 - 13) * 64 = 448.
    key.y = std::lround((bitmap->rows - penY) * 64);
    key.width = bitmap->width;
    key.rows = bitmap->rows;
    auto found = font->textCells.find(key);
    if (found == font->textCells.end()) {
      PK_GdiTextCell cell;
      if (!renderTextCell(font, key, turned, rotation, &cell)) return 0;
      size_t bytes = sizeof(PK_GdiTextCellKey) + sizeof(PK_GdiTextCell) + cell.bits.size();
      // Past the budget every kept cell of this font is dropped at once, before the new one is
      // added.
      if (font->textCellBytes + bytes > kTextCellBudget) {
        font->textCells.clear();
        font->textCellBytes = 0;
      }
      found = font->textCells.emplace(key, std::move(cell)).first;
      font->textCellBytes += bytes;
    }
    const PK_GdiTextCell& cell = found->second;
    paintTextCell(painter, cell);
    // Advances are 26.6 values; the pen moves along the turned baseline, so under an escapement y
    // falls as x grows.
    double advance = static_cast<double>(cell.advance) / 64;
    penX += advance * c;
    penY -= advance * s;
  }
  return 1;
}

int32_t textOutW(PK_GdiContext* context, int32_t x, int32_t y, const uint16_t* units,
                 int32_t count) {
  return textOutUnits(context, x, y, units, count);
}

// Decodes in the font's character set, then draws the units; fontOf runs twice, the second time
// finding the font already realised.
int32_t textOutA(PK_GdiContext* context, int32_t x, int32_t y, const uint8_t* bytes,
                 int32_t count) {
  PK_GdiFont* font = fontOf(context);
  std::u16string units;
  if (font == nullptr || !decodeBytes(font, bytes, count, &units)) return 0;
  return textOutUnits(context, x, y, reinterpret_cast<const uint16_t*>(units.data()),
                      static_cast<int32_t>(units.size()));
}

// Positional initialisation: the entries must stay in the order of PK_GdiOps's fields.
const PK_GdiOps kSystem = {
    platformClass,
    createDisplayContext,
    createCompatibleContext,
    setMapMode,
    deleteContext,
    createFontA,
    createFontW,
    Font::Select,
    Font::Delete,
    getOutlineTextMetrics,
    getTextMetrics,
    getTextExtentA,
    getTextExtentW,
    getGlyphOutlineA,
    getGlyphOutlineW,
    createDibSection,
    Bitmap::Select,
    Bitmap::Delete,
    setTextColor,
    textOutA,
    textOutW,
};

}  // namespace

// The table is static, so the pointer stays valid while the library is loaded.
const PK_GdiOps* PK_Gdi_System() { return &kSystem; }
