// Base of the encoder and decoder cores: the core's own copy of the parameter
// block and the line counter.
#pragma once

#include <cstdint>

#include "omba/Info.h"
#include "omba/Status.h"

namespace omba {

class Core {
 public:
  // Copies and normalizes the block; error 160 when that fails.
  explicit Core(const Info& info);
  virtual ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  virtual void code_table_sizes() = 0;
  void buffer_sizes();

  const Info* info() const { return info_; }
  int32_t line_counter() const { return line_; }

 protected:
  // The status errors go to: the caller's, or the core's own when the caller
  // gave none (so that the core can still tell a failed step).
  Status* status() const { return info_->status; }
  bool status_clear() const { return info_ != nullptr && info_->status->is_clear(); }
  // Rounds a size up to the granularity.
  static int64_t granule(int64_t size, int granularity);

  Info* info_;
  int32_t line_;
  Status own_status_;
  Allocator* allocator_;
};

}  // namespace omba
