#pragma once

#include "framing/request_frames.h"

#include <string>
#include <string_view>
#include <variant>

namespace rv {

// The outcome of checking a command's boxes: the request to send, or the
// message that refuses the input. Nothing is cleared or sent on a message.
using CheckedRequest = std::variant<RequestFrame, std::string>;
using CheckedInterval = std::variant<int, std::string>;

// "单次": the four boxes of the MODBUS frame.
CheckedRequest CheckSingleRead(std::string_view station, std::string_view function,
                               std::string_view start, std::string_view length);

// "设置" on setting index 0-5 with the text of its value box.
CheckedRequest CheckSettingWrite(int index, std::string_view value);

// "执行": old and new device address.
CheckedRequest CheckAddressChange(std::string_view oldAddress, std::string_view newAddress);

// "循环": the polling interval in milliseconds.
CheckedInterval CheckPollInterval(std::string_view text);

}  // namespace rv
