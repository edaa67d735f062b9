/*
 * Builds and tears down the font engine. Create allocates a zero-filled engine and makes its parts
 * in a chain, making each part only when the one before it succeeded, then sets up the logical
 * font. Destroy releases the parts and then the engine through the same services. GlyphPath hands
 * the shared parts to a glyph path.
 */
#include "fonts/FNT_Engine.h"

#include <cmath>
#include <cstring>

#include "fonts/FNT_DataGlyph.h"
#include "fonts/FNT_FontRegister.h"
#include "fonts/FNT_GlyphPath.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_Rasterizer.h"
#include "platform/PK_Gdi.h"
#include "services/HB_Services.h"

FNT_Engine* FNT_Engine_Create(HB_Services* services, PM_PageManager* pageManager,
                              int32_t resolutionX, int32_t resolutionY) {
  if (services == nullptr) return nullptr;
  auto* engine = static_cast<FNT_Engine*>(HB_Services_Alloc(services, sizeof(FNT_Engine)));
  if (engine == nullptr) return nullptr;
  // Zero-filled, so that text before a logical font finds none set.
  std::memset(engine, 0, sizeof(*engine));
  engine->services = services;
  engine->pageManager = pageManager;
  engine->fontRegister = FNT_FontRegister_Create(services);
  if (engine->fontRegister != nullptr)
    engine->rasterizer = FNT_Rasterizer_Create(services, resolutionX, resolutionY);
  if (engine->rasterizer != nullptr)
    engine->dataGlyphs = FNT_DataGlyphContext_Create(services, engine->rasterizer);
  if (engine->dataGlyphs != nullptr)
    engine->arena = static_cast<uint8_t*>(HB_Services_Alloc(services, FNT_ARENA_BYTES));
  if (engine->arena != nullptr)
    engine->cache = FNT_GlyphCache_Create(services, engine->arena, FNT_ARENA_BYTES);
  // Each step runs only after the previous one succeeded, and the engine was zero-filled, so a
  // null cache marks a failure at any step. Destroy then sees the parts made so far and nulls for
  // the rest.
  if (engine->cache == nullptr) {
    FNT_Engine_Destroy(engine);
    return nullptr;
  }
  engine->resolutionX = resolutionX;
  engine->resolutionY = resolutionY;
  FNT_LogicalFont_Init(&engine->font, PK_Gdi_System(), resolutionX, resolutionY);
  return engine;
}

void FNT_Engine_Destroy(FNT_Engine* engine) {
  if (engine == nullptr) return;
  // A job ended inside a page leaves no platform object behind.
  if (engine->font.gdi != nullptr) FNT_LogicalFont_EndPage(&engine->font);
  FNT_FontRegister_Destroy(engine->fontRegister);
  FNT_Rasterizer_Destroy(engine->rasterizer);
  FNT_DataGlyphContext_Destroy(engine->dataGlyphs);
  FNT_GlyphCache_Destroy(engine->cache);
  if (engine->arena != nullptr) HB_Services_Free(engine->services, engine->arena);
  // The engine is freed last because its services pointer is needed for the free.
  HB_Services_Free(engine->services, engine);
}

void FNT_Engine_GlyphPath(FNT_Engine* engine, FNT_GlyphPath* path) {
  path->services = engine->services;
  path->pageManager = engine->pageManager;
  path->cache = engine->cache;
  path->rasterizer = engine->rasterizer;
  // The path borrows these pointers, including one into the engine's own font state, so it must
  // not outlive the engine.
  path->font = &engine->font;
}
