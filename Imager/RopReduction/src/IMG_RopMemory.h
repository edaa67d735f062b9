// Memory of the ROP reduction: every record and buffer comes from the imaging
// services of the job context it belongs to (the display-list pool), and
// every allocation failure is reported through the Imager log in the
// reduction's own words.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_JobContext;

// size bytes, or NULL after "Cannot allocate object <name> file = <path> line = <n>".
void* IMG_RopMemory_AllocObject(IMG_JobContext* context, size_t size, const char* objectName,
                                const char* path, int32_t line);
// size bytes, or NULL after "Cannot allocate buffer <size> bytes file = <path> line = <n>".
void* IMG_RopMemory_AllocBuffer(IMG_JobContext* context, size_t size, const char* path,
                                int32_t line);
// Returns a block to the context's services; NULL block or context: nothing.
void IMG_RopMemory_Free(IMG_JobContext* context, void* block);
