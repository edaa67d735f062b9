// Realising a logical font: the face is chosen by fontconfig (face name, then
// the generic family of the pitch and family byte, the language of the
// character set, weight, slant and spacing; outline faces first), opened in
// FreeType at the asked size, and measured in cell terms.
#include "platform/PK_GdiFont.h"

#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The layer's own fontconfig configuration (the host's current one is left
// alone), made on first use and destroyed when the library is unloaded.
struct Fontconfig {
  // Null when loading the configuration failed, and again after destruction; matchFace then finds
  // no face.
  FcConfig* config = nullptr;
  std::once_flag once;
  FcConfig* get() {
    // call_once loads the configuration once even when several threads realise fonts together.
    std::call_once(once, [this] { config = FcInitLoadConfigAndFonts(); });
    return config;
  }
  ~Fontconfig() {
    if (config != nullptr) {
      FcConfigDestroy(config);
      // fontconfig's own globals go with the library that unloads it.
      FcFini();
    }
    config = nullptr;  // fonts asked for later (from other exit handlers) find none
  }
};
// A global, so its destructor runs when the library unloads.
Fontconfig gFontconfig;

constexpr int32_t kDefaultCellHeight = 16;  // height 0
// The largest pixels-per-em passed to FreeType; sizes are clamped between 1 and this.
constexpr int32_t kMaxPpem = 0xFFFF;
constexpr int32_t kDefaultWeight = 400;
constexpr int32_t kBoldFrom = 600;  // weights from here on want a bold face

// The low two bits give the pitch, and fixed pitch wins over the family nibble; families with no
// case here, none included, fall back to sans-serif.
const char* genericFamily(uint8_t pitchAndFamily) {
  if ((pitchAndFamily & 3) == PK_FIXED_PITCH) return "monospace";
  switch (pitchAndFamily & 0xF0) {
    case PK_FF_ROMAN:
      return "serif";
    case PK_FF_MODERN:
      return "monospace";
    case PK_FF_SCRIPT:
      return "cursive";
    case PK_FF_DECORATIVE:
      return "fantasy";
    default:
      return "sans-serif";
  }
}

// Character sets with no case here add no language to the pattern, and takeFace then never reports
// coverage.
const char* languageOf(uint8_t charSet) {
  switch (charSet) {
    case PK_SHIFTJIS_CHARSET:
      return "ja";
    case PK_HANGUL_CHARSET:
      return "ko";
    case PK_GB2312_CHARSET:
      return "zh-cn";
    case PK_CHINESEBIG5_CHARSET:
      return "zh-tw";
    case 161:
      return "el";
    case 177:
      return "he";
    case 178:
      return "ar";
    case 204:
      return "ru";
    case 222:
      return "th";
    default:
      return nullptr;
  }
}

bool isDoubleByteSet(uint8_t charSet) {
  return charSet == PK_SHIFTJIS_CHARSET || charSet == PK_HANGUL_CHARSET ||
         charSet == PK_GB2312_CHARSET || charSet == PK_CHINESEBIG5_CHARSET;
}

// file and index locate the face inside its font file; coversLanguage says whether the face's
// languages include the request's.
struct Match {
  std::string file;
  int index = 0;
  bool coversLanguage = false;
  std::string fullName;
};

// Fills the match from a font pattern of fontconfig; false when it is not an
// outline face.
bool takeFace(FcPattern* font, const char* language, Match* out) {
  // A pattern lacking the outline property is refused just as one saying false.
  FcBool outline = FcFalse;
  FcChar8* file = nullptr;
  if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return false;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return false;
  out->file = reinterpret_cast<const char*>(file);
  int index = 0;
  // A missing index keeps face 0 of the file.
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) out->index = index;
  FcChar8* fullName = nullptr;
  if (FcPatternGetString(font, FC_FULLNAME, 0, &fullName) == FcResultMatch)
    out->fullName = reinterpret_cast<const char*>(fullName);
  FcLangSet* languages = nullptr;
  // Coverage counts when fontconfig reports the same language, with the same or another territory.
  out->coversLanguage =
      language != nullptr && FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
      FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) !=
          FcLangDifferentLang;
  return true;
}

