// The record that receives the codec core's errors: a constant message naming
// the method and an error number (10-200); -1 and no message when clear.
#pragma once

namespace omba {

class Status {
 public:
  Status() { clear(); }
  void clear() {
    message_ = nullptr;
    number_ = -1;
  }
  // Overwrites what was there.
  void set(const char* message, int number) {
    message_ = message;
    number_ = number;
  }
  const char* message() const { return message_; }
  int number() const { return number_; }
  bool is_clear() const { return number_ == -1; }

 private:
  const char* message_;
  int number_;
};

}  // namespace omba
