// The bit format of the Omba line code: code tables checked against codes
// worked out by hand, bit-level round trips through the writer and the reader,
// and the bounds of both sides' windows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaBitReader.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaBitWriter.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"

namespace {

// Builds the code's low `length` bits as '0' and '1' characters, most significant first, so that a
// code with bits 0b101 and length 3 prints as "101".
std::string bitsOf(ES_OmbaCode code) {
  std::string s;
  for (int32_t i = code.length - 1; i >= 0; --i) s += ((code.bits >> i) & 1) ? '1' : '0';
  return s;
}

// A writer over a small window that is flushed into `out` whenever it fills up,
// the way a stream's Ensure flushes its window.
struct FlushingSink {
  // Bytes the writer fills; they are copied to `out` on each flush.
  std::vector<uint8_t> window;
  // Write position inside `window`. The writer is bound to this pointer and to `end`, and moves it
  // as it writes.
  uint8_t* cursor;
  uint8_t* end;
  std::vector<uint8_t> out;
  // Counts calls of `room`. Tests check that it is above zero to show that a small window really
  // was flushed.
  int32_t roomCalls = 0;
  // When set, `room` reports no space and leaves the window alone.
  bool refuse = false;

  // Starts with an empty window: the cursor is at its first byte and `end` is one past its last
  // byte.
  explicit FlushingSink(size_t size) : window(size) {
    cursor = window.data();
    end = window.data() + window.size();
  }
  // The writer's callback for more space. It ignores the amount asked for, appends the bytes
  // written so far to `out`, rewinds the cursor and returns the whole window size. When `refuse`
  // is set it returns 0 and changes nothing.
  static int64_t room(void* owner, int64_t) {
    auto* self = static_cast<FlushingSink*>(owner);
    ++self->roomCalls;
    if (self->refuse) return 0;
    self->out.insert(self->out.end(), self->window.data(), self->cursor);
    self->cursor = self->window.data();
    return self->end - self->cursor;
  }
  // Returns the flushed bytes followed by the bytes still in the window. It works on a copy, so it
  // can be called at any time without disturbing the writer.
  std::vector<uint8_t> bytes() {
    std::vector<uint8_t> all = out;
    all.insert(all.end(), window.data(), cursor);
    return all;
  }
};

// A reader source handing out `data` through a window of `chunk` bytes.
struct ChunkSource {
  // Everything the reader may get. `next` is the index of the first byte not yet handed out.
  std::vector<uint8_t> data;
  size_t next = 0;
  size_t chunk;
  // Holds one chunk at a time. The reader is bound to `cursor` and `end` inside it.
  std::vector<uint8_t> window;
  uint8_t* cursor;
  uint8_t* end;
  int32_t fetches = 0;

