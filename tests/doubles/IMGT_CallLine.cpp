/*
 * IMGT_Hex writes two lowercase hex digits per byte, and IMGT_Number uses printf's %g, so 0.5
 * prints as "0.5" and 3.0 as "3".
 */
#include "doubles/IMGT_CallLine.h"

#include <cstdint>
#include <cstdio>

std::string IMGT_Hex(const void* data, size_t size) {
  if (data == nullptr) return "-";
  std::string text;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    char b[4];
    std::snprintf(b, sizeof(b), "%02x", bytes[i]);
    text += b;
  }
  return text;
}

std::string IMGT_Number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}
