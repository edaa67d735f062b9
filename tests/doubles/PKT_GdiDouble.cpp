/*
 * Supplies a table of GDI-like operations that act on in-memory contexts, fonts and DIB sections.
 * Each logged call is written down by name, with its arguments kept in the double's lists. Every
 * operation reaches the double through gCurrent, which the constructor sets and the destructor
 * restores, so a double must be alive while the table is used. Handles are raw pointers to
 * DoubleContext, DoubleFont and DoubleSection, counted by the live counters; selection is tracked
 * per object so that deletion skips objects still selected. PKT_NativeBuilder assembles glyph
 * outline bytes in a little-endian, 16.16 fixed-point layout.
 */
#include "doubles/PKT_GdiDouble.h"

#include <cstring>

namespace {

// Points at the innermost living double. Each constructor pushes onto this chain and each
// destructor pops, so a nested double restores the outer one.
PKT_GdiDouble* gCurrent = nullptr;

struct DoubleFont {
  PK_LogFontHead head{};
  // Marks a context's own default object, which deletion never frees.
  bool system = false;
  // Counts the contexts that currently have this object selected; deletion is skipped while the
  // count is above zero.
  int selected = 0;
};

struct DoubleSection {
  PK_BitmapInfo info{};
  std::vector<uint8_t> bits;
  int32_t rowBytes = 0;
  int32_t rows = 0;
  bool system = false;
  int selected = 0;
};

// Each context owns a default font and section, selected when the context is created, so select()
// always has a previous object to hand back.
struct DoubleContext {
  DoubleFont systemFont;
  DoubleSection systemSection;
  DoubleFont* font = nullptr;
  DoubleSection* section = nullptr;
  uint32_t textColour = 0;
};

// Handles are these objects' addresses cast to the opaque GDI types.
DoubleContext* contextOf(PK_GdiContext* c) { return reinterpret_cast<DoubleContext*>(c); }
DoubleFont* fontOf(PK_GdiFont* f) { return reinterpret_cast<DoubleFont*>(f); }
DoubleSection* sectionOf(PK_GdiBitmap* b) { return reinterpret_cast<DoubleSection*>(b); }

// Appends the entry name. glyphOutline logs nothing itself; its A and W wrappers do.
void log(const char* name) { gCurrent->calls.push_back(name); }

int32_t platformClass() {
  log("PlatformClass");
  return gCurrent->platformClass;
}

// The default section is one pixel wide and one row high, with four zeroed bytes making one padded
// row.
PK_GdiContext* newContext() {
  auto* c = new DoubleContext;
  c->systemFont.system = true;
  c->systemSection.system = true;
  c->systemSection.info.header.width = 1;
  c->systemSection.rows = 1;
  c->systemSection.rowBytes = 4;
  c->systemSection.bits.assign(4, 0);
  c->font = &c->systemFont;
  c->section = &c->systemSection;
  gCurrent->liveContexts_++;
  return reinterpret_cast<PK_GdiContext*>(c);
}

PK_GdiContext* createDisplayContext() {
  log("CreateDisplayContext");
  return newContext();
}

PK_GdiContext* createCompatibleContext(PK_GdiContext* context) {
  log("CreateCompatibleContext");
  return context != nullptr ? newContext() : nullptr;
}

// Only the text mapping mode is accepted and echoed back; any other mode, or a NULL context,
// yields 0.
int32_t setMapMode(PK_GdiContext* context, int32_t mode) {
  log("SetMapMode");
  return context != nullptr && mode == PK_MM_TEXT ? PK_MM_TEXT : 0;
}

// Deleting a context frees its own default font and section along with it.
void deleteContext(PK_GdiContext* context) {
  log("DeleteContext");
  if (context == nullptr) return;
  gCurrent->liveContexts_--;
  delete contextOf(context);
}

// The three created* lists grow together, so one index describes one created font.
PK_GdiFont* newFont(const PK_LogFontHead& head, const std::u16string& name, bool wide) {
  gCurrent->createdFonts.push_back(head);
  gCurrent->createdFaceNames.push_back(name);
  gCurrent->createdWide.push_back(wide);
  auto* f = new DoubleFont;
  f->head = head;
  gCurrent->liveFonts_++;
  return reinterpret_cast<PK_GdiFont*>(f);
}

// Narrow characters go through uint8_t so that bytes above 127 are not sign-extended: a char
// holding 0xE9 becomes U+00E9.
char16_t widen(char c) { return static_cast<char16_t>(static_cast<uint8_t>(c)); }
char16_t widen(uint16_t c) { return static_cast<char16_t>(c); }

// CreateFontA and CreateFontW: the face name widened unit by unit.
template <class LogFont>
PK_GdiFont* createFont(const char* entry, const LogFont* logFont, bool wide) {
  // The face name stops at the first zero or after PK_FACE_NAME_CHARS units, whichever comes
  // first.
  log(entry);
  if (logFont == nullptr) return nullptr;
  std::u16string name;
  for (int i = 0; i < PK_FACE_NAME_CHARS && logFont->faceName[i] != 0; ++i)
    name += widen(logFont->faceName[i]);
  return newFont(logFont->head, name, wide);
}

PK_GdiFont* createFontA(const PK_LogFontA* logFont) {
  return createFont("CreateFontA", logFont, false);
}

PK_GdiFont* createFontW(const PK_LogFontW* logFont) {
  return createFont("CreateFontW", logFont, true);
}

// SelectFont and SelectBitmap: the object takes the context's slot of its kind
// and the one it replaces is handed back.
template <class Handle, class Object>
Handle* select(const char* entry, PK_GdiContext* context, Handle* handle,
               Object* DoubleContext::*slot) {
  // The replaced object's count drops and the new one's rises, so a font selected into two
  // contexts has a count of 2 and survives one deselection. The previous object comes back as a
  // handle of the same kind.
  log(entry);
  if (context == nullptr || handle == nullptr) return nullptr;
  DoubleContext* c = contextOf(context);
  Object* previous = c->*slot;
  previous->selected--;
  c->*slot = reinterpret_cast<Object*>(handle);
  (c->*slot)->selected++;
  return reinterpret_cast<Handle*>(previous);
}

// DeleteFont and DeleteBitmap: the context's own objects and selected ones stay.
template <class Object>
void release(const char* entry, Object* object, int& live) {
  // live drops only when the object is actually freed.
  log(entry);
  if (object == nullptr || object->system || object->selected > 0) return;
  live--;
  delete object;
}

PK_GdiFont* selectFont(PK_GdiContext* context, PK_GdiFont* font) {
  return select("SelectFont", context, font, &DoubleContext::font);
}

void deleteFont(PK_GdiFont* font) { release("DeleteFont", fontOf(font), gCurrent->liveFonts_); }

uint32_t getOutlineTextMetrics(PK_GdiContext* context, uint32_t size,
                               PK_OutlineTextMetric* buffer) {
  // Follows the size-query protocol: a zero size or NULL buffer asks for the total, and a buffer
  // that is too small gets 0. Otherwise the structure is written with the two names after it. A
  // nonzero outlineMetricsSize is returned as it is, without writing anything.
  log("GetOutlineTextMetrics");
  PKT_GdiDouble& d = *gCurrent;
  if (context == nullptr || !d.hasOutlines) return 0;
  if (d.outlineMetricsSize != 0) return d.outlineMetricsSize;
  // The total counts each name's terminating zero. With fullName "Ab" and styleName "Bold" it is
  // sizeof(PK_OutlineTextMetric) + 3 + 5.
  uint32_t total = static_cast<uint32_t>(sizeof(PK_OutlineTextMetric) + d.fullName.size() + 1 +
                                         d.styleName.size() + 1);
  if (size == 0 || buffer == nullptr) return total;
  if (size < total) return 0;
  auto* bytes = reinterpret_cast<uint8_t*>(buffer);
  std::memset(bytes, 0, total);
  buffer->size = total;
  buffer->textMetric = d.metric;
  // The name fields are byte offsets from the start of the buffer. The style name follows the full
  // name and its zero, and the family and face names point at the full name.
  buffer->fullName = sizeof(PK_OutlineTextMetric);
  buffer->styleName = static_cast<uint32_t>(buffer->fullName + d.fullName.size() + 1);
  buffer->familyName = buffer->faceName = buffer->fullName;
  std::memcpy(bytes + buffer->fullName, d.fullName.c_str(), d.fullName.size() + 1);
  std::memcpy(bytes + buffer->styleName, d.styleName.c_str(), d.styleName.size() + 1);
  return total;
}

int32_t getTextMetrics(PK_GdiContext* context, PK_TextMetric* metric) {
  log("GetTextMetrics");
  // A zero metric height makes the call fail; the constructor sets it to 12.
  if (context == nullptr || metric == nullptr || gCurrent->metric.height == 0) return 0;
  *metric = gCurrent->metric;
  return 1;
}

// Codes without an entry fall back to defaultAdvance.
int32_t advanceOf(uint32_t code) {
  auto it = gCurrent->advances.find(code);
  return it != gCurrent->advances.end() ? it->second : gCurrent->defaultAdvance;
}

int32_t getTextExtentA(PK_GdiContext* context, const uint8_t* bytes, int32_t count,
                       PK_Size* size) {
  log("GetTextExtentA");
  if (context == nullptr || size == nullptr || bytes == nullptr) return 0;
  int32_t total = 0;
  uint8_t charSet = contextOf(context)->font->head.charSet;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t code = bytes[i];
    // A lead byte joins the next byte into one code, with the lead in the high byte: 0x82 followed
    // by 0xA0 looks up 0x82A0. A lead byte in the last position is counted alone.
    if (i + 1 < count && PK_Gdi_IsLeadByte(charSet, bytes[i])) {
      code = code << 8 | bytes[i + 1];
      ++i;
    }
    total += advanceOf(code);
  }
  size->cx = total;
  size->cy = gCurrent->metric.height;
  return 1;
}

