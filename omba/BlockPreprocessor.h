// Near-lossless block preprocessor: makes a page cheaper to code losslessly by
// changing it slightly, one row of three lines at a time. Each 3x3 block is
// left alone, flattened to its mean, or reduced to two colours, by comparing
// its range with a level; blocks the coder already predicts stay unchanged.
// A 256-bin histogram of the block measures feeds a rate controller that
// proposes the next level.
//
// Lines are interleaved bytes: 32-bit pixels when components is 4, otherwise
// one byte per pixel (the first `width` bytes of each line). Every line handed
// in needs one pixel of margin on its left and four past `width` on its right:
// the kernels read the left and upper neighbours there and fill the last
// block's missing columns.
#pragma once

#include <cstdint>
#include <cstdio>

#include "omba/Allocator.h"

struct Omba_LevelSample {
  int32_t level;
  double bits_per_pixel;
};

struct Omba_LevelHistogram {
  int32_t bins[256];
  int32_t n;
  Omba_LevelSample samples[4];
  double slope;
};

// Line-ring callbacks: each moves one line of `bytes` bytes and returns the
// count moved.
using Omba_LineRead = int (*)(uint8_t* line, int bytes, void* context);
using Omba_LineWrite = int (*)(const uint8_t* line, int bytes, void* context);

struct Omba_BlockPreprocessor {
  int32_t width;
  int32_t line_bytes;
  int32_t height;
  int32_t slot_bytes;
  int32_t components;
  int32_t start_column;
  int32_t range_rule;
  int32_t reference_check;
  int32_t shift;
  omba::AllocateFunction allocate;
  void* allocate_user;
  omba::FreeFunction release;
  void* release_user;
  int32_t status;
  int32_t width_mod3;
  int32_t byte_mode;
  uint32_t keep_mask;
  uint8_t* ring;
  uint8_t* ring_lines[5];
  uint8_t* block_means;
  uint8_t* block_measures;
  Omba_LevelHistogram* histogram;
  Omba_LineRead read;
  Omba_LineWrite write;
  void* read_context;
  void* write_context;
  int32_t forced_seen;
  int32_t level;
  int32_t lines_done;
  int32_t lines_read;
  int32_t lines_written;
};

// Statuses kept in the record.
constexpr int32_t kOmbaPreprocessShortRead = -1;
constexpr int32_t kOmbaPreprocessShortWrite = -2;
constexpr int32_t kOmbaPreprocessLevelBeyond = -3;

Omba_BlockPreprocessor* Omba_BlockPreprocessor_Create(
    int width, int height, int components, int level, int ignored, int range_rule,
    int reference_check, int variant_flag, int line_ring, omba::AllocateFunction allocate,
    void* allocate_user, omba::FreeFunction release, void* release_user);
Omba_BlockPreprocessor* Omba_BlockPreprocessor_CreateDefault(int width, int height,
                                                             int components, int level,
                                                             int ignored, int range_rule,
                                                             int reference_check,
                                                             int variant_flag, int line_ring);
Omba_BlockPreprocessor* Omba_BlockPreprocessor_Destroy(Omba_BlockPreprocessor* p);

void Omba_BlockPreprocessor_SetLevel(Omba_BlockPreprocessor* p, int level, int reference_check);
void Omba_BlockPreprocessor_Process(Omba_BlockPreprocessor* p, uint8_t* const lines[4],
                                    int forced);
void Omba_BlockPreprocessor_ApplyLevel(Omba_BlockPreprocessor* p, uint8_t* const lines[4],
                                       int level);
int Omba_BlockPreprocessor_RateControl(Omba_BlockPreprocessor* p, int level,
                                       double bits_per_pixel, double target_bits_per_pixel);
int Omba_BlockPreprocessor_GetStatus(const Omba_BlockPreprocessor* p);
int Omba_BlockPreprocessor_GetLinesDone(const Omba_BlockPreprocessor* p);

void Omba_BlockPreprocessor_SetStartColumn(Omba_BlockPreprocessor* p, int x);
void Omba_BlockPreprocessor_KeepFirstByte(Omba_BlockPreprocessor* p);
void Omba_BlockPreprocessor_KeepLastByte(Omba_BlockPreprocessor* p);
void Omba_BlockPreprocessor_SetReader(Omba_BlockPreprocessor* p, Omba_LineRead read,
                                      void* context);
void Omba_BlockPreprocessor_SetWriter(Omba_BlockPreprocessor* p, Omba_LineWrite write,
                                      void* context);
// Line-ring mode: reads a row through the reader, analyses it and writes it
// through the writer; returns the status.
int Omba_BlockPreprocessor_ProcessRing(Omba_BlockPreprocessor* p);
// Re-applies a level to the row held in the ring and writes it again.
int Omba_BlockPreprocessor_ApplyRing(Omba_BlockPreprocessor* p, int level);
void Omba_BlockPreprocessor_DumpHistogram(const Omba_BlockPreprocessor* p, FILE* file);

size_t Omba_BlockPreprocessor_GetWorkSize(int width, int components, int line_ring);
