#pragma once

#include "framing/request_frames.h"
#include "reply/read_request.h"

#include <string_view>
#include <variant>

namespace rv {

// Why a command's boxes are refused. Several refusals share a text: the
// window says the same to the operator, but acts on the difference.
enum class Refusal {
    StationFormat,
    FunctionFormat,
    LengthFormat,
    StartFormat,
    LengthRange,
    ValueInvalid,
    // The old address is not a number.
    OldAddressFormat,
    // The old address is a number but no sensor's (1-250).
    OldAddressRange,
    NewAddressFormat,
    // Both addresses are numbers; the new one is outside 1-250.
    NewAddressRange,
    IntervalFormat,
};

// The message box text of a refusal, as the window shows it.
std::string_view RefusalText(Refusal refusal);

// Whether the address change's boxes both held numbers when it was refused:
// the request text is cleared then, and kept while a box is no number.
bool AddressesWereNumbers(Refusal refusal);

// The outcome of checking a command's boxes: the request to send, or why the
// input is refused. Nothing is cleared or sent on a refusal.
using CheckedRead = std::variant<ReadRequest, Refusal>;
using CheckedRequest = std::variant<RequestFrame, Refusal>;
using CheckedInterval = std::variant<int, Refusal>;

// "单次": the four boxes of the MODBUS frame. The read goes out in the
// window's nine-byte form.
CheckedRead CheckSingleRead(std::string_view station, std::string_view function,
                            std::string_view start, std::string_view length);

// "设置" on setting index 0-5 with the text of its value box.
CheckedRequest CheckSettingWrite(int index, std::string_view value);

// "执行": old and new device address.
CheckedRequest CheckAddressChange(std::string_view oldAddress, std::string_view newAddress);

// "循环": the polling interval in milliseconds.
CheckedInterval CheckPollInterval(std::string_view text);

}  // namespace rv
