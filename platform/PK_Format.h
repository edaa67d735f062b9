// Formatted text independent of the process's locale: printf conventions in the
// "C" locale whatever the host has set.
#pragma once

#include <cstdarg>
#include <cstddef>

// As vsnprintf, in the "C" locale.
int PK_Format_V(char* buffer, size_t size, const char* format, va_list args);
int PK_Format(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