// The best outline face for the request; false when fontconfig has none.
bool matchFace(const PK_LogFontHead& request, const std::string& faceName, Match* out) {
  FcConfig* config = gFontconfig.get();
  if (config == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  // The face name goes first and the generic family after it, so fontconfig prefers the named
  // family and falls back to the generic one.
  if (!faceName.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(genericFamily(request.pitchAndFamily)));
  // Weights of 0 or below ask for 400 and those above 1000 are cut to 1000 before
  // FcWeightFromOpenType converts them to fontconfig's scale.
  int weight = request.weight <= 0 ? kDefaultWeight : std::min(request.weight, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if ((request.pitchAndFamily & 3) == PK_FIXED_PITCH)
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  const char* language = languageOf(request.charSet);
  if (language != nullptr)
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  // Both substitution passes run before matching, filling in the defaults the pattern leaves open.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  // The best match; when that is no outline face, the best outline face of the
  // sorted list.
  FcResult result = FcResultNoMatch;
  bool found = false;
  FcPattern* best = FcFontMatch(config, pattern, &result);
  if (best != nullptr) {
    found = takeFace(best, language, out);
    FcPatternDestroy(best);
  }
  if (!found) {
    // FcFalse keeps every font in the sorted set rather than trimming those that add no coverage,
    // so the loop can reach any outline face.
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    for (int i = 0; set != nullptr && i < set->nfont && !found; ++i)
      found = takeFace(set->fonts[i], language, out);
    if (set != nullptr) FcFontSetDestroy(set);
  }
  FcPatternDestroy(pattern);
  return found;
}

// Matches already made, by request and face name: fontconfig is asked once for each.
struct MatchEntry {
  PK_LogFontHead request;
  std::string faceName;
  Match match;
};
// Guards gMatches; matchFace runs without it, so two threads may match the same request and both
// add an entry, and lookups then take the first.
std::mutex gMatchesLock;
std::vector<MatchEntry> gMatches;
// At most 64 matches are kept; the oldest is erased first.
constexpr size_t kMatchesKept = 64;

// Compares weight, with 0 or below read as 400, italic as a flag, the character set and the pitch
// and family byte; height, width and escapement play no part, so fonts that differ only in size
// share one match.
bool sameRequest(const PK_LogFontHead& a, const PK_LogFontHead& b) {
  int32_t wa = a.weight <= 0 ? kDefaultWeight : a.weight;
  int32_t wb = b.weight <= 0 ? kDefaultWeight : b.weight;
  return wa == wb && (a.italic != 0) == (b.italic != 0) && a.charSet == b.charSet &&
         a.pitchAndFamily == b.pitchAndFamily;
}

bool matchFaceOnce(const PK_LogFontHead& request, const std::string& faceName, Match* out) {
  {
    std::lock_guard<std::mutex> lock(gMatchesLock);
    for (const MatchEntry& e : gMatches)
      if (e.faceName == faceName && sameRequest(e.request, request)) {
        *out = e.match;
        return true;
      }
  }
  if (!matchFace(request, faceName, out)) return false;
  std::lock_guard<std::mutex> lock(gMatchesLock);
  if (gMatches.size() >= kMatchesKept) gMatches.erase(gMatches.begin());
  gMatches.push_back({request, faceName, *out});
  return true;
}

// The style name in the usual terms: "Book", "Roman", "Normal" are "Regular",
// "Oblique" is "Italic"; "Regular" beside another word is dropped.
std::string usualStyle(const char* style) {
  // At most eight words are read and any further ones are dropped. "Book Oblique" becomes "Regular
  // Italic" and then "Italic", "Regular" alone stays, and a null or blank style gives "Regular".
  std::string words[8];
  int count = 0;
  const char* p = style != nullptr ? style : "";
  while (*p != '\0' && count < 8) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ' ') ++p;
    if (p == start) break;
    std::string word(start, p);
    if (word == "Book" || word == "Roman" || word == "Normal") word = "Regular";
    if (word == "Oblique") word = "Italic";
    words[count++] = word;
  }
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (words[i] == "Regular" && count > 1) continue;
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out.empty() ? std::string("Regular") : out;
}

