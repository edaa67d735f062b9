// The job's resource library as the colour code reaches it: the two entry
// points that the job layer looks up when it makes the job context, and the
// accessors the colour set-up reads its tables and numbers through.
#pragma once

#include <cstdint>

// RES_GetBuffer(type, number): the numbered table of that type, valid for the
// rest of the job, or NULL when the library has none. The type is the one the
// library defines (a non-const pointer): a call through any other function
// type is undefined.
typedef void* (*RES_GetBufferFunction)(int32_t type, int32_t number);
// RES_GetNumber(type, number): a number.
typedef int32_t (*RES_GetNumberFunction)(int32_t type, int32_t number);

struct SIF_ResourceLibrary {
  RES_GetBufferFunction getBuffer;  // NULL: no library, every table is missing
  RES_GetNumberFunction getNumber;  // NULL: every number is 0
};

// Resource types and numbers of the colour tables.
constexpr int32_t SIF_RES_COLOR_TABLE = 101;     // three-dimensional colour table n
constexpr int32_t SIF_RES_TONE_TABLE = 103;      // output curves (4000) and gray curves (4500 + n)
constexpr int32_t SIF_RES_LEVEL_TABLE = 107;     // curve levels (number 0)
constexpr int32_t SIF_RES_COLOR_NUMBER = 109;    // colour table number of an output mode
constexpr int32_t SIF_RES_OUTPUT_CURVES = 4000;  // four 256-byte curves
constexpr int32_t SIF_RES_GRAY_CURVE = 4500;     // + n: one 256-byte curve

// which = 0: the four output curves (103, 4000), n not used; which = 1: gray
// curve n (103, 4500 + n); NULL otherwise or when the library has none.
const uint8_t* SIF_Res_GetToneTable(const SIF_ResourceLibrary* library, int32_t n, int32_t which);
// Colour table n (101, n), or NULL.
const uint8_t* SIF_Res_GetColorTable(const SIF_ResourceLibrary* library, int32_t n);
// The colour table number of an output mode (109, mode); 0 without a library.
int32_t SIF_Res_GetColorTableNumber(const SIF_ResourceLibrary* library, int32_t mode);
// The curve level table (107, 0), or NULL.
const uint8_t* SIF_Res_GetTable107(const SIF_ResourceLibrary* library);
