// The error numbers of the codec core and their messages.
#pragma once

namespace omba {

class Status;

enum ErrorNumber {
  ERR_OUT_PATTERN = 10,
  ERR_OUT_CALLBACK = 11,
  ERR_IN_PATTERN = 20,
  ERR_IN_CALLBACK = 21,
  ERR_MARKER_POSITION = 30,
  ERR_TEXT_ALLOC = 31,
  ERR_EARLY_EOI = 32,
  ERR_UNKNOWN_MARKER = 33,
  ERR_NO_EOI = 34,
  ERR_DEC_ALLOC = 35,
  ERR_UNKNOWN_COMPONENT = 40,
  ERR_CPY_MIDLINE = 41,
  ERR_FIL_MIDLINE = 42,
  ERR_BAD_MARKER = 43,
  ERR_INSERT_MARKER = 44,
  ERR_TERMINATE_TYPE = 45,
  ERR_ENC_ALLOC = 46,
  ERR_UNDEFINED_SYMBOL = 90,
  ERR_ORDER_TABLE = 100,
  ERR_RUN_TABLE = 101,
  ERR_ERROR_TABLE = 102,
  ERR_MARKER_TABLE = 103,
  ERR_TAG_TABLE = 104,
  ERR_DIFFER = 110,
  ERR_IHDR = 111,
  ERR_APRM = 112,
  ERR_BPRM = 113,
  ERR_NO_IMAGE_BIT = 114,
  ERR_REFERER = 120,
  ERR_BUFFER_ALLOC = 130,
  ERR_UNDEFINED_CODE = 150,
  ERR_CORE_ALLOC = 160,
  ERR_FLUSH_CALLBACK = 171,
  ERR_WRITE_CALLBACK = 180,
  ERR_READ_EMPTY = 181,
  ERR_READ_ONE_LEFT = 182,
  ERR_RUC_TWICE = 190,
  ERR_NOT_IN_USE = 200,
};

// The message of an error number (none for an unknown number).
const char* error_message(int number);

// Sets the status record (when there is one) to the number and its message.
void report(Status* status, int number);

}  // namespace omba