int32_t getTextExtentW(PK_GdiContext* context, const uint16_t* units, int32_t count,
                       PK_Size* size) {
  log("GetTextExtentW");
  if (context == nullptr || size == nullptr || units == nullptr) return 0;
  int32_t total = 0;
  // Wide units are looked up with bit 16 set, so U+0041 uses key 0x10041 and never collides with
  // the narrow code 0x41.
  for (int32_t i = 0; i < count; ++i) total += advanceOf(0x10000u | units[i]);
  size->cx = total;
  size->cy = gCurrent->metric.height;
  return 1;
}

uint32_t glyphOutline(PK_GdiContext* context, uint32_t key, uint32_t format,
                      PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                      const PK_Mat2* matrix) {
  // NULL arguments return before anything is recorded. After that, the matrix is recorded before
  // the glyph is looked up, so a failing glyph still leaves an entry in matrices.
  if (context == nullptr || metrics == nullptr || matrix == nullptr) return PK_GDI_ERROR;
  gCurrent->matrices.push_back(*matrix);
  auto it = gCurrent->glyphs.find(key);
  // Keys without an entry use missingGlyph.
  const PKT_GdiGlyph& g = it != gCurrent->glyphs.end() ? it->second : gCurrent->missingGlyph;
  if (g.fails) return PK_GDI_ERROR;
  *metrics = g.metrics;
  // The metrics are already written when an unsupported format returns the error.
  if (format != PK_GGO_NATIVE && format != PK_GGO_BITMAP) return PK_GDI_ERROR;
  return PKT_GlyphBuffer(format == PK_GGO_NATIVE ? g.native : g.bitmap, size, buffer);
}

