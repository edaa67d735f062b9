/*
 * Keeps one logical font realised in a memory device context: StartPage creates the display and
 * memory contexts, Set turns a font record and a six-value transform into an angle, scales and a
 * device size, selects a platform font, picks the outline or bitmap glyph path and settles bold
 * simulation, and EndPage deletes everything again. initialFont holds the font that was selected
 * before the created one, so releaseCreated can select it back and delete the created font. Calls
 * go Init, then StartPage, then any number of Set, then EndPage; Set refuses to run without a
 * memory context.
 */
#include "fonts/FNT_LogicalFont.h"

#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Convert.h"
#include "platform/PK_Gdi.h"
#include "services/HB_Services.h"

namespace {

// Used both to snap values to whole numbers and as the zero threshold when decomposing a
// transform.
constexpr double kTolerance = 1e-7;
// The value of pi the angle arithmetic uses (ten digits).
constexpr double kPi = 3.1415926535;
// Small fonts below this height take the bitmap-text path where the engine
// would simulate bold or italic.
constexpr int32_t kSmallHeight = 50;
// Weights above this count as bold.
constexpr int32_t kNormalWeight = 400;
constexpr size_t kNameBytes = 64;  // the names copied out of the outline metrics
// Full names of faces the outline path leaves alone.
constexpr char kBitmapFamily[] = "JUSTSYSTEM";
// The style name meaning "standard" in the double-byte code page of Japanese faces.
constexpr uint8_t kStandardStyle[] = {0x95, 0x57, 0x8F, 0x80, 0};

// Half away from zero, truncated.
int32_t roundHalfAway(double v) { return IMG_Convert_Trunc<int32_t>(v >= 0 ? v + 0.5 : v - 0.5); }

// Every one of the six entries must be finite; a single NaN or infinity rejects the whole matrix.
bool finite6(const double* m) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i])) return false;
  return true;
}

// The platform logical font's head for the record at the realised size.
PK_LogFontHead headOf(const IMG_LogFontRecord& record, int32_t height, int32_t width,
                      int32_t escapement, int32_t weight) {
  PK_LogFontHead head{};
  head.height = height;
  head.width = width;
  head.escapement = escapement;
  // Escapement and orientation are always given the same value, so the platform turns the whole
  // text line and each character by one angle.
  head.orientation = escapement;
  head.weight = weight;
  head.italic = record.italic;
  head.underline = record.underline;
  head.strikeOut = record.strikeOut;
  head.charSet = record.charSet;
  head.outPrecision = record.outPrecision;
  head.clipPrecision = record.clipPrecision;
  head.quality = record.quality;
  head.pitchAndFamily = record.pitchAndFamily;
  return head;
}

// Creates the record's font (face name by its encoding; names longer than the
// platform's 31 characters are cut there) with the given size, escapement and
// weight; NULL when the platform cannot.
PK_GdiFont* createFont(const PK_GdiOps* gdi, const IMG_LogFontRecord& record, int32_t height,
                       int32_t width, int32_t escapement, int32_t weight) {
  PK_LogFontHead head = headOf(record, height, width, escapement, weight);
  int32_t nameBytes = record.faceNameSize;
  if (nameBytes > IMG_FACE_NAME_BYTES) nameBytes = IMG_FACE_NAME_BYTES;
  const auto* name = reinterpret_cast<const uint8_t*>(record.faceName);
  if (record.value1 == FNT_FACE_NAME_DOUBLE_BYTE) {
    PK_LogFontW logFont{};
    logFont.head = head;
    // This rounds an odd byte count up, so 6 bytes give 3 characters and 5 bytes also give 3; each
    // character is built from two bytes, high byte first.
    int32_t chars = (nameBytes - 1) / 2 + 1;
    // One slot is kept free for the terminating zero.
    if (chars > PK_FACE_NAME_CHARS - 1) chars = PK_FACE_NAME_CHARS - 1;
    for (int32_t i = 0; i < chars; ++i)
      logFont.faceName[i] = static_cast<uint16_t>(name[2 * i] << 8 | name[2 * i + 1]);
    logFont.faceName[chars] = 0;
    return gdi->CreateFontW(&logFont);
  }
  PK_LogFontA logFont{};
  logFont.head = head;
  // The full platform-width buffer is copied first, and then the terminator is placed at the byte
  // count, which is capped at the last slot.
  std::memcpy(logFont.faceName, record.faceName, PK_FACE_NAME_CHARS);
  int32_t end = nameBytes < PK_FACE_NAME_CHARS - 1 ? nameBytes : PK_FACE_NAME_CHARS - 1;
  logFont.faceName[end] = '\0';
  return gdi->CreateFontA(&logFont);
}

