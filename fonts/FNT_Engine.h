// The font engine behind the font services: the page's text state, the state of
// the last logical font, the font register and the glyph-cache arena. Text
// drawing (logical font, code strings, data glyphs) reaches the engine's text
// operations through one table; the rasteriser, data-glyph context, glyph
// cache and platform text context join the engine in its creation order.
#pragma once

#include <cstdint>

struct HB_Services;
struct PM_PageManager;
struct PM_Pattern;
struct FNT_Engine;
struct FNT_FontRegister;

constexpr uint32_t FNT_ARENA_BYTES = 819200;
constexpr int32_t FNT_DEFAULT_ALIGNMENT = 22;
constexpr uint32_t FNT_TEXT_ROP = 12;  // the binary copy

// The text operations; an empty entry fails (1).
struct FNT_TextLinks {
  int32_t (*SetLogFont)(FNT_Engine* engine, void* logicalFont, const double* transform);
  int32_t (*DrawCodeFont)(FNT_Engine* engine, double* position, const void* request, int32_t count,
                          const void* advance, const double* shifts);
  int32_t (*DrawDataFont)(FNT_Engine* engine, const void* glyphs, const void* data,
                          const double* matrix);
};

// The engine's own table.
extern const FNT_TextLinks FNT_TEXT_LINKS;

struct FNT_Engine {
  PM_PageManager* pageManager;
  HB_Services* services;
  int32_t pageRecord[5];
  double transform[6];
  // The text attribute of the current text.
  int32_t objectClass;
  uint32_t colour;
  const PM_Pattern* pattern;
  uint32_t ropWord;
  int32_t alignment;
  FNT_FontRegister* fontRegister;
  int32_t resolutionX;
  int32_t resolutionY;
  int32_t recording;  // 1 while the font register is started
  int32_t defaultSimulation;
  int32_t forceBitmap;
  void* initialFont;
  uint8_t* arena;  // the glyph cache's FNT_ARENA_BYTES
  const FNT_TextLinks* text;
};

// Zero-filled; NULL, with what was made destroyed, when any part fails.
FNT_Engine* FNT_Engine_Create(HB_Services* services, PM_PageManager* pageManager,
                              int32_t resolutionX, int32_t resolutionY);
// NULL is ignored.
void FNT_Engine_Destroy(FNT_Engine* engine);
