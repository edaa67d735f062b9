// The colour conversion object: a private copy of the host's 14380-byte colour
// parameter block (same bytes, same layout), the tables the colour set-up derives
// from it, and the object's run-time pointers. The block is an interface record
// exchanged with the host: its layout below is binding byte for byte, every
// multi-byte field little-endian. Per-class fields repeat for class c = 0
// (graphics), 1 (text), 2 (image) at the stride given.
//
// The run-time words of the layout (three colour-table handles, services, job
// context, self, and the two ICC table handles) are pointers; they live beside
// the block, and the block's own bytes at those places hold 0.
#pragma once

#include <cstdint>

#include "services/SIF_Res.h"

struct SIF_Services;
struct HB_JobContext;
struct RND_IccTable;

constexpr int32_t RND_CST_BLOCK_BYTES = 14380;
constexpr int32_t RND_CST_CLASSES = 3;

// Offsets into the block (decimal, as the host lays it out).
constexpr int32_t RND_CST_GLOBAL_FLAGS = 0;     // u32
constexpr int32_t RND_CST_CLASS_FLAGS = 4;      // + 4c, u32
constexpr int32_t RND_CST_WHITE_POINT = 16;     // + 8c, s32 kelvin (0 means 6500)
constexpr int32_t RND_CST_GAMMA = 20;           // + 8c, s32 ten times the gamma (0 means 10)
constexpr int32_t RND_CST_ADJUSTMENT = 40;      // + 4c, brightness, contrast, saturation bytes
constexpr int32_t RND_CST_WORD52 = 52;          // u16, not read by the colour code
constexpr int32_t RND_CST_OUTPUT_MODE = 54;     // u16
constexpr int32_t RND_CST_TABLE_NUMBERS = 56;   // + 4c: byte 0 colour table, byte 1 gray curve
constexpr int32_t RND_CST_DENSITY = 68;         // + 4c: byte 0 density reduction
constexpr int32_t RND_CST_CURVE_LEVELS = 80;    // + 16c + 4k: level selectors of curve k
constexpr int32_t RND_CST_DEVICE_MATRIX = 128;  // + 1688c: device-matrix record
constexpr int32_t RND_CST_DEVICE_MATRIX_BYTES = 1688;
constexpr int32_t RND_CST_ADJUST_RECORD = 5192;  // + 56c: adjustment record
constexpr int32_t RND_CST_ADJUST_RECORD_BYTES = 56;
constexpr int32_t RND_CST_FOURTH_ADJUST = 5360;  // 48 bytes, read by nothing
constexpr int32_t RND_CST_ICC_PATH0 = 5412;      // 512 bytes, NUL-terminated
constexpr int32_t RND_CST_ICC_PATH1 = 5924;      // 512 bytes, NUL-terminated
constexpr int32_t RND_CST_ICC_PATH_BYTES = 512;
constexpr int32_t RND_CST_ICC_TABLE0 = 6436;     // run-time word slot
constexpr int32_t RND_CST_ICC_TABLE1 = 6440;     // run-time word slot
constexpr int32_t RND_CST_OUTPUT_CURVES = 6444;  // + 1280c: five 256-byte curves
constexpr int32_t RND_CST_OUTPUT_CURVES_BYTES = 1280;
constexpr int32_t RND_CST_COLOR_TABLES = 10284;      // + 4c, run-time word slots
constexpr int32_t RND_CST_SERVICES = 10296;          // run-time word slot
constexpr int32_t RND_CST_JOB = 10300;               // run-time word slot
constexpr int32_t RND_CST_SELF = 10304;              // run-time word slot
constexpr int32_t RND_CST_RUNTIME_WORDS_BYTES = 24;  // 10284..10307
constexpr int32_t RND_CST_SCRATCH = 10284;           // 3840 bytes used by the set-up
constexpr int32_t RND_CST_SCRATCH_BYTES = 3840;
constexpr int32_t RND_CST_RESERVED = 14124;  // 256 bytes

// Global flags.
constexpr uint32_t RND_CST_GLOBAL_NO_SETUP = 0x3;   // both bits: the set-up does nothing
constexpr uint32_t RND_CST_GLOBAL_NO_DEVICE = 0x4;  // conversions stop after the adjustments

// Class flags.
constexpr uint32_t RND_CST_CLASS_ADJUST = 0x1;
constexpr uint32_t RND_CST_CLASS_GRAY_BLACK = 0x2;
constexpr uint32_t RND_CST_CLASS_PURE_BLACK = 0x4;
constexpr uint32_t RND_CST_CLASS_DEVICE_MATRIX = 0x18;
constexpr uint32_t RND_CST_CLASS_ICC_SOLID = 0x20;
constexpr uint32_t RND_CST_CLASS_ICC_RUNS = 0x40;
constexpr uint32_t RND_CST_CLASS_BCS = 0x380;
constexpr uint32_t RND_CST_CLASS_KEEP_CURVES = 0x400;
constexpr uint32_t RND_CST_CLASS_NO_CURVES = 0x800;
constexpr uint32_t RND_CST_CLASS_UCR = 0x1000;

