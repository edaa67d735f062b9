/*
 * Accessors over the job's resource library; each asks an entry point only after checking it, so a
 * missing library or entry reads as NULL or 0.
 */
#include "services/SIF_Res.h"

namespace {

const uint8_t* buffer(const SIF_ResourceLibrary* library, int32_t type, int32_t number) {
  if (library == nullptr || library->getBuffer == nullptr) return nullptr;
  return static_cast<const uint8_t*>(library->getBuffer(type, number));
}

}  // namespace

const uint8_t* SIF_Res_GetToneTable(const SIF_ResourceLibrary* library, int32_t n, int32_t which) {
  if (which == 0) return buffer(library, SIF_RES_TONE_TABLE, SIF_RES_OUTPUT_CURVES);
  // The gray curve number is offset from 4500; for example, n = 2 asks for (103, 4502).
  if (which == 1) return buffer(library, SIF_RES_TONE_TABLE, SIF_RES_GRAY_CURVE + n);
  return nullptr;
}

const uint8_t* SIF_Res_GetColorTable(const SIF_ResourceLibrary* library, int32_t n) {
  return buffer(library, SIF_RES_COLOR_TABLE, n);
}

int32_t SIF_Res_GetColorTableNumber(const SIF_ResourceLibrary* library, int32_t mode) {
  // Numbers have no missing value, so the absence of a library reads as colour table number 0.
  if (library == nullptr || library->getNumber == nullptr) return 0;
  return library->getNumber(SIF_RES_COLOR_NUMBER, mode);
}

const uint8_t* SIF_Res_GetTable107(const SIF_ResourceLibrary* library) {
  return buffer(library, SIF_RES_LEVEL_TABLE, 0);
}
