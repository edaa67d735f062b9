// The font services: the text back end of the engine, one per Imager job. The
// page-manager interface forwards page start and end, the text attribute, the
// logical font, code strings, data glyphs and the font-register operations
// here. Operations give 0 on success and 1 on failure unless stated.
#pragma once

#include <cstdint>

struct HB_Services;
struct PM_PageManager;
struct FNT_Engine;
struct FNT_FontRegisterEntry;

struct PM_Pattern;

// The text attribute as the page-manager interface hands it over.
struct FNT_TextAttribute {
  int32_t objectClass;  // 0 graphics, 1 text, 2 image
  uint32_t colour;      // red << 24 | green << 16 | blue << 8, or 0 with a pattern
  const PM_Pattern* pattern;
  uint32_t ropWord;  // not used: text is drawn with the binary copy
};

struct FNT_Services {
  HB_Services* services;
  PM_PageManager* pageManager;
  FNT_Engine* engine;
};

// The record and its engine for the two resolutions; NULL (with nothing left
// allocated) when either cannot be made.
FNT_Services* FNT_Services_Create(HB_Services* services, PM_PageManager* pageManager,
                                  int32_t resolutionX, int32_t resolutionY);
// Destroys the engine and frees the record; NULL is ignored.
void FNT_Services_Destroy(FNT_Services* fontServices);

// pageRecord: five words {0, page height, page width, 0, 0}.
int32_t FNT_Services_StartPage(FNT_Services* fontServices, const int32_t* pageRecord);
// Releases the page's text state and clears the font register; 0.
int32_t FNT_Services_EndPage(FNT_Services* fontServices);
// Text is always drawn with the binary copy (12), whatever the record asks.
int32_t FNT_Services_StartAttribute(FNT_Services* fontServices,
                                    const FNT_TextAttribute* attributeRecord);
int32_t FNT_Services_EndAttribute(FNT_Services* fontServices);

// Text: logicalFont the Imager's logical-font record (IMG_LogFontRecord),
// transform six doubles. A code string: position two doubles (user space) moved
// to where the next string continues, request the IMG_CodeFontRequest, count
// its flags (bit 0 clip to the rectangle, bit 1 fill it), advance the rectangle
// (IMG_CodeFontAdvance: x0, y0, x1, y1); shifts are not used. A data glyph:
// glyphs the IMG_DataFontRecord (position and key), data the caller's glyph.
int32_t FNT_Services_SetLogFont(FNT_Services* fontServices, void* logicalFont,
                                const double* transform);
int32_t FNT_Services_DrawCodeFont(FNT_Services* fontServices, double* position,
                                  const void* request, int32_t count, const void* advance,
                                  const double* shifts);
int32_t FNT_Services_DrawDataFont(FNT_Services* fontServices, const void* glyphs,
                                  const void* data, const double* matrix);

int32_t FNT_Services_StartFontRegister(FNT_Services* fontServices);
int32_t FNT_Services_EndFontRegister(FNT_Services* fontServices);
// Links every recorded entry into one list (NULL-ended, in drawing order) and
// gives its head and the entry count; 1 when the register is not recording.
int32_t FNT_Services_GetFontRegister(FNT_Services* fontServices, FNT_FontRegisterEntry** head,
                                     int32_t* count);
