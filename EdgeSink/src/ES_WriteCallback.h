// The job's output writer: the spool plug-in's SO_WriteSpool or the job layer's
// file writer. Same shape as the platform's WritePrinter.
#pragma once

#include <cstdint>

// handle: the printer handle (a file descriptor) or the output file's descriptor.
// Stores the bytes written at *written; non-zero on success. On failure the
// thread's last error (errno) says why; EBADF stands for an invalid handle.
typedef int32_t (*ES_WriteCallback)(int32_t handle, const void* data, uint32_t count,
                                    uint32_t* written);
