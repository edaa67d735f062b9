// The page output of the second-generation formatters and the device sinks: it
// delivers a page's finished plane files (renamed to their final names, or copied
// to the job's output through the write callback) and writes job bytes.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_WriteCallback.h"

struct ES_PageOutput;
struct ES_PlaneSet;
struct SIF_Services;

// One word of the argument record of Option: a number or an address.
union ES_PageOutputWord {
  int64_t number;
  const void* pointer;
};

// The argument record of Option (two words):
// - which 0 (ES_PAGEOUTPUT_SET_HANDLE): word 0 number, the new output handle;
// - which 1 (ES_PAGEOUTPUT_WRITE): word 0 pointer to the bytes, word 1 number,
//   their count (0 to 2^32 - 1);
// - which 2 (ES_PAGEOUTPUT_SET_BASENAME): word 0 pointer to a NUL-ended string;
// - which 3 (ES_PAGEOUTPUT_SET_NAMES): word 0 pointer to the suffix table, word
//   1 pointer to the extension table (each a const char* const* with one entry
//   per plane, or NULL for none).
struct ES_PageOutputArgs {
  ES_PageOutputWord word[2];
};

constexpr int32_t ES_PAGEOUTPUT_SET_HANDLE = 0;
constexpr int32_t ES_PAGEOUTPUT_WRITE = 1;
constexpr int32_t ES_PAGEOUTPUT_SET_BASENAME = 2;
constexpr int32_t ES_PAGEOUTPUT_SET_NAMES = 3;

// Seven operations in slot order, each taking the page output first.
struct ES_PageOutputOps {
  ES_WriteCallback (*GetWriteCallback)(ES_PageOutput* output);
  // The current output handle.
  int32_t (*GetHandle)(ES_PageOutput* output);
  // 0.
  int32_t (*Reserved)(ES_PageOutput* output);
  // Delivers the files of the read set's active planes, in plane order. 0, or -1.
  int32_t (*OutputPlanes)(ES_PageOutput* output, ES_PlaneSet* readSet);
  // See ES_PageOutputArgs. 0, or -1 (also for another which).
  int32_t (*Option)(ES_PageOutput* output, int32_t which, const ES_PageOutputArgs* args);
  // Counts the page; 0.
  int32_t (*NextPage)(ES_PageOutput* output);
  // Frees what the page output owns and the record; 0.
  int32_t (*Destroy)(ES_PageOutput* output);
};

// The head of both page output records.
struct ES_PageOutput {
  ES_PageOutputOps ops;
};

// What both page output records begin with.
struct ES_PageOutputHead {
  ES_PageOutput base;
  SIF_Services* services;
  ES_WriteCallback callback;
  int32_t handle;
  int32_t pages;
};

// Fills the head; no page counted yet.
void ES_PageOutputHead_Init(ES_PageOutputHead* head, const ES_PageOutputOps& ops,
                            SIF_Services* services, ES_WriteCallback callback, int32_t handle);
// The operations both page outputs share: GetWriteCallback, GetHandle,
// Reserved and NextPage.
ES_WriteCallback ES_PageOutputHead_GetWriteCallback(ES_PageOutput* output);
int32_t ES_PageOutputHead_GetHandle(ES_PageOutput* output);
int32_t ES_PageOutputHead_Reserved(ES_PageOutput* output);
int32_t ES_PageOutputHead_NextPage(ES_PageOutput* output);
// Options 0 (a handle that fits 32 bits) and 1 (the write) of both: 0, or -1
// (also for NULL args).
int32_t ES_PageOutputHead_SetHandle(ES_PageOutputHead* head, const ES_PageOutputArgs* args);
int32_t ES_PageOutputHead_Write(const ES_PageOutputHead* head, const ES_PageOutputArgs* args);

// Calls the callback once with (handle, bytes, count, &written): the bytes
// written when it reports success, else 0 (also for a NULL callback or a count
// outside 0 to 2^32 - 1). No second attempt.
int64_t ES_PageOutput_Write(ES_WriteCallback callback, int32_t handle, const void* bytes,
                            int64_t count);
