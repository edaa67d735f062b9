/*
 * Builds records in a fixed 4096-byte buffer and hands them to the edge sink's record writer.
 * Reset starts a record set, the Put calls append to it, and Send writes everything appended
 * since. An overflow sets the failed flag, which stays set until Reset.
 */
#include "EdgeSink/Formatter/src/ES_RecordBuffer.h"

#include <cstring>

#include "EdgeSink/src/ES_EdgeSink.h"

void ES_RecordBuffer_Reset(ES_RecordBuffer* buffer) {
  buffer->position = 0;
  buffer->failed = 0;
}

void ES_RecordBuffer_PutBytes(ES_RecordBuffer* buffer, const void* data, int32_t count) {
  // Count is compared with the room left rather than adding it to position, so the test cannot
  // overflow. A negative or oversized count writes nothing and sets failed. Later puts that fit
  // still append, but Send refuses the whole buffer until Reset.
  if (count < 0 || count > ES_RECORD_BUFFER_BYTES - buffer->position) {
    buffer->failed = 1;
    return;
  }
  std::memcpy(buffer->bytes + buffer->position, data, static_cast<size_t>(count));
  buffer->position += count;
}

void ES_RecordBuffer_PutText(ES_RecordBuffer* buffer, const char* text) {
  const size_t length = std::strlen(text);
  // The length is checked before the cast, so a very long string cannot wrap to a small or
  // negative int32. PutBytes still checks it against the room left.
  if (length > static_cast<size_t>(ES_RECORD_BUFFER_BYTES)) {
    buffer->failed = 1;
    return;
  }
  ES_RecordBuffer_PutBytes(buffer, text, static_cast<int32_t>(length));
}

void ES_RecordBuffer_Put8(ES_RecordBuffer* buffer, uint32_t value) {
  const uint8_t b = static_cast<uint8_t>(value);
  ES_RecordBuffer_PutBytes(buffer, &b, 1);
}

void ES_RecordBuffer_Put16(ES_RecordBuffer* buffer, uint32_t value) {
  // Only the low 16 bits are kept, high byte first. For example, 0x12345 is written as 23 45.
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  ES_RecordBuffer_PutBytes(buffer, b, 2);
}

void ES_RecordBuffer_Put32(ES_RecordBuffer* buffer, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  ES_RecordBuffer_PutBytes(buffer, b, 4);
}

void ES_RecordBuffer_PutFloat(ES_RecordBuffer* buffer, float value) {
  uint32_t bits;
  static_assert(sizeof(bits) == sizeof(value));
  // memcpy copies the float's bit pattern without breaking aliasing rules. For example, 1.0f goes
  // out as 3F 80 00 00.
  std::memcpy(&bits, &value, sizeof(bits));
  ES_RecordBuffer_Put32(buffer, bits);
}

bool ES_RecordBuffer_Send(const ES_RecordBuffer* buffer, ES_Stream* stream, bool out) {
  // Failed is tested first, so a buffer that overflowed never reaches the stream.
  return buffer->failed == 0 &&
         ES_EdgeSink_WriteRecord(stream, buffer->bytes, buffer->position, out);
}
