// The operating system's font services as the font engine needs them: device
// contexts, logical fonts realised from a face name, character set, weight,
// italic and pitch-and-family, text metrics in cell terms, character advances,
// glyph outlines (16.16 fixed point, y up) and 1-bit glyph bitmaps through a
// 2x2 matrix, and text written into a device-independent bitmap.
//
// On this system the services are FreeType and fontconfig; nothing outside
// platform/ calls either. The engine reaches the services through a table of
// entries (PK_GdiOps) so that tests can stand a recording double in their place.
//
// Units are device pixels. Heights follow the cell model: a positive logical
// height asks for the cell height (ascent + descent), a negative one for the
// character height (the em, cell height less internal leading), 0 for the
// default size. Byte codes are read in the code page of the realised font's
// character set; wide codes are UTF-16 units.
#pragma once

#include <cstddef>
#include <cstdint>

struct PK_GdiContext;  // a device context
struct PK_GdiFont;     // a logical font (realised when it is created)
struct PK_GdiBitmap;   // a device-independent bitmap section

// Character sets.
constexpr uint8_t PK_ANSI_CHARSET = 0;  // code page 1252
constexpr uint8_t PK_DEFAULT_CHARSET = 1;
constexpr uint8_t PK_SYMBOL_CHARSET = 2;  // byte c is the symbol code 0xF000 + c
constexpr uint8_t PK_SHIFTJIS_CHARSET = 128;     // 932
constexpr uint8_t PK_HANGUL_CHARSET = 129;       // 949
constexpr uint8_t PK_GB2312_CHARSET = 134;       // 936
constexpr uint8_t PK_CHINESEBIG5_CHARSET = 136;  // 950

// Pitch and family byte: bits 0-1 pitch, bits 4-7 family.
constexpr uint8_t PK_DEFAULT_PITCH = 0;
constexpr uint8_t PK_FIXED_PITCH = 1;
constexpr uint8_t PK_VARIABLE_PITCH = 2;
constexpr uint8_t PK_FF_DONTCARE = 0x00;
constexpr uint8_t PK_FF_ROMAN = 0x10;
constexpr uint8_t PK_FF_SWISS = 0x20;
constexpr uint8_t PK_FF_MODERN = 0x30;
constexpr uint8_t PK_FF_SCRIPT = 0x40;
constexpr uint8_t PK_FF_DECORATIVE = 0x50;

// Text-metric pitch-and-family bits.
constexpr uint8_t PK_TMPF_VARIABLE_PITCH = 0x01;  // set for proportional fonts
constexpr uint8_t PK_TMPF_VECTOR = 0x02;
constexpr uint8_t PK_TMPF_TRUETYPE = 0x04;

constexpr int32_t PK_FACE_NAME_CHARS = 32;  // with the terminating 0

// The head shared by both forms of a logical font.
struct PK_LogFontHead {
  int32_t height;       // > 0 cell height, < 0 character height, 0 default
  int32_t width;        // average character width; 0 keeps the face's proportions
  int32_t escapement;   // tenths of a degree, counter-clockwise as seen on the page
  int32_t orientation;  // tenths of a degree (taken as the escapement)
  int32_t weight;       // 0 default (400), 100..900
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeOut;
  uint8_t charSet;
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
};

// Face name in the code page of charSet (code page 1252 when that charset has
// none), 0-terminated within the field.
struct PK_LogFontA {
  PK_LogFontHead head;
  char faceName[PK_FACE_NAME_CHARS];
};

// Face name in UTF-16 units, 0-terminated within the field.
struct PK_LogFontW {
  PK_LogFontHead head;
  uint16_t faceName[PK_FACE_NAME_CHARS];
};

struct PK_TextMetric {
  int32_t height;  // ascent + descent
  int32_t ascent;
  int32_t descent;
  int32_t internalLeading;  // height less the em
  int32_t externalLeading;
  int32_t aveCharWidth;
  int32_t maxCharWidth;
  int32_t weight;
  int32_t overhang;
  int32_t digitizedAspectX;
  int32_t digitizedAspectY;
  uint16_t firstChar;
  uint16_t lastChar;
  uint16_t defaultChar;
  uint16_t breakChar;
  uint8_t italic;
  uint8_t underlined;
  uint8_t struckOut;
  uint8_t pitchAndFamily;
  uint8_t charSet;
};

