// The 4096-byte buffer in which a formatter builds its job texts and byte-coded
// records before they leave through its stream. Numbers are written big-endian;
// a record that would not fit marks the buffer failed instead of writing past it.
#pragma once

#include <cstdint>

struct ES_Stream;

constexpr int32_t ES_RECORD_BUFFER_BYTES = 4096;

struct ES_RecordBuffer {
  uint8_t bytes[ES_RECORD_BUFFER_BYTES];
  int32_t position;
  int32_t failed;  // 1 once something did not fit
};

void ES_RecordBuffer_Reset(ES_RecordBuffer* buffer);  // back to the start, not failed
void ES_RecordBuffer_PutBytes(ES_RecordBuffer* buffer, const void* data, int32_t count);
void ES_RecordBuffer_PutText(ES_RecordBuffer* buffer, const char* text);  // without its NUL
void ES_RecordBuffer_Put8(ES_RecordBuffer* buffer, uint32_t value);
void ES_RecordBuffer_Put16(ES_RecordBuffer* buffer, uint32_t value);
void ES_RecordBuffer_Put32(ES_RecordBuffer* buffer, uint32_t value);
// An IEEE 754 single-precision value, big-endian.
void ES_RecordBuffer_PutFloat(ES_RecordBuffer* buffer, float value);
// Whether the buffer's records went out whole through the stream: straight to the
// output ahead of anything pending (out), or into the window; false also when a
// record did not fit the buffer. The buffer keeps its records.
bool ES_RecordBuffer_Send(const ES_RecordBuffer* buffer, ES_Stream* stream, bool out);
