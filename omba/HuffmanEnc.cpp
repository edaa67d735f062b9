/*
 * Writes symbols into one or five output code streams. The constructor creates the streams,
 * selects the tables and fills each coder's cache with ready bit strings for the values offset to
 * offset+size-1. put_code uses that cache and falls back to a row search. put_run and put_order
 * keep balance_ as runs at order index 0 minus pixels sent as errors. adapt_order uses that
 * balance to switch between order tables 1 and 2, writing marker 0 before the switch.
 */
#include "omba/HuffmanEnc.h"

#include <cstdlib>

#include "omba/Errors.h"

namespace omba {

namespace {

// The bits of value v in row r; its length in *length.
uint32_t row_bits(const CodeRow& r, int v, int* length) {
  *length = r.length + r.sign + r.extra;
  // The bit string is the row's prefix code, then a sign bit for signed rows, then r.extra bits of
  // magnitude above base. Example: code 0b10 (length 2), sign 1, extra 2, base 3, v = -5 gives
  // 0b101, magnitude 2, result 0b10110 of 5 bits. The reader's get_value turns these bits back
  // into -5.
  uint32_t x = static_cast<uint32_t>(r.code);
  int magnitude;
  if (r.sign != 0) {
    x = (x << 1) | (v < 0 ? 1u : 0u);
    magnitude = std::abs(v) - r.base;
  } else {
    // Unsigned rows count the magnitude from |base|. For rows of only negative values the reader
    // negates, returning -x - base.
    magnitude = std::abs(v) - std::abs(r.base);
  }
  return (x << r.extra) | static_cast<uint32_t>(magnitude);
}

// The class of error byte k (0-based) of n colour bytes with separation.
int error_class(int k, int n) {
  // Class choice for separated error bytes. It must agree with HuffmanDec::get_errors, or the
  // reader takes bytes from the wrong stream.
  if (k == 0) return 2;
  if (n >= 5) return 0;
  static const int CLASS[4] = {2, 3, 4, 1};
  return CLASS[k];
}

}  // namespace

HuffmanEnc::HuffmanEnc(const Info& info) : Huffman(info), streams_{}, classes_{}, balance_(0) {
  if (!create_streams(streams_, classes_, info_.callback_out, info_.out_users)) return;
  if (!select_tables()) return;
  for (int c = 0; c < CODER_COUNT; ++c) build_cache(c);
}

HuffmanEnc::~HuffmanEnc() { destroy_streams(streams_); }

bool HuffmanEnc::ok() const { return streams_ok(streams_) && tables_ok(); }

int HuffmanEnc::get_group(const CodeRow* rows, int value, int row_count) {
  for (int k = 0; k < row_count; ++k) {
    const CodeRow& r = rows[k];
    // A zero-length row ends the table here, so values past it are undefined and give error 90.
    if (r.length == 0) break;
    if (r.lowest <= value && value <= r.highest) return k;
  }
  report(info_.status, ERR_UNDEFINED_SYMBOL);
  return -1;
}

void HuffmanEnc::build_cache(int coder) {
  Coder& c = coders_[coder];
  if (c.rows == nullptr) return;
  // One cache entry is built per value in range, each found by the same first-match rule as
  // get_group.
  for (int i = 0; i < c.size; ++i) {
    const int v = c.offset + i;
    int row = -1;
    for (int k = 0; k < c.capacity && c.rows[k].length != 0; ++k) {
      if (c.rows[k].lowest <= v && v <= c.rows[k].highest) {
        row = k;
        break;
      }
    }
    // The slot is v AND 0xFF, so negative errors map to the upper slots. Example: -1 goes to slot
    // 255 and -128 to slot 128.
    const int slot = v & 0xFF;
    if (row < 0) {
      // Length 0 marks a value with no row. put_code then misses the cache and get_group reports
      // error 90.
      c.code[slot] = 0;
      c.length[slot] = 0;
      continue;
    }
    int length = 0;
    c.code[slot] = static_cast<uint16_t>(row_bits(c.rows[row], v, &length));
    c.length[slot] = static_cast<uint8_t>(length);
  }
}

void HuffmanEnc::put_code(int coder, int value, OutCodeBuffer* stream) {
  const Coder& c = coders_[coder];
  // A cache hit needs the value inside the cached range and a nonzero length; anything else takes
  // the slower row search.
  if (value >= c.offset && value < c.offset + c.size && c.length[value & 0xFF] != 0) {
    stream->put_bits(c.length[value & 0xFF], c.code[value & 0xFF]);
    return;
  }
  const int row = get_group(c.rows, value, c.capacity);
  if (row < 0) return;
  int length = 0;
  const uint32_t bits = row_bits(c.rows[row], value, &length);
  stream->put_bits(length, bits);
}

void HuffmanEnc::put_value(int coder, int value, int cls) { put_code(coder, value, classes_[cls]); }

void HuffmanEnc::put_run(int index, int length) {
  // Runs at order index 0 raise the balance and pixels sent as errors lower it; adapt_order reads
  // the result.
  if (index == 0) ++balance_;
  const Coder& order = coders_[CODER_ORDER];
  const Coder& run = coders_[CODER_RUN];
  OutCodeBuffer* s = classes_[0];
  // Fast path: both codes come from the caches and go out in one put_bits. The run cache starts at
  // 1, so slot length holds run length itself. Example: order code 0b0 (1 bit) and run code 0b110
  // (3 bits) are written as the 4 bits 0b0110.
  if (length < 256 && length >= 1 && index >= 0 && index < 5) {
    // Order code and run code as one bit string.
    const int n = order.length[index] + run.length[length];
    s->put_bits(n, (static_cast<uint32_t>(order.code[index]) << run.length[length]) |
                       run.code[length]);
    return;
  }
  put_code(CODER_ORDER, index, s);
  put_code(CODER_RUN, length, s);
}

void HuffmanEnc::put_order(int symbol) {
  // Only the error symbol changes the balance here; markers and other symbols do not.
  if (symbol == SYMBOL_ERROR) --balance_;
  put_code(CODER_ORDER, symbol, classes_[0]);
}

void HuffmanEnc::put_errors(const uint8_t* group) {
  const bool tag = info_.tag_bits != 0;
  const int n = info_.group_bytes - (tag ? 1 : 0);
  const uint8_t* colours = group + (tag && info_.tag_first ? 1 : 0);
  // A leading tag byte is coded before the colour bytes, in class 0.
  if (tag && info_.tag_first) put_code(CODER_TAG, group[0], classes_[0]);
  // Without separation each error byte is itself the cache slot of the signed error it holds, so
  // no cast or range check is made.
  if (!info_.separated) {
    OutCodeBuffer* s = classes_[0];
    const Coder& e = coders_[CODER_ERROR];
    int k = 0;
    // Two error codes joined into one bit string (at most 22 bits).
    for (; k + 1 < n; k += 2) {
      const uint8_t a = colours[k];
      const uint8_t b = colours[k + 1];
      s->put_bits(e.length[a] + e.length[b],
                  (static_cast<uint32_t>(e.code[a]) << e.length[b]) | e.code[b]);
    }
    // The last error byte, when n is odd.
    if (k < n) s->put_bits(e.length[colours[k]], e.code[colours[k]]);
  } else {
    for (int k = 0; k < n; ++k) {
      // The int8_t cast turns the byte back into a signed error so put_code finds it in range.
      // Each byte goes to the stream of its class.
      put_code(CODER_ERROR, static_cast<int8_t>(colours[k]), classes_[error_class(k, n)]);
    }
  }
  if (tag && !info_.tag_first) put_code(CODER_TAG, group[n], classes_[0]);
}

void HuffmanEnc::put_marker(int marker) {
  OutCodeBuffer* s = classes_[0];
  const Coder& order = coders_[CODER_ORDER];
  const Coder& m = coders_[CODER_MARKER];
  // Same joining as put_run: the order code for SYMBOL_MARKER, then the marker code, in one write
  // when both are cached.
  if (marker >= 0 && marker < m.size && m.length[marker] != 0) {
    s->put_bits(order.length[SYMBOL_MARKER] + m.length[marker],
                (static_cast<uint32_t>(order.code[SYMBOL_MARKER]) << m.length[marker]) |
                    m.code[marker]);
    return;
  }
  put_code(CODER_ORDER, SYMBOL_MARKER, s);
  put_code(CODER_MARKER, marker, s);
}

void HuffmanEnc::put_bytes(const uint8_t* bytes, int count) {
  for (int k = 0; k < count; ++k) classes_[0]->put_bits(8, bytes[k]);
}

void HuffmanEnc::put_raw_unit(const uint8_t* unit) { put_bytes(unit, info_.group_bytes); }

void HuffmanEnc::adapt_order() {
  const int table = coders_[CODER_ORDER].table;
  int next = table;
  // The switch happens only past a margin of 8. Example: balance 9 on table 2 selects table 1;
  // balance -9 on table 1 selects table 2; values from -8 to 8 keep the table.
  if (balance_ > 8 && table == 2) next = 1;
  if (balance_ < -8 && table == 1) next = 2;
  if (next != table) {
    // The marker is written before set_order, so its order code still comes from the table the
    // reader is using.
    put_marker(0);
    set_order(next);
    build_cache(CODER_ORDER);
  }
  // The balance restarts on every call, switch or not, so each decision covers only the symbols
  // since the previous call.
  balance_ = 0;
}

void HuffmanEnc::align() {
  // Pads every stream to a byte boundary.
  for (int k = 0; k < stream_count(); ++k) streams_[k]->pad();
}

int64_t HuffmanEnc::flush() {
  int64_t sum = 0;
  // The sum of bytes each stream's flush_buffer reports; one stream unless separated.
  for (int k = 0; k < stream_count(); ++k) sum += streams_[k]->flush_buffer();
  return sum;
}

bool HuffmanEnc::has_data() const {
  for (int k = 0; k < stream_count(); ++k) {
    if (streams_[k]->has_data()) return true;
  }
  return false;
}

void HuffmanEnc::reset() {
  set_order(1);
  // A reset writes no marker; both sides are expected to restart at order table 1.
  build_cache(CODER_ORDER);
  for (int k = 0; k < stream_count(); ++k) streams_[k]->reset();
  balance_ = 0;
}

}  // namespace omba
