// The font services' life cycle: record and engine, the arena, page start and
// end, the text attribute, the font register, and text without a font.
#include <gtest/gtest.h>

#include <functional>

#include "Imager/ImagerJobFixture.h"
#include "PageManager/PageManagerTestServices.h"
#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_PageManager.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_FontRegister.h"
#include "fonts/FNT_Services.h"

namespace {

// Five integers that StartPage copies into the engine; the test only compares them back.
const int32_t kPageRecord[5] = {0, 1000, 800, 0, 0};

// Gives entry n distinct corners, x = n * 10 + i and y = -n. For n = 2 that is x 20..23 and y -2,
// so each chained entry can be matched to its add.
void corners(int32_t n, int32_t out[4][2]) {
  for (int i = 0; i < 4; ++i) {
    out[i][0] = n * 10 + i;
    out[i][1] = -n;
  }
}

TEST(FontServicesTest, CreationTakesTheArenaAndDestructionGivesEverythingBack) {
  PageManagerTestServices services(2u << 20);
  // Measured after the pool exists, so only what the font services take is counted.
  int64_t before = services.lowInUse();
  FNT_Services* fonts = FNT_Services_Create(services.get(), nullptr, 600, 300);
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->services, services.get());
  FNT_Engine* engine = fonts->engine;
  ASSERT_NE(engine, nullptr);
  EXPECT_GE(services.lowInUse() - before, static_cast<int64_t>(FNT_ARENA_BYTES));
  EXPECT_EQ(engine->resolutionX, 600);
  EXPECT_EQ(engine->resolutionY, 300);
  EXPECT_NE(engine->arena, nullptr);
  EXPECT_NE(engine->fontRegister, nullptr);
  EXPECT_EQ(engine->recording, 0);
  EXPECT_NE(engine->rasterizer, nullptr);
  EXPECT_NE(engine->dataGlyphs, nullptr);
  EXPECT_NE(engine->cache, nullptr);
  // This system's platform class: no forced bitmaps, no default simulation.
  EXPECT_EQ(engine->font.platformClass, 6);
  EXPECT_EQ(engine->font.forceBitmap, 0);
  EXPECT_EQ(engine->font.defaultSimulation, 0);
  EXPECT_EQ(engine->font.initialFont, nullptr);
  EXPECT_EQ(engine->font.valid, 0);
  // The arena is the engine's to write.
  engine->arena[0] = 1;
  engine->arena[FNT_ARENA_BYTES - 1] = 2;
  FNT_Services_Destroy(fonts);
  EXPECT_EQ(services.lowInUse(), before);
  // Destroying null does nothing, and creating without services yields null.
  FNT_Services_Destroy(nullptr);
  EXPECT_EQ(FNT_Services_Create(nullptr, nullptr, 600, 600), nullptr);
}

TEST(FontServicesTest, APoolWithoutRoomForTheArenaLeavesNothing) {
  // The pool is 4096 bytes short of one arena, so both creators must fail and give back anything
  // they took first.
  PageManagerTestServices services(FNT_ARENA_BYTES - 4096);
  int64_t before = services.lowInUse();
  EXPECT_EQ(FNT_Services_Create(services.get(), nullptr, 600, 600), nullptr);
  EXPECT_EQ(services.lowInUse(), before);
  EXPECT_EQ(FNT_Engine_Create(services.get(), nullptr, 600, 600), nullptr);
  EXPECT_EQ(services.lowInUse(), before);
}

TEST(FontServicesTest, PageStartCopiesThePageRecord) {
  PageManagerTestServices services(2u << 20);
  FNT_Services* fonts = FNT_Services_Create(services.get(), nullptr, 600, 600);
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(FNT_Services_StartPage(fonts, nullptr), 1);
  EXPECT_EQ(FNT_Services_StartPage(nullptr, kPageRecord), 1);
  // Set beforehand so that the test can see StartPage clear it.
  fonts->engine->recording = 1;
  ASSERT_EQ(FNT_Services_StartPage(fonts, kPageRecord), 0);
  EXPECT_EQ(std::vector<int32_t>(fonts->engine->pageRecord, fonts->engine->pageRecord + 5),
            (std::vector<int32_t>{0, 1000, 800, 0, 0}));
  EXPECT_EQ(fonts->engine->alignment, 22);
  EXPECT_EQ(fonts->engine->recording, 0);
  EXPECT_EQ(FNT_Services_EndPage(fonts), 0);
  FNT_Services_Destroy(fonts);
}