  // Sets `cursor` and `end` to the same address, so the window starts empty and the reader's first
  // read must call `fetch`.
  ChunkSource(std::vector<uint8_t> bytes, size_t chunkSize)
      : data(std::move(bytes)), chunk(chunkSize), window(chunkSize) {
    cursor = end = window.data();
  }
  // Copies the next `chunk` bytes into the window, or fewer at the tail, and points the window at
  // them. Returns the count, which is 0 once `data` is used up. For example, 5 bytes with a chunk
  // of 2 come as 2, 2, 1, then 0.
  static int64_t fetch(void* owner, int64_t) {
    auto* self = static_cast<ChunkSource*>(owner);
    ++self->fetches;
    const size_t n = std::min(self->chunk, self->data.size() - self->next);
    if (n > 0) std::memcpy(self->window.data(), self->data.data() + self->next, n);
    self->next += n;
    self->cursor = self->window.data();
    self->end = self->window.data() + n;
    return static_cast<int64_t>(n);
  }
  // Bytes taken from the window so far.
  size_t taken() const { return next - static_cast<size_t>(end - cursor); }
};

// Each case pairs a byte residual with its expected code. The table gives the shortest codes, 3
// bits, to 0, 1 and 255, and the lengths grow for values further from both ends, up to 11 bits for
// 80, 128 and 129.
TEST(OmbaLineCode, ResidualCodesWorkedOutByHand) {
  struct Case {
    int residual;
    const char* bits;
  } cases[] = {
      {0, "000"},           {1, "001"},          {255, "010"},         {2, "01100"},
      {3, "01101"},         {254, "01110"},      {253, "01111"},       {4, "100000"},
      {7, "100011"},        {252, "100100"},     {8, "1010000"},       {15, "1010111"},
      {16, "110000000"},    {47, "110011111"},   {48, "1110000000"},   {200, "1110101000"},
      {79, "1110011111"},   {80, "11110000000"}, {128, "11110110000"}, {129, "11111101111"},
      {127, "11110101111"}, {177, "1110111111"}, {176, "11111000000"},
  };
  // The residual is added to the failure message, so a mismatch names its case.
  for (const Case& c : cases)
    EXPECT_EQ(bitsOf(ES_OmbaLineCode_ResidualCode(static_cast<uint8_t>(c.residual))), c.bits)
        << "residual " << c.residual;
}

// A run length is coded as its class's prefix plus `extraBits` bits holding `length - base`. For
// example, 25 falls in the class with base 10, prefix 110 and 4 extra bits, so the extra is 15.
// The last class has base 674 and 14 bits, so it reaches 674 + 16383 = 17057.
TEST(OmbaLineCode, RunLengthCodesWorkedOutByHand) {
  struct Case {
    int length;
    const char* prefix;
    int extraBits;
    int extra;
  } cases[] = {
      {1, "00", 0, 0},
      {2, "010", 0, 0},
      {3, "011", 0, 0},
      {4, "100", 1, 0},
      {5, "100", 1, 1},
      {6, "101", 2, 0},
      {9, "101", 2, 3},
      {10, "110", 4, 0},
      {25, "110", 4, 15},
      {26, "111000", 3, 0},
      {41, "111001", 3, 7},
      {42, "111010", 3, 0},
      {50, "111011", 4, 0},
      {66, "111100", 5, 0},
      {98, "111101", 6, 0},
      {161, "111101", 6, 63},
      {162, "111110", 9, 0},
      {673, "111110", 9, 511},
      {674, "111111", 14, 0},
      {12373, "111111", 14, 11699},
      {17057, "111111", 14, 16383},
  };
  for (const Case& c : cases) {
    // ASSERT_NE ends the test before a null class could be dereferenced.
    const ES_OmbaRunClass* cls = ES_OmbaLineCode_RunClass(c.length);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(bitsOf(cls->prefix), c.prefix) << "length " << c.length;
    EXPECT_EQ(cls->extraBits, c.extraBits) << "length " << c.length;
    EXPECT_EQ(c.length - cls->base, c.extra) << "length " << c.length;
  }
  // Lengths outside 1 to 17057 have no class: 0 is below the first base, and 17058 is beyond the
  // 14 extra bits of the last class.
  EXPECT_EQ(ES_OmbaLineCode_RunClass(0), nullptr);
  EXPECT_EQ(ES_OmbaLineCode_RunClass(17058), nullptr);
}

TEST(OmbaLineCode, OrderRowsAndPlaneTags) {
  // The two order rows differ only for symbols 0 and 1. Row 0 gives symbol 1 the one-bit code and
  // symbol 0 the code 10; row 1 swaps the two.
  const char* row0[] = {"10", "0", "110", "11100", "11101", "11110", "11111"};
  const char* row1[] = {"0", "10", "110", "11100", "11101", "11110", "11111"};
  for (int s = 0; s < 7; ++s) {
    EXPECT_EQ(bitsOf(ES_OmbaLineCode_SymbolCode(0, s)), row0[s]);
    EXPECT_EQ(bitsOf(ES_OmbaLineCode_SymbolCode(1, s)), row1[s]);
  }
  EXPECT_EQ(bitsOf(ES_OmbaLineCode_PlaneTagCode(0)), "0");
  EXPECT_EQ(bitsOf(ES_OmbaLineCode_PlaneTagCode(1)), "10");
  EXPECT_EQ(bitsOf(ES_OmbaLineCode_PlaneTagCode(2)), "110");
  EXPECT_EQ(bitsOf(ES_OmbaLineCode_PlaneTagCode(3)), "0111");
}

// Positions are counted from 1. After Reset, positions 1 to 5 hold ids 0, 2, 1, 3, 4.
TEST(OmbaLineCode, PredictorListMovesToFront) {
  ES_OmbaPredictorList list;
  ES_OmbaPredictorList_Reset(&list);
  const int32_t start[] = {0, 2, 1, 3, 4};
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(ES_OmbaPredictorList_IdAt(&list, p), start[p - 1]);
  ES_OmbaPredictorList_MoveToFront(&list, 1);  // changes nothing
  EXPECT_EQ(ES_OmbaPredictorList_IdAt(&list, 1), 0);
  // Moving position 4 puts id 3 first and shifts ids 0, 2 and 1 down by one. Id 4 keeps position
  // 5.
  ES_OmbaPredictorList_MoveToFront(&list, 4);  // up-right to the front
  const int32_t moved[] = {3, 0, 2, 1, 4};
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(ES_OmbaPredictorList_IdAt(&list, p), moved[p - 1]);
  EXPECT_EQ(ES_OmbaPredictorList_PositionOf(&list, 2), 3);
  // Moving the last position to the front pushes id 1 from position 4 to position 5.
  ES_OmbaPredictorList_MoveToFront(&list, 5);
  EXPECT_EQ(ES_OmbaPredictorList_IdAt(&list, 1), 4);
  EXPECT_EQ(ES_OmbaPredictorList_IdAt(&list, 5), 1);
}

// Pins the sentinel class and byte for one, three and four components against several second
// arguments. TagMask gives as many low bits as its argument: 8 gives 0xFF, 2 gives 0x03 and 0
// gives none.
TEST(OmbaLineCode, SentinelsAndMasks) {
  EXPECT_EQ(ES_OmbaLineCode_SentinelClass(1, 8), 0);
  EXPECT_EQ(ES_OmbaLineCode_SentinelClass(3, 8), 2);
  EXPECT_EQ(ES_OmbaLineCode_SentinelClass(4, 2), 2);
  EXPECT_EQ(ES_OmbaLineCode_SentinelClass(3, 0), 3);
  EXPECT_EQ(ES_OmbaLineCode_SentinelClass(4, 255), 3);
  EXPECT_EQ(ES_OmbaLineCode_SentinelByte(1, 0), 0);
  EXPECT_EQ(ES_OmbaLineCode_SentinelByte(3, 0), 255);
  EXPECT_EQ(ES_OmbaLineCode_SentinelByte(4, 1), 0);
  EXPECT_EQ(ES_OmbaLineCode_TagMask(8), 0xFF);
  EXPECT_EQ(ES_OmbaLineCode_TagMask(2), 0x03);
  EXPECT_EQ(ES_OmbaLineCode_TagMask(0), 0x00);
}

// The 4 x 1 page 0, 0, 5, 5: left run 2, literal 5, left run 1 written at the
// end of the page, end of page and one fill bit.
TEST(OmbaBitWriter, TinyPageVector) {
  // Traced bit by bit: symbol 1 in row 0 is 0, length 2 is 010, literal is 10, residual 5 is
  // 100001, then 0 and 00 for the run of 1, escape 11111 and end 111. That makes 23 bits, plus one
  // fill bit of 1, so the bytes are 00101010, 00010001 and 11111111.
  FlushingSink sink(64);
  ES_OmbaBitWriter w;
  // Arguments: the writer's cursor and end pointers, the callback it calls when the window is
  // full, and the owner handed back to that callback.
  ES_OmbaBitWriter_Bind(&w, &sink.cursor, &sink.end, &FlushingSink::room, &sink);
  ES_OmbaBitWriter_PutRun(&w, 0, 1, 2);
  ES_OmbaBitWriter_PutSymbol(&w, 0, ES_OMBA_SYMBOL_LITERAL);
  ES_OmbaBitWriter_PutResidual(&w, 5);
  ES_OmbaBitWriter_PutRun(&w, 0, 1, 1);
  ES_OmbaBitWriter_PutEndOfPage(&w, 0);
  EXPECT_EQ(sink.bytes(), (std::vector<uint8_t>{0x2A, 0x11, 0xFF}));
  // `bytes` counts every byte produced, both flushed and still in the window.
  EXPECT_EQ(w.bytes, 3);
  EXPECT_EQ(w.failed, 0);
}

// 200000 pixels of one left run: eleven full chunks and one of 12373, all with
// symbol 1 in row 0 (a zero bit), then the end-of-page code.
TEST(OmbaBitWriter, LongRunSplitsIntoChunks) {
  // A 16-byte window against 33 bytes of output forces several flushes in the middle of codes.
  FlushingSink sink(16);
  ES_OmbaBitWriter w;
  ES_OmbaBitWriter_Bind(&w, &sink.cursor, &sink.end, &FlushingSink::room, &sink);
  ES_OmbaBitWriter_PutRun(&w, 0, 1, 200000);
  ES_OmbaBitWriter_PutEndOfPage(&w, 0);
  // Each chunk: 0, 111111, 14 extra bits = 21 bits; 12 chunks = 252 bits; end
  // of page 8 bits: 260 bits, 33 bytes with 4 fill bits.
  std::string expected;
  // 11 chunks of 17057 make 187627 pixels. Each uses the top class with all 14 extra bits set
  // (17057 - 674 = 16383).
  for (int i = 0; i < 11; ++i) expected += "0111111" + std::string(14, '1');
  // The rest, 200000 - 187627 = 12373, goes into the same class with extra 12373 - 674 = 11699.
  expected += "0111111";
  for (int i = 13; i >= 0; --i) expected += ((11699 >> i) & 1) ? '1' : '0';
  // End of page in row 0: escape 11111 followed by 111.
  expected += "11111111";
  while (expected.size() % 8) expected += '1';
  // Packs each group of 8 characters into one byte, first character as the most significant bit.
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < expected.size(); i += 8)
    bytes.push_back(static_cast<uint8_t>(std::stoi(expected.substr(i, 8), nullptr, 2)));
  EXPECT_EQ(sink.bytes(), bytes);
  EXPECT_EQ(w.bytes, 33);
  EXPECT_GT(sink.roomCalls, 0);
}

