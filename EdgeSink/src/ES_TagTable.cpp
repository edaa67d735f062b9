/*
 * Two constant lookup tables built at compile time, each holding one non-zero entry that is the
 * inverse of the other's, exposed both as raw table records and through lookups that index by a
 * value's low byte.
 */
#include "EdgeSink/src/ES_TagTable.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 16> makeForward() {
  std::array<uint8_t, 16> table{};
  table[2] = 0xFF;  // image
  return table;
}

constexpr std::array<uint8_t, 256> makeInverse() {
  std::array<uint8_t, 256> table{};
  table[0xFF] = 2;
  return table;
}

// Built through constexpr functions, so the tables are constant data with every other entry zero.
constexpr std::array<uint8_t, 16> FORWARD = makeForward();
constexpr std::array<uint8_t, 256> INVERSE = makeInverse();
constexpr ES_TagTable FORWARD_TABLE = {FORWARD.data(), static_cast<int32_t>(FORWARD.size())};
constexpr ES_TagTable INVERSE_TABLE = {INVERSE.data(), static_cast<int32_t>(INVERSE.size())};

int32_t lookup(const ES_TagTable& table, int32_t value) {
  // Only the low byte indexes, so 0x102 looks up entry 2; the 16-entry table gives -1 for bytes 16
  // to 255, while the 256-entry table covers every byte.
  int32_t index = value & 0xFF;
  if (index >= table.length) return -1;
  return table.entries[index];
}

}  // namespace

const ES_TagTable* ES_TagTable_Get() { return &FORWARD_TABLE; }
const ES_TagTable* ES_TagInverseTable_Get() { return &INVERSE_TABLE; }
int32_t ES_TagTable_Lookup(int32_t value) { return lookup(FORWARD_TABLE, value); }
int32_t ES_TagInverseTable_Lookup(int32_t value) { return lookup(INVERSE_TABLE, value); }
