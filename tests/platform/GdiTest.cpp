// The platform's font services against FreeType read directly (the same face
// file, the same hinting) and against iconv round trips.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PK_Gdi.h"
#include "support/FreeTypeMono.h"

namespace {

// Face files the FreeType oracle reads. The tests that use these two do not skip when they are
// absent, unlike the cubic and symbol tests.
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The system service table, taken once when the test binary starts; every call below goes through
// it.
const PK_GdiOps& gdi = *PK_Gdi_System();

// ---- Code pages ------------------------------------------------------------

struct DecodeCase {
  uint8_t charSet;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> units;
};

TEST(GdiCodePage, DecodesEachCharacterSet) {
  const DecodeCase cases[] = {
      {PK_ANSI_CHARSET, {'A', 0x80, 0xE9}, {'A', 0x20AC, 0x00E9}},
      {PK_SHIFTJIS_CHARSET, {0x82, 0xA0, 'a', 0x5C, 0xB1}, {0x3042, 'a', 0x5C, 0xFF71}},
      {PK_HANGUL_CHARSET, {0xB0, 0xA1, 'z'}, {0xAC00, 'z'}},
      {PK_GB2312_CHARSET, {0xD6, 0xD0}, {0x4E2D}},
      {PK_CHINESEBIG5_CHARSET, {0xA4, 0xA4}, {0x4E2D}},
      {PK_SYMBOL_CHARSET, {0x41, 0xFF}, {0xF041, 0xF0FF}},
      {204, {0xC0}, {0x0410}},  // Cyrillic A
      // A lead byte with a trail that makes no character, a lone lead byte at the end.
      {PK_SHIFTJIS_CHARSET, {0x81, 0x20, 0x82}, {0xFFFD, 0xFFFD}},
  };
  // Each case decodes into an 8-unit buffer trimmed to the returned count. A two-byte character
  // gives one unit, so the five bytes of the second case give four units.
  for (const DecodeCase& c : cases) {
    std::vector<uint16_t> units(8);
    int32_t n = PK_Gdi_Decode(c.charSet, c.bytes.data(), static_cast<int32_t>(c.bytes.size()),
                              units.data(), 8);
    units.resize(static_cast<size_t>(n));
    EXPECT_EQ(units, c.units) << "charset " << int(c.charSet);
  }
  uint16_t one[1];
  const uint8_t two[] = {'a', 'b'};
  // A capacity of one unit stops the decode after one unit, and a null source decodes nothing.
  EXPECT_EQ(PK_Gdi_Decode(PK_ANSI_CHARSET, two, 2, one, 1), 1);  // capacity bounds the units
  EXPECT_EQ(PK_Gdi_Decode(PK_ANSI_CHARSET, nullptr, 2, one, 1), 0);
  EXPECT_EQ(PK_Gdi_CodePage(PK_SYMBOL_CHARSET), 0);
  EXPECT_EQ(PK_Gdi_CodePage(77), 1252);  // a set without a code page of its own
  // Each lead-byte range is probed on both sides of its edge.
  EXPECT_TRUE(PK_Gdi_IsLeadByte(PK_SHIFTJIS_CHARSET, 0x9F));
  EXPECT_FALSE(PK_Gdi_IsLeadByte(PK_SHIFTJIS_CHARSET, 0xA0));
  EXPECT_TRUE(PK_Gdi_IsLeadByte(PK_SHIFTJIS_CHARSET, 0xFC));
  EXPECT_FALSE(PK_Gdi_IsLeadByte(PK_SHIFTJIS_CHARSET, 0xFD));
  EXPECT_TRUE(PK_Gdi_IsLeadByte(PK_HANGUL_CHARSET, 0xFE));
  EXPECT_FALSE(PK_Gdi_IsLeadByte(PK_ANSI_CHARSET, 0x81));
}

// Every two-byte code of the double-byte sets: a decoded character encodes back
// (with iconv in the other direction) to bytes that decode to it again.
TEST(GdiCodePage, DoubleByteCodesRoundTrip) {
  const std::pair<uint8_t, const char*> sets[] = {{PK_SHIFTJIS_CHARSET, "CP932"},
                                                  {PK_HANGUL_CHARSET, "CP949"},
                                                  {PK_GB2312_CHARSET, "CP936"},
                                                  {PK_CHINESEBIG5_CHARSET, "CP950"}};
  for (const auto& [charSet, name] : sets) {
    std::vector<uint8_t> bytes;
    // Every lead byte the service accepts is paired with every trail from 0x40 to 0xFE, so bytes
    // always holds whole pairs.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      if (!PK_Gdi_IsLeadByte(charSet, static_cast<uint8_t>(lead))) continue;
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        bytes.push_back(static_cast<uint8_t>(lead));
        bytes.push_back(static_cast<uint8_t>(trail));
      }
    }
    std::vector<uint16_t> units(bytes.size());
    int32_t n = PK_Gdi_Decode(charSet, bytes.data(), static_cast<int32_t>(bytes.size()),
                              units.data(), static_cast<int32_t>(units.size()));
    // Exactly one unit per pair, counting 0xFFFD for a pair that makes no character.
    ASSERT_EQ(static_cast<size_t>(n), bytes.size() / 2) << name;  // one unit per pair
    // Converts from UTF-16LE to the code page: the reverse of the service's direction.
    iconv_t back = iconv_open(name, "UTF-16LE");
    ASSERT_NE(back, reinterpret_cast<iconv_t>(-1));
    // Every decoded character encoded back, one after the other, decodes to the
    // same characters in one call.
    std::vector<uint16_t> decodedUnits;
    std::vector<uint8_t> encoded;
    for (int32_t i = 0; i < n; ++i) {
      // Replacement characters have no bytes to encode back to, so they are left out of both sides
      // of the comparison.
      if (units[i] == 0xFFFD) continue;
      // The unit split into little-endian bytes, as UTF-16LE input needs.
      char in[2] = {static_cast<char>(units[i] & 0xFF), static_cast<char>(units[i] >> 8)};
      char out[4];
      char* ip = in;
      char* op = out;
      size_t il = 2, ol = 4;
      // Resets the conversion state so that each character is encoded on its own.
      iconv(back, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(iconv(back, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << name << " " << i;
      decodedUnits.push_back(units[i]);
      // Appends the one or two bytes iconv wrote, from out up to op.
      encoded.insert(encoded.end(), out, op);
    }
    iconv_close(back);
    // Each character needs at least one byte, so the byte count is enough capacity for the units.
    std::vector<uint16_t> again(encoded.size());
    int32_t m = PK_Gdi_Decode(charSet, encoded.data(), static_cast<int32_t>(encoded.size()),
                              again.data(), static_cast<int32_t>(again.size()));
    again.resize(static_cast<size_t>(m));
    EXPECT_EQ(again, decodedUnits) << name;
    int decoded = static_cast<int>(decodedUnits.size());
    EXPECT_GT(decoded, 7000) << name;
  }
}

// ---- Fonts -------------------------------------------------------------------

// FreeType on a face file, sized as the services size it.
class Oracle {
 public:
  // face_ stays null when the file cannot be opened; the tests on optional faces check face() and
  // skip.
  explicit Oracle(const char* path) {
    FT_Init_FreeType(&library_);
    if (FT_New_Face(library_, path, 0, &face_) != 0) face_ = nullptr;
  }
  ~Oracle() {
    if (face_ != nullptr) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Face face() const { return face_; }
  const TT_OS2* os2() const {
    return static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  }
  // A size of ppem in 26.6 at 72 dpi makes the pixel size equal ppem, the em size the tests
  // request with a negative height.
  void SetEm(int ppem) { FT_Set_Char_Size(face_, 0, ppem * 64, 72, 72); }
  // The hinted outline of a character.
  const FT_Outline& Load(unsigned code, FT_Int32 target) {
    EXPECT_EQ(FT_Load_Char(face_, code, FT_LOAD_NO_BITMAP | target), 0);
    return face_->glyph->outline;
  }
  int Advance(unsigned code) {
    Load(code, FT_LOAD_DEFAULT);
    // The advance is in 26.6 units; adding 32 before the shift rounds to the nearest pixel, so 610
    // gives (610 + 32) >> 6 = 10.
    return static_cast<int>((face_->glyph->advance.x + 32) >> 6);
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// The struct is zeroed first, so copying at most size - 1 bytes always leaves the face name
// terminated.
PK_LogFontA logFont(const char* face, int32_t height, int32_t weight = 400, uint8_t italic = 0,
                    uint8_t charSet = PK_ANSI_CHARSET) {
  PK_LogFontA f{};
  f.head.height = height;
  f.head.weight = weight;
  f.head.italic = italic;
  f.head.charSet = charSet;
  std::strncpy(f.faceName, face, sizeof(f.faceName) - 1);
  return f;
}

// A memory context with a font selected; everything released at the end.
class Selected {
 public:
  explicit Selected(const PK_LogFontA& request) {
    display_ = gdi.CreateDisplayContext();
    memory_ = gdi.CreateCompatibleContext(display_);
    font_ = gdi.CreateFontA(&request);
    // initial_ is the font the new context had selected; it stays null when the font could not be
    // created, and ok() then fails.
    if (font_ != nullptr) initial_ = gdi.SelectFont(memory_, font_);
  }
  ~Selected() {
    // Selecting the initial font back returns this test's font, which is then deleted. A font that
    // is still selected is not deleted.
    if (initial_ != nullptr) gdi.DeleteFont(gdi.SelectFont(memory_, initial_));
    gdi.DeleteContext(memory_);
    gdi.DeleteContext(display_);
  }
  bool ok() const { return font_ != nullptr && initial_ != nullptr; }
  PK_GdiContext* dc() const { return memory_; }
  PK_TextMetric Metrics() const {
    PK_TextMetric m{};
    EXPECT_EQ(gdi.GetTextMetrics(memory_, &m), 1);
    return m;
  }
  // Asks for the size with a null buffer, then fills a buffer of that size. The second call must
  // return the same size.
  std::vector<uint8_t> OutlineMetrics() const {
    uint32_t size = gdi.GetOutlineTextMetrics(memory_, 0, nullptr);
    std::vector<uint8_t> buffer(size);
    if (size > 0) {
      EXPECT_EQ(gdi.GetOutlineTextMetrics(memory_, size,
                                          reinterpret_cast<PK_OutlineTextMetric*>(buffer.data())),
                size);
    }
    return buffer;
  }

 private:
  PK_GdiContext* display_ = nullptr;
  PK_GdiContext* memory_ = nullptr;
  PK_GdiFont* font_ = nullptr;
  PK_GdiFont* initial_ = nullptr;
};

// The name fields hold byte offsets from the start of the record; the string runs to its
// terminator.
std::string nameAt(const std::vector<uint8_t>& record, uint32_t PK_OutlineTextMetric::*field) {
  PK_OutlineTextMetric head;
  std::memcpy(&head, record.data(), sizeof(head));
  return reinterpret_cast<const char*>(record.data() + head.*field);
}

TEST(GdiFont, CharacterHeightIsTheEmAndCellHeightTheWindowsAscentPlusDescent) {
  Oracle oracle(kSans);
  ASSERT_NE(oracle.face(), nullptr);
  double upem = oracle.face()->units_per_EM;
  double ascent = oracle.os2()->usWinAscent, descent = oracle.os2()->usWinDescent;
  // A negative height asks for an em of that many pixels. Ascent and descent scale the Windows
  // metrics by em over units per em: at -13, ascent is the rounded value of usWinAscent × 13 /
  // upem.
  for (int32_t height : {-100, -13, -7}) {
    Selected s(logFont("DejaVu Sans", height));
    ASSERT_TRUE(s.ok());
    PK_TextMetric m = s.Metrics();
    int em = -height;
    EXPECT_EQ(m.ascent, std::lround(ascent * em / upem)) << height;
    EXPECT_EQ(m.descent, std::lround(descent * em / upem)) << height;
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_EQ(m.height - m.internalLeading, em);
    EXPECT_EQ(m.charSet, PK_ANSI_CHARSET);
    EXPECT_EQ(m.weight, 400);
    EXPECT_EQ(m.italic, 0);
    EXPECT_EQ(m.pitchAndFamily & PK_TMPF_TRUETYPE, PK_TMPF_TRUETYPE);
  }
  // A positive height asks for the cell height instead. The em becomes height × upem / (ascent +
  // descent), and the rounded cell lands within one pixel of the request.
  for (int32_t height : {100, 40, 19}) {
    Selected s(logFont("DejaVu Sans", height));
    PK_TextMetric m = s.Metrics();
    EXPECT_NEAR(m.height, height, 1) << height;
    EXPECT_EQ(m.height - m.internalLeading, std::lround(height * upem / (ascent + descent)));
  }
}

TEST(GdiFont, WidthScalesTheAverageCharacterWidth) {
  Oracle oracle(kSans);
  // The lambda builds the request in place, with width 30 asking for that average character width.
  Selected narrow([] {
    PK_LogFontA f = logFont("DejaVu Sans", -100);
    f.head.width = 30;
    return f;
  }());
  Selected plain(logFont("DejaVu Sans", -100));
  EXPECT_NEAR(narrow.Metrics().aveCharWidth, 30, 1);
  EXPECT_EQ(plain.Metrics().aveCharWidth,
            std::lround(oracle.os2()->xAvgCharWidth * 100.0 / oracle.face()->units_per_EM));
  PK_Size wide{}, thin{};
  const uint8_t text[] = {'M', 'M'};
  ASSERT_EQ(gdi.GetTextExtentA(plain.dc(), text, 2, &wide), 1);
  ASSERT_EQ(gdi.GetTextExtentA(narrow.dc(), text, 2, &thin), 1);
  // Two M's in the narrow font take less than 60% of the plain width, so the glyphs themselves are
  // narrowed, not only the reported average.
  EXPECT_LT(thin.cx, wide.cx * 6 / 10);
  EXPECT_EQ(thin.cy, wide.cy);  // the cell height stays
}

TEST(GdiFont, OutlineMetricsNameTheFaceInTheUsualStyleTerms) {
  struct Case {
    const char* face;
    int32_t weight;
    uint8_t italic;
    const char* family;
    const char* style;
  } cases[] = {
      {"DejaVu Sans", 400, 0, "DejaVu Sans", "Regular"},  // the face says "Book"
      {"DejaVu Sans", 700, 0, "DejaVu Sans", "Bold"},
      {"DejaVu Serif", 700, 0, "DejaVu Serif", "Bold"},
      {"DejaVu Sans Mono", 400, 0, "DejaVu Sans Mono", "Regular"},
  };
  for (const Case& c : cases) {
    Selected s(logFont(c.face, -40, c.weight, c.italic));
    std::vector<uint8_t> record = s.OutlineMetrics();
    // The record must at least hold the fixed header before its names are read.
    ASSERT_GE(record.size(), sizeof(PK_OutlineTextMetric)) << c.face;
    EXPECT_EQ(nameAt(record, &PK_OutlineTextMetric::familyName), c.family);
    EXPECT_EQ(nameAt(record, &PK_OutlineTextMetric::styleName), c.style) << c.face;
    std::string full = nameAt(record, &PK_OutlineTextMetric::fullName);
    // rfind from position 0 returns 0 only when the full name starts with the family.
    EXPECT_EQ(full.rfind(c.family, 0), 0u) << full;
    PK_OutlineTextMetric head;
    std::memcpy(&head, record.data(), sizeof(head));
    // The size field of the header equals the size the service asked for.
    EXPECT_EQ(head.size, record.size());
    EXPECT_EQ(head.emSquare, 2048u);
    EXPECT_EQ(head.textMetric.height, s.Metrics().height);
  }
  // A short buffer is refused.
  Selected s(logFont("DejaVu Sans", -40));
  // A buffer of only the header size is too short for the whole record, and the call returns 0
  // instead of a partial copy.
  std::vector<uint8_t> small(sizeof(PK_OutlineTextMetric));
  EXPECT_EQ(gdi.GetOutlineTextMetrics(s.dc(), static_cast<uint32_t>(small.size()),
                                      reinterpret_cast<PK_OutlineTextMetric*>(small.data())),
            0u);
}

TEST(GdiFont, BoldAndItalicAreSimulatedWhereTheFaceLacksThem) {
  // Whether the installed family has bold and italic faces or not, the realised
  // font reports both; where the style name shows the face lacks one, the glyphs
  // are slanted or emboldened.
  PK_Mat2 identity{PK_FIXED_ONE, 0, 0, PK_FIXED_ONE};
  // Counts the simulated styles seen, so the test skips when every family had real bold and italic
  // faces.
  int simulated = 0;
  for (const char* family : {"DejaVu Math TeX Gyre", "DejaVu Serif"}) {
    Selected upright(logFont(family, -50));
    Selected styled(logFont(family, -50, 700, 1));
    std::vector<uint8_t> record = styled.OutlineMetrics();
    std::string style = nameAt(record, &PK_OutlineTextMetric::styleName);
    EXPECT_EQ(styled.Metrics().italic, 1) << family;
    EXPECT_GE(styled.Metrics().weight, 700) << family;
    PK_GlyphMetrics a{}, b{};
    // PK_GGO_METRICS with no buffer fills only the metrics, which is all the comparison below
    // needs.
    gdi.GetGlyphOutlineA(upright.dc(), 'l', PK_GGO_METRICS, &a, 0, nullptr, &identity);
    gdi.GetGlyphOutlineA(styled.dc(), 'l', PK_GGO_METRICS, &b, 0, nullptr, &identity);
    if (style.find("Italic") == std::string::npos) {
      ++simulated;
      EXPECT_GT(b.blackBoxX, a.blackBoxX + 5) << family;  // slanted by a fifth of the height
    }
    if (style.find("Bold") == std::string::npos) {
      ++simulated;
      EXPECT_GT(b.cellIncX, a.cellIncX) << family;  // emboldening widens the advance
      EXPECT_GT(b.blackBoxY, a.blackBoxY) << family;
    }
  }
  if (simulated == 0) GTEST_SKIP() << "every installed family has bold italic faces";
}

TEST(GdiFont, AdvancesAreFreeTypesHintedAdvances) {
  Oracle oracle(kSans);
  oracle.SetEm(37);
  Selected s(logFont("DejaVu Sans", -37));
  const char* text = "Hello, World";
  int expected = 0;
  // Each character's advance is rounded on its own before summing, so the extent must add
  // whole-pixel hinted advances.
  for (const char* p = text; *p != '\0'; ++p) expected += oracle.Advance(static_cast<uint8_t>(*p));
  PK_Size size{};
  ASSERT_EQ(gdi.GetTextExtentA(s.dc(), reinterpret_cast<const uint8_t*>(text),
                               static_cast<int32_t>(std::strlen(text)), &size),
            1);
  EXPECT_EQ(size.cx, expected);
  EXPECT_EQ(size.cy, s.Metrics().height);
  const uint16_t wide[] = {'H', 0x00E9};
  ASSERT_EQ(gdi.GetTextExtentW(s.dc(), wide, 2, &size), 1);
  // The wide call takes the characters as UTF-16 units directly.
  EXPECT_EQ(size.cx, oracle.Advance('H') + oracle.Advance(0xE9));
  // The byte 0xE9 of code page 1252 is the same character.
  const uint8_t bytes[] = {0xE9};
  ASSERT_EQ(gdi.GetTextExtentA(s.dc(), bytes, 1, &size), 1);
  EXPECT_EQ(size.cx, oracle.Advance(0xE9));
}

// ---- Glyphs ------------------------------------------------------------------

struct NativeSummary {
  // Counts of each record kind, and the box over every point read. The box starts inverted, so the
  // first point sets all four sides.
  int polygons = 0;
  int lines = 0;
  int qsplines = 0;
  int cubics = 0;
  double box[4] = {1e9, 1e9, -1e9, -1e9};
  bool wellFormed = true;
};

// Walks a native buffer; the box covers every point (controls included).
NativeSummary readNative(const std::vector<uint8_t>& buffer) {
  NativeSummary s;
  auto get32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, buffer.data() + at, 4);
    return v;
  };
  auto get16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, buffer.data() + at, 2);
    return v;
  };
  auto point = [&](size_t at) {
    double x = get32(at) / 65536.0, y = get32(at + 4) / 65536.0;
    s.box[0] = std::min(s.box[0], x);
    s.box[1] = std::min(s.box[1], y);
    s.box[2] = std::max(s.box[2], x);
    s.box[3] = std::max(s.box[3], y);
  };
  size_t at = 0;
  while (at + 16 <= buffer.size()) {
    auto bytes = static_cast<size_t>(get32(at));
    // A bad header stops the walk at once, since its byte length cannot be trusted to find the
    // next polygon.
    if (get32(at + 4) != 24 || bytes < 16 || at + bytes > buffer.size()) {
      s.wellFormed = false;
      return s;
    }
    ++s.polygons;
    point(at + 8);
    size_t end = at + bytes;
    at += 16;
    while (at < end) {
      uint16_t type = get16(at), count = get16(at + 2);
      if (type == PK_TT_PRIM_LINE) ++s.lines;
      if (type == PK_TT_PRIM_QSPLINE) ++s.qsplines;
      if (type == PK_TT_PRIM_CSPLINE) ++s.cubics;
      at += 4;
      for (uint16_t i = 0; i < count; ++i, at += 8) point(at);
    }
    // The records must end exactly at the polygon's stated length.
    if (at != end) s.wellFormed = false;
  }
  // Leftover bytes too short for a header also mark the buffer malformed.
  if (at != buffer.size()) s.wellFormed = false;
  return s;
}

TEST(GdiGlyph, NativeOutlineHoldsFreeTypesHintedPoints) {
  Oracle oracle(kSans);
  // Both the oracle and the service use a 64-pixel em, so their hinted points can be compared
  // exactly.
  oracle.SetEm(64);
  Selected s(logFont("DejaVu Sans", -64));
  PK_Mat2 identity{PK_FIXED_ONE, 0, 0, PK_FIXED_ONE};
  for (unsigned code : {0x4Fu, 0x41u, 0x67u, 0x26u, 0xE9u}) {  // O A g & e-acute
    PK_GlyphMetrics m{};
    // A null buffer with size 0 returns the size the native outline needs.
    uint32_t size = gdi.GetGlyphOutlineW(s.dc(), code, PK_GGO_NATIVE, &m, 0, nullptr, &identity);
    ASSERT_NE(size, PK_GDI_ERROR);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(gdi.GetGlyphOutlineW(s.dc(), code, PK_GGO_NATIVE, &m, size, buffer.data(),
                                   &identity),
              size);
    NativeSummary n = readNative(buffer);
    EXPECT_TRUE(n.wellFormed) << code;
    const FT_Outline& o = oracle.Load(code, FT_LOAD_DEFAULT);
    EXPECT_EQ(n.polygons, o.n_contours) << code;
    FT_BBox cbox;
    FT_Outline_Get_CBox(const_cast<FT_Outline*>(&o), &cbox);
    // Every point (on or off the outline) lies in the control box, which the
    // native points reach on each side.
    EXPECT_DOUBLE_EQ(n.box[0], cbox.xMin / 64.0) << code;
    EXPECT_DOUBLE_EQ(n.box[1], cbox.yMin / 64.0) << code;
    EXPECT_DOUBLE_EQ(n.box[2], cbox.xMax / 64.0) << code;
    EXPECT_DOUBLE_EQ(n.box[3], cbox.yMax / 64.0) << code;
    EXPECT_EQ(n.cubics, 0);
    // The origin is the control box's left edge rounded down and its top edge rounded up to whole
    // pixels.
    EXPECT_EQ(m.originX, static_cast<int32_t>(std::floor(cbox.xMin / 64.0)));
    EXPECT_EQ(m.originY, static_cast<int32_t>(std::ceil(cbox.yMax / 64.0)));
    EXPECT_EQ(m.cellIncX, oracle.Advance(code));
  }
  // 'O' is all curves, 'A' all lines.
  auto summary = [&](unsigned code) {
    PK_GlyphMetrics m{};
    uint32_t size = gdi.GetGlyphOutlineW(s.dc(), code, PK_GGO_NATIVE, &m, 0, nullptr, &identity);
    std::vector<uint8_t> buffer(size);
    gdi.GetGlyphOutlineW(s.dc(), code, PK_GGO_NATIVE, &m, size, buffer.data(), &identity);
    return readNative(buffer);
  };
  EXPECT_GT(summary('O').qsplines, 0);
  EXPECT_EQ(summary('A').qsplines, 0);
  EXPECT_GT(summary('A').lines, 0);
}

TEST(GdiGlyph, CubicFacesGiveCubicRecords) {
  const char* path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  Oracle oracle(path);
  // Skips on systems without the URW face file.
  if (oracle.face() == nullptr) GTEST_SKIP() << "no cubic face installed";
  Selected s(logFont("Nimbus Sans", -40));
  PK_Mat2 identity{PK_FIXED_ONE, 0, 0, PK_FIXED_ONE};
  PK_GlyphMetrics m{};
  uint32_t size = gdi.GetGlyphOutlineA(s.dc(), 'O', PK_GGO_NATIVE, &m, 0, nullptr, &identity);
  ASSERT_NE(size, PK_GDI_ERROR);
  std::vector<uint8_t> buffer(size);
  gdi.GetGlyphOutlineA(s.dc(), 'O', PK_GGO_NATIVE, &m, size, buffer.data(), &identity);
  NativeSummary n = readNative(buffer);
  EXPECT_TRUE(n.wellFormed);
  EXPECT_GT(n.cubics, 0);
}

TEST(GdiGlyph, BitmapsAreFreeTypesMonochromeRenderingThroughTheMatrix) {
  Oracle oracle(kSans);
  oracle.SetEm(48);
  Selected s(logFont("DejaVu Sans", -48));
  const double angles[] = {0, 90, 30};
  for (double degrees : angles) {
    double t = degrees * M_PI / 180;
    auto fixed = [](double v) { return static_cast<int32_t>(v * 65536); };
    // Rotation by the angle in 16.16 fixed point, truncated: cos 30° gives 0.8660254 × 65536,
    // truncated to 56755.
    PK_Mat2 mat{fixed(std::cos(t)), fixed(-std::sin(t)), fixed(std::sin(t)), fixed(std::cos(t))};
    // FreeType's matrix takes m21 as its xy entry and m12 as its yx entry.
    FT_Matrix ft{mat.m11, mat.m21, mat.m12, mat.m22};
    for (unsigned code : {'R', 'g'}) {
      PK_GlyphMetrics m{};
      uint32_t size = gdi.GetGlyphOutlineW(s.dc(), code, PK_GGO_BITMAP, &m, 0, nullptr, &mat);
      ASSERT_NE(size, PK_GDI_ERROR);
      std::vector<uint8_t> bits(size);
      ASSERT_EQ(gdi.GetGlyphOutlineW(s.dc(), code, PK_GGO_BITMAP, &m, size, bits.data(), &mat),
                size);
      // The reference rendering: FreeType's monochrome hinting of the same face and size through
      // the same matrix.
      FreeTypeMonoGlyph want =
          FreeTypeMono_Char(oracle.face(), code, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO, &ft);
      std::vector<uint8_t>& expected = want.bits;
      EXPECT_EQ(m.blackBoxX, static_cast<uint32_t>(want.width())) << degrees;
      EXPECT_EQ(m.blackBoxY, static_cast<uint32_t>(want.height())) << degrees;
      EXPECT_EQ(m.originX, want.x0);
      EXPECT_EQ(m.originY, want.y1);
      // Rows are padded to 32 bits, so a box 33 pixels wide takes (33 + 31) / 32 × 4 = 8 bytes per
      // row.
      EXPECT_EQ(size, (m.blackBoxX + 31) / 32 * 4 * m.blackBoxY);
      EXPECT_EQ(bits, expected) << "angle " << degrees << " code " << code;
    }
  }
  // At 90 degrees a tall glyph lies on its side.
  PK_Mat2 quarter{0, -PK_FIXED_ONE, PK_FIXED_ONE, 0};
  PK_Mat2 identity{PK_FIXED_ONE, 0, 0, PK_FIXED_ONE};
  PK_GlyphMetrics up{}, side{};
  // Only the metrics are wanted, so no buffer is passed.
  gdi.GetGlyphOutlineA(s.dc(), 'l', PK_GGO_BITMAP, &up, 0, nullptr, &identity);
  gdi.GetGlyphOutlineA(s.dc(), 'l', PK_GGO_BITMAP, &side, 0, nullptr, &quarter);
  EXPECT_EQ(up.blackBoxX, side.blackBoxY);
  EXPECT_EQ(up.blackBoxY, side.blackBoxX);
}

TEST(GdiGlyph, EmptyGlyphsShortBuffersAndBadArguments) {
  Selected s(logFont("DejaVu Sans", -30));
  PK_Mat2 identity{PK_FIXED_ONE, 0, 0, PK_FIXED_ONE};
  PK_GlyphMetrics m{};
  for (uint32_t format : {PK_GGO_NATIVE, PK_GGO_BITMAP}) {
    // A space has no ink, so both formats need 0 bytes, yet the metrics report a 1-pixel black box
    // and a positive advance.
    EXPECT_EQ(gdi.GetGlyphOutlineA(s.dc(), ' ', format, &m, 0, nullptr, &identity), 0u);
    EXPECT_EQ(m.blackBoxX, 1u);
    EXPECT_GT(m.cellIncX, 0);
    uint32_t size = gdi.GetGlyphOutlineA(s.dc(), 'W', format, &m, 0, nullptr, &identity);
    std::vector<uint8_t> buffer(size);
    // One byte short of the size just returned is refused with the error value.
    EXPECT_EQ(gdi.GetGlyphOutlineA(s.dc(), 'W', format, &m, size - 1, buffer.data(), &identity),
              PK_GDI_ERROR);
  }
  // Format 7, a null metrics pointer, a null context and a code above 0xFFFF are each refused.
  EXPECT_EQ(gdi.GetGlyphOutlineA(s.dc(), 'W', 7, &m, 0, nullptr, &identity), PK_GDI_ERROR);
  EXPECT_EQ(gdi.GetGlyphOutlineA(s.dc(), 'W', PK_GGO_NATIVE, nullptr, 0, nullptr, &identity),
            PK_GDI_ERROR);
  EXPECT_EQ(gdi.GetGlyphOutlineA(nullptr, 'W', PK_GGO_NATIVE, &m, 0, nullptr, &identity),
            PK_GDI_ERROR);
  EXPECT_EQ(gdi.GetGlyphOutlineW(s.dc(), 0x10000, PK_GGO_NATIVE, &m, 0, nullptr, &identity),
            PK_GDI_ERROR);
  // A character the face lacks is its missing-glyph box, not a failure.
  EXPECT_GT(gdi.GetGlyphOutlineW(s.dc(), 0xE000, PK_GGO_NATIVE, &m, 0, nullptr, &identity), 0u);
}

TEST(GdiGlyph, SymbolCharacterSetReadsTheSymbolMap) {
  const char* path = "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf";
  Oracle oracle(path);
  // Skips on systems without the URW symbol face file.
  if (oracle.face() == nullptr) GTEST_SKIP() << "no symbol face installed";
  Selected symbol(logFont("Standard Symbols PS", -40, 400, 0, PK_SYMBOL_CHARSET));
  EXPECT_EQ(symbol.Metrics().charSet, PK_SYMBOL_CHARSET);
  // In the symbol encoding 'a' is alpha.
  oracle.SetEm(40);
  PK_Mat2 identity{PK_FIXED_ONE, 0, 0, PK_FIXED_ONE};
  PK_GlyphMetrics a{};
  // With the symbol character set, 'a' must take the advance of U+03B1, the glyph the symbol map
  // gives it.
  gdi.GetGlyphOutlineA(symbol.dc(), 'a', PK_GGO_METRICS, &a, 0, nullptr, &identity);
  EXPECT_EQ(a.cellIncX, oracle.Advance(0x03B1));
  // A face without a symbol map realises the symbol request as ANSI.
  Selected plain(logFont("DejaVu Sans", -40, 400, 0, PK_SYMBOL_CHARSET));
  EXPECT_EQ(plain.Metrics().charSet, PK_ANSI_CHARSET);
}

// ---- Bitmap sections and text ------------------------------------------------

struct Section {
  // The section's bitmap, its pixel memory as the service returned it, and the byte length of one
  // row.
  PK_GdiBitmap* bitmap = nullptr;
  uint8_t* bits = nullptr;
  int32_t rowBytes = 0;
};

Section makeSection(PK_GdiContext* dc, int32_t d, uint16_t bitCount) {
  PK_BitmapInfo info{};
  info.header.size = 40;
  info.header.width = d;
  // A negative height makes the rows top down. Colour 0 is white and colour 1 black, so in a 1-bit
  // section a set bit is black.
  info.header.height = -d;
  info.header.planes = 1;
  info.header.bitCount = bitCount;
  info.header.clrUsed = 2;
  info.colours[0] = {255, 255, 255, 0};
  info.colours[1] = {0, 0, 0, 0};
  Section s;
  void* bits = nullptr;
  s.bitmap = gdi.CreateDibSection(dc, &info, &bits);
  s.bits = static_cast<uint8_t*>(bits);
  // Rows are padded to 32 bits: 64 pixels of 1 bit take 8 bytes, and 80 pixels of 24 bits take
  // 240.
  s.rowBytes = (d * bitCount + 31) / 32 * 4;
  return s;
}

TEST(GdiText, TextOutWritesFreeTypesGlyphBelowTheCellTop) {
  Oracle oracle(kSans);
  oracle.SetEm(40);
  Selected s(logFont("DejaVu Sans", -40));
  PK_TextMetric tm = s.Metrics();
  const int32_t d = 64;
  Section section = makeSection(s.dc(), d, 1);
  ASSERT_NE(section.bitmap, nullptr);
  PK_GdiBitmap* previous = gdi.SelectBitmap(s.dc(), section.bitmap);
  // Selecting the section returns the previous bitmap, which is put back before the section is
  // deleted.
  ASSERT_NE(previous, nullptr);
  gdi.SetTextColor(s.dc(), PK_RGB(0, 0, 0));
  const uint8_t text[] = {'R'};
  ASSERT_EQ(gdi.TextOutA(s.dc(), 5, 3, text, 1), 1);
  // The same 40-pixel em as the service font, with no matrix.
  FreeTypeMonoGlyph glyph =
      FreeTypeMono_Char(oracle.face(), 'R', FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO, nullptr);
  int differing = 0, set = 0;
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      // Bits are read most significant first: pixel x is bit 0x80 >> (x % 8) of byte x / 8 of the
      // row.
      bool got = section.bits[y * section.rowBytes + x / 8] & (0x80 >> (x % 8));
      // The glyph's pixel (gx, gy): x = 5 + x0 + gx, y = 3 + ascent - y1 + gy.
      bool want = glyph.at(x - 5 - glyph.x0, y - 3 - tm.ascent + glyph.y1);
      differing += got != want;
      set += got;
    }
  // At least 100 set pixels, so an empty rendering cannot pass the comparison with an out-of-range
  // glyph.
  EXPECT_GT(set, 100);
  EXPECT_EQ(differing, 0);
  gdi.SelectBitmap(s.dc(), previous);
  gdi.DeleteBitmap(section.bitmap);
}