TEST(OmbaBitWriter, NeverWritesPastItsWindow) {
  // A window of 4 bytes inside a guarded buffer whose owner cannot make room.
  std::vector<uint8_t> guarded(12, 0xAA);
  uint8_t* cursor = guarded.data() + 4;
  uint8_t* end = guarded.data() + 8;
  int32_t calls = 0;
  // The callback counts its calls through the owner pointer and never gives room.
  auto refuse = [](void* owner, int64_t) -> int64_t {
    ++*static_cast<int32_t*>(owner);
    return 0;
  };
  ES_OmbaBitWriter w;
  ES_OmbaBitWriter_Bind(&w, &cursor, &end, refuse, &calls);
  // 100 codes of 11 bits each are 1100 bits, far more than the window's 32 bits.
  for (int i = 0; i < 100; ++i) ES_OmbaBitWriter_PutResidual(&w, 128);  // 11 bits each
  ES_OmbaBitWriter_PutEndOfPage(&w, 1);
  // With no room the writer must stop: `failed` is set, `bytes` stays at the window's 4, and the
  // cursor rests exactly at `end`.
  EXPECT_NE(w.failed, 0);
  EXPECT_EQ(w.bytes, 4);
  EXPECT_EQ(cursor, end);
  EXPECT_GT(calls, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(guarded[i], 0xAA);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(guarded[i], 0xAA);
}

// One operation of a random command sequence, remembered to be read back.
struct Op {
  // `value` is the symbol for SYMBOL and RUN and the residual for RESIDUAL. It is unused for
  // SWITCH.
  enum Kind { SYMBOL, RUN, RESIDUAL, SWITCH } kind;
  int32_t value;
  int32_t length;  // run length
};

TEST(OmbaBitCode, RandomSequencesRoundTrip) {
  // A fixed seed makes every round repeat exactly.
  std::mt19937 rng(4711);
  for (int round = 0; round < 40; ++round) {
    // Window sizes from 1 to 37 bytes cut codes at every bit offset.
    FlushingSink sink(1 + rng() % 37);
    ES_OmbaBitWriter w;
    ES_OmbaBitWriter_Bind(&w, &sink.cursor, &sink.end, &FlushingSink::room, &sink);
    std::vector<Op> ops;
    // The writer is told the row on each call, so the test keeps track of it.
    int32_t row = 0;
    const int count = 1 + rng() % 400;
    for (int i = 0; i < count; ++i) {
      switch (rng() % 4) {
        case 0: {
          const int32_t symbol = static_cast<int32_t>(rng() % 6);
          ES_OmbaBitWriter_PutSymbol(&w, row, symbol);
          ops.push_back({Op::SYMBOL, symbol, 0});
          break;
        }
        case 1: {
          const int32_t symbol = 1 + static_cast<int32_t>(rng() % 5);
          // One run in three may reach 60000, so it is split across several chunks. The rest stay
          // within 700.
          const int32_t length = rng() % 3 == 0 ? 1 + static_cast<int32_t>(rng() % 60000)
                                                : 1 + static_cast<int32_t>(rng() % 700);
          ES_OmbaBitWriter_PutRun(&w, row, symbol, length);
          ops.push_back({Op::RUN, symbol, length});
          break;
        }
        case 2: {
          const int32_t r = static_cast<int32_t>(rng() % 256);
          ES_OmbaBitWriter_PutResidual(&w, static_cast<uint8_t>(r));
          ops.push_back({Op::RESIDUAL, r, 0});
          break;
        }
        default:
          ES_OmbaBitWriter_PutTableSwitch(&w, row);
          // Each table switch toggles between rows 0 and 1, the same way the reader changes row on
          // reading the switch.
          row ^= 1;
          ops.push_back({Op::SWITCH, 0, 0});
          break;
      }
    }
    ES_OmbaBitWriter_PutEndOfPage(&w, row);
    ASSERT_EQ(w.failed, 0);
    const std::vector<uint8_t> bytes = sink.bytes();
    // The sink never refuses, so every byte the writer counted must have arrived.
    ASSERT_EQ(static_cast<int64_t>(bytes.size()), w.bytes);

    // The reader's chunks of 1 to 13 bytes are independent of the writer's window size.
    ChunkSource source(bytes, 1 + rng() % 13);
    ES_OmbaBitReader r;
    ES_OmbaBitReader_Bind(&r, &source.cursor, &source.end, &ChunkSource::fetch, &source);
    for (const Op& op : ops) {
      switch (op.kind) {
        case Op::SYMBOL:
          ASSERT_EQ(ES_OmbaBitReader_Symbol(&r), op.value);
          break;
        // A run longer than a chunk comes back as several symbol and length pairs. Only the first
        // carries the op's symbol; the later ones are symbol 1. For example, 40000 with chunks of
        // 17057 reads as 17057, 17057 and 5886.
        case Op::RUN: {
          int32_t left = op.length;
          int32_t symbol = op.value;
          while (left > 0) {
            ASSERT_EQ(ES_OmbaBitReader_Symbol(&r), symbol);
            const int32_t n = ES_OmbaBitReader_RunLength(&r);
            ASSERT_EQ(n, std::min(left, ES_OMBA_MAX_CHUNK));
            left -= n;
            symbol = 1;
          }
          break;
        }
        case Op::RESIDUAL:
          ASSERT_EQ(ES_OmbaBitReader_Residual(&r), op.value);
          break;
        // A table switch reads as the escape symbol followed by continuation 0. End of page is
        // continuation 1, checked after the loop.
        case Op::SWITCH:
          ASSERT_EQ(ES_OmbaBitReader_Symbol(&r), ES_OMBA_SYMBOL_ESCAPE);
          ASSERT_EQ(ES_OmbaBitReader_Escape(&r), 0);
          break;
      }
    }
    ASSERT_EQ(ES_OmbaBitReader_Symbol(&r), ES_OMBA_SYMBOL_ESCAPE);
    ASSERT_EQ(ES_OmbaBitReader_Escape(&r), 1);
    // AlignToByte skips the fill bits. The reader is still not exhausted because no missing bits
    // had to be made up.
    ES_OmbaBitReader_AlignToByte(&r);
    EXPECT_FALSE(ES_OmbaBitReader_Exhausted(&r));
    // Everything taken from the source but not consumed is held whole.
    EXPECT_EQ(source.taken() - static_cast<size_t>(ES_OmbaBitReader_HeldBytes(&r)), bytes.size());
  }
}

TEST(OmbaBitReader, EveryResidualAndRunLengthDecodes) {
  // Both windows are far larger than needed, so this test exercises decoding rather than refills.
  FlushingSink sink(4096);
  ES_OmbaBitWriter w;
  ES_OmbaBitWriter_Bind(&w, &sink.cursor, &sink.end, &FlushingSink::room, &sink);
  for (int r = 0; r < 256; ++r) ES_OmbaBitWriter_PutResidual(&w, static_cast<uint8_t>(r));
  // Every run length that fits in one chunk is written with symbol 2 in row 1.
  for (int n = 1; n <= ES_OMBA_MAX_CHUNK; ++n) ES_OmbaBitWriter_PutRun(&w, 1, 2, n);
  ES_OmbaBitWriter_PutEndOfPage(&w, 1);
  ChunkSource source(sink.bytes(), 4096);
  ES_OmbaBitReader r;
  ES_OmbaBitReader_Bind(&r, &source.cursor, &source.end, &ChunkSource::fetch, &source);
  // No switch precedes these codes, so the reader is placed in row 1 directly to match the writer.
  r.row = 1;
  for (int v = 0; v < 256; ++v) ASSERT_EQ(ES_OmbaBitReader_Residual(&r), v);
  for (int n = 1; n <= ES_OMBA_MAX_CHUNK; ++n) {
    ASSERT_EQ(ES_OmbaBitReader_Symbol(&r), 2);
    ASSERT_EQ(ES_OmbaBitReader_RunLength(&r), n);
  }
  EXPECT_EQ(ES_OmbaBitReader_Symbol(&r), ES_OMBA_SYMBOL_ESCAPE);
  EXPECT_EQ(ES_OmbaBitReader_Escape(&r), 1);
  EXPECT_FALSE(ES_OmbaBitReader_Exhausted(&r));
}

TEST(OmbaBitReader, InvalidEscapeContinuations) {
  // Escape (11111) then 100, 101, 110: invalid; 111 end of page; 0 switch.
  const char* tails[] = {"100", "101", "110", "111", "0"};
  const int expected[] = {-1, -1, -1, 1, 0};
  for (int i = 0; i < 5; ++i) {
    std::string bits = std::string("11111") + tails[i];
    while (bits.size() % 8) bits += '1';
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k < bits.size(); k += 8)
      bytes.push_back(static_cast<uint8_t>(std::stoi(bits.substr(k, 8), nullptr, 2)));
    // A chunk of one byte makes the reader fetch again inside the escape code.
    ChunkSource source(bytes, 1);
    ES_OmbaBitReader r;
    ES_OmbaBitReader_Bind(&r, &source.cursor, &source.end, &ChunkSource::fetch, &source);
    ASSERT_EQ(ES_OmbaBitReader_Symbol(&r), ES_OMBA_SYMBOL_ESCAPE);
    EXPECT_EQ(ES_OmbaBitReader_Escape(&r), expected[i]) << tails[i];
  }
}

