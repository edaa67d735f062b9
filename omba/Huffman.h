// Base of the Huffman writer and reader: a copy of the parameter block and the
// five coders (order, run, error, tag, marker) over the built-in code tables.
#pragma once

#include <cstdint>

#include "omba/CodeTables.h"
#include "omba/Errors.h"
#include "omba/Info.h"

namespace omba {

enum CoderIndex { CODER_ORDER = 0, CODER_RUN, CODER_ERROR, CODER_TAG, CODER_MARKER, CODER_COUNT };

// Order symbols: 0-4 a run of the reference at that order position, 5 a pixel
// coded as prediction errors, 6 a marker follows.
constexpr int SYMBOL_ERROR = 5;
constexpr int SYMBOL_MARKER = 6;

struct Coder {
  const CodeRow* rows;
  int capacity;  // rows
  int size;      // cache entries (encoder) or values looked up
  int offset;    // first value of the cache
  int table;
  // Encoder cache: entry (v AND 0xFF) holds the whole bit string of value v.
  uint16_t code[256];
  uint8_t length[256];
  // Decoder lookup by the next six bits: row index (0xFF: none) and its prefix length.
  uint8_t look_row[64];
  uint8_t look_length[64];
};

class Huffman {
 public:
  explicit Huffman(const Info& info);
  virtual ~Huffman() = default;
  Huffman(const Huffman&) = delete;
  Huffman& operator=(const Huffman&) = delete;

  // Select a coder's table; errors 100-104 for a number out of range.
  bool set_order(int table);
  bool set_run(int table);
  bool set_error(int table);
  bool set_marker(int table);
  bool set_tag(int tag_bits);
  int order_table() const { return coders_[CODER_ORDER].table; }
  // Order table 1 and the run, error, tag and marker tables of the block.
  bool select_tables();

 protected:
  bool select(int coder, const CodeRow* rows, int table, int error);
  int stream_total() const { return info_.separated ? STREAM_COUNT : 1; }
  bool tables_ok() const {
    for (const Coder& c : coders_) {
      if (c.rows == nullptr) return false;
    }
    return true;
  }
  // The one or five code streams, each with the callback and the user value
  // of its number; all five classes name stream 0 unless separated.
  template <class Stream, class Callback>
  bool create_streams(Stream* streams[STREAM_COUNT], Stream* classes[STREAM_COUNT],
                      Callback callback, void* const users[STREAM_COUNT]) {
    for (int k = 0; k < stream_total(); ++k) {
      streams[k] = create_with<Stream>(info_.allocator, info_);
      if (streams[k] == nullptr) {
        report(info_.status, ERR_BUFFER_ALLOC);
        return false;
      }
      streams[k]->set_callback(callback, users[k]);
    }
    for (int k = 0; k < STREAM_COUNT; ++k) classes[k] = info_.separated ? streams[k] : streams[0];
    return true;
  }
  template <class Stream>
  bool streams_ok(Stream* const streams[STREAM_COUNT]) const {
    for (int k = 0; k < stream_total(); ++k) {
      if (streams[k] == nullptr || !streams[k]->ok()) return false;
    }
    return true;
  }
  template <class Stream>
  void destroy_streams(Stream* streams[STREAM_COUNT]) {
    for (int k = 0; k < STREAM_COUNT; ++k) {
      destroy_with(info_.allocator, streams[k]);
      streams[k] = nullptr;
    }
  }
  Info info_;
  Coder coders_[CODER_COUNT];
};

}  // namespace omba
