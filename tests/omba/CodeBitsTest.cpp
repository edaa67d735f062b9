// Bits on the wire: the code buffers and the Huffman writer against bit
// strings worked out by hand from the code tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "omba/CodeBuffer.h"
#include "omba/CoreEnc.h"
#include "omba/HuffmanDec.h"
#include "omba/HuffmanEnc.h"

using namespace omba;

namespace {

// Output callback that appends every byte it is given to the vector behind user and reports all of
// them as accepted.
int capture(const uint8_t* buffer, int count, void* user) {
  auto* v = static_cast<std::vector<uint8_t>*>(user);
  v->insert(v->end(), buffer, buffer + count);
  return count;
}

// Reads bits most significant first: bit k is bit 7 - k%8 of byte k/8. It stops at count or at the
// end of the bytes, whichever comes first. For example, {0xBF} with count 3 gives "101".
std::string bit_string(const std::vector<uint8_t>& bytes, size_t count) {
  std::string s;
  for (size_t k = 0; k < count && k / 8 < bytes.size(); ++k) {
    s += ((bytes[k / 8] >> (7 - k % 8)) & 1) ? '1' : '0';
  }
  return s;
}

// Builds a writer setup for a 4x1 image of depth 24 that sends all code bytes to out through
// capture. Entry 3 of the code table sizes is 3 under marker table 5 and 8 otherwise. The sizes
// are assigned after normalize_omba_info, so these are the last values written before a coder is
// built.
Info writer_info(std::vector<uint8_t>* out, int marker_table = 6, int error_table = 1,
                 int run_table = 1) {
  Info info;
  info.set_image(4, 1, 24);
  info.set_tables(run_table, error_table, marker_table);
  info.set_callbacks(nullptr, nullptr, capture, out);
  info.group_bytes = 3;
  info.unit_bytes = 4;
  info.normalize_omba_info();
  const int sizes[5] = {7, 256, 256, marker_table == 5 ? 3 : 8, 1};
  for (int k = 0; k < 5; ++k) info.code_table_sizes[k] = sizes[k];
  info.buffer_sizes[BUF_CODE] = 1024;
  return info;
}

// One golden case: the tables to select, a function that writes the symbols, and the bits expected
// before padding.
struct Golden {
  const char* name;
  int marker_table;
  int error_table;
  void (*write)(HuffmanEnc&);
  const char* bits;
};

}  // namespace

// Each case gets a fresh output vector and coder, so no bits carry over between cases. The
// expected strings are split into one literal per code word.
TEST(OmbaCodeBits, GoldenBitStrings) {
  const Golden cases[] = {
      {"run 1", 6, 1, [](HuffmanEnc& h) { h.put_value(CODER_RUN, 1, 0); }, "00"},
      {"run 17057", 6, 1, [](HuffmanEnc& h) { h.put_value(CODER_RUN, 17057, 0); },
       "11111111111111111111"},
      {"run 300 symbol 2", 6, 1, [](HuffmanEnc& h) { h.put_run(2, 300); },
       "11100" "111110" "010001010"},
      {"error -1", 6, 1, [](HuffmanEnc& h) { h.put_value(CODER_ERROR, -1, 0); }, "010"},
      {"error 2", 6, 1, [](HuffmanEnc& h) { h.put_value(CODER_ERROR, 2, 0); }, "01100"},
      {"error -100", 6, 1, [](HuffmanEnc& h) { h.put_value(CODER_ERROR, -100, 0); },
       "11111010100"},
      {"0x80 table 3", 6, 3, [](HuffmanEnc& h) { h.put_value(CODER_ERROR, -128, 0); }, "0111"},
      {"EOI table 5", 5, 1, [](HuffmanEnc& h) { h.put_marker(2); }, "11111111"},
      {"raw marker table 5", 5, 1, [](HuffmanEnc& h) { h.put_marker(3); }, "1111110"},
      {"EOI table 6", 6, 1, [](HuffmanEnc& h) { h.put_marker(2); }, "111111000010"},
      {"order 5 then errors", 6, 1,
       [](HuffmanEnc& h) {
         h.put_order(5);
         // Under error table 1 the byte 0xFF is written as "010", the same code as the value -1 in
         // the "error -1" case.
         const uint8_t e[3] = {0, 1, 0xFF};
         h.put_errors(e);
       },
       "10" "000" "001" "010"},
  };
  for (const Golden& g : cases) {
    std::vector<uint8_t> out;
    Info info = writer_info(&out, g.marker_table, g.error_table);
    HuffmanEnc h(info);
    ASSERT_TRUE(h.ok());
    g.write(h);
    // flush returns the byte count, which must equal the bit count rounded up. For example,
    // "11111010100" has 11 bits, so (11+7)/8 = 2 bytes, and the last 5 bits must all be 1.
    const int64_t bytes = h.flush();
    const std::string want = g.bits;
    EXPECT_EQ(bytes, static_cast<int64_t>((want.size() + 7) / 8)) << g.name;
    EXPECT_EQ(bit_string(out, want.size()), want) << g.name;
    // Padding with 1-bits up to the byte boundary.
    EXPECT_EQ(bit_string(out, out.size() * 8).substr(want.size()),
              std::string(out.size() * 8 - want.size(), '1'))
        << g.name;
  }
}

