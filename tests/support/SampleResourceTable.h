// Tables of the sample host's resource library (built beside the sample
// host), fetched as the engine fetches them: the library loaded by path and
// RES_GetBuffer asked for a type and number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The first bytes of the table; empty, with a failed expectation, when the
// library or the table is missing. buildDirectory: the build's top directory.
std::vector<uint8_t> SampleResourceTable(const std::string& buildDirectory, int32_t type,
                                         int32_t number, size_t bytes);
