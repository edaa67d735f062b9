// A reader of the device command stream for tests, written from the format
// alone: single-byte operators, attributes of id, type byte and little-endian
// value, data blocks behind a length element in its shortest form, raster
// records, blank-line runs and the set-end flag, in the order a job must have
// (A and its attributes; per page C, attributes, Q, records, S, D; B at the
// end). It checks the order and every length and hands back what it read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DeviceAttribute {
  uint8_t id = 0;
  uint8_t type = 0;
  uint32_t first = 0;   // the value, or the first of a pair
  uint32_t second = 0;  // the second of a pair
};

struct DeviceRecord {
  char op = 'R';      // 'R' raster record, 'T' blank-line run, 'L' a bare line (Ferlin)
  int32_t plane = -1;  // the plane attribute, -1 when the record has none
  uint32_t count = 0;  // 'T': the lines it stands for
  std::vector<uint8_t> data;
};

struct DevicePage {
  std::vector<DeviceAttribute> attributes;
  std::vector<DeviceRecord> records;
  int32_t setEnd = -1;  // the set-end flag after 'D', -1 when none
  // The attribute of an id (a default one with id 0 when absent).
  DeviceAttribute attribute(uint8_t id) const;
};

struct DeviceJob {
  bool ok = false;
  std::string error;  // where and why the reading stopped
  bool begun = false;  // 'A' was read
  bool ended = false;  // 'B' was read
  std::vector<DeviceAttribute> jobAttributes;
  std::vector<DevicePage> pages;
  std::string operators;  // every operator read, in order
};

struct DeviceReadOptions {
  // Bare lines (Ferlin): bytes per line and each page's line count; 0: none.
  int32_t bareLineBytes = 0;
  std::vector<int32_t> bareLines;
};

DeviceJob ReadDeviceStream(const std::vector<uint8_t>& bytes, const DeviceReadOptions& options = {});

// The planes of an Omba2 raster record: checks the 32-byte prefix (word 0 = 32,
// words 2-7 as the format gives them) and splits the data by the plane sizes.
// planeWord receives word 1. Empty with error set when the record breaks the rule.
std::vector<std::vector<uint8_t>> SplitOmba2Record(const std::vector<uint8_t>& data, int32_t planes,
                                                   uint32_t* planeWord, std::string* error);
// The data of a first-generation record after its 24-byte prefix (word 1 at
// planeWord); empty with error set when the prefix is wrong.
std::vector<uint8_t> StripFirstPrefix(const std::vector<uint8_t>& data, uint32_t* planeWord,
                                      std::string* error);
