// The per-plane file streams of the second-generation codecs: one file per coded
// stream of a page, written through a write stream and read back (measured,
// copied to the output) through a read stream over the same path.
#pragma once

#include <cstdint>
#include <cstdio>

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

// The record of both kinds: one plane file, by path.
struct ES_PlaneFileStream {
  ES_PlaneStream base;
  SIF_Services* services;
  char* path;     // own copy
  FILE* file;     // NULL while closed
  int64_t bytes;  // read: the size found at Open; write: the bytes written since Open
};

// What both kinds share. Create makes a closed stream with the given
// operations and its own copy of path; NULL for a NULL argument or when memory
// runs out, nothing kept.
ES_PlaneStream* ES_PlaneFileStream_Create(SIF_Services* services, const char* path,
                                          const ES_PlaneStreamOps& ops);
inline ES_PlaneFileStream* ES_PlaneFileStream_Of(ES_PlaneStream* stream) {
  return reinterpret_cast<ES_PlaneFileStream*>(stream);
}
// Closes a file still open (its result not looked at); bytes 0.
void ES_PlaneFileStream_Shut(ES_PlaneFileStream* stream);
// Frees the path copy and the record.
void ES_PlaneFileStream_Free(ES_PlaneFileStream* stream);
// The Close and Size operations of both kinds.
int32_t ES_PlaneFileStream_Close(ES_PlaneStream* stream);
int64_t ES_PlaneFileStream_Size(ES_PlaneStream* stream);
