// The call lines the recording doubles of the Imager's chains write (the
// command chain below the job, the recording command filter): "Name(a,b,...)"
// with each argument in the double's own notation, numbers with %g, records
// and buffers as their bytes in hex.
#pragma once

#include <cstddef>
#include <string>

// Bytes in hex, "-" for NULL.
std::string IMGT_Hex(const void* data, size_t size);
// A number as printf's %g writes it.
std::string IMGT_Number(double value);

// "name(a,b,...)", each argument written by text(argument).
template <class Text, class... A>
std::string IMGT_CallLine(const char* name, [[maybe_unused]] Text text, const A&... args) {
  std::string line = std::string(name) + "(";
  bool first = true;
  ((line += first ? "" : ",", line += text(args), first = false), ...);
  return line + ")";
}