TEST(GdiText, EscapementTurnsTheTextAboutTheCellCorner) {
  // A font turned by 90 degrees counter-clockwise (escapement 900): the text runs
  // up the page from the reference point; the cell lies to its right... the
  // glyph ink lies above the reference point and right of it by up to the cell
  // height.
  PK_LogFontA f = logFont("DejaVu Sans", -30);
  f.head.escapement = f.head.orientation = 900;
  Selected s(f);
  PK_TextMetric tm = s.Metrics();
  const int32_t d = 80;
  Section section = makeSection(s.dc(), d, 24);
  // All bytes 255 paints every pixel white before the text is drawn.
  std::memset(section.bits, 255, static_cast<size_t>(section.rowBytes) * d);
  PK_GdiBitmap* previous = gdi.SelectBitmap(s.dc(), section.bitmap);
  gdi.SetTextColor(s.dc(), PK_RGB(0, 0, 0));
  const uint16_t text[] = {'L'};
  ASSERT_EQ(gdi.TextOutW(s.dc(), 10, 70, text, 1), 1);
  int x0 = d, y0 = d, x1 = -1, y1 = -1;
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      const uint8_t* p = section.bits + y * section.rowBytes + 3 * x;
      // Every pixel must be pure black or pure white: the text is drawn without shades.
      EXPECT_TRUE((p[0] == 0 && p[1] == 0 && p[2] == 0) ||
                  (p[0] == 255 && p[1] == 255 && p[2] == 255));
      if (p[0] == 0) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  ASSERT_GE(x1, 0);
  // The ink stays right of x = 10, within one cell height of it, and no lower than the reference
  // row 70.
  EXPECT_GE(x0, 10);
  EXPECT_LE(x1, 10 + tm.height);
  EXPECT_LE(y1, 70);
  EXPECT_GT(x1 - x0, y1 - y0);  // "L" lies on its side: its stem runs across the page
  gdi.SelectBitmap(s.dc(), previous);
  gdi.DeleteBitmap(section.bitmap);
}

