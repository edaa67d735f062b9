/*
 * Packs codes most significant bit first and stores each completed byte in the bound window. When
 * the window is full it calls the owner's room callback once, and marks the writer failed when
 * that does not help. The run, table-switch and end-of-page writers emit the codes the bit reader
 * decodes, built from ES_OmbaLineCode's symbol, class and residual codes. A partial byte stays
 * pending until further puts or AlignWithOnes complete it.
 */
#include "EdgeSink/Codec/Omba/src/ES_OmbaBitWriter.h"

void ES_OmbaBitWriter_StoreWhenFull(ES_OmbaBitWriter* writer, uint8_t value) {
  // On failure the byte is dropped and not counted in bytes, and failed stays set until Reset.
  if (*writer->cursor >= *writer->end) {
    const int64_t room = writer->room != nullptr ? writer->room(writer->owner, 1) : 0;
    if (room < 1 || *writer->cursor >= *writer->end) {
      writer->failed = 1;
      return;
    }
  }
  *(*writer->cursor)++ = value;
  ++writer->bytes;
}

void ES_OmbaBitWriter_Bind(ES_OmbaBitWriter* writer, uint8_t** cursor, uint8_t** end,
                           ES_OmbaRoomFn room, void* owner) {
  writer->cursor = cursor;
  writer->end = end;
  writer->room = room;
  writer->owner = owner;
  ES_OmbaBitWriter_Reset(writer);
}

void ES_OmbaBitWriter_Reset(ES_OmbaBitWriter* writer) {
  writer->pending = 0;
  writer->bits = 0;
  writer->failed = 0;
  writer->bytes = 0;
}

void ES_OmbaBitWriter_AlignWithOnes(ES_OmbaBitWriter* writer) {
  if (writer->bits == 0) return;
  // For example, 3 pending bits give fill 5, so 11111 completes the byte.
  const int32_t fill = 8 - writer->bits;
  ES_OmbaBitWriter_Put(writer, (1u << fill) - 1, fill);
}

void ES_OmbaBitWriter_PutByte(ES_OmbaBitWriter* writer, uint8_t value) {
  ES_OmbaBitWriter_Put(writer, value, 8);
}

void ES_OmbaBitWriter_PutPlaneTag(ES_OmbaBitWriter* writer, uint8_t value) {
  ES_OmbaBitWriter_PutCode(writer, ES_OmbaLineCode_PlaneTagCode(value));
}

void ES_OmbaBitWriter_PutRun(ES_OmbaBitWriter* writer, int32_t row, int32_t symbol,
                             int64_t length) {
  int32_t chunkSymbol = symbol;
  // Each chunk is written as its symbol, its class prefix, then chunk minus the class base in the
  // class's extra bits. A length just over ES_OMBA_MAX_CHUNK gives a full chunk with `symbol`,
  // then the rest with symbol 1. The decoder sets no exclusion after a full chunk, so symbol 1
  // names list position 1 again.
  while (length > 0) {
    const int32_t chunk =
        length > ES_OMBA_MAX_CHUNK ? ES_OMBA_MAX_CHUNK : static_cast<int32_t>(length);
    const ES_OmbaRunClass* cls = ES_OmbaLineCode_RunClass(chunk);
    ES_OmbaBitWriter_PutSymbol(writer, row, chunkSymbol);
    ES_OmbaBitWriter_PutCode(writer, cls->prefix);
    ES_OmbaBitWriter_Put(writer, static_cast<uint32_t>(chunk - cls->base), cls->extraBits);
    length -= chunk;
    chunkSymbol = 1;
  }
}

void ES_OmbaBitWriter_PutTableSwitch(ES_OmbaBitWriter* writer, int32_t row) {
  ES_OmbaBitWriter_PutSymbol(writer, row, ES_OMBA_SYMBOL_ESCAPE);
  ES_OmbaBitWriter_Put(writer, 0, 1);
}

void ES_OmbaBitWriter_PutEndOfPage(ES_OmbaBitWriter* writer, int32_t row) {
  ES_OmbaBitWriter_PutSymbol(writer, row, ES_OMBA_SYMBOL_ESCAPE);
  // 1 then 11 is what ES_OmbaBitReader_Escape reports as end of page. The 1-bit padding is skipped
  // by the reader's byte alignment in EndPass.
  ES_OmbaBitWriter_Put(writer, 0b111, 3);
  ES_OmbaBitWriter_AlignWithOnes(writer);
}
