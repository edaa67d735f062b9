/*
 * Takes size bytes from the parameter block's allocator and reports ERR_BUFFER_ALLOC when none
 * arrive, including for size zero or less.
 */
#include "omba/Buffer.h"

#include "omba/Errors.h"

namespace omba {

Buffer::Buffer(const Info& info, int size) : info_(info), size_(size), storage_(nullptr),
                                               user_(nullptr) {
  if (size > 0) storage_ = static_cast<uint8_t*>(allocate_with(info_.allocator, size));
  if (storage_ == nullptr) report(info_.status, ERR_BUFFER_ALLOC);
}

Buffer::~Buffer() { free_with(info_.allocator, storage_); }

}  // namespace omba
