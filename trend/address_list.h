#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// The sensors to watch, as the operator types them: single addresses and
// ranges separated by commas ("1", "1,3", "1-4", "2, 5-7").
struct AddressList {
    std::vector<std::uint8_t> addresses;  // in the order given
    std::string error;                    // set (in Chinese) when addresses is empty
};

// Each address is 1 to 250: 0 is the broadcast station, which no sensor
// answers. A full-width comma counts as a comma, blanks around items are
// ignored, and an address may appear only once.
AddressList ParseAddressList(std::string_view text);

// The list back as text, ranges joined: {1, 2, 3, 7} is "1-3,7".
std::string FormatAddressList(const std::vector<std::uint8_t>& addresses);

}  // namespace rv
