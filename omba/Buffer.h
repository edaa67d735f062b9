// Base of the code and image buffers: a copy of the parameter block, the
// storage taken from its allocator and the user value of the buffer's callback.
#pragma once

#include <cstdint>

#include "omba/Info.h"

namespace omba {

class Buffer {
 public:
  // Takes size bytes of storage; error 130 when the allocator has none.
  Buffer(const Info& info, int size);
  virtual ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  bool ok() const { return storage_ != nullptr; }
  const Info& info() const { return info_; }
  void set_user(void* user) { user_ = user; }

 protected:
  Info info_;
  int size_;
  uint8_t* storage_;
  void* user_;
};

}  // namespace omba
