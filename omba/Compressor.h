// The multi-plane compressor: re-compresses a page held as one or five code
// streams into a smaller page of the same kind. It decodes the stored streams
// line by line, passes every row of three lines through the block
// preprocessor and codes the result. A first pass runs four candidate
// encoders at levels 32, 58, 106 and 182 and picks one; a second pass codes
// the page at that level; when it is still over its byte target the rate
// controller raises the level for a third pass.
//
// Operations return 0 or a negative status: -1 a decoder step failed, -2 an
// encoder step failed, -4 the pass's output exceeds the target, -5 the rate
// controller passed level 256.
#pragma once

#include <cstdint>

#include "omba/BlockPreprocessor.h"
#include "omba/CodecContexts.h"

extern const int Omba_LevelTable[4];

struct Omba_CompressorOps {
  Omba_EncoderContext* (*create_encoder)(int, int, int, int, int, int, omba::AllocateFunction,
                                         void*, omba::FreeFunction, void*);
  int (*destroy_encoder)(Omba_EncoderContext*);
  int (*check_encoder)(Omba_EncoderContext*);
  int (*start_band)(Omba_EncoderContext*, Omba_Write, void* const*, int, int);
  int (*encode_line)(Omba_EncoderContext*, const uint8_t* line, const uint8_t* previous);
  int (*encode_first_line)(Omba_EncoderContext*, const uint8_t* line);
  int (*terminate_band)(Omba_EncoderContext*);
  int64_t (*stream_bytes)(const Omba_EncoderContext*, int j);
  int64_t (*total_bytes)(const Omba_EncoderContext*);
  Omba_DecoderContext* (*create_decoder)(int, omba::AllocateFunction, void*, omba::FreeFunction,
                                         void*);
  int (*destroy_decoder)(Omba_DecoderContext*);
  int (*check_decoder)(Omba_DecoderContext*);
  int (*start_chunk)(Omba_DecoderContext*, Omba_Read, void* const*);
  int (*decode_line)(Omba_DecoderContext*, uint8_t* line, const uint8_t* previous);
  int (*decode_first_line)(Omba_DecoderContext*, uint8_t* line);
  int (*terminate_decoder)(Omba_DecoderContext*);
  int (*chunk_lines)(const Omba_DecoderContext*);
  int64_t (*total_consumed)(const Omba_DecoderContext*);
  int64_t (*consumed)(const Omba_DecoderContext*, int j);
  int64_t (*pending)(const Omba_DecoderContext*, int j);
};

struct Omba_Compressor {
  int32_t width;
  int32_t height;
  int32_t components;
  int64_t input_total;
  int64_t byte_target;
  int64_t checkpoint;
  int64_t checkpoint_limit;
  int64_t stream_overhead;
  double ratio;
  double ratio_factor;
  int32_t variant;
  omba::AllocateFunction allocate;
  void* allocate_user;
  omba::FreeFunction release;
  void* release_user;
  Omba_CompressorOps ops;
  uint8_t* line_block;
  uint8_t* lines[4];     // L0-L3
  uint8_t* previous[4];  // P0-P3
  uint8_t* spare;        // S
  Omba_EncoderContext* encoders[4];
  Omba_DecoderContext* decoder;
  Omba_BlockPreprocessor* preprocessor;
  int32_t level_index;
  int32_t skip_lines;
  int32_t resume_mark;
  int64_t input_consumed;
  int64_t pending_bytes[5];
  int32_t interpolated_level;
  int32_t pass_state;
  int32_t status;
  int64_t candidate_sizes[4];
  int32_t coded_lines;
  int32_t read_lines;
  int32_t level;
  int64_t stream_bytes[4][5];
  int64_t consumed_bytes[5];
};

Omba_Compressor* Omba_Compressor_Create(int width, int height, int components, int64_t input_total,
                                        int variant, omba::AllocateFunction allocate,
                                        void* allocate_user, omba::FreeFunction release,
                                        void* release_user);
Omba_Compressor* Omba_Compressor_CreateDefault(int width, int height, int components,
                                               int64_t input_total, int variant);
int Omba_Compressor_Destroy(Omba_Compressor* c);
Omba_Compressor* Omba_Compressor_SetRatio(Omba_Compressor* c, double a, double b);
void Omba_Compressor_SetDecodeLines(Omba_Compressor* c, int lines);
int Omba_Compressor_EncodePass(Omba_Compressor* c, Omba_Read read, void* const* read_contexts,
                               Omba_Write write, void* const* write_contexts, int flag);
int Omba_Compressor_GetLevelIndex(const Omba_Compressor* c);
int Omba_Compressor_SetLevel(Omba_Compressor* c, int level);
int Omba_Compressor_ResetLevel(Omba_Compressor* c, int flag);
int Omba_Compressor_AdjustThreshold(Omba_Compressor* c);
size_t Omba_Compressor_GetWorkSize(int width, int components, int variant);

int Omba_Compressor_GetCodedLines(const Omba_Compressor* c);
int64_t Omba_Compressor_GetStreamBytes(const Omba_Compressor* c, int j);
int64_t Omba_Compressor_GetStreamBytes0(const Omba_Compressor* c);
int64_t Omba_Compressor_GetStreamBytes1(const Omba_Compressor* c);
int64_t Omba_Compressor_GetConsumedBytes(const Omba_Compressor* c, int j);
int64_t Omba_Compressor_GetConsumedBytes0(const Omba_Compressor* c);
int64_t Omba_Compressor_GetConsumedBytes1(const Omba_Compressor* c);
int64_t Omba_Compressor_GetPendingBytes(const Omba_Compressor* c, int j);
int64_t Omba_Compressor_GetPendingBytes0(const Omba_Compressor* c);
int64_t Omba_Compressor_GetPendingBytes1(const Omba_Compressor* c);
int Omba_Compressor_GetInterpolatedLevel(const Omba_Compressor* c);
int Omba_Compressor_GetStatus(const Omba_Compressor* c);
int64_t Omba_Compressor_GetTarget(const Omba_Compressor* c);
int64_t Omba_Compressor_GetInputTotal(const Omba_Compressor* c);
int64_t Omba_Compressor_GetCandidateBytes(const Omba_Compressor* c, int i);
int Omba_Compressor_GetLevel(const Omba_Compressor* c);
void Omba_Compressor_SetStartColumn(Omba_Compressor* c, int x);
void Omba_Compressor_KeepFirstByte(Omba_Compressor* c);