TEST(FontServicesTest, TheRegisterChainsItsEntriesInDrawingOrder) {
  PageManagerTestServices services(2u << 20);
  FNT_Services* fonts = FNT_Services_Create(services.get(), nullptr, 600, 600);
  ASSERT_NE(fonts, nullptr);
  FNT_FontRegister* reg = fonts->engine->fontRegister;
  FNT_FontRegisterEntry* head = nullptr;
  int32_t count = -1;
  int32_t cell[4][2];
  corners(1, cell);
  // Not recording: nothing is taken, nothing handed out.
  EXPECT_EQ(FNT_Services_GetFontRegister(fonts, &head, &count), 1);
  EXPECT_EQ(FNT_FontRegister_Add(reg, 1, 65, cell), 1);
  ASSERT_EQ(FNT_Services_StartFontRegister(fonts), 0);
  EXPECT_EQ(fonts->engine->recording, 1);
  ASSERT_EQ(FNT_Services_GetFontRegister(fonts, &head, &count), 0);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(count, 0);
  // 23 adds against chunks of capacity 11 fill two chunks and put 1 entry in a third.
  for (int32_t n = 0; n < 23; ++n) {
    corners(n, cell);
    ASSERT_EQ(FNT_FontRegister_Add(reg, n % 5, 0x8140 + n, cell), 0);
  }
  std::vector<int32_t> used;
  for (FNT_FontRegisterChunk* c = reg->first; c != nullptr; c = c->next) {
    used.push_back(c->used);
    EXPECT_EQ(c->capacity, 11);
  }
  EXPECT_EQ(used, (std::vector<int32_t>{11, 11, 1}));
  ASSERT_EQ(FNT_Services_GetFontRegister(fonts, &head, &count), 0);
  EXPECT_EQ(count, 23);
  int32_t n = 0;
  // The entry chain runs through all chunks in add order, with code 0x8140 + n and type n % 5.
  for (FNT_FontRegisterEntry* e = head; e != nullptr; e = e->next, ++n) {
    ASSERT_LT(n, 23);
    EXPECT_EQ(e->code, 0x8140 + n);
    EXPECT_EQ(e->codeType, n % 5);
    EXPECT_EQ(e->corners[2][0], n * 10 + 2);
    EXPECT_EQ(e->corners[3][1], -n);
  }
  EXPECT_EQ(n, 23);
  // The end of the register empties it and stops recording.
  EXPECT_EQ(FNT_Services_EndFontRegister(fonts), 0);
  EXPECT_EQ(reg->first, nullptr);
  EXPECT_EQ(fonts->engine->recording, 0);
  EXPECT_EQ(FNT_Services_GetFontRegister(fonts, &head, &count), 1);
  // So does the end of the page.
  ASSERT_EQ(FNT_Services_StartFontRegister(fonts), 0);
  ASSERT_EQ(FNT_FontRegister_Add(reg, 0, 1, cell), 0);
  EXPECT_EQ(FNT_Services_EndPage(fonts), 0);
  EXPECT_EQ(reg->first, nullptr);
  EXPECT_EQ(reg->recording, 0);
  EXPECT_EQ(FNT_Services_GetFontRegister(fonts, &head, &count), 1);
  EXPECT_EQ(FNT_Services_StartFontRegister(nullptr), 1);
  EXPECT_EQ(FNT_Services_EndFontRegister(nullptr), 1);
  FNT_Services_Destroy(fonts);
}