bool selectCharMap(FT_Face face, FT_Encoding encoding) {
  return FT_Select_Charmap(face, encoding) == 0;
}

// Face files read once and kept for the life of the process (a handful of
// files): opening a face from memory costs no mapping of the file each time.
struct FaceFile {
  std::string path;
  std::vector<FT_Byte> bytes;
};
std::mutex gFilesLock;
// unique_ptr keeps each FaceFile at one address as the vector grows, which matters because
// FreeType reads a memory face from those bytes for the face's whole life; entries are never
// removed.
std::vector<std::unique_ptr<FaceFile>> gFiles;

// The lock is held across the read, so a file is read once even when two fonts ask for it
// together. An empty or unreadable file is not kept and is tried again on the next request.
const FaceFile* faceFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(gFilesLock);
  for (const auto& f : gFiles)
    if (f->path == path) return f.get();
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return nullptr;
  auto file = std::make_unique<FaceFile>();
  file->path = path;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), stream)) > 0)
    file->bytes.insert(file->bytes.end(), chunk, chunk + n);
  std::fclose(stream);
  if (file->bytes.empty()) return nullptr;
  gFiles.push_back(std::move(file));
  return gFiles.back().get();
}

// Opens the face at the asked size and fills the metrics.
bool realise(PK_GdiFont* font, const Match& match) {
  // Each font gets its own FreeType library; PK_GdiFont_Create frees it and the face through
  // PK_GdiFont_Destroy when this fails part way.
  if (FT_Init_FreeType(&font->library) != 0) return false;
  const FaceFile* file = faceFile(match.file);
  if (file == nullptr ||
      FT_New_Memory_Face(font->library, file->bytes.data(), static_cast<FT_Long>(file->bytes.size()),
                         match.index, &font->face) != 0)
    return false;
  FT_Face face = font->face;
  // Only scalable faces with a units-per-em are used, since every size below is scaled by it.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
  const PK_LogFontHead& request = font->request;

  // Character map and realised character set.
  bool unicode = selectCharMap(face, FT_ENCODING_UNICODE);
  // A face with no Unicode map, or a symbol request, tries a symbol map first, then Adobe custom;
  // failing both it returns to Unicode, and a face with neither Unicode nor symbol maps takes its
  // first map and is treated as symbol.
  bool symbolFace = !unicode || request.charSet == PK_SYMBOL_CHARSET;
  if (symbolFace) {
    if (selectCharMap(face, FT_ENCODING_MS_SYMBOL) ||
        selectCharMap(face, FT_ENCODING_ADOBE_CUSTOM)) {
      font->symbolMap = true;
    } else if (unicode) {
      selectCharMap(face, FT_ENCODING_UNICODE);
    } else if (face->num_charmaps > 0) {
      FT_Set_Charmap(face, face->charmaps[0]);
      font->symbolMap = true;
    }
  }
  // The realised set is symbol whenever a symbol map was chosen; otherwise a symbol or default
  // request becomes ANSI, a double-byte set is kept only when the matched face covers its
  // language, other nonzero sets whose code page is 1252 (the code page of sets PK_Gdi_CodePage
  // does not list) become ANSI, and the rest keep their own.
  if (font->symbolMap) {
    font->charSet = PK_SYMBOL_CHARSET;
  } else if (request.charSet == PK_SYMBOL_CHARSET || request.charSet == PK_DEFAULT_CHARSET) {
    font->charSet = PK_ANSI_CHARSET;
  } else if (isDoubleByteSet(request.charSet)) {
    font->charSet = match.coversLanguage ? request.charSet : PK_ANSI_CHARSET;
  } else {
    font->charSet = PK_Gdi_CodePage(request.charSet) == 1252 && request.charSet != 0
                        ? PK_ANSI_CHARSET
                        : request.charSet;
  }

  // Vertical size: the cell height or the em.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const TT_HoriHeader* hhea =
      static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  double upem = face->units_per_EM;
  double winAscent = face->ascender;
  double winDescent = -face->descender;
  // OS/2 version 0xFFFF is treated as no OS/2 table; the face's ascender and descender, then its
  // bounding box, and last the em itself supply the cell instead.
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    winAscent = os2->usWinAscent;
    winDescent = os2->usWinDescent;
  }
  if (winAscent + winDescent <= 0) {
    winAscent = face->bbox.yMax;
    winDescent = -face->bbox.yMin;
  }
  if (winAscent + winDescent <= 0) winAscent = upem;
  double cell = winAscent + winDescent;
  double height = request.height;
  if (height == 0) height = kDefaultCellHeight;
  // A positive height is the cell height and a negative one the em: height 16 with upem 2048 and a
  // cell of 1854 + 434 = 2288 gives floor(16 * 2048 / 2288 + 0.5) = 14 pixels per em, and -12
  // gives 12.
  double ppem = height > 0 ? std::floor(height * upem / cell + 0.5) : -height;
  ppem = std::clamp(ppem, 1.0, static_cast<double>(kMaxPpem));
  font->ppemY = static_cast<int32_t>(ppem);

  // Horizontal size: the average character width when one is asked.
  double average = os2 != nullptr && os2->version != 0xFFFF ? os2->xAvgCharWidth : 0;
  // The average width comes from OS/2 xAvgCharWidth; without a usable one it is half the em.
  if (average <= 0) average = upem / 2;
  double ppemX = ppem;
  // A positive width scales the em horizontally so the average character is that many pixels wide:
  // width 8, upem 2048 and average 1000 give 16.384, so xSize is round(1048.576) = 1049 in 26.6.
  if (request.width > 0)
    ppemX = std::clamp(request.width * upem / average, 1.0, static_cast<double>(kMaxPpem));
  auto xSize = static_cast<FT_F26Dot6>(std::floor(ppemX * 64 + 0.5));
  // At 72 dpi one point is one pixel, so the 26.6 sizes are pixels per em.
  if (FT_Set_Char_Size(face, xSize, static_cast<FT_F26Dot6>(ppem) * 64, 72, 72) != 0)
    return false;

  // Style and simulations.
  int32_t faceWeight = os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass != 0
                           ? os2->usWeightClass
                           : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : kDefaultWeight);
  bool faceItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  int32_t weight = request.weight <= 0 ? kDefaultWeight : request.weight;
  // Bold is simulated only when a weight of 600 or more is asked and the face is lighter than 600;
  // italic only when the face lacks the italic flag.
  font->simulateBold = weight >= kBoldFrom && faceWeight < kBoldFrom;
  font->simulateItalic = request.italic != 0 && !faceItalic;
  if (font->simulateBold) {
    // The strength is ppem / 24 pixels in 26.6, rounded to whole pixels and never under one: ppem
    // 14 gives 37, rounded to 64 (1 pixel); ppem 48 gives 128 (2 pixels).
    FT_Pos strength = static_cast<FT_Pos>(std::floor(ppem * 64 / 24 + 0.5));
    font->boldStrength = std::max<FT_Pos>(64, (strength + 32) & ~63);
  }

  double sy = ppem / upem;
  double sx = ppemX / upem;
  PK_TextMetric& m = font->metric;
  m.ascent = static_cast<int32_t>(std::floor(winAscent * sy + 0.5));
  m.descent = static_cast<int32_t>(std::floor(winDescent * sy + 0.5));
  m.height = m.ascent + m.descent;
  // With the numbers above, ascent round(1854 * 14 / 2048) = 13 and descent round(434 * 14 / 2048)
  // = 3 give height 16 and internal leading 16 - 14 = 2.
  m.internalLeading = m.height - font->ppemY;
  // External leading is the hhea line height beyond the cell, never below zero.
  double lineGap = hhea != nullptr ? hhea->Ascender - hhea->Descender + hhea->Line_Gap - cell : 0;
  m.externalLeading = std::max(0, static_cast<int32_t>(std::floor(lineGap * sy + 0.5)));
  // The whole pixels added by simulated bold widen both character widths.
  int32_t extra = static_cast<int32_t>(font->boldStrength >> 6);
  m.aveCharWidth = static_cast<int32_t>(std::floor(average * sx + 0.5)) + extra;
  m.maxCharWidth = static_cast<int32_t>(std::ceil(face->max_advance_width * sx)) + extra;
  // A simulated bold reports at least 700; otherwise the face's own weight is reported.
  m.weight = font->simulateBold ? std::max(weight, 700) : faceWeight;
  m.overhang = 0;
  m.digitizedAspectX = 96;
  m.digitizedAspectY = 96;
  m.firstChar = 0x20;
  m.lastChar = 0xFF;
  m.defaultChar = 0x1F;
  m.breakChar = 0x20;
  m.italic = (faceItalic || font->simulateItalic) ? 1 : 0;
  m.underlined = request.underline != 0 ? 1 : 0;
  m.struckOut = request.strikeOut != 0 ? 1 : 0;
  // The variable-pitch bit is set for faces that are not fixed-width, and the family nibble is
  // copied from the request.
  uint8_t pitch = FT_IS_FIXED_WIDTH(face) ? 0 : PK_TMPF_VARIABLE_PITCH;
  uint8_t trueType = FT_IS_SFNT(face) ? PK_TMPF_TRUETYPE : 0;
  m.pitchAndFamily =
      static_cast<uint8_t>(pitch | PK_TMPF_VECTOR | trueType | (request.pitchAndFamily & 0xF0));
  m.charSet = font->charSet;

  font->emSquare = face->units_per_EM;
  font->typoAscender = static_cast<int32_t>(std::floor(face->ascender * sy + 0.5));
  font->typoDescender = static_cast<int32_t>(std::floor(face->descender * sy + 0.5));
  // The typographic line gap is the face's line height less its ascender-to-descender span, scaled
  // like the rest.
  font->typoLineGap =
      static_cast<int32_t>(std::floor((face->height - face->ascender + face->descender) * sy + 0.5));

  font->familyName = face->family_name != nullptr ? face->family_name : "";
  font->faceName = font->familyName;
  font->styleName = usualStyle(face->style_name);
  // fontconfig's full name is preferred; otherwise the family, with the style added unless it is
  // Regular.
  if (!match.fullName.empty())
    font->fullName = match.fullName;
  else if (font->styleName == "Regular")
    font->fullName = font->familyName;
  else
    font->fullName = font->familyName + " " + font->styleName;
  // Escapement is in tenths of a degree: 900 becomes pi / 2 radians.
  font->escapement = request.escapement / 10.0 * M_PI / 180.0;
  font->realised = true;
  return true;
}

}  // namespace

