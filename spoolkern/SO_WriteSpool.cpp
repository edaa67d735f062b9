// The spool plug-in: its one export hands job bytes to the platform's
// WritePrinter with exactly the arguments it receives and returns its result
// unchanged. The library keeps no state between calls and needs no entry code.
#include <cstdint>

#include "platform/PK_Spooler.h"

extern "C" __attribute__((visibility("default"))) int32_t SO_WriteSpool(int32_t printer,
                                                                        const void* data,
                                                                        uint32_t count,
                                                                        uint32_t* written) {
  return PK_Spooler_WritePrinter(printer, data, count, written);
}