// Selects the initial font back and deletes the created font.
void releaseCreated(FNT_LogicalFont* font) {
  // A null initialFont means no created font is selected, so there is nothing to undo.
  if (font->initialFont == nullptr) return;
  // SelectFont returns the font it replaces, and that is the created font, which is then deleted.
  PK_GdiFont* created = font->gdi->SelectFont(font->memoryContext, font->initialFont);
  font->gdi->DeleteFont(created);
  font->initialFont = nullptr;
}

// Replaces the selected font by a new one of the record.
void selectNew(FNT_LogicalFont* font, const IMG_LogFontRecord& record, int32_t escapement,
               int32_t weight) {
  releaseCreated(font);
  PK_GdiFont* created =
      createFont(font->gdi, record, font->fontHeight, font->fontWidth, escapement, weight);
  // The font that was selected before, which is the context's own font after the release, is kept
  // so the next release can restore it.
  font->initialFont = font->gdi->SelectFont(font->memoryContext, created);
}

// The 0-terminated string at offset within the record, copied (cut to fit).
void copyName(const uint8_t* record, uint32_t size, uint32_t offset, char* out) {
  out[0] = '\0';
  // Offsets are byte positions inside the metrics record; an offset outside it leaves the name
  // empty.
  if (offset >= size) return;
  size_t n = 0;
  // Copying stops at a zero byte, at the end of the record, or at 63 characters, so out is always
  // terminated.
  while (n + 1 < kNameBytes && offset + n < size && record[offset + n] != 0) {
    out[n] = static_cast<char>(record[offset + n]);
    ++n;
  }
  out[n] = '\0';
}

// Reads the selected font's outline metrics record of size bytes: false
// without memory for it or when it cannot be read, else true with the names copied.
bool readOutlineNames(FNT_LogicalFont* font, HB_Services* services, uint32_t size,
                      char* fullName, char* styleName) {
  // A record smaller than the structure could not hold the name offset fields that are read below.
  if (size < sizeof(PK_OutlineTextMetric)) return false;
  auto* buffer = static_cast<uint8_t*>(HB_Services_Alloc(services, size));
  if (buffer == nullptr) return false;
  // Zero-filling keeps the name reads inside terminated, known bytes even when the platform fills
  // in less.
  std::memset(buffer, 0, size);
  auto* metrics = reinterpret_cast<PK_OutlineTextMetric*>(buffer);
  bool read = font->gdi->GetOutlineTextMetrics(font->memoryContext, size, metrics) != 0;
  if (read) {
    copyName(buffer, size, metrics->fullName, fullName);
    copyName(buffer, size, metrics->styleName, styleName);
  }
  HB_Services_Free(services, buffer);
  return read;
}

}  // namespace

void FNT_LogicalFont_Init(FNT_LogicalFont* font, const PK_GdiOps* gdi, int32_t resolutionX,
                          int32_t resolutionY) {
  // Every context and font handle starts out null, and valid starts at 0.
  std::memset(font, 0, sizeof(*font));
  font->gdi = gdi;
  font->resolutionX = resolutionX;
  font->resolutionY = resolutionY;
  FNT_LogicalFont_SetPlatformClass(font, gdi != nullptr ? gdi->PlatformClass() : 0);
}

void FNT_LogicalFont_SetPlatformClass(FNT_LogicalFont* font, int32_t platformClass) {
  // Classes outside 0 to 6 are treated as class 0.
  if (platformClass < 0 || platformClass > 6) platformClass = 0;
  font->platformClass = platformClass;
  // Classes 0 and 4 always take the bitmap paths, while classes 1 to 3 simulate bold and italic
  // unless the record asks otherwise.
  font->forceBitmap = platformClass == 0 || platformClass == 4 ? 1 : 0;
  font->defaultSimulation =
      platformClass >= 1 && platformClass <= 3 ? FNT_SIMULATE_BOLD | FNT_SIMULATE_ITALIC : 0;
}

int32_t FNT_LogicalFont_StartPage(FNT_LogicalFont* font) {
  if (font == nullptr || font->gdi == nullptr) return 1;
  // Any earlier page is torn down first, so StartPage can be called repeatedly without leaking
  // contexts.
  FNT_LogicalFont_EndPage(font);
  font->displayContext = font->gdi->CreateDisplayContext();
  if (font->displayContext == nullptr) return 1;
  font->memoryContext = font->gdi->CreateCompatibleContext(font->displayContext);
  // If the memory context fails, the display context is deleted too, so no half-made page remains.
  if (font->memoryContext == nullptr) {
    font->gdi->DeleteContext(font->displayContext);
    font->displayContext = nullptr;
    return 1;
  }
  font->gdi->SetMapMode(font->displayContext, PK_MM_TEXT);
  return 0;
}

