// Bit reader of the Omba line code. Bytes are taken from a window at its cursor
// (a read stream's buffer window), never past its end; when the window is empty
// the reader asks its owner for more. Past the end of the data it continues
// with 0-bits and counts them as missing, so a caller can tell when it has
// consumed bits that were never there (ES_OmbaBitReader_Exhausted).
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"

// Asked when the window is empty: makes unread bytes available and returns how
// many there are now, 0 or less at the end of the data.
typedef int64_t (*ES_OmbaFetchFn)(void* owner, int64_t wanted);

struct ES_OmbaBitReader {
  uint8_t** cursor;  // the window's read position
  uint8_t** end;     // the window's end
  ES_OmbaFetchFn fetch;
  void* owner;
  uint64_t buffer;  // the low `bits` bits are held, oldest first
  int32_t bits;
  int32_t dry;      // the owner had no more bytes
  int64_t missing;  // 0-bits added past the end of the data
  int32_t row;      // order row in force
};

void ES_OmbaBitReader_Bind(ES_OmbaBitReader* reader, uint8_t** cursor, uint8_t** end,
                           ES_OmbaFetchFn fetch, void* owner);
// Row 0, nothing held, nothing missing.
void ES_OmbaBitReader_Reset(ES_OmbaBitReader* reader);

// Fills the bit buffer up to at least 57 bits; past the end of the data with
// missing 0-bits.
void ES_OmbaBitReader_Refill(ES_OmbaBitReader* reader);

// The next `count` bits (1..32) without taking them.
inline uint32_t ES_OmbaBitReader_Peek(ES_OmbaBitReader* reader, int32_t count) {
  if (reader->bits < count) ES_OmbaBitReader_Refill(reader);
  return static_cast<uint32_t>(reader->buffer >> (reader->bits - count)) &
         static_cast<uint32_t>((uint64_t{1} << count) - 1);
}
inline void ES_OmbaBitReader_Skip(ES_OmbaBitReader* reader, int32_t count) {
  reader->bits -= count;
}

// Takes the next `count` bits (0..32), most significant first.
inline uint32_t ES_OmbaBitReader_Take(ES_OmbaBitReader* reader, int32_t count) {
  if (count <= 0) return 0;
  const uint32_t value = ES_OmbaBitReader_Peek(reader, count);
  ES_OmbaBitReader_Skip(reader, count);
  return value;
}

// A command symbol (0..6) in the row in force. Code positions 0 (one bit), 1
// (two bits) and 2 (three bits) stand for symbols 1, 0, 2 in row 0 and 0, 1, 2
// in row 1; 111xx are symbols 3 to 6.
inline int32_t ES_OmbaBitReader_Symbol(ES_OmbaBitReader* reader) {
  const uint32_t head = ES_OmbaBitReader_Peek(reader, 5);
  int32_t position;
  if ((head & 0x10) == 0) {
    position = 0;
    ES_OmbaBitReader_Skip(reader, 1);
  } else if ((head & 0x08) == 0) {
    position = 1;
    ES_OmbaBitReader_Skip(reader, 2);
  } else if ((head & 0x04) == 0) {
    position = 2;
    ES_OmbaBitReader_Skip(reader, 3);
  } else {
    ES_OmbaBitReader_Skip(reader, 5);
    return 3 + static_cast<int32_t>(head & 0x03);
  }
  if (reader->row == 0 && position < 2) return 1 - position;
  return position;
}

// A run chunk length (1..17057).
int32_t ES_OmbaBitReader_RunLength(ES_OmbaBitReader* reader);

// A residual byte: a 3-bit class (a fourth bit after 111), then for classes 3
// to 8 the sign and the extra bits.
inline uint8_t ES_OmbaBitReader_Residual(ES_OmbaBitReader* reader) {
  const uint32_t head = ES_OmbaBitReader_Peek(reader, 3);
  if (head < 3) {
    ES_OmbaBitReader_Skip(reader, 3);
    return head == 0 ? 0 : (head == 1 ? 1 : 255);
  }
  int32_t cls = static_cast<int32_t>(head);
  ES_OmbaBitReader_Skip(reader, 3);
  if (cls == 7) cls += static_cast<int32_t>(ES_OmbaBitReader_Take(reader, 1));
  const uint32_t sign = ES_OmbaBitReader_Take(reader, 1);
  const uint32_t extra = ES_OmbaBitReader_Take(reader, ES_OmbaLineCode_ResidualExtraBits(cls));
  return ES_OmbaLineCode_ResidualValue(cls, sign, extra);
}
// What follows an escape symbol: 0 table switch (the row flips), 1 end of page,
// -1 an invalid continuation.
int32_t ES_OmbaBitReader_Escape(ES_OmbaBitReader* reader);
// Skips the bits up to the next byte boundary.
void ES_OmbaBitReader_AlignToByte(ES_OmbaBitReader* reader);

// Non-zero once bits past the end of the data have been consumed.
inline bool ES_OmbaBitReader_Exhausted(const ES_OmbaBitReader* reader) {
  return reader->bits < reader->missing;
}
// Whole bytes taken from the window but not consumed (0 when exhausted).
int64_t ES_OmbaBitReader_HeldBytes(const ES_OmbaBitReader* reader);
