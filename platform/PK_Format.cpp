/*
 * Formats by printf rules in the C locale, switching only the calling thread's locale around the
 * one vsnprintf call.
 */
#include "platform/PK_Format.h"

#include <locale.h>
#include <clocale>
#include <cstdio>

namespace {
locale_t cLocale() {
  // Created once on first use and kept for the life of the process. If newlocale fails, formatting
  // uses the current locale.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}
}  // namespace

int PK_Format_V(char* buffer, size_t size, const char* format, va_list args) {
  locale_t c = cLocale();
  locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
  int n = std::vsnprintf(buffer, size, format, args);
  if (previous != static_cast<locale_t>(0)) uselocale(previous);
  return n;
}

int PK_Format(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = PK_Format_V(buffer, size, format, args);
  va_end(args);
  return n;
}