// The outline metrics record: the fixed part, then the 0-terminated name
// strings (in the code page of the realised character set; code page 1252 for
// the symbol set), each named by its byte offset from the record's start.
// Style names are the usual ones: "Regular", "Bold", "Italic", "Bold Italic"
// (a face's "Book" or "Roman" is "Regular", "Oblique" is "Italic").
struct PK_OutlineTextMetric {
  uint32_t size;  // bytes of the whole record with its strings
  PK_TextMetric textMetric;
  uint32_t emSquare;  // design units per em
  int32_t ascender;   // typographic ascender, descender (negative) and line gap, pixels
  int32_t descender;
  int32_t lineGap;
  uint32_t familyName;  // offsets of the strings
  uint32_t faceName;
  uint32_t styleName;
  uint32_t fullName;
};

struct PK_Size {
  int32_t cx;
  int32_t cy;
};

// A 2x2 matrix in 16.16 fixed point applied to glyph points (x, y), y up:
// x' = m11 x + m21 y, y' = m12 x + m22 y.
struct PK_Mat2 {
  int32_t m11;
  int32_t m12;
  int32_t m21;
  int32_t m22;
};

constexpr int32_t PK_FIXED_ONE = 0x10000;

// Glyph metrics of one character, pixels: the black box (the inked area; 1 x 1
// for an empty glyph), its upper-left corner relative to the glyph origin on
// the baseline (y up) and the advance.
struct PK_GlyphMetrics {
  uint32_t blackBoxX;
  uint32_t blackBoxY;
  int32_t originX;
  int32_t originY;
  int16_t cellIncX;
  int16_t cellIncY;
};

// Glyph formats.
constexpr uint32_t PK_GGO_METRICS = 0;  // metrics only; the result is 0
constexpr uint32_t PK_GGO_BITMAP = 1;   // 1-bit rows, 32-bit aligned, first row on top
constexpr uint32_t PK_GGO_NATIVE = 2;   // the native outline (below)
// Failure of a glyph call.
constexpr uint32_t PK_GDI_ERROR = 0xFFFFFFFFu;

// Native outline, little-endian, after the matrix:
//   polygon header (16 bytes): uint32 bytes of the polygon with its header,
//     uint32 PK_TT_POLYGON_TYPE, int32 x, int32 y of the start point (16.16);
//   then records up to the polygon's end: uint16 type, uint16 point count n,
//     n points (int32 x, int32 y, 16.16).
//   PK_TT_PRIM_LINE: straight segments to each point.
//   PK_TT_PRIM_QSPLINE: a quadratic B-spline: points q0..q(n-1), the implied
//     on-curve points being the midpoints of consecutive control points, the
//     last point on the curve.
//   PK_TT_PRIM_CSPLINE: cubic segments (control, control, end) of faces with
//     cubic outlines.
// Contours start on the outline and close back to their start point.
constexpr uint32_t PK_TT_POLYGON_TYPE = 24;
constexpr uint16_t PK_TT_PRIM_LINE = 1;
constexpr uint16_t PK_TT_PRIM_QSPLINE = 2;
constexpr uint16_t PK_TT_PRIM_CSPLINE = 3;
constexpr size_t PK_TT_POLYGON_HEADER_BYTES = 16;
constexpr size_t PK_TT_CURVE_HEADER_BYTES = 4;

// A bitmap section's header (40 bytes) and colour table.
struct PK_BitmapInfoHeader {
  uint32_t size;  // 40
  int32_t width;
  int32_t height;  // negative: first row on top
  uint16_t planes;
  uint16_t bitCount;  // 1 or 24
  uint32_t compression;  // 0
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(PK_BitmapInfoHeader) == 40);

struct PK_RgbQuad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};

struct PK_BitmapInfo {
  PK_BitmapInfoHeader header;
  PK_RgbQuad colours[3];
};
static_assert(sizeof(PK_BitmapInfo) == 52);

