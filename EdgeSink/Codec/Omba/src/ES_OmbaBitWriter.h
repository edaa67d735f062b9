// Bit packer of the Omba line code. Codes go most significant bit first into
// bytes filled from bit 7 down; whole bytes are stored straight into a window
// at its cursor (a stream's buffer window), which is never written past: when
// the window is full the writer asks its owner for room, and when none can be
// made it drops the byte and records the failure.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"

// Asked when the window is full: makes room (for example by flushing the
// window) and returns the bytes of room now left, 0 or less when none.
typedef int64_t (*ES_OmbaRoomFn)(void* owner, int64_t wanted);

struct ES_OmbaBitWriter {
  uint8_t** cursor;  // the window's write position
  uint8_t** end;     // the window's end
  ES_OmbaRoomFn room;
  void* owner;
  uint64_t pending;  // the low `bits` bits are not yet stored
  int32_t bits;      // 0..7 between codes
  int32_t failed;    // non-zero once a byte could not be stored
  int64_t bytes;     // bytes stored since the last reset
};

void ES_OmbaBitWriter_Bind(ES_OmbaBitWriter* writer, uint8_t** cursor, uint8_t** end,
                           ES_OmbaRoomFn room, void* owner);
// Forgets pending bits, the byte count and the failure.
void ES_OmbaBitWriter_Reset(ES_OmbaBitWriter* writer);

// Stores a byte when the window is full: asks the owner for room first.
void ES_OmbaBitWriter_StoreWhenFull(ES_OmbaBitWriter* writer, uint8_t value);

// Adds the low `length` bits of `bits` (length 0..32). Bits above the pending
// ones are left as they are: they are never stored.
inline void ES_OmbaBitWriter_Put(ES_OmbaBitWriter* writer, uint32_t bits, int32_t length) {
  if (length <= 0) return;
  writer->pending = (writer->pending << length) | (bits & ((uint64_t{1} << length) - 1));
  writer->bits += length;
  while (writer->bits >= 8) {
    writer->bits -= 8;
    const auto value = static_cast<uint8_t>(writer->pending >> writer->bits);
    if (*writer->cursor < *writer->end) {
      *(*writer->cursor)++ = value;
      ++writer->bytes;
    } else {
      ES_OmbaBitWriter_StoreWhenFull(writer, value);
    }
  }
}
inline void ES_OmbaBitWriter_PutCode(ES_OmbaBitWriter* writer, ES_OmbaCode code) {
  ES_OmbaBitWriter_Put(writer, code.bits, code.length);
}
// Fills the partial byte with 1-bits and stores it (nothing when aligned).
void ES_OmbaBitWriter_AlignWithOnes(ES_OmbaBitWriter* writer);
// Stores one whole byte (the writer must be aligned).
void ES_OmbaBitWriter_PutByte(ES_OmbaBitWriter* writer, uint8_t value);

// Codes of the line code.
inline void ES_OmbaBitWriter_PutSymbol(ES_OmbaBitWriter* writer, int32_t row, int32_t symbol) {
  ES_OmbaBitWriter_PutCode(writer, ES_OmbaLineCode_SymbolCode(row, symbol));
}
inline void ES_OmbaBitWriter_PutResidual(ES_OmbaBitWriter* writer, uint8_t residual) {
  ES_OmbaBitWriter_PutCode(writer, ES_OmbaLineCode_ResidualCode(residual));
}
void ES_OmbaBitWriter_PutPlaneTag(ES_OmbaBitWriter* writer, uint8_t value);
// A run of `length` pixels (0 writes nothing): the first chunk with `symbol`,
// every further chunk with symbol 1, in `row`.
void ES_OmbaBitWriter_PutRun(ES_OmbaBitWriter* writer, int32_t row, int32_t symbol, int64_t length);
// Escape and 0.
void ES_OmbaBitWriter_PutTableSwitch(ES_OmbaBitWriter* writer, int32_t row);
// Escape, 111 and 1-bits to the byte boundary.
void ES_OmbaBitWriter_PutEndOfPage(ES_OmbaBitWriter* writer, int32_t row);