TEST(OmbaCodeBits, OrderSwitchAfterTenRunsOfSymbolZero) {
  std::vector<uint8_t> out;
  Info info = writer_info(&out);
  HuffmanEnc h(info);
  // Each put_order(5) writes "10". The nine of them give the balance of -9 that adapt_order acts
  // on.
  for (int k = 0; k < 9; ++k) h.put_order(5);
  h.adapt_order();  // balance -9: table 2, announced by marker 0 under table 1
  EXPECT_EQ(h.order_table(), 2);
  // Under table 2, each put_run(0, 1) writes "10" and then "00", the same run code as in the "run
  // 1" case.
  for (int k = 0; k < 10; ++k) h.put_run(0, 1);
  h.adapt_order();
  EXPECT_EQ(h.order_table(), 1);
  h.adapt_order();  // balance 0: nothing written
  h.flush();
  std::string want;
  for (int k = 0; k < 9; ++k) want += "10";
  want += "11111" "1000000";
  for (int k = 0; k < 10; ++k) want += "10" "00";
  // The switch back to table 1 is announced with the same 12 bits as the first switch. The exact
  // byte count below shows that the final adapt_order added nothing.
  want += "11111" "1000000";
  EXPECT_EQ(bit_string(out, want.size()), want);
  EXPECT_EQ(out.size(), (want.size() + 7) / 8);
}

TEST(OmbaCodeBits, CodeBufferFlushAndCounts) {
  {
    std::vector<uint8_t> out;
    OutCodeBuffer b(writer_info(&out));
    b.set_callback(capture, &out);
    // 101 followed by five padding ones is 10111111, which is 0xBF.
    b.put_bits(3, 0b101);
    EXPECT_EQ(b.flush_buffer(), 1);
    EXPECT_EQ(out, std::vector<uint8_t>{0xBF});
  }
  {
    std::vector<uint8_t> out;
    OutCodeBuffer b(writer_info(&out));
    b.set_callback(capture, &out);
    b.put_bits(32, 0x12345678u);
    b.put_bits(1, 0);
    // The partial ninth byte already counts before the flush. Flushing pads the 0 bit with seven
    // ones, giving 0x7F.
    EXPECT_EQ(b.written_bytes(), 5);
    EXPECT_EQ(b.flush_buffer(), 5);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x7F}));
  }
  {
    std::vector<uint8_t> out;
    OutCodeBuffer b(writer_info(&out));
    int calls = 0;
    // Packs the output vector and the call counter behind the one user pointer the callback
    // receives.
    struct Count {
      std::vector<uint8_t>* out;
      int* calls;
    } count{&out, &calls};
    b.set_callback(
        [](const uint8_t* buffer, int n, void* user) {
          auto* c = static_cast<Count*>(user);
          ++*c->calls;
          c->out->insert(c->out->end(), buffer, buffer + n);
          return n;
        },
        &count);
    // 256 words of 4 bytes fill exactly the 1024-byte code buffer set by writer_info.
    for (int k = 0; k < 256; ++k) b.put_bits(32, 0xA5A5A5A5u);
    EXPECT_EQ(calls, 1);  // the full data area went out while writing
    // The flush still reports 1024, the total written, although it sends nothing more.
    EXPECT_EQ(b.flush_buffer(), 1024);
    EXPECT_EQ(calls, 1);  // nothing left for the flush
    EXPECT_EQ(out.size(), 1024u);
  }
  {
    std::vector<uint8_t> out;
    OutCodeBuffer b(writer_info(&out));
    Status status;
    Info info = writer_info(&out);
    info.set_status(&status);
    OutCodeBuffer refusing(info);
    // The callback accepts one byte fewer than offered. The flush then fails with -1 and records
    // the error in the attached status.
    refusing.set_callback([](const uint8_t*, int n, void*) { return n - 1; }, nullptr);
    refusing.put_bits(8, 1);
    EXPECT_EQ(refusing.flush_buffer(), -1);
    EXPECT_EQ(status.number(), 171);
  }
}