uint32_t getGlyphOutlineA(PK_GdiContext* context, uint32_t code, uint32_t format,
                          PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                          const PK_Mat2* matrix) {
  log("GetGlyphOutlineA");
  return glyphOutline(context, code, format, metrics, size, buffer, matrix);
}

uint32_t getGlyphOutlineW(PK_GdiContext* context, uint32_t code, uint32_t format,
                          PK_GlyphMetrics* metrics, uint32_t size, void* buffer,
                          const PK_Mat2* matrix) {
  log("GetGlyphOutlineW");
  // Uses the same wide-key rule as getTextExtentW.
  return glyphOutline(context, 0x10000u | code, format, metrics, size, buffer, matrix);
}

PK_GdiBitmap* createDibSection(PK_GdiContext* context, const PK_BitmapInfo* info, void** bits) {
  log("CreateDibSection");
  // bits is cleared first so that every failure leaves it NULL. The info is recorded before
  // failSection is checked, so refused requests are still listed in sections.
  if (bits != nullptr) *bits = nullptr;
  if (context == nullptr || info == nullptr || bits == nullptr) return nullptr;
  gCurrent->sections.push_back(*info);
  if (gCurrent->failSection) return nullptr;
  auto* s = new DoubleSection;
  s->info = *info;
  int32_t width = info->header.width;
  // A negative height marks a top-down section; the row count is its magnitude.
  s->rows = info->header.height < 0 ? -info->header.height : info->header.height;
  // Rows are padded to whole 32-bit words: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32
  // bytes, and at 1 bit gives 4 bytes.
  s->rowBytes = (width * info->header.bitCount + 31) / 32 * 4;
  s->bits.assign(static_cast<size_t>(s->rowBytes) * s->rows, 0);
  *bits = s->bits.data();
  gCurrent->liveSections_++;
  return reinterpret_cast<PK_GdiBitmap*>(s);
}

