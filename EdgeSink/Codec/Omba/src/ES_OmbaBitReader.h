// Bit reader of the Omba line code. Bytes are taken from a window at its cursor
// (a read stream's buffer window), never past its end; when the window is empty
// the reader asks its owner for more. Past the end of the data it continues
// with 0-bits and counts them as missing, so a caller can tell when it has
// consumed bits that were never there (ES_OmbaBitReader_Exhausted).
#pragma once

#include <cstdint>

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

// Takes the next `count` bits (0..32), most significant first.
uint32_t ES_OmbaBitReader_Take(ES_OmbaBitReader* reader, int32_t count);

// A command symbol (0..6) in the row in force.
int32_t ES_OmbaBitReader_Symbol(ES_OmbaBitReader* reader);
// A run chunk length (1..17057).
int32_t ES_OmbaBitReader_RunLength(ES_OmbaBitReader* reader);
// A residual byte.
uint8_t ES_OmbaBitReader_Residual(ES_OmbaBitReader* reader);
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
