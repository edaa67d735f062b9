#include "fonts/FNT_Engine.h"

#include <cstring>

#include "fonts/FNT_FontRegister.h"
#include "services/HB_Services.h"

// Logical fonts, code strings and data glyphs join with the text paths.
const FNT_TextLinks FNT_TEXT_LINKS = {};

FNT_Engine* FNT_Engine_Create(HB_Services* services, PM_PageManager* pageManager,
                              int32_t resolutionX, int32_t resolutionY) {
  if (services == nullptr) return nullptr;
  auto* engine = static_cast<FNT_Engine*>(HB_Services_Alloc(services, sizeof(FNT_Engine)));
  if (engine == nullptr) return nullptr;
  std::memset(engine, 0, sizeof(*engine));
  engine->services = services;
  engine->pageManager = pageManager;
  engine->text = &FNT_TEXT_LINKS;
  engine->fontRegister = FNT_FontRegister_Create(services);
  if (engine->fontRegister == nullptr) {
    FNT_Engine_Destroy(engine);
    return nullptr;
  }
  engine->arena = static_cast<uint8_t*>(HB_Services_Alloc(services, FNT_ARENA_BYTES));
  if (engine->arena == nullptr) {
    FNT_Engine_Destroy(engine);
    return nullptr;
  }
  engine->resolutionX = resolutionX;
  engine->resolutionY = resolutionY;
  engine->defaultSimulation = 0;
  engine->forceBitmap = 0;
  return engine;
}

void FNT_Engine_Destroy(FNT_Engine* engine) {
  if (engine == nullptr) return;
  FNT_FontRegister_Destroy(engine->fontRegister);
  if (engine->arena != nullptr) HB_Services_Free(engine->services, engine->arena);
  HB_Services_Free(engine->services, engine);
}