TEST(OmbaCodeBits, ErrorByteReadsBackUnderEveryTable) {
  // Writes every byte value from -128 to 127 under each error table, then decodes them with the
  // same settings.
  for (int table = 1; table <= 4; ++table) {
    std::vector<uint8_t> out;
    Info info = writer_info(&out, 6, table);
    HuffmanEnc h(info);
    for (int v = -128; v < 128; ++v) h.put_value(CODER_ERROR, v, 0);
    h.put_value(CODER_ERROR, 128, 0);  // the same byte as -128
    h.flush();
    // Copying info keeps the writer's tables for the decoder. Only the callbacks are replaced with
    // a reader over out.
    Info in = info;
    struct Feed {
      std::vector<uint8_t>* data;
      size_t pos;
    } feed{&out, 0};
    in.set_callbacks(
        [](uint8_t* buffer, int n, void* user) {
          auto* f = static_cast<Feed*>(user);
          // Hands over at most what remains of the data, so once everything is consumed each call
          // returns 0.
          const int k = std::min<int>(n, static_cast<int>(f->data->size() - f->pos));
          std::copy(f->data->begin() + static_cast<long>(f->pos),
                    f->data->begin() + static_cast<long>(f->pos) + k, buffer);
          f->pos += static_cast<size_t>(k);
          return k;
        },
        &feed, nullptr, nullptr);
    HuffmanDec d(in);
    for (int v = -128; v < 128; ++v) {
      // Only the low 8 bits are compared, because a value and its byte must agree after the cast.
      EXPECT_EQ(static_cast<uint8_t>(d.get_value(CODER_ERROR, 0)), static_cast<uint8_t>(v))
          << "table " << table << " value " << v;
    }
    EXPECT_EQ(static_cast<uint8_t>(d.get_value(CODER_ERROR, 0)), 0x80) << table;
  }
}

TEST(OmbaCodeBits, FiveStreamsSpreadTheErrorBytes) {
  std::vector<uint8_t> out[5];
  Info info = writer_info(&out[0]);
  void* users[5] = {&out[0], &out[1], &out[2], &out[3], &out[4]};
  // The same five user pointers serve as both the input and the output users. With no input
  // callback, only output goes through them.
  info.set_stream_callbacks(nullptr, users, capture, users);
  info.set_separated();
  HuffmanEnc h(info);
  ASSERT_TRUE(h.ok());
  // The order code goes to stream 0 and stream 1 stays empty. The error bytes 1, 0 and 0xFF go to
  // streams 2, 3 and 4 with the table 1 codes "001", "000" and "010".
  h.put_order(5);
  const uint8_t e[3] = {1, 0, 0xFF};
  h.put_errors(e);
  h.flush();
  EXPECT_EQ(bit_string(out[0], 2), "10");
  EXPECT_TRUE(out[1].empty());
  EXPECT_EQ(bit_string(out[2], 3), "001");
  EXPECT_EQ(bit_string(out[3], 3), "000");
  EXPECT_EQ(bit_string(out[4], 3), "010");
}