void FNT_LogicalFont_EndPage(FNT_LogicalFont* font) {
  if (font == nullptr || font->gdi == nullptr) return;
  // Restoring the initial font needs the memory context it was selected into.
  if (font->memoryContext != nullptr) releaseCreated(font);
  font->initialFont = nullptr;
  if (font->memoryContext != nullptr) font->gdi->DeleteContext(font->memoryContext);
  if (font->displayContext != nullptr) font->gdi->DeleteContext(font->displayContext);
  font->memoryContext = nullptr;
  font->displayContext = nullptr;
  // After EndPage, Set must be called again before any glyph is drawn.
  font->valid = 0;
}

double FNT_LogicalFont_Snap(double v) {
  // Negative values are mirrored, so -2.99999999 snaps to -3.
  if (v < 0) return -FNT_LogicalFont_Snap(-v);
  double whole = std::trunc(v);
  double above = std::trunc(v + kTolerance);
  // A value just below a whole number moves up to it, so 2.99999999 becomes 3; a value just above
  // one drops to it, so 2.00000001 becomes 2; 2.5 is returned unchanged.
  if (above != whole) return above;
  if (v - whole < kTolerance) return whole;
  return v;
}

double FNT_LogicalFont_NormalizeAngle(double degrees) {
  double a = std::fmod(degrees, 360.0);
  // fmod keeps the sign of its input, so -30 becomes 330.
  if (a < 0) a += 360.0;
  // A tiny negative value plus 360 can round to exactly 360.0 in double arithmetic, and this step
  // folds it back to 0.
  if (a >= 360.0) a -= 360.0;
  return a;
}

int32_t FNT_LogicalFont_DecomposeTransform(const double* m, double* angle, double* scaleX,
                                           double* scaleY) {
  if (m == nullptr || !finite6(m)) return 1;
  double sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
  double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
  if (sy < kTolerance || sx < kTolerance) return 1;
  // Matrices for which m0*m2 + sx*m1*m3/sy differs from zero by more than the tolerance are
  // refused. A pure rotation with equal scales passes: for (s c, s n, -s n, s c) the two terms are
  // -s²cn and +s²nc.
  if (std::fabs(m[0] * m[2] + sx * m[1] * m[3] / sy) > kTolerance) return 1;
  // The cosine is clamped because rounding can push m0/sx just past ±1, where acos would return
  // NaN.
  double cosine = m[0] / sx;
  if (cosine > 1) cosine = 1;
  if (cosine < -1) cosine = -1;
  double a = std::acos(cosine) * 180.0 / kPi;
  // acos only gives 0 to 180 degrees, so the sign of m[1] picks the half turn: (0,1,-1,0) gives 90
  // degrees, and (0,-1,1,0) gives -90 degrees, which becomes 270.
  if (m[1] < 0) a = -a;
  a = FNT_LogicalFont_NormalizeAngle(a);
  // Snapping may carry an angle just below 360 up to 360, which is 0.
  *angle = FNT_LogicalFont_NormalizeAngle(FNT_LogicalFont_Snap(a));
  *scaleX = FNT_LogicalFont_Snap(sx);
  *scaleY = FNT_LogicalFont_Snap(sy);
  // The ten-digit pi makes acos(0) come out at about 90.0000000026 degrees, and the snap returns
  // exactly 90.
  return 0;
}

bool FNT_LogicalFont_SimulatedBold(const FNT_LogicalFont* font) {
  return (font->record.value2 & FNT_SIMULATE_BOLD) != 0 && font->record.weight > kNormalWeight;
}

bool FNT_LogicalFont_SimulatedItalic(const FNT_LogicalFont* font) {
  // Italic is simulated only for turned text whose record requests the italic flag and is either
  // italic or has a nonzero width.
  return font->totalAngle != 0 && (font->record.value2 & FNT_SIMULATE_ITALIC) != 0 &&
         (font->record.italic == 1 || font->record.width != 0);
}