struct RND_CstParameter {
  uint8_t block[RND_CST_BLOCK_BYTES];
  // Run-time words.
  const uint8_t* colorTables[RND_CST_CLASSES];  // resource colour table of each class, or NULL
  RND_IccTable* iccTables[2];                   // tables of profile 0 and 1, or NULL
  SIF_Services* services;                       // the object and its ICC tables come from here
  HB_JobContext* job;                           // the job context the object belongs to
  RND_CstParameter* self;
  // The job context's resource library entry points (RES_GetBuffer and
  // RES_GetNumber), through which the set-up fetches its tables.
  SIF_ResourceLibrary resources;
};

// Record layouts inside the block.
// Device-matrix record (per class): three tables of 256 u16 for pixel bytes 0,
// 1, 2; a 3 x 4 matrix of 16.16 (rows red, green, blue of the output, columns
// red, green, blue of the input, fourth column 0); a word 0; 24 near-white
// corner values; the corner flag.
constexpr int32_t RND_DM_TABLES = 0;
constexpr int32_t RND_DM_MATRIX = 1536;
constexpr int32_t RND_DM_ZERO = 1584;
constexpr int32_t RND_DM_CORNERS = 1588;  // corner k (bit 0 red, 1 green, 2 blue at 0xFFFF), row r
constexpr int32_t RND_DM_FLAG = 1684;
// Adjustment record (per class): 3 x 4 matrix of 16.16 (fourth column the row
// offset), gray gain, gray offset.
constexpr int32_t RND_ADJ_MATRIX = 0;
constexpr int32_t RND_ADJ_GAIN = 48;
constexpr int32_t RND_ADJ_OFFSET = 52;
// Three-dimensional colour table of the resource library.
constexpr int32_t RND_CLUT_CURVES = 8;      // three 256-byte input curves
constexpr int32_t RND_CLUT_LATTICE = 776;   // 17 x 17 x 17 little-endian words
constexpr int32_t RND_CLUT_MIN_BYTES = 20428;

// A copy of the block (RND_CST_BLOCK_BYTES bytes) allocated from services, with
// the services, the job context and its own address recorded and every handle
// NULL. NULL for a NULL block or services, or when the pool cannot serve it.
RND_CstParameter* RND_CstParameter_Create(const uint8_t* block, SIF_Services* services,
                                          HB_JobContext* job);
// Replaces the object's contents with a new block, keeping the run-time words
// (the ICC tables made before are freed, their handles NULL). 0, or -1 when an
// argument is NULL (nothing changed). Nothing is rebuilt here.
int32_t RND_CstParameter_Set(RND_CstParameter* object, const uint8_t* block);
// Frees ICC tables 0 and 1 to the object's services and clears their handles.
void RND_CstParameter_FreeIccTables(RND_CstParameter* object);
// Frees the object to its services; 0 (-1 for NULL). The ICC tables are freed
// by RND_CstParameter_FreeProfiles.
int32_t RND_CstParameter_Destroy(RND_CstParameter* object);

// Gives the object the job's resource library (either function may be NULL);
// 0, or -1 for a NULL object.
int32_t RND_CstParameter_SetResources(RND_CstParameter* object, RES_GetBufferFunction getBuffer,
                                      RES_GetNumberFunction getNumber);

// The colour set-up: builds the device-matrix and adjustment records, the
// output curves, the ICC tables and the colour-table handles from the block and
// the resource library. 0; 0 at once when the global flags ask for no set-up
// (bits 0 and 1 both set); -1 for a NULL object and when a table the set-up
// must copy, or the conversions will read, is missing from the library.
int32_t RND_CstParameter_SetUp(RND_CstParameter* object);
// End of a converted page: nothing to do; 0.
int32_t RND_CstParameter_EndPage(RND_CstParameter* object);
// Frees ICC tables 0 and 1 to the object's services and clears their handles;
// 0 (-1 for NULL).
int32_t RND_CstParameter_FreeProfiles(RND_CstParameter* object);

// Fills eight 33-byte ramps (byte j = 8j, byte 32 = 255) and four 6-byte
// adjustment groups of the value 6: the base curves' values.
void SIF_InitDefaultCurves(uint8_t ramps[8][33], uint8_t adjustments[4][6]);

// Little-endian fields of a block.
uint32_t RND_Cst_Read32(const uint8_t* block, int32_t offset);
uint16_t RND_Cst_Read16(const uint8_t* block, int32_t offset);
void RND_Cst_Write32(uint8_t* block, int32_t offset, uint32_t value);
void RND_Cst_Write16(uint8_t* block, int32_t offset, uint16_t value);

// Fills a host's block with the defaults; a NULL block is ignored.
void SIF_InitColorParameters(uint8_t* block);
// Default colour-table number of a class kind: 1 for kinds 0 and 1, else 2.
int32_t SIF_DefaultColorTableNumber(int32_t kind);
// Default gray-curve number of a class kind: 1.
int32_t SIF_DefaultGrayCurveNumber(int32_t kind);