TEST(OmbaBitReader, RunsDryWithZeroBitsAndTellsSo) {
  // One byte of data: the first eight bits are real, everything after is a
  // missing 0-bit; the source is asked again only until it says it is dry.
  ChunkSource source({0xFF}, 8);
  ES_OmbaBitReader r;
  ES_OmbaBitReader_Bind(&r, &source.cursor, &source.end, &ChunkSource::fetch, &source);
  // The first fetch returns the single byte. Reading all 8 of its bits leaves nothing held and is
  // not yet exhaustion.
  EXPECT_EQ(ES_OmbaBitReader_Take(&r, 8), 0xFFu);
  EXPECT_FALSE(ES_OmbaBitReader_Exhausted(&r));
  EXPECT_EQ(ES_OmbaBitReader_HeldBytes(&r), 0);
  // The next bit needs a second fetch, which returns 0. The bit reads as 0 and the reader marks
  // itself exhausted.
  EXPECT_EQ(ES_OmbaBitReader_Take(&r, 1), 0u);
  EXPECT_TRUE(ES_OmbaBitReader_Exhausted(&r));
  for (int i = 0; i < 1000; ++i) ES_OmbaBitReader_Take(&r, 32);
  EXPECT_TRUE(ES_OmbaBitReader_Exhausted(&r));
  // Once exhausted, the 1000 further reads make no more fetches, so the count stays at 2 and
  // `next` at 1.
  EXPECT_EQ(source.fetches, 2);
  EXPECT_EQ(source.next, 1u);
}

TEST(OmbaBitReader, HeldBytesCountWhatWasReadAhead) {
  // 16 bytes in one window: reading 3 bits makes the reader hold at least 7
  // whole bytes of the first 8 it took; after aligning, those are given back.
  std::vector<uint8_t> data(16, 0x5A);
  ChunkSource source(data, 16);
  ES_OmbaBitReader r;
  ES_OmbaBitReader_Bind(&r, &source.cursor, &source.end, &ChunkSource::fetch, &source);
  ES_OmbaBitReader_Take(&r, 3);
  ES_OmbaBitReader_AlignToByte(&r);
  // Three bits round up to one byte after alignment, so only 1 byte counts as consumed.
  EXPECT_EQ(source.taken() - static_cast<size_t>(ES_OmbaBitReader_HeldBytes(&r)), 1u);
}

}  // namespace
