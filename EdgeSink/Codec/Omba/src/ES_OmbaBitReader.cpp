#include "EdgeSink/Codec/Omba/src/ES_OmbaBitReader.h"

#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"

namespace {

// Fills the buffer up to at least 57 bits. Once the owner has no more bytes,
// 0-bytes are added and counted as missing.
void refill(ES_OmbaBitReader* reader) {
  while (reader->bits <= 56) {
    uint32_t value = 0;
    if (*reader->cursor < *reader->end) {
      value = *(*reader->cursor)++;
    } else if (reader->dry == 0 && reader->fetch != nullptr &&
               reader->fetch(reader->owner, 1) > 0 && *reader->cursor < *reader->end) {
      value = *(*reader->cursor)++;
    } else {
      reader->dry = 1;
      reader->missing += 8;
    }
    reader->buffer = (reader->buffer << 8) | value;
    reader->bits += 8;
  }
}

inline uint32_t peek(ES_OmbaBitReader* reader, int32_t count) {
  if (reader->bits < count) refill(reader);
  return static_cast<uint32_t>(reader->buffer >> (reader->bits - count)) &
         static_cast<uint32_t>((1ull << count) - 1);
}

inline void skip(ES_OmbaBitReader* reader, int32_t count) { reader->bits -= count; }

}  // namespace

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

uint32_t ES_OmbaBitReader_Take(ES_OmbaBitReader* reader, int32_t count) {
  if (count <= 0) return 0;
  const uint32_t value = peek(reader, count);
  skip(reader, count);
  return value;
}

int32_t ES_OmbaBitReader_Symbol(ES_OmbaBitReader* reader) {
  // Code positions 0 (one bit), 1 (two bits) and 2 (three bits) stand for
  // symbols 1, 0, 2 in row 0 and 0, 1, 2 in row 1; 111xx are symbols 3 to 6.
  const uint32_t head = peek(reader, 5);
  int32_t position;
  if ((head & 0x10) == 0) {
    position = 0;
    skip(reader, 1);
  } else if ((head & 0x08) == 0) {
    position = 1;
    skip(reader, 2);
  } else if ((head & 0x04) == 0) {
    position = 2;
    skip(reader, 3);
  } else {
    skip(reader, 5);
    return 3 + static_cast<int32_t>(head & 0x03);
  }
  if (reader->row == 0 && position < 2) return 1 - position;
  return position;
}

int32_t ES_OmbaBitReader_RunLength(ES_OmbaBitReader* reader) {
  const uint32_t head = peek(reader, 6);
  int32_t index;
  int32_t prefixLength;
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
  skip(reader, prefixLength);
  const ES_OmbaRunClass* cls = ES_OmbaLineCode_RunClassAt(index);
  return cls->base + static_cast<int32_t>(ES_OmbaBitReader_Take(reader, cls->extraBits));
}

uint8_t ES_OmbaBitReader_Residual(ES_OmbaBitReader* reader) {
  int32_t cls = static_cast<int32_t>(peek(reader, 3));
  skip(reader, 3);
  if (cls == 7) cls += static_cast<int32_t>(ES_OmbaBitReader_Take(reader, 1));
  if (cls < 3) return ES_OmbaLineCode_ResidualValue(cls, 0, 0);
  const uint32_t sign = ES_OmbaBitReader_Take(reader, 1);
  const uint32_t extra = ES_OmbaBitReader_Take(reader, ES_OmbaLineCode_ResidualExtraBits(cls));
  return ES_OmbaLineCode_ResidualValue(cls, sign, extra);
}

int32_t ES_OmbaBitReader_Escape(ES_OmbaBitReader* reader) {
  if (ES_OmbaBitReader_Take(reader, 1) == 0) {
    reader->row ^= 1;
    return 0;
  }
  return ES_OmbaBitReader_Take(reader, 2) == 0b11 ? 1 : -1;
}

void ES_OmbaBitReader_AlignToByte(ES_OmbaBitReader* reader) {
  // Every byte held was fetched whole, so the bits consumed from the current
  // byte are what the held count lacks of a multiple of 8.
  skip(reader, reader->bits & 7);
}

int64_t ES_OmbaBitReader_HeldBytes(const ES_OmbaBitReader* reader) {
  const int64_t real = reader->bits - reader->missing;
  return real > 0 ? real / 8 : 0;
}