// A font is returned only when realised; any failure frees it, FreeType state included, and gives
// null.
PK_GdiFont* PK_GdiFont_Create(const PK_LogFontHead& request, const std::string& faceName) {
  auto* font = new PK_GdiFont;
  font->request = request;
  Match match;
  if (!matchFaceOnce(request, faceName, &match) || !realise(font, match)) {
    PK_GdiFont_Destroy(font);
    return nullptr;
  }
  return font;
}

// The stock font is left unrealised: the first PK_GdiFont_Realise matches it with no face name, so
// only its generic family, weight and pitch steer fontconfig.
PK_GdiFont* PK_GdiFont_CreateStock() {
  auto* font = new PK_GdiFont;
  font->stock = true;
  font->request.height = kDefaultCellHeight;
  font->request.weight = kDefaultWeight;
  font->request.pitchAndFamily = PK_VARIABLE_PITCH | PK_FF_SWISS;
  return font;
}

// Realises on the first call only; later calls return at once. The face name is empty here, as for
// the stock font.
bool PK_GdiFont_Realise(PK_GdiFont* font) {
  if (font->realised) return true;
  Match match;
  return matchFaceOnce(font->request, std::string(), &match) && realise(font, match);
}

void PK_GdiFont_Destroy(PK_GdiFont* font) {
  if (font == nullptr) return;
  // The face is closed before the library it belongs to.
  if (font->face != nullptr) FT_Done_Face(font->face);
  if (font->library != nullptr) FT_Done_FreeType(font->library);
  delete font;
}

