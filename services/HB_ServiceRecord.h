// Where both service contexts lay their record: at the start of the first area
// they are given, with the pool of that area laid over the bytes after it.
#pragma once

#include <cstddef>
#include <cstdint>

// The record's bytes, rounded up to the pools' 8-byte unit.
template <class Record>
constexpr size_t HB_ServiceRecord_Bytes() {
  return (sizeof(Record) + 7) / 8 * 8;
}

// The record at areas[0] when the area lists are given and the first area is
// present, 8-byte aligned and holds the record; NULL otherwise. *rest and
// *restBytes: what follows the record in that area.
template <class Record>
Record* HB_ServiceRecord_Place(void* const areas[], const size_t sizes[], uint8_t** rest,
                               size_t* restBytes) {
  if (areas == nullptr || sizes == nullptr) return nullptr;
  if (areas[0] == nullptr || reinterpret_cast<uintptr_t>(areas[0]) % 8 != 0) return nullptr;
  constexpr size_t bytes = HB_ServiceRecord_Bytes<Record>();
  if (sizes[0] < bytes) return nullptr;
  *rest = static_cast<uint8_t*>(areas[0]) + bytes;
  *restBytes = sizes[0] - bytes;
  return static_cast<Record*>(areas[0]);
}
