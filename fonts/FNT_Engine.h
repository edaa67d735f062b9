// The font engine behind the font services, one per job: the page's text
// state, the state of the last logical font, the font register, the data-glyph
// context, the glyph cache over its arena, the outline rasteriser, and the
// platform class that decides which text paths of the platform font layer are
// trusted. Everything the engine draws reaches the page manager under the
// binary copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/FNT_LogicalFont.h"

struct HB_Services;
struct PM_PageManager;
struct PM_Pattern;
struct FNT_FontRegister;
struct FNT_DataGlyphContext;
struct FNT_GlyphCache;
struct FNT_Rasterizer;
struct FNT_GlyphPath;

constexpr uint32_t FNT_ARENA_BYTES = 819200;
constexpr int32_t FNT_DEFAULT_ALIGNMENT = 22;
constexpr uint32_t FNT_TEXT_ROP = 12;  // the binary copy

struct FNT_Engine {
  PM_PageManager* pageManager;
  HB_Services* services;
  int32_t pageRecord[5];
  // The text attribute of the current text.
  int32_t objectClass;
  uint32_t colour;
  const PM_Pattern* pattern;
  uint32_t ropWord;
  int32_t alignment;  // the default alignment word, 22
  FNT_FontRegister* fontRegister;
  FNT_DataGlyphContext* dataGlyphs;
  FNT_GlyphCache* cache;
  FNT_Rasterizer* rasterizer;
  int32_t resolutionX;
  int32_t resolutionY;
  int32_t recording;  // 1 while the font register is started
  uint8_t* arena;     // the glyph cache's FNT_ARENA_BYTES
  // The platform's font services, the page's device contexts, the platform
  // class and the state of the last logical font.
  FNT_LogicalFont font;
};

// Zero-filled, in this order: the record, the font register, the rasteriser,
// the data-glyph context, the arena, the glyph cache; then the platform's font
// services with their platform class (FNT_LogicalFont_Init).
// NULL, with what was made destroyed, when any part fails.
FNT_Engine* FNT_Engine_Create(HB_Services* services, PM_PageManager* pageManager,
                              int32_t resolutionX, int32_t resolutionY);
// NULL is ignored.
void FNT_Engine_Destroy(FNT_Engine* engine);
// The parts the glyph paths work with.
void FNT_Engine_GlyphPath(FNT_Engine* engine, FNT_GlyphPath* path);
