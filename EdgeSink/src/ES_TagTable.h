// Tag tables: the 2-bit object class to the tag-plane byte (image to 0xFF, the
// others 0) and back (0xFF to image, every other byte 0).
#pragma once

#include <cstdint>

struct ES_TagTable {
  const uint8_t* entries;
  int32_t length;
};

const ES_TagTable* ES_TagTable_Get();         // 16 entries
const ES_TagTable* ES_TagInverseTable_Get();  // 256 entries
// Entry of the value's low byte, or -1 when that byte is not below the table's length.
int32_t ES_TagTable_Lookup(int32_t value);
int32_t ES_TagInverseTable_Lookup(int32_t value);