namespace {

// A UTF-8 string in the code page of the character set; characters it lacks
// become '?'.
std::string encodeName(const std::string& utf8, uint8_t charSet) {
  // The symbol set has no code page, so its names are written in 1252.
  int32_t codePage = PK_Gdi_CodePage(charSet);
  if (codePage == 0) codePage = 1252;
  char name[16];
  std::snprintf(name, sizeof(name), "CP%d", static_cast<int>(codePage));
  // A converter is opened for each call; when iconv has none the UTF-8 is returned unchanged.
  iconv_t cd = iconv_open(name, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t n = 1;
    // Each character's length comes from its lead byte; a stray continuation byte is sent alone,
    // fails and becomes '?', and a character cut off at the end is shortened to the bytes left.
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    n = std::min(n, utf8.size() - i);
    char in[4];
    std::memcpy(in, utf8.data() + i, n);
    char buffer[8];
    char* inPtr = in;
    char* outPtr = buffer;
    size_t inLeft = n;
    size_t outLeft = sizeof(buffer);
    // The state is reset before each character so a failure does not carry into the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
      out += '?';
    else
      out.append(buffer, sizeof(buffer) - outLeft);
    i += n;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

// A zero size or null buffer returns the bytes needed, a smaller size returns 0, and otherwise the
// struct is written followed by four zero-terminated names, each offset counted from the start of
// the buffer; a family "Arial" takes six bytes, its terminator included.
uint32_t PK_GdiFont_OutlineMetrics(PK_GdiFont* font, uint32_t size,
                                   PK_OutlineTextMetric* buffer) {
  if (font == nullptr || !PK_GdiFont_Realise(font)) return 0;
  const std::string names[4] = {encodeName(font->familyName, font->charSet),
                                encodeName(font->faceName, font->charSet),
                                encodeName(font->styleName, font->charSet),
                                encodeName(font->fullName, font->charSet)};
  uint32_t total = sizeof(PK_OutlineTextMetric);
  for (const std::string& n : names) total += static_cast<uint32_t>(n.size() + 1);
  if (size == 0 || buffer == nullptr) return total;
  if (size < total) return 0;
  auto* bytes = reinterpret_cast<uint8_t*>(buffer);
  // The whole area is zeroed first, so struct fields not set below read 0.
  std::memset(bytes, 0, total);
  buffer->size = total;
  buffer->textMetric = font->metric;
  buffer->emSquare = static_cast<uint32_t>(font->emSquare);
  buffer->ascender = font->typoAscender;
  buffer->descender = font->typoDescender;
  buffer->lineGap = font->typoLineGap;
  uint32_t* offsets[4] = {&buffer->familyName, &buffer->faceName, &buffer->styleName,
                          &buffer->fullName};
  uint32_t at = sizeof(PK_OutlineTextMetric);
  for (int i = 0; i < 4; ++i) {
    *offsets[i] = at;
    std::memcpy(bytes + at, names[i].c_str(), names[i].size() + 1);
    at += static_cast<uint32_t>(names[i].size() + 1);
  }
  return total;
}
