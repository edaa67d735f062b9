/*
 * Forwards the imager's page, attribute, text and font register calls to one font engine, which
 * Create builds and Destroy frees along with the record. Each entry first resolves the engine, or
 * its font register, from the record, tolerating a null record. It then hands its arguments, cast
 * to the engine's record types, to the logical font, the engine's draw functions or the page
 * manager. Recording is a flag kept both in the engine and in the register: StartFontRegister sets
 * both, and GetFontRegister answers only while the register's flag is set.
 */
#include "fonts/FNT_Services.h"

#include <cstring>

#include "PageManager/src/PM_PageManager.h"
#include "Imager/src/IMG_JobRecords.h"
#include "fonts/FNT_CodeString.h"
#include "fonts/FNT_DataGlyph.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_FontRegister.h"
#include "services/HB_Services.h"

// Returns null for null services or any failed allocation; when the engine cannot be made the
// record is freed, so no half-built record is handed out.
FNT_Services* FNT_Services_Create(HB_Services* services, PM_PageManager* pageManager,
                                  int32_t resolutionX, int32_t resolutionY) {
  if (services == nullptr) return nullptr;
  auto* record = static_cast<FNT_Services*>(HB_Services_Alloc(services, sizeof(FNT_Services)));
  if (record == nullptr) return nullptr;
  record->services = services;
  record->pageManager = pageManager;
  record->engine = FNT_Engine_Create(services, pageManager, resolutionX, resolutionY);
  if (record->engine == nullptr) {
    HB_Services_Free(services, record);
    return nullptr;
  }
  return record;
}

// Null does nothing; the services pointer is read from the record for the call that frees the
// record itself.
void FNT_Services_Destroy(FNT_Services* fontServices) {
  if (fontServices == nullptr) return;
  FNT_Engine_Destroy(fontServices->engine);
  HB_Services_Free(fontServices->services, fontServices);
}

namespace {

// Both lookups return null for a null record or engine, and callers treat that as failure.
FNT_Engine* engineOf(FNT_Services* fontServices) {
  return fontServices != nullptr ? fontServices->engine : nullptr;
}

FNT_FontRegister* registerOf(FNT_Services* fontServices) {
  FNT_Engine* engine = engineOf(fontServices);
  return engine != nullptr ? engine->fontRegister : nullptr;
}

}  // namespace

// Copies a full sizeof(engine->pageRecord) bytes, so pageRecord must hold at least that many.
// Alignment and recording go back to their page defaults before the logical font starts its page.
int32_t FNT_Services_StartPage(FNT_Services* fontServices, const int32_t* pageRecord) {
  FNT_Engine* engine = engineOf(fontServices);
  if (engine == nullptr || pageRecord == nullptr) return 1;
  std::memcpy(engine->pageRecord, pageRecord, sizeof(engine->pageRecord));
  engine->alignment = FNT_DEFAULT_ALIGNMENT;
  engine->recording = 0;
  // The device contexts; text finds out when they could not be made.
  FNT_LogicalFont_StartPage(&engine->font);
  return 0;
}

// Returns 0 even without an engine. Ends the logical font's page, stops recording in the engine
// and clears the font register.
int32_t FNT_Services_EndPage(FNT_Services* fontServices) {
  FNT_Engine* engine = engineOf(fontServices);
  if (engine == nullptr) return 0;
  FNT_LogicalFont_EndPage(&engine->font);
  engine->recording = 0;
  FNT_FontRegister_Clear(engine->fontRegister);
  return 0;
}

// The attribute is kept in the engine with the fixed text raster operation before the page manager
// is told; any non-zero page manager result becomes 1.
int32_t FNT_Services_StartAttribute(FNT_Services* fontServices,
                                    const FNT_TextAttribute* attributeRecord) {
  FNT_Engine* engine = engineOf(fontServices);
  if (engine == nullptr || attributeRecord == nullptr) return 1;
  engine->objectClass = attributeRecord->objectClass;
  engine->colour = attributeRecord->colour;
  engine->pattern = attributeRecord->pattern;
  engine->ropWord = FNT_TEXT_ROP;
  if (PM_PageManager_StartAttribute(engine->pageManager, engine->objectClass, engine->colour,
                                    engine->pattern, FNT_TEXT_ROP) != 0)
    return 1;
  return 0;
}

int32_t FNT_Services_EndAttribute(FNT_Services* fontServices) {
  FNT_Engine* engine = engineOf(fontServices);
  if (engine == nullptr) return 1;
  return PM_PageManager_EndAttribute(engine->pageManager) != 0 ? 1 : 0;
}

int32_t FNT_Services_SetLogFont(FNT_Services* fontServices, void* logicalFont,
                                const double* transform) {
  FNT_Engine* engine = engineOf(fontServices);
  if (engine == nullptr || logicalFont == nullptr || transform == nullptr) return 1;
  return FNT_LogicalFont_Set(&engine->font, engine->services,
                             static_cast<IMG_LogFontRecord*>(logicalFont), transform);
}

// The shifts are not used, and a null advance passes no advance values on.
int32_t FNT_Services_DrawCodeFont(FNT_Services* fontServices, double* position,
                                  const void* request, int32_t count, const void* advance,
                                  const double* /*shifts*/) {
  FNT_Engine* engine = engineOf(fontServices);
  if (engine == nullptr || request == nullptr) return 1;
  const auto* rectangle = static_cast<const IMG_CodeFontAdvance*>(advance);
  return FNT_Engine_DrawString(engine, position, static_cast<const IMG_CodeFontRequest*>(request),
                               count, rectangle != nullptr ? rectangle->values : nullptr);
}

// The glyph reference pairs the record's value with the data bytes, which are passed on even when
// null; the position comes from the record.
int32_t FNT_Services_DrawDataFont(FNT_Services* fontServices, const void* glyphs,
                                  const void* data, const double* matrix) {
  FNT_Engine* engine = engineOf(fontServices);
  if (engine == nullptr || glyphs == nullptr) return 1;
  const auto* record = static_cast<const IMG_DataFontRecord*>(glyphs);
  const FNT_DataGlyphReference reference{record->value, static_cast<const uint8_t*>(data)};
  return FNT_Engine_DrawDataGlyph(engine, record->x, record->y, &reference, matrix);
}

int32_t FNT_Services_StartFontRegister(FNT_Services* fontServices) {
  FNT_FontRegister* reg = registerOf(fontServices);
  if (reg == nullptr) return 1;
  // Both flags are set, since GetFontRegister checks the register's own.
  fontServices->engine->recording = 1;
  reg->recording = 1;
  return 0;
}

// Only the engine's flag is cleared here; the result is that of clearing the register.
int32_t FNT_Services_EndFontRegister(FNT_Services* fontServices) {
  FNT_FontRegister* reg = registerOf(fontServices);
  if (reg == nullptr) return 1;
  fontServices->engine->recording = 0;
  return FNT_FontRegister_Clear(reg);
}

// Fails unless recording was started and both outputs are given; otherwise the register links its
// entries into head and count.
int32_t FNT_Services_GetFontRegister(FNT_Services* fontServices, FNT_FontRegisterEntry** head,
                                     int32_t* count) {
  FNT_FontRegister* reg = registerOf(fontServices);
  if (reg == nullptr || !reg->recording || head == nullptr || count == nullptr) return 1;
  return FNT_FontRegister_Link(reg, head, count);
}
