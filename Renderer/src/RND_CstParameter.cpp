/*
 * Creates, resets and frees the colour-parameter object, which holds its own copy of a fixed-size
 * settings block beside run-time pointers to colour and ICC tables. The block's slots for those
 * pointers are kept zero, since the real pointers live in the object's own fields. Set replaces
 * the settings but keeps the colour-table words and drops the ICC tables. The 16- and 32-bit
 * helpers read and write the block little-endian byte by byte, and SIF_InitColorParameters fills a
 * block with defaults for the three classes.
 */
#include "Renderer/src/RND_CstParameter.h"

#include <cstring>

#include "services/SIF_Services.h"

namespace {

// The block's slots of the run-time words hold 0: the words are pointers and
// live beside the block.
void clearRuntimeSlots(uint8_t* block) {
  std::memset(block + RND_CST_ICC_TABLE0, 0, 8);
  std::memset(block + RND_CST_COLOR_TABLES, 0, RND_CST_RUNTIME_WORDS_BYTES);
}

}  // namespace

// Each slot is reset to NULL after freeing, so a second call frees nothing twice.
void RND_CstParameter_FreeIccTables(RND_CstParameter* object) {
  for (RND_IccTable*& table : object->iccTables) {
    if (table != nullptr) SIF_Services_Free(object->services, table);
    table = nullptr;
  }
}

// Bytes are assembled least significant first whatever the host order; for example, bytes 0x64,
// 0x19, 0, 0 give 6500.
uint32_t RND_Cst_Read32(const uint8_t* block, int32_t offset) {
  const uint8_t* p = block + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t RND_Cst_Read16(const uint8_t* block, int32_t offset) {
  const uint8_t* p = block + offset;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void RND_Cst_Write32(uint8_t* block, int32_t offset, uint32_t value) {
  uint8_t* p = block + offset;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void RND_Cst_Write16(uint8_t* block, int32_t offset, uint16_t value) {
  block[offset] = static_cast<uint8_t>(value);
  block[offset + 1] = static_cast<uint8_t>(value >> 8);
}

RND_CstParameter* RND_CstParameter_Create(const uint8_t* block, SIF_Services* services,
                                          HB_JobContext* job) {
  if (block == nullptr || services == nullptr) return nullptr;
  auto* object =
      static_cast<RND_CstParameter*>(SIF_Services_Alloc(services, sizeof(RND_CstParameter)));
  if (object == nullptr) return nullptr;
  // The caller's block must hold at least RND_CST_BLOCK_BYTES bytes.
  std::memcpy(object->block, block, RND_CST_BLOCK_BYTES);
  clearRuntimeSlots(object->block);
  // With no colour table loaded, the conversion gives a CMYK pixel no ink rather than reading
  // through NULL.
  for (const uint8_t*& table : object->colorTables) table = nullptr;
  for (RND_IccTable*& table : object->iccTables) table = nullptr;
  object->services = services;
  object->job = job;
  object->self = object;
  object->resources = SIF_ResourceLibrary{nullptr, nullptr};
  return object;
}

int32_t RND_CstParameter_Set(RND_CstParameter* object, const uint8_t* block) {
  if (object == nullptr || block == nullptr) return -1;
  // The ICC tables belong to the old parameters: free them rather than leave
  // them in the output pool for the rest of the job.
  RND_CstParameter_FreeIccTables(object);
  // The colour-table words survive the copy of the new block, so tables loaded earlier stay in
  // use; memmove tolerates a new block that overlaps the old one.
  uint8_t saved[RND_CST_RUNTIME_WORDS_BYTES];
  std::memcpy(saved, object->block + RND_CST_COLOR_TABLES, sizeof saved);
  std::memmove(object->block, block, RND_CST_BLOCK_BYTES);
  std::memcpy(object->block + RND_CST_COLOR_TABLES, saved, sizeof saved);
  std::memset(object->block + RND_CST_ICC_TABLE0, 0, 8);
  return 0;
}

int32_t RND_CstParameter_Destroy(RND_CstParameter* object) {
  if (object == nullptr) return -1;
  SIF_Services_Free(object->services, object);
  return 0;
}

int32_t RND_CstParameter_SetResources(RND_CstParameter* object, RES_GetBufferFunction getBuffer,
                                      RES_GetNumberFunction getNumber) {
  if (object == nullptr) return -1;
  object->resources.getBuffer = getBuffer;
  object->resources.getNumber = getNumber;
  return 0;
}

int32_t SIF_DefaultColorTableNumber(int32_t kind) { return kind == 0 || kind == 1 ? 1 : 2; }

int32_t SIF_DefaultGrayCurveNumber(int32_t) { return 1; }

void SIF_InitColorParameters(uint8_t* block) {
  if (block == nullptr) return;
  std::memset(block, 0, RND_CST_BLOCK_BYTES);
  // Per class: graphics use kind 1 and text kind 0, so both get colour table 1, while images use
  // kind 2 and get table 2; every class gets gray curve 1.
  static const int32_t kinds[RND_CST_CLASSES] = {1, 0, 2};
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) {
    RND_Cst_Write32(block, RND_CST_WHITE_POINT + 8 * c, 6500);
    RND_Cst_Write32(block, RND_CST_GAMMA + 8 * c, 10);
    RND_Cst_Write32(block, RND_CST_ADJUSTMENT + 4 * c, 0);
    // Low byte is the colour-table number and the next byte is the gray-curve number; for the
    // image class, 2 | 1 << 8 = 0x102.
    uint32_t numbers = static_cast<uint32_t>(SIF_DefaultColorTableNumber(kinds[c])) |
                       static_cast<uint32_t>(SIF_DefaultGrayCurveNumber(kinds[c])) << 8;
    RND_Cst_Write32(block, RND_CST_TABLE_NUMBERS + 4 * c, numbers);
  }
  RND_Cst_Write16(block, RND_CST_WORD52, 1);
  // Mode 3 is none of 0, 1, 4 or 5, so the conversion treats it as a CMYK mode.
  RND_Cst_Write16(block, RND_CST_OUTPUT_MODE, 3);
}
