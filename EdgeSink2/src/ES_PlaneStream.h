// The per-plane file streams of the second-generation codecs: one file per coded
// stream of a page, written through a write stream and read back (measured,
// copied to the output) through a read stream over the same path.
#pragma once

#include <cstddef>
#include <cstdint>

struct ES_PlaneStream;
struct SIF_Services;

// Six operations in slot order, each taking the stream first.
struct ES_PlaneStreamOps {
  // Read: opens the file for reading and finds its size. Write: creates a new,
  // empty file (replacing the previous page's) and sets the byte count to 0.
  // A file still open from before is closed first. 0, or -1.
  int32_t (*Open)(ES_PlaneStream* stream);
  // Closes the file; size or byte count 0. 0, or -1 when no file is open (or the
  // close fails).
  int32_t (*Close)(ES_PlaneStream* stream);
  // Read: the size found at Open. Write: the bytes written since Open.
  int64_t (*Size)(ES_PlaneStream* stream);
  // Read: reads up to count bytes into bytes; the number read, 0 at the end, -1
  // on a read error. Write: writes count bytes from bytes; count, or -1 when not
  // all were written. -1 on a stream that is not open or a negative count.
  int64_t (*Transfer)(ES_PlaneStream* stream, void* bytes, int64_t count);
  // Read: which 0 stores the file's path at *out and gives 0; any other which -1.
  // Write: does nothing, 0.
  int32_t (*Option)(ES_PlaneStream* stream, int32_t which, const char** out);
  // Read: closes an open file, frees the path copy and the record; 0. Write: the
  // same, and a file left at the path is removed first (-1, record kept, when
  // the removal fails).
  int32_t (*Destroy)(ES_PlaneStream* stream);
};

// The head of both stream records.
struct ES_PlaneStream {
  ES_PlaneStreamOps ops;
};

// Option of a read stream.
constexpr int32_t ES_PLANESTREAM_OPTION_PATH = 0;

// What both kinds' Create and Destroy share. Alloc takes a record of recordBytes
// (the head first, the rest left to the kind) and an own copy of path, given at
// *pathCopy; NULL for a NULL argument or when memory runs out, nothing kept.
ES_PlaneStream* ES_PlaneStream_Alloc(SIF_Services* services, const char* path, size_t recordBytes,
                                     char** pathCopy);
// Frees the path copy and the record.
void ES_PlaneStream_Free(SIF_Services* services, ES_PlaneStream* stream, char* pathCopy);