// Text drawn into a fresh bitmap of the size and kind; returned are the pixels
// of the text colour, device rows top down.
struct GdiTextDrawing {
  // width and rows size the bitmap, topDown picks the row order, and x, y is the reference point
  // passed to TextOutW.
  int32_t width;
  int32_t rows;
  bool topDown;
  int32_t x, y;
  std::u16string text;
};

// Set bits draw black on 0 bits, cleared bits draw white on 1 bits, and true colour draws black on
// white.
enum GdiTextPaint { kGdiInkSetBits, kGdiInkClearBits, kGdiInkTrueColour };

std::vector<bool> gdiTextInk(PK_GdiContext* dc, const GdiTextDrawing& t, GdiTextPaint paint) {
  const uint16_t bitCount = paint == kGdiInkTrueColour ? 24 : 1;
  PK_BitmapInfo info{};
  info.header.size = 40;
  info.header.width = t.width;
  // A negative height gives top-down rows, a positive one bottom-up rows.
  info.header.height = t.topDown ? -t.rows : t.rows;
  info.header.planes = 1;
  info.header.bitCount = bitCount;
  info.header.clrUsed = 2;
  info.colours[0] = {255, 255, 255, 0};
  info.colours[1] = {0, 0, 0, 0};
  void* pixels = nullptr;
  PK_GdiBitmap* bitmap = gdi.CreateDibSection(dc, &info, &pixels);
  // A null bitmap fails the test and returns an empty result, which cannot equal a real drawing.
  EXPECT_NE(bitmap, nullptr);
  if (bitmap == nullptr) return {};
  auto* bits = static_cast<uint8_t*>(pixels);
  const int32_t rowBytes = (t.width * bitCount + 31) / 32 * 4;
  // Set bits: black on 0 bits; cleared bits: white on 1 bits; true colour: black on white.
  std::memset(bits, paint == kGdiInkSetBits ? 0 : 255, static_cast<size_t>(rowBytes) * t.rows);
  PK_GdiBitmap* previous = gdi.SelectBitmap(dc, bitmap);
  gdi.SetTextColor(dc, paint == kGdiInkClearBits ? PK_RGB(255, 255, 255) : PK_RGB(0, 0, 0));
  EXPECT_EQ(gdi.TextOutW(dc, t.x, t.y, reinterpret_cast<const uint16_t*>(t.text.data()),
                         static_cast<int32_t>(t.text.size())),
            1);
  std::vector<bool> ink;
  for (int32_t y = 0; y < t.rows; ++y) {
    // Bottom-up rows are read from the last row in memory, so the result always runs from the top
    // device row down.
    const uint8_t* row = bits + static_cast<size_t>(t.topDown ? y : t.rows - 1 - y) * rowBytes;
    for (int32_t x = 0; x < t.width; ++x) {
      if (paint == kGdiInkTrueColour) {
        // Only the first byte of each pixel is checked; black text on the white fill sets it to 0.
        ink.push_back(row[3 * x] == 0);
      } else {
        bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
        // With cleared bits, ink is a 0 bit, so the bit is inverted.
        ink.push_back(paint == kGdiInkSetBits ? bit : !bit);
      }
    }
  }
  gdi.SelectBitmap(dc, previous);
  gdi.DeleteBitmap(bitmap);
  return ink;
}

