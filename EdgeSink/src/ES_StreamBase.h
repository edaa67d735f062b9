// What the six stream kinds share: the window, descriptor I/O, and the
// operations whose behaviour is common to several kinds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EdgeSink/src/ES_Stream.h"

// Bytes that left for the output or the descriptor (at most count).
typedef int64_t (*ES_StreamDeliver)(ES_Stream* stream, const void* data, int64_t count);

// Sets up the head of a new stream: no operations yet, handle -1, total 0, an own
// window of capacity bytes (none for 0) in the given direction. false without memory.
bool ES_StreamBase_Init(ES_Stream* stream, int32_t kind, int64_t capacity, int32_t direction,
                        ES_WriteCallback callback, SIF_Services* services);
void ES_StreamBase_Release(ES_Stream* stream);  // frees the own window
// Allocates a kind's record of recordBytes (the head first), sets up its head
// as ES_StreamBase_Init does and fills its operations from the kind's table. NULL
// without memory, nothing kept.
ES_Stream* ES_StreamBase_Create(size_t recordBytes, int32_t kind, int64_t capacity,
                                int32_t direction, ES_WriteCallback callback,
                                SIF_Services* services, const ES_StreamOps& ops);
// Frees the own window and the record itself; 0. What else the kind holds goes
// first.
int32_t ES_StreamBase_Destroy(ES_Stream* stream);

// Open's window choice: the caller's buffer when it is larger than the own one.
void ES_StreamBase_SelectWindow(ES_Stream* stream, uint8_t* buffer, int64_t size,
                                int32_t direction);
// Open of the kinds that work on the handle given: the window chosen as
// ES_StreamBase_SelectWindow does, the handle kept and the total started at the
// handle's file offset (0 for a handle without one, such as a spooler's). 0, or
// -1 for a negative size.
int32_t ES_StreamBase_OpenHandle(ES_Stream* stream, uint8_t* buffer, int64_t size,
                                 int32_t direction, int32_t handle);
// The window becomes the own buffer (caller's forgotten), empty.
void ES_StreamBase_UseOwnWindow(ES_Stream* stream);
// Empty window in the current direction.
void ES_StreamBase_ResetWindow(ES_Stream* stream);
int64_t ES_StreamBase_Pending(const ES_Stream* stream);  // write direction, else 0
int64_t ES_StreamBase_Unread(const ES_Stream* stream);   // read direction, else 0

// Write-direction operations built on a kind's way of delivering bytes.
int32_t ES_StreamBase_Flush(ES_Stream* stream, ES_StreamDeliver deliver);
int64_t ES_StreamBase_Write(ES_Stream* stream, const void* data, int64_t count,
                            ES_StreamDeliver deliver);
int64_t ES_StreamBase_Size(ES_Stream* stream, int32_t which);
int64_t ES_StreamBase_Ensure(ES_Stream* stream, int64_t count);

// Delivery to the stream's descriptor (every byte, resumed after interruptions).
int64_t ES_StreamBase_DeliverToDescriptor(ES_Stream* stream, const void* data, int64_t count);
// Delivery through ES_WriteOut to the stream's handle.
int64_t ES_StreamBase_DeliverToOutput(ES_Stream* stream, const void* data, int64_t count);

// Descriptor helpers: bytes written or read (short only on failure or at end of
// file; *failed tells a failure apart), offsets (-1 on failure).
int64_t ES_Descriptor_Write(int32_t fd, const void* data, int64_t count);
int64_t ES_Descriptor_Read(int32_t fd, void* data, int64_t count, bool* failed);
int64_t ES_Descriptor_Offset(int32_t fd);
int64_t ES_Descriptor_Seek(int32_t fd, int64_t offset,
                           int32_t origin);  // 0 start, 1 current, 2 end

// Operations of unsupported slots.
int64_t ES_StreamBase_NoRead(ES_Stream* stream, void* destination, int64_t count);  // -1
int64_t ES_StreamBase_NoWrite(ES_Stream* stream, const void* data, int64_t count);  // -1

// Close of the kinds that write a pass into a temporary file: flushes the window
// through deliver, empties it and takes the file's size as the total. 0, or -1
// when the flush or the seek to the end fails.
int32_t ES_StreamBase_CloseFile(ES_Stream* stream, ES_StreamDeliver deliver);

// Delivers the file behind the stream's descriptor to outputHandle through
// ES_WriteOut, in window-sized pieces, from *sent on (the bytes an earlier,
// failed delivery of the same file already handed over), counting what goes out
// in *sent. Pending bytes are flushed to the file first; the stream turns to read
// direction. 0, or -1 when a flush, read or delivery fails (delivery stops at once).
int32_t ES_StreamBase_DeliverFile(ES_Stream* stream, int32_t outputHandle, int64_t* sent);