int32_t FNT_LogicalFont_Set(FNT_LogicalFont* font, HB_Services* services,
                            IMG_LogFontRecord* record, const double* transform) {
  if (font == nullptr || font->gdi == nullptr || font->memoryContext == nullptr ||
      record == nullptr || transform == nullptr)
    return 1;
  // The selected font uses one angle for both (see headOf), so records whose two angles differ are
  // refused.
  if (record->escapement != record->orientation) return 1;
  double angle = 0, sx = 0, sy = 0;
  if (FNT_LogicalFont_DecomposeTransform(transform, &angle, &sx, &sy) != 0) return 1;
  // The realised size is the record size times the transform's scale, and the sign of the height
  // is kept.
  double height = static_cast<double>(record->height) * sy;
  double width = static_cast<double>(record->width) * sx;
  // Sizes whose glyphs or text cells the engine cannot hold.
  if (std::fabs(height) > FNT_MAX_CELL || std::fabs(width) > FNT_MAX_CELL) return 1;

  // Record angles are in tenths of a degree.
  font->escapement = FNT_LogicalFont_NormalizeAngle(record->escapement / 10.0);
  font->height = std::fabs(static_cast<double>(record->height));
  font->width = record->width;
  font->angle = angle;
  font->scaleX = sx;
  font->scaleY = sy;
  // The text's total turn is the record's orientation plus the transform angle: 900 with an angle
  // of 270 gives 360, which becomes 0.
  font->totalAngle = FNT_LogicalFont_NormalizeAngle(record->orientation / 10.0 + angle);
  font->scaledHeight = std::fabs(height);
  font->scaledWidth = width;

  std::memcpy(font->transform, transform, sizeof(font->transform));
  // The stored copy may have its weight and simulation flags changed below; of the caller's
  // record, only result is written.
  font->record = *record;
  font->requestedWeight = record->weight;
  IMG_LogFontRecord& copy = font->record;
  if (copy.value2 == 0) copy.value2 = font->defaultSimulation;
  // The height is rounded half away from zero, so -12.5 gives -13.
  font->fontHeight = roundHalfAway(height);
  font->fontWidth = IMG_Convert_RoundHalf<int32_t>(width);

  // The font is first selected unturned at the requested weight, so the outline metrics and names
  // below describe the upright face.
  selectNew(font, copy, 0, copy.weight);

  // Path choice.
  char fullName[kNameBytes] = {0};
  char styleName[kNameBytes] = {0};
  int32_t small = font->fontHeight < 0 ? -font->fontHeight : font->fontHeight;
  int32_t outline = 1;
  uint32_t metricsSize = 0;
  if (font->forceBitmap) {
    outline = 0;
  } else if ((metricsSize = font->gdi->GetOutlineTextMetrics(font->memoryContext, 0, nullptr)) <
             1) {
    outline = 0;
  } else if (small < kSmallHeight && (copy.value2 & FNT_SIMULATE_BOLD) &&
             copy.weight > kNormalWeight) {
    outline = 0;
  } else if (small < kSmallHeight && font->totalAngle != 0 &&
             (copy.value2 & FNT_SIMULATE_ITALIC) && (copy.italic == 1 || copy.width != 0)) {
    outline = 0;
  } else if (!readOutlineNames(font, services, metricsSize, fullName, styleName)) {
    outline = 0;
  } else if (std::strncmp(fullName, kBitmapFamily, sizeof(kBitmapFamily) - 1) == 0) {
    outline = 0;
  }
  font->outlinePath = outline;

  // Bitmap paths get a platform font turned the other way, expressed in tenths of a degree: a
  // total angle of 30 gives an escapement of 3300.
  if (!outline && font->totalAngle != 0) {
    const int32_t turned = IMG_Convert_Trunc<int32_t>(3600.0 - 10.0 * font->totalAngle);
    selectNew(font, copy, turned, copy.weight);
  }

  if (outline && copy.weight > kNormalWeight && (copy.value2 & FNT_SIMULATE_BOLD)) {
    if (std::strcmp(styleName, "Regular") == 0 ||
        std::memcmp(styleName, kStandardStyle, sizeof(kStandardStyle)) == 0) {
      selectNew(font, copy, 0, kNormalWeight);  // a regular face the engine emboldens
    } else if (std::strcmp(styleName, "Bold") == 0 || std::strcmp(styleName, "Bold Italic") == 0) {
      // A face that is already bold keeps only the two high bits of value2, and its weight drops
      // to 400, so SimulatedBold, which needs a weight above 400, reports false.
      copy.value2 &= 0xC0;
      copy.weight = kNormalWeight;
    } else {
      // Any other style keeps the requested weight, but the bold simulation flag is cleared.
      copy.value2 &= static_cast<uint8_t>(~FNT_SIMULATE_BOLD);
    }
  }

  PK_TextMetric metric{};
  font->gdi->GetTextMetrics(font->memoryContext, &metric);
  // A nonnegative record height asks for the cell height; a negative one asks for the character
  // height, so the internal leading is taken off.
  double cell = record->height >= 0 ? metric.height : metric.height - metric.internalLeading;
  // Points are 72 per inch: a 100-pixel cell at 600 pixels per inch is 12 points. The size is 0
  // when no vertical resolution is known.
  font->pointSize =
      font->resolutionY > 0 ? static_cast<float>(72.0 / font->resolutionY * cell) : 0.0f;
  copy.result = metric.charSet;
  // The character set the platform actually realised is written back to both records.
  record->result = metric.charSet;
  font->valid = 1;
  return 0;
}