// A font draws the same characters again (at the same places and others, into
// bitmaps of other sizes that clip them elsewhere, in either bit order and
// colour) exactly as a font fresh from its request draws them once, pixel by
// pixel as into a true-colour bitmap.
TEST(GdiText, TextDrawnAgainIsTheTextAFreshFontDraws) {
  struct Font {
    int32_t height, weight;
    uint8_t italic;
    int32_t escapement;
    int32_t dx, dy;  // moves the drawings so that the turned text lands in them
  };
  // One unturned font and two turned ones, each with the offset that keeps its turned text inside
  // the drawings.
  const Font fonts[] = {
      {-40, 400, 0, 0, 0, 0}, {-40, 400, 0, 2348, 30, 25}, {-24, 700, 1, 900, -4, 22}};
  std::vector<GdiTextDrawing> drawings;
  // Eight drawings of "R" one pixel apart, at x from 5 to 12.
  for (int32_t x = 5; x < 13; ++x) drawings.push_back({64, 64, true, x, 3, u"R"});
  const GdiTextDrawing others[] = {
      {64, 64, true, 5, 3, u"R"},       // again where it was drawn first
      {30, 64, true, 12, 3, u"R"},      // clipped at the right: narrower, else the same place
      {64, 64, true, 12, 3, u"R"},
      {64, 64, true, 12, 9, u"R"},      // lower
      {64, 20, true, 12, 3, u"R"},      // clipped at the bottom
      {64, 40, true, 12, -21, u"R"},    // as far from the bottom, clipped at the top
      {64, 64, false, 12, 3, u"R"},     // bottom-up rows
      {64, 64, true, -9, -11, u"Rg"},   // across the left and top edges
      {40, 48, true, 20, 30, u"gR"},    // across the right and bottom edges
      {96, 70, true, 2, 20, u"AVA g"},  // several characters, one without ink
      {96, 70, false, 2, 20, u"AVA g"},
  };
  drawings.insert(drawings.end(), std::begin(others), std::end(others));
  for (const Font& f : fonts) {
    PK_LogFontA request = logFont("DejaVu Sans", f.height, f.weight, f.italic);
    request.head.escapement = request.head.orientation = f.escapement;
    Selected kept(request);
    ASSERT_TRUE(kept.ok());
    size_t inked = 0;
    // Two rounds repeat every drawing with the kept font after all the others, and the paint kind
    // changes with round and index, so each drawing is also checked in another bit order and
    // colour.
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < drawings.size(); ++i) {
        GdiTextDrawing t = drawings[i];
        t.x += f.dx;
        t.y += f.dy;
        // A new font for each reference drawing, so the expected pixels never depend on what the
        // kept font drew before.
        Selected fresh(request);
        std::vector<bool> want = gdiTextInk(fresh.dc(), t, kGdiInkTrueColour);
        // Counts the drawings whose reference shows any ink at all.
        inked += std::count(want.begin(), want.end(), true) > 0;
        auto paint = static_cast<GdiTextPaint>((i + round) % 3);
        EXPECT_EQ(gdiTextInk(kept.dc(), t, paint), want)
            << "escapement " << f.escapement << ", drawing " << i << ", round " << round;
      }
    }
    EXPECT_GE(inked, 2 * drawings.size() - 2) << f.escapement;  // nearly all draw ink
  }
}

