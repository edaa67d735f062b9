#include "platform/PK_Spooler.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

// Waits until the descriptor can take more bytes (a non-blocking descriptor that
// is full). false on failure, errno set.
bool waitWritable(int fd) {
  for (;;) {
    pollfd entry{fd, POLLOUT, 0};
    int n = poll(&entry, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the
// host process. The signal is blocked for the duration of the write and a
// SIGPIPE the write raised is taken back, so the write fails with EPIPE instead.
class PipeSignalGuard {
 public:
  PipeSignalGuard() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_) == 0;
  }
  ~PipeSignalGuard() {
    int saved = errno;
    if (blocked_) {
      if (raised_ && !alreadyPending_) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
      pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    errno = saved;
  }
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;
  void noteBrokenPipe() { raised_ = true; }

 private:
  sigset_t pipeSet_;
  sigset_t previous_;
  bool alreadyPending_ = false;
  bool blocked_ = false;
  bool raised_ = false;
};

}  // namespace

int32_t PK_Spooler_WritePrinter(int32_t printer, const void* data, uint32_t count,
                                uint32_t* written) {
  uint32_t ignored = 0;
  if (written == nullptr) written = &ignored;
  *written = 0;
  if (count == 0) return 1;
  if (printer < 0) {
    errno = EBADF;
    return 0;
  }
  if (data == nullptr) {
    errno = EFAULT;
    return 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint32_t done = 0;
  PipeSignalGuard guard;
  while (done < count) {
    ssize_t n = write(printer, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      *written = done;
      continue;
    }
    if (n == 0) {
      errno = EIO;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (waitWritable(printer)) continue;
      return 0;
    }
    if (errno == EPIPE) guard.noteBrokenPipe();
    return 0;
  }
  return 1;
}

bool PK_Spooler_LastErrorIsInvalidHandle() { return errno == EBADF; }
