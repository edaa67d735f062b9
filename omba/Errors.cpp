/*
 * Maps error numbers to fixed messages and records them in a status record. error_message scans a
 * constant table in order and returns the first match, or nullptr when no entry has the number.
 * report hands that message and the number to Status::set, and does nothing when no status record
 * is given.
 */
#include "omba/Errors.h"

#include "omba/Status.h"

namespace omba {

namespace {

// One table row: an error number from ErrorNumber and its message, a static string that is never
// freed.
struct Entry {
  int number;
  const char* message;
};

// The entries sit in ascending number order, but lookup is a plain linear scan, so a new entry
// works in any position. Each number should appear only once, because a later duplicate would
// never be returned.
const Entry MESSAGES[] = {
    {10, "OutImageBuffer::write_line(): unknown sample pattern"},
    {11, "OutImageBuffer::write_line(): callback_out returns bad bytes"},
    {20, "InImageBuffer::read_line(): unknown sample pattern"},
    {21, "InImageBuffer::read_line(): callback_in returns bad bytes"},
    {30, "CoreDec::proc_terminating_marker(): bad marker position"},
    {31, "CoreDec::feed_marker(): bad alloc"},
    {32, "CoreDec::feed_marker(): early EOI"},
    {33, "CoreDec::feed_marker(): unknown marker"},
    {34, "CoreDec::terminate(): no EOI"},
    {35, "CoreDec::CoreDec(): bad alloc"},
    {40, "CoreEnc::encode_line(): unknown component"},
    {41, "CoreEnc::encode_line(): CPY not supprted for midline"},
    {42, "CoreEnc::encode_line(): FIL not supprted for midline"},
    {43, "CoreEnc::encode_line(): bad marker"},
    {44, "CoreEnc::insert_marker(): bad marker"},
    {45, "CoreEnc::terminate(): only EOI and EOB are acceptable"},
    {46, "CoreEnc::CoreEnc(): bad alloc"},
    {90, "HuffmanEnc::get_group(): undefined symbol"},
    {100, "Huffman::set_order(): unknown order table"},
    {101, "Huffman::set_run(): unknown run table"},
    {102, "Huffman::set_error(): unknown error table"},
    {103, "Huffman::set_marker(): unknown marker table"},
    {104, "Huffman::set_tag(): unknown tag table"},
    {110, "Info::set_differ(): bad differer"},
    {111, "Info::normalize_omba_info(): bad parameter of IHDR"},
    {112, "Info::normalize_omba_info(): bad parameter of APRM"},
    {113, "Info::normalize_omba_info(): bad parameter of BPRM"},
    {114, "Info::set_v1_default(): image_bit not stated"},
    {120, "Referer::init_pref(): referer can't constructed"},
    {130, "Buffer::Buffer(): bad alloc"},
    {150, "HuffmanDec::get_group(): undefined code"},
    {160, "Core::Core(): bad alloc"},
    {171, "OutCodeBuffer::flush_buffer(): callback_out returns bad bytes"},
    {180, "CodeBuffer::write_byte(): callback_out returns bad bytes"},
    {181, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte"},
    {182, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte"},
    {190, "Qseg::apply_initial_order(): RUC defined doubly"},
    {200, "Distributor::distribute_run(): stated is no in use"},
};

}  // namespace

const char* error_message(int number) {
  for (const Entry& e : MESSAGES) {
    if (e.number == number) return e.message;
  }
  // Only an unknown number reaches this point. report then still records the number, with a null
  // message pointer.
  return nullptr;
}

void report(Status* status, int number) {
  // A null status silently drops the error, so callers without a status record get only their own
  // return value (false, -1) as a signal.
  if (status != nullptr) status->set(error_message(number), number);
}

}  // namespace omba