TEST(GdiContext, ObjectsOutliveContextsAndRefuseBadArguments) {
  PK_GdiContext* display = gdi.CreateDisplayContext();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(gdi.SetMapMode(display, PK_MM_TEXT), PK_MM_TEXT);
  // Map mode 2 is refused with 0.
  EXPECT_EQ(gdi.SetMapMode(display, 2), 0);
  PK_GdiContext* memory = gdi.CreateCompatibleContext(display);
  EXPECT_EQ(gdi.CreateCompatibleContext(nullptr), nullptr);
  // The system font answers before any font is selected.
  PK_TextMetric m{};
  // A new memory context reports text metrics before any font is selected.
  EXPECT_EQ(gdi.GetTextMetrics(memory, &m), 1);
  EXPECT_GT(m.height, 0);
  PK_LogFontA request = logFont("DejaVu Sans", -20);
  PK_GdiFont* a = gdi.CreateFontA(&request);
  PK_GdiFont* b = gdi.CreateFontA(&request);
  // Selecting a returns the font it replaces, kept as system so it can be selected back.
  PK_GdiFont* system = gdi.SelectFont(memory, a);
  ASSERT_NE(system, nullptr);
  gdi.DeleteFont(a);  // selected: not deleted
  EXPECT_EQ(gdi.GetTextMetrics(memory, &m), 1);
  // Selecting b returns a, so the earlier delete left a in place; a and b are deleted only once
  // they are no longer selected.
  EXPECT_EQ(gdi.SelectFont(memory, b), a);
  gdi.DeleteFont(a);
  gdi.DeleteFont(system);  // the system font is not deleted
  EXPECT_EQ(gdi.SelectFont(memory, system), b);
  gdi.DeleteFont(b);
  EXPECT_EQ(gdi.SelectFont(nullptr, b), nullptr);
  EXPECT_EQ(gdi.CreateFontA(nullptr), nullptr);
  // Bad sections.
  PK_BitmapInfo info{};
  // bits is set to a non-null value so the test can see the failed call reset it to null.
  void* bits = &info;
  info.header.size = 40;
  info.header.width = 8;
  info.header.height = 8;
  info.header.planes = 1;
  info.header.bitCount = 8;
  // An 8-bit section and then one 0 pixels wide are refused.
  EXPECT_EQ(gdi.CreateDibSection(memory, &info, &bits), nullptr);
  EXPECT_EQ(bits, nullptr);
  info.header.bitCount = 1;
  info.header.width = 0;
  EXPECT_EQ(gdi.CreateDibSection(memory, &info, &bits), nullptr);
  // A bottom-up section: the first row in memory is the bottom line.
  info.header.width = 8;
  // With the positive height from above, this section's rows are bottom up.
  PK_GdiBitmap* section = gdi.CreateDibSection(memory, &info, &bits);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(gdi.SelectBitmap(memory, section), nullptr);
  gdi.DeleteBitmap(section);  // selected: not deleted
  gdi.DeleteContext(memory);  // the section outlives the context
  gdi.DeleteBitmap(section);
  gdi.DeleteContext(display);
  // Deleting a null context is accepted without effect.
  gdi.DeleteContext(nullptr);
  EXPECT_EQ(gdi.PlatformClass(), PK_PLATFORM_CLASS);
}

TEST(GdiFont, BoldFaceIsChosenForABoldRequest) {
  Oracle oracle(kSansBold);
  oracle.SetEm(50);
  Selected s(logFont("DejaVu Sans", -50, 700));
  PK_Size size{};
  const uint8_t text[] = {'W'};
  gdi.GetTextExtentA(s.dc(), text, 1, &size);
  // The width of W must equal the bold face file's own hinted advance at the same em.
  EXPECT_EQ(size.cx, oracle.Advance('W'));  // the bold face's own advance: no simulation
}

}  // namespace
