// The platform's WritePrinter: the printer handle is a file descriptor, and every
// byte is written (interrupted calls and short writes are resumed). A failure
// leaves errno set; EBADF stands for an invalid handle.
#pragma once

#include <cstdint>

// Writes count bytes; *written receives the bytes that went out. 1 when all went
// out (count 0 included), 0 on failure. A broken pipe fails with EPIPE instead of
// raising SIGPIPE.
int32_t PK_Spooler_WritePrinter(int32_t printer, const void* data, uint32_t count,
                                uint32_t* written);
// Whether the last failure (errno) means an invalid handle.
bool PK_Spooler_LastErrorIsInvalidHandle();
