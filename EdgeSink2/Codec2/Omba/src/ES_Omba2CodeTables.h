// The fixed prefix-code tables of the Omba2 code stream. Each code is written
// from its low `length` bits, most significant first.
#pragma once

#include <cstdint>

struct ES_Omba2Code {
  uint32_t code;
  int32_t length;
};

// Order symbols: 0 to 4 match codes, 5 literal unit, 6 escape.
constexpr int32_t ES_OMBA2_ORDER_LITERAL = 5;
constexpr int32_t ES_OMBA2_ORDER_ESCAPE = 6;
// The longest run one match code carries.
constexpr int32_t ES_OMBA2_MAX_RUN = 17057;
// Run lengths up to this use the direct run codes; longer ones a group code.
constexpr int32_t ES_OMBA2_DIRECT_RUNS = 25;
constexpr int32_t ES_OMBA2_FIRST_GROUP = 7;
constexpr int32_t ES_OMBA2_GROUP_CODE_OFFSET = 49;  // 6-bit group code = group + 49

const ES_Omba2Code* ES_Omba2OrderCodes1();  // 7 entries, order-table index 0
const ES_Omba2Code* ES_Omba2OrderCodes2();  // 7 entries, order-table index 1
const int32_t* ES_Omba2RunBases();          // 16 entries
const int32_t* ES_Omba2RunExtraBits();      // 16 entries
const ES_Omba2Code* ES_Omba2RunCodes();     // 26 entries, run lengths 0 to 25
const ES_Omba2Code* ES_Omba2ErrorCodes();   // 256 entries, by byte difference
const ES_Omba2Code* ES_Omba2TagCodes2();    // 4 entries
const ES_Omba2Code* ES_Omba2TagCodes3();    // 8 entries
