// The filter wheels plugged into a CCD camera. An order is one slot character, '0' for the first
// slot; the camera takes it by vendor request in one of three forms, and reports the position
// in byte 9 of its 64-byte status block (position n means slot character n - 1).
//
//   0xC1 [n]        the order read as a decimal number, then 20 ms for the wheel to start
//   0xD0 ['n']      the character itself ('0'..'8' only), then 100 ms
//   0xC1 ['Z', n]   the number behind a 'Z', no pause
//
// The last two orders stay in the camera's cfworder and cfwlastorder: a status that cannot be
// read answers the one before the last, so that a caller waiting for its order keeps waiting.
#pragma once

#include <cstdint>

class ZORBASE;

namespace zv {

inline constexpr uint32_t kCcdCfwSlots = 9;

// The decimal number at the start of the order's first `length` characters (leading blanks and
// a sign allowed; 0 without digits), as the one byte the camera takes.
uint8_t cfw_order_number(const char* order, uint32_t length);
// The status character of a position byte: '0' for position 1, '/' for 0.
constexpr char cfw_status_character(uint8_t position) { return static_cast<char>(position + '/'); }

// The 0xC1 number order. The order is recorded whatever follows; a length other than 1 is
// ZORVEX_ERROR with nothing sent. 0, or the failed request's result.
int32_t send_cfw_number_order(ZORBASE& camera, uint64_t handle, const char* order, uint32_t length,
                              const char* log_tag);
// The two forms of the 0xD0 character order: what the length argument means and the last field
// of the log line of a refused or failed order.
struct CfwCharacterOrderForm {
  bool one_character_only = false;  // a length other than 1 is refused before anything is recorded
  const char* failure_text = "Error";
};
// Any length: the first character is the order.
inline constexpr CfwCharacterOrderForm kCfwCharacterOrderAnyLength{};
// One character only; a failure logs the transfer's name.
inline constexpr CfwCharacterOrderForm kCfwCharacterOrderOneCharacter{.one_character_only = true,
                                                                      .failure_text = "vendTXD"};

// The 0xD0 character order, 100 ms after it whether sent or not. The order is recorded unless
// the form refuses its length; a character outside '0'..'8' is ZORVEX_ERROR with nothing sent.
// 0, ZORVEX_ERROR or the failed request's result.
int32_t send_cfw_character_order(ZORBASE& camera, uint64_t handle, const char* order, uint32_t length,
                                 const CfwCharacterOrderForm& form, const char* log_tag);
// The 'Z' order. Recorded only once sent: a length other than 1 or a failed send is
// ZORVEX_ERROR and changes nothing.
int32_t send_cfw_z_order(ZORBASE& camera, uint64_t handle, const char* order, uint32_t length, const char* log_tag);

// GetCFWStatus: the position's character, or cfwlastorder when the read fails; then 100 ms. The
// read's result.
int32_t read_cfw_status_block(ZORBASE& camera, uint64_t handle, char* status, const char* log_tag);

}  // namespace zv