PK_GdiBitmap* selectBitmap(PK_GdiContext* context, PK_GdiBitmap* bitmap) {
  return select("SelectBitmap", context, bitmap, &DoubleContext::section);
}

void deleteBitmap(PK_GdiBitmap* bitmap) {
  release("DeleteBitmap", sectionOf(bitmap), gCurrent->liveSections_);
}

uint32_t setTextColor(PK_GdiContext* context, uint32_t colour) {
  log("SetTextColor");
  if (context == nullptr) return 0;
  // Returns the previous colour, which is 0 for a fresh context.
  uint32_t previous = contextOf(context)->textColour;
  contextOf(context)->textColour = colour;
  return previous;
}

// Writes the pattern in black (the text colour of the engine) into the section.
void writePattern(DoubleContext* c, int32_t x, int32_t y) {
  // Each '#' in row j, column i of textPattern marks the pixel (x + i, y + j) in the selected
  // section; pixels outside the section are skipped.
  DoubleSection* s = c->section;
  int32_t width = s->info.header.width;
  bool topDown = s->info.header.height < 0;
  for (size_t j = 0; j < gCurrent->textPattern.size(); ++j) {
    const std::string& row = gCurrent->textPattern[j];
    for (size_t i = 0; i < row.size(); ++i) {
      int32_t px = x + static_cast<int32_t>(i), py = y + static_cast<int32_t>(j);
      if (row[i] != '#' || px < 0 || py < 0 || px >= width || py >= s->rows) continue;
      // Bottom-up sections store the last row first, so y = 0 maps to line rows - 1.
      int32_t line = topDown ? py : s->rows - 1 - py;
      uint8_t* p = s->bits.data() + static_cast<size_t>(line) * s->rowBytes;
      if (s->info.header.bitCount == 1) {
        // One-bit pixels are packed from the high bit: x = 10 sets 0x20 in byte 1.
        p[px / 8] |= static_cast<uint8_t>(0x80 >> (px % 8));
      } else {
        // Other depths are written as three bytes per pixel, all set to zero.
        p[3 * px] = p[3 * px + 1] = p[3 * px + 2] = 0;
      }
    }
  }
}

// TextOutA and TextOutW: the text kept in its units, the pattern written.
template <class Unit>
int32_t textOut(const char* entry, PK_GdiContext* context, int32_t x, int32_t y,
                const Unit* text, int32_t count, std::vector<std::vector<Unit>>& kept) {
  // The origin and a copy of count units are recorded before the pattern is drawn into the
  // context's selected section.
  log(entry);
  if (context == nullptr || text == nullptr) return 0;
  gCurrent->textOrigins.push_back({x, y});
  kept.emplace_back(text, text + count);
  writePattern(contextOf(context), x, y);
  return 1;
}

int32_t textOutA(PK_GdiContext* context, int32_t x, int32_t y, const uint8_t* bytes,
                 int32_t count) {
  return textOut("TextOutA", context, x, y, bytes, count, gCurrent->textBytes);
}

int32_t textOutW(PK_GdiContext* context, int32_t x, int32_t y, const uint16_t* units,
                 int32_t count) {
  return textOut("TextOutW", context, x, y, units, count, gCurrent->textUnits);
}