TEST(FontServicesTest, ARegisterWithoutMemoryStaysAsItWas) {
  // Room for the arena and 64 KiB more. The loop then takes the rest in 1 KiB blocks, so the
  // register soon cannot get a chunk.
  PageManagerTestServices services(FNT_ARENA_BYTES + (64u << 10));
  FNT_Services* fonts = FNT_Services_Create(services.get(), nullptr, 600, 600);
  ASSERT_NE(fonts, nullptr);
  FNT_FontRegister* reg = fonts->engine->fontRegister;
  ASSERT_EQ(FNT_Services_StartFontRegister(fonts), 0);
  int32_t cell[4][2];
  corners(0, cell);
  // Fill the pool, then add until a chunk cannot be made.
  std::vector<void*> taken;
  while (void* block = HB_Services_Alloc(services.get(), 1024)) taken.push_back(block);
  int32_t added = 0;
  while (FNT_FontRegister_Add(reg, 0, added, cell) == 0) ++added;
  int32_t chunks = 0;
  for (FNT_FontRegisterChunk* c = reg->first; c != nullptr; c = c->next) {
    ++chunks;
    EXPECT_GT(c->used, 0);
  }
  FNT_FontRegisterEntry* head = nullptr;
  int32_t count = 0;
  ASSERT_EQ(FNT_Services_GetFontRegister(fonts, &head, &count), 0);
  EXPECT_EQ(count, added);
  // The blocks go back before Destroy so that the pool is whole again.
  for (void* block : taken) HB_Services_Free(services.get(), block);
  FNT_Services_Destroy(fonts);
}

// Text before a logical font on the page (or outside a page) fails.
TEST(FontServicesTest, TextWithoutALogicalFontFails) {
  PageManagerTestServices services(2u << 20);
  FNT_Services* fonts = FNT_Services_Create(services.get(), nullptr, 600, 600);
  ASSERT_NE(fonts, nullptr);
  // One zeroed 104-byte buffer stands for every record argument; with no logical font set, each
  // call fails.
  uint8_t record[104] = {};
  double transform[6] = {1, 0, 0, 1, 0, 0};
  double position[2] = {0, 0};
  double shifts[2] = {0, 0};
  EXPECT_EQ(FNT_Services_SetLogFont(fonts, record, transform), 1);
  EXPECT_EQ(FNT_Services_DrawCodeFont(fonts, position, record, 1, record, shifts), 1);
  EXPECT_EQ(FNT_Services_DrawDataFont(fonts, record, record, transform), 1);
  EXPECT_EQ(FNT_Services_SetLogFont(nullptr, record, transform), 1);
  FNT_Services_Destroy(fonts);
}

// The text attribute reaches the page manager of a job with the copy
// operation, whatever raster operation the record carries.
TEST_F(ImagerJobTest, TheTextAttributeAlwaysCopies) {
  ASSERT_NE(create(), nullptr);
  FNT_Services* fonts = job->context.fontServices;
  PM_PageManager* pm = job->context.pageManager;
  // The page manager must have a page before StartAttribute succeeds. The engine then holds
  // ropWord 12, and the display-list generator gets ropCode 12 with form 0, whatever the attribute
  // record carries.
  FNT_TextAttribute attribute{1, 0x11223300u, nullptr, 5};
  // Without a page the page manager refuses.
  EXPECT_EQ(FNT_Services_StartAttribute(fonts, &attribute), 1);
  ASSERT_EQ(PM_PageManager_StartPage(pm, 800, 1000, 0, pmParameter), 0);
  ASSERT_EQ(FNT_Services_StartPage(fonts, kPageRecord), 0);
  ASSERT_EQ(FNT_Services_StartAttribute(fonts, &attribute), 0);
  EXPECT_EQ(fonts->engine->ropWord, 12u);
  EXPECT_EQ(fonts->engine->objectClass, 1);
  EXPECT_EQ(fonts->engine->colour, 0x11223300u);
  auto* dl = static_cast<PM_DLGenerator*>(pm->generator->implementation);
  EXPECT_EQ(dl->attribute.ropForm, 0);
  EXPECT_EQ(dl->attribute.ropCode, 12);
  EXPECT_EQ(dl->attribute.objectClass, 1);
  EXPECT_EQ(FNT_Services_EndAttribute(fonts), 0);
  EXPECT_EQ(FNT_Services_StartAttribute(fonts, nullptr), 1);
  EXPECT_EQ(FNT_Services_EndAttribute(nullptr), 1);
  EXPECT_EQ(FNT_Services_EndPage(fonts), 0);
  EXPECT_EQ(PM_PageManager_ReleasePage(pm), 0);
}

}  // namespace
