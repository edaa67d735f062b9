// The encoder and decoder contexts through which the compressor drives the
// codec core: each holds a parameter block, its core (built at the first band
// or chunk start), the allocator and status records, and the line it moves.
// Pages are 32- or 8-bit images coded with run table 1, error table 1,
// marker table 5 and references 1, 129, 128, 130 and 131.
#pragma once

#include <cstdint>

#include "omba/Allocator.h"
#include "omba/CoreDec.h"
#include "omba/CoreEnc.h"
#include "omba/Info.h"
#include "omba/Status.h"

// read(cell holding the destination address, byte count, stream context):
// the bytes placed there. write(data, byte count, stream context): must
// return the byte count.
using Omba_Read = int (*)(uint8_t** destination, int count, void* context);
using Omba_Write = int (*)(const uint8_t* data, int count, void* context);

struct Omba_EncoderContext {
  omba::Info info;
  omba::CoreEnc* core;
  omba::Allocator allocator;
  omba::Status status;
  const uint8_t* line;
  const uint8_t** line_address;
  omba::AllocateFunction allocate;
  void* allocate_user;
  omba::FreeFunction release;
  void* release_user;
};

struct Omba_DecoderContext;

struct Omba_DecoderStream {
  Omba_DecoderContext* decoder;
  int index;
  void* context;
};

struct Omba_DecoderContext {
  omba::Info info;
  omba::CoreDec* core;
  omba::Allocator allocator;
  omba::Status status;
  Omba_Read read;
  Omba_DecoderStream streams[omba::STREAM_COUNT];
  uint8_t* line;
  uint8_t** line_address;
  uint8_t eight_bit_reference;
  omba::AllocateFunction allocate;
  void* allocate_user;
  omba::FreeFunction release;
  void* release_user;
  int32_t width;
  int32_t height;
  int32_t chunk_lines;
  int32_t bits;
  int32_t remaining;
};

Omba_EncoderContext* Omba_EncoderContext_Create(int width, int height, int bits, int fifth_reference,
                                                int ignored1, int ignored2,
                                                omba::AllocateFunction allocate, void* allocate_user,
                                                omba::FreeFunction release, void* release_user);
Omba_EncoderContext* Omba_EncoderContext_CreateSeparated(
    int width, int height, int bits, int fifth_reference, int ignored1, int ignored2,
    omba::AllocateFunction allocate, void* allocate_user, omba::FreeFunction release,
    void* release_user);
int Omba_EncoderContext_Destroy(Omba_EncoderContext* e);
int Omba_EncoderContext_Check(Omba_EncoderContext* e);
int Omba_EncoderContext_Start(Omba_EncoderContext* e, Omba_Write write, void* const* contexts,
                              int band_lines, int flag);
int Omba_EncoderContext_EncodeLine(Omba_EncoderContext* e, const uint8_t* line);
int Omba_EncoderContext_Terminate(Omba_EncoderContext* e);
int64_t Omba_EncoderContext_StreamBytes(const Omba_EncoderContext* e, int j);
int64_t Omba_EncoderContext_TotalBytes(const Omba_EncoderContext* e);

Omba_DecoderContext* Omba_DecoderContext_Create(int ignored, omba::AllocateFunction allocate,
                                                void* allocate_user, omba::FreeFunction release,
                                                void* release_user);
Omba_DecoderContext* Omba_DecoderContext_CreateSeparated(int ignored,
                                                         omba::AllocateFunction allocate,
                                                         void* allocate_user,
                                                         omba::FreeFunction release,
                                                         void* release_user);
int Omba_DecoderContext_Destroy(Omba_DecoderContext* d);
int Omba_DecoderContext_Check(Omba_DecoderContext* d);
int Omba_DecoderContext_Start(Omba_DecoderContext* d, Omba_Read read, void* const* contexts);
int Omba_DecoderContext_DecodeLine(Omba_DecoderContext* d, uint8_t* line);
int Omba_DecoderContext_Terminate(Omba_DecoderContext* d);
int Omba_DecoderContext_ChunkLines(const Omba_DecoderContext* d);
void Omba_DecoderContext_SetGeometry(Omba_DecoderContext* d, int width, int height, int bits);
void Omba_DecoderContext_SetChunkLines(Omba_DecoderContext* d, int lines);
int64_t Omba_DecoderContext_Consumed(const Omba_DecoderContext* d, int j);
int64_t Omba_DecoderContext_Pending(const Omba_DecoderContext* d, int j);
int64_t Omba_DecoderContext_TotalConsumed(const Omba_DecoderContext* d);

// The parameter block both sides of a compressor page use (no callbacks).
void Omba_SetPageParameters(omba::Info* info, int width, int height, int bits, bool separated);