// The table is filled by position, so its order must follow PK_GdiOps.
const PK_GdiOps kDouble = {
    platformClass,  createDisplayContext, createCompatibleContext, setMapMode,
    deleteContext,  createFontA,          createFontW,             selectFont,
    deleteFont,     getOutlineTextMetrics, getTextMetrics,         getTextExtentA,
    getTextExtentW, getGlyphOutlineA,     getGlyphOutlineW,        createDibSection,
    selectBitmap,   deleteBitmap,         setTextColor,            textOutA,
    textOutW,
};

// Both writers store little-endian, low byte first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Converts to 16.16 fixed point through int32_t so negative values wrap: 1.5 gives 0x00018000 and
// -1 gives 0xFFFF0000.
uint32_t fixed(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536)); }

}  // namespace

// Links this double in front of the previous one and sets metrics with a nonzero height, so
// getTextMetrics succeeds by default.
PKT_GdiDouble::PKT_GdiDouble() : previous_(gCurrent) {
  gCurrent = this;
  metric.height = 12;
  metric.ascent = 10;
  metric.descent = 2;
  metric.internalLeading = 2;
  metric.maxCharWidth = 10;
  metric.aveCharWidth = 6;
  metric.weight = 400;
}

PKT_GdiDouble::~PKT_GdiDouble() { gCurrent = previous_; }

// The table is the same for every double; its functions act on whichever double gCurrent names.
const PK_GdiOps* PKT_GdiDouble::ops() const { return &kDouble; }

int PKT_GdiDouble::Count(const std::string& name) const {
  int n = 0;
  for (const std::string& c : calls) n += c == name;
  return n;
}

// Clears only the recorded lists; the configuration and the live counters stay.
void PKT_GdiDouble::ClearCalls() {
  calls.clear();
  createdFonts.clear();
  createdFaceNames.clear();
  createdWide.clear();
  matrices.clear();
  textOrigins.clear();
  textUnits.clear();
  textBytes.clear();
  sections.clear();
}

// A NULL buffer or zero size returns the byte count, and a buffer that is too small gets
// PK_GDI_ERROR.
uint32_t PKT_GlyphBuffer(const std::vector<uint8_t>& data, uint32_t size, void* buffer) {
  auto bytes = static_cast<uint32_t>(data.size());
  if (size == 0 || buffer == nullptr) return bytes;
  if (size < bytes) return PK_GDI_ERROR;
  std::memcpy(buffer, data.data(), bytes);
  return bytes;
}

// Reads the font currently selected into the context, which is its default font's
// value-initialised head until another font is selected.
PK_LogFontHead PKT_GdiDouble::SelectedHead(PK_GdiContext* context) const {
  return contextOf(context)->font->head;
}

// Closes any open polygon, then writes a header: a zero placeholder for the polygon's byte size,
// the type, and the start point.
PKT_NativeBuilder& PKT_NativeBuilder::Polygon(double x, double y) {
  closePolygon();
  polygon_ = bytes_.size();
  put32(bytes_, 0);
  put32(bytes_, PK_TT_POLYGON_TYPE);
  put32(bytes_, fixed(x));
  put32(bytes_, fixed(y));
  return *this;
}

// A record is its type, its point count as 16 bits, then each point as two fixed values; it
// extends the open polygon.
PKT_NativeBuilder& PKT_NativeBuilder::Record(
    uint16_t type, const std::vector<std::pair<double, double>>& points) {
  put16(bytes_, type);
  put16(bytes_, static_cast<uint16_t>(points.size()));
  for (const auto& [x, y] : points) {
    put32(bytes_, fixed(x));
    put32(bytes_, fixed(y));
  }
  return *this;
}

// Patches the placeholder with the byte count from the header to the current end: a 16-byte
// polygon header plus one two-point record (4 + 16) gives 36. SIZE_MAX marks that no polygon is
// open.
void PKT_NativeBuilder::closePolygon() {
  if (polygon_ == SIZE_MAX) return;
  auto n = static_cast<uint32_t>(bytes_.size() - polygon_);
  for (int i = 0; i < 4; ++i) bytes_[polygon_ + i] = static_cast<uint8_t>(n >> (8 * i));
  polygon_ = SIZE_MAX;
}

// Closes the last polygon and returns a copy; later calls keep appending to the same bytes.
std::vector<uint8_t> PKT_NativeBuilder::Build() {
  closePolygon();
  return bytes_;
}
