// Opening files without being led astray: no symbolic link is followed at the
// last component, descriptors are not inherited by child processes, and files
// made in the temporary directory are readable by their owner only.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <cstdio>

// Opens path with a C open-mode string ("r", "w+b", "ab", "wx"...) and the
// permissions given to a file the call creates. NULL on failure (errno set).
FILE* PK_File_Open(const char* path, const char* mode, mode_t permissions);

// Creates path exclusively (it must not exist) with owner-only permissions and
// returns the open descriptor, or -1 (errno set; EEXIST when the name is taken).
int PK_File_CreateExclusive(const char* path);

// Device and inode of an open descriptor; false on failure.
bool PK_File_Identity(int fd, uint64_t* device, uint64_t* inode);

// Removes path only when it still names the file of the given identity (not
// following a symbolic link). 0 on success, -1 otherwise.
int PK_File_RemoveIfSame(const char* path, uint64_t device, uint64_t inode);

// Seeks a stream: origin 0 start, 1 current position, 2 end; 0 or -1.
int PK_File_Seek(FILE* stream, int64_t offset, int origin);

// Fills out with count letters 'a' + (r mod 13), r from the system's random source.
void PK_Random_Letters(char* out, int count);
