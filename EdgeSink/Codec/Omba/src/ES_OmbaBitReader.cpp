/*
 * Pulls bytes one at a time from a bound window into a 64-bit buffer, asks the owner's fetch
 * callback when the window is empty, and shifts in zero bytes counted as missing once no data
 * comes. The header's Peek, Skip and Take consume bits from the top of the held count. RunLength
 * and Escape decode the run-length and escape codes with them. Bind must come before any read.
 */
#include "EdgeSink/Codec/Omba/src/ES_OmbaBitReader.h"

#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"

void ES_OmbaBitReader_Refill(ES_OmbaBitReader* reader) {
  // Stops once more than 56 bits are held, so the last 8-bit shift still fits in 64 bits. For
  // example, 50 held bits become 58 after one pass.
  while (reader->bits <= 56) {
    uint32_t value = 0;
    if (*reader->cursor < *reader->end) {
      value = *(*reader->cursor)++;
    } else if (reader->dry == 0 && reader->fetch != nullptr &&
               reader->fetch(reader->owner, 1) > 0 && *reader->cursor < *reader->end) {
      value = *(*reader->cursor)++;
    } else {
      // Past the end of the data: 0-bits, counted as missing.
      reader->dry = 1;
      reader->missing += 8;
    }
    reader->buffer = (reader->buffer << 8) | value;
    reader->bits += 8;
  }
}

void ES_OmbaBitReader_Bind(ES_OmbaBitReader* reader, uint8_t** cursor, uint8_t** end,
                           ES_OmbaFetchFn fetch, void* owner) {
  reader->cursor = cursor;
  reader->end = end;
  reader->fetch = fetch;
  reader->owner = owner;
  ES_OmbaBitReader_Reset(reader);
}

void ES_OmbaBitReader_Reset(ES_OmbaBitReader* reader) {
  reader->buffer = 0;
  reader->bits = 0;
  reader->dry = 0;
  reader->missing = 0;
  reader->row = 0;
}

int32_t ES_OmbaBitReader_RunLength(ES_OmbaBitReader* reader) {
  const uint32_t head = ES_OmbaBitReader_Peek(reader, 6);
  int32_t index;
  int32_t prefixLength;
  // A 6-bit peek covers the longest prefix: 00 is class 0, and 111 plus three bits is class 6 plus
  // those bits. For example, 111010 gives class 8. The length is the class base plus its extra
  // bits.
  if ((head >> 4) == 0) {
    index = 0;
    prefixLength = 2;
  } else if ((head >> 3) != 0b111) {
    index = static_cast<int32_t>(head >> 3) - 1;  // 010..110 give classes 1..5
    prefixLength = 3;
  } else {
    index = 6 + static_cast<int32_t>(head & 0x07);
    prefixLength = 6;
  }
  ES_OmbaBitReader_Skip(reader, prefixLength);
  const ES_OmbaRunClass* cls = ES_OmbaLineCode_RunClassAt(index);
  return cls->base + static_cast<int32_t>(ES_OmbaBitReader_Take(reader, cls->extraBits));
}

int32_t ES_OmbaBitReader_Escape(ES_OmbaBitReader* reader) {
  // After the escape, 0 is a table switch, and 1 then 11 is the end of page that
  // ES_OmbaBitWriter_PutEndOfPage writes. A 1 followed by anything else is invalid.
  if (ES_OmbaBitReader_Take(reader, 1) == 0) {
    reader->row ^= 1;
    return 0;
  }
  return ES_OmbaBitReader_Take(reader, 2) == 0b11 ? 1 : -1;
}

void ES_OmbaBitReader_AlignToByte(ES_OmbaBitReader* reader) {
  // Every byte held was fetched whole, so the bits consumed from the current
  // byte are what the held count lacks of a multiple of 8.
  ES_OmbaBitReader_Skip(reader, reader->bits & 7);
}

int64_t ES_OmbaBitReader_HeldBytes(const ES_OmbaBitReader* reader) {
  // Missing zero-bits are not real bytes, and a partly consumed byte is not counted. For example,
  // 40 held bits with 16 missing give 3 bytes.
  const int64_t real = reader->bits - reader->missing;
  return real > 0 ? real / 8 : 0;
}