// Colours are 0x00BBGGRR.
constexpr uint32_t PK_RGB(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

constexpr int32_t PK_MM_TEXT = 1;

// Platform classes (the font engine's table): 6 is this system's.
constexpr int32_t PK_PLATFORM_CLASS = 6;

// The services. Every entry is safe with NULL handles (a failure result).
struct PK_GdiOps {
  // The platform class of the system.
  int32_t (*PlatformClass)();

  // The display context and a memory context compatible with it; NULL on
  // failure. A new memory context holds the system font, which SelectFont hands
  // back the first time; deleting that font does nothing.
  PK_GdiContext* (*CreateDisplayContext)();
  PK_GdiContext* (*CreateCompatibleContext)(PK_GdiContext* context);
  // The previous mode (0 on failure); PK_MM_TEXT is the only mode.
  int32_t (*SetMapMode)(PK_GdiContext* context, int32_t mode);
  // Releases the context; the objects selected into it stay alive.
  void (*DeleteContext)(PK_GdiContext* context);

  // A logical font: the face best matching the request (face name, then
  // character set, pitch and family; weight and italic choose the style and
  // are simulated when the face lacks them), realised at the asked size.
  // NULL on failure.
  PK_GdiFont* (*CreateFontA)(const PK_LogFontA* logFont);
  PK_GdiFont* (*CreateFontW)(const PK_LogFontW* logFont);
  // Selects the font into the context and gives the one it held (NULL on failure).
  PK_GdiFont* (*SelectFont)(PK_GdiContext* context, PK_GdiFont* font);
  // Deletes a font; a font selected into a context is not deleted (nor is the
  // system font).
  void (*DeleteFont)(PK_GdiFont* font);

  // The selected font's outline metrics: with size 0 or no buffer the bytes
  // needed; else the record written into size bytes (the bytes written, 0 when
  // size is short). 0 when the font has no outlines.
  uint32_t (*GetOutlineTextMetrics)(PK_GdiContext* context, uint32_t size,
                                    PK_OutlineTextMetric* buffer);
  // 1 with the selected font's metrics, 0 on failure.
  int32_t (*GetTextMetrics)(PK_GdiContext* context, PK_TextMetric* metric);
  // The string's extent: cx the sum of the advances, cy the cell height; 1 or 0.
  // Bytes are read in the code page of the font's character set (a lead byte
  // with its trail byte is one character).
  int32_t (*GetTextExtentA)(PK_GdiContext* context, const uint8_t* bytes, int32_t count,
                            PK_Size* size);
  int32_t (*GetTextExtentW)(PK_GdiContext* context, const uint16_t* units, int32_t count,
                            PK_Size* size);

  // One character of the selected font in a format (PK_GGO_*), through the
  // matrix: with size 0 or no buffer the bytes needed (0 for an empty glyph);
  // else the bytes written. PK_GDI_ERROR on failure or when size is short.
  // The A form takes a byte code (lead << 8 | trail for a double-byte
  // character), the W form a UTF-16 unit. Metrics are filled in every case.
  uint32_t (*GetGlyphOutlineA)(PK_GdiContext* context, uint32_t code, uint32_t format,
                               PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                               const PK_Mat2* matrix);
  uint32_t (*GetGlyphOutlineW)(PK_GdiContext* context, uint32_t code, uint32_t format,
                               PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                               const PK_Mat2* matrix);

  // A 1-bit or 24-bit section (rows 32-bit aligned; a negative height puts the
  // first row on top), its pixels at *bits (zero-filled); NULL and *bits NULL
  // on failure. The 1-bit colour table has clrUsed (or 2) entries.
  PK_GdiBitmap* (*CreateDibSection)(PK_GdiContext* context, const PK_BitmapInfo* info,
                                    void** bits);
  // Selects the section into the context (text is written into it) and gives the
  // one it held (the context's own 1 x 1 bitmap the first time); NULL on failure.
  PK_GdiBitmap* (*SelectBitmap)(PK_GdiContext* context, PK_GdiBitmap* bitmap);
  // A section selected into a context is not deleted.
  void (*DeleteBitmap)(PK_GdiBitmap* bitmap);
  // The previous text colour.
  uint32_t (*SetTextColor)(PK_GdiContext* context, uint32_t colour);
  // Writes the string in the selected font and text colour into the selected
  // bitmap, the top-left corner of the first character's cell at (x, y), the
  // text turned by the font's escapement about (x, y). The cell background is
  // left as it is; pixels are either set or left (no grey levels). 1 or 0.
  int32_t (*TextOutA)(PK_GdiContext* context, int32_t x, int32_t y, const uint8_t* bytes,
                      int32_t count);
  int32_t (*TextOutW)(PK_GdiContext* context, int32_t x, int32_t y, const uint16_t* units,
                      int32_t count);
};

// The system's services (FreeType and fontconfig).
const PK_GdiOps* PK_Gdi_System();

// The code page of a character set: 1252, 932, 949, 936, 950 (and the other
// single-byte sets: 1250, 1251, 1253..1258, 874); 0 for the symbol set.
int32_t PK_Gdi_CodePage(uint8_t charSet);
// 1 when the byte leads a two-byte character in the character set.
int32_t PK_Gdi_IsLeadByte(uint8_t charSet, uint8_t byte);
// Decodes count bytes of the character set into UTF-16 units (a symbol byte c
// becomes 0xF000 + c; a byte sequence without a character becomes 0xFFFD); the
// number of units written, at most capacity.
int32_t PK_Gdi_Decode(uint8_t charSet, const uint8_t* bytes, int32_t count, uint16_t* units,
                      int32_t capacity);
