/*
 * Opens files through raw descriptors so that each open adds O_NOFOLLOW and O_CLOEXEC, then wraps
 * the descriptor in a stdio stream. Exclusive creation refuses any existing name. PK_File_Identity
 * records a descriptor's device and inode, and PK_File_RemoveIfSame compares them before
 * unlinking, so a path that now names another file is left alone.
 */
#include "platform/PK_File.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Open flags of a C mode string; -1 for a string that is not a mode.
int flagsOfMode(const char* mode) {
  if (mode == nullptr) return -1;
  int flags = 0;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  for (const char* p = mode + 1; *p != '\0'; ++p) {
    switch (*p) {
      case '+':
        // '+' swaps the access mode for read-write but keeps create, truncate or append, so "w+"
        // gives O_RDWR|O_CREAT|O_TRUNC.
        flags = (flags & ~O_ACCMODE) | O_RDWR;
        break;
      case 'b':
      case 't':
        break;
      case 'x':
        flags |= O_EXCL;
        break;
      // 'e' adds nothing because every open already sets O_CLOEXEC.
      case 'e':
        break;
      default:
        return -1;
    }
  }
  return flags;
}

}  // namespace

FILE* PK_File_Open(const char* path, const char* mode, mode_t permissions) {
  int flags = flagsOfMode(mode);
  if (path == nullptr || flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  int fd;
  do {
    // Retried while a signal interrupts the call.
    fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  // fdopen does not know 'x'; the descriptor already carries it.
  char fmode[8];
  size_t n = 0;
  // The mode is copied without 'x' and 'e', and is cut to 7 characters so the terminator fits.
  for (const char* p = mode; *p != '\0' && n + 1 < sizeof(fmode); ++p) {
    if (*p != 'x' && *p != 'e') fmode[n++] = *p;
  }
  fmode[n] = '\0';
  FILE* file = fdopen(fd, fmode);
  if (file == nullptr) {
    // close may change errno, so the fdopen error is saved and put back.
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

int PK_File_CreateExclusive(const char* path) {
  int fd;
  do {
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool PK_File_Identity(int fd, uint64_t* device, uint64_t* inode) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *device = static_cast<uint64_t>(st.st_dev);
  *inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

int PK_File_RemoveIfSame(const char* path, uint64_t device, uint64_t inode) {
  struct stat st;
  // lstat does not follow a final link, so a link placed at the path reports its own identity and
  // fails the comparison.
  if (lstat(path, &st) != 0) return -1;
  if (static_cast<uint64_t>(st.st_dev) != device || static_cast<uint64_t>(st.st_ino) != inode) {
    errno = EEXIST;
    return -1;
  }
  return unlink(path) == 0 ? 0 : -1;
}

void PK_Random_Letters(char* out, int count) {
  uint32_t values[16];
  int done = 0;
  while (done < count) {
    int chunk = count - done < 16 ? count - done : 16;
    size_t want = static_cast<size_t>(chunk) * sizeof(uint32_t);
    ssize_t got = getrandom(values, want, 0);
    if (got != static_cast<ssize_t>(want)) {
      if (got < 0 && errno == EINTR) continue;
      // The kernel's source is unavailable: fall back to the clock and a counter,
      // which keeps names varied; the exclusive create still decides.
      static uint32_t counter = 0;
      for (int i = 0; i < chunk; ++i)
        values[i] = static_cast<uint32_t>(clock()) * 2654435761u + (++counter) * 40503u;
    }
    // Each letter is one of 'a' to 'm', chosen by the value modulo 13.
    for (int i = 0; i < chunk; ++i) out[done + i] = static_cast<char>('a' + values[i] % 13);
    done += chunk;
  }
}

int PK_File_Seek(FILE* stream, int64_t offset, int origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (stream == nullptr || whence < 0) return -1;
  return fseeko(stream, static_cast<off_t>(offset), whence);
}
