#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rv {

// A text per address, as the operator types names: "1=北区 30cm,2=南区 30cm".
// Items are separated by commas (a full-width comma counts as one); each is
// an address (1-250), "=" and a text, blanks around both trimmed. A name
// holds no comma; an empty text clears the address's name.
struct AddressTexts {
    std::map<std::uint8_t, std::string> texts;
    std::string error;  // set (in Chinese) when the list is unusable
};
AddressTexts ParseAddressTexts(std::string_view text);

// A moisture threshold per address in hundredths of a percent, in the same
// syntax with numbers ("3=15,4=18.5"); an item without an address is the
// value for every address not named ("20,3=15"). Values are 0 to 100 %
// with up to two decimals.
struct AddressPercents {
    std::optional<std::int32_t> all;
    std::map<std::uint8_t, std::int32_t> perAddress;
    std::string error;  // set (in Chinese) when the list is unusable

    std::optional<std::int32_t> valueFor(std::uint8_t address) const;
};
AddressPercents ParseAddressPercents(std::string_view text);

// A moisture in hundredths of a percent from "18", "18.5", "18.25" (0 to
// 100 %); none for anything else.
std::optional<std::int32_t> ParsePercent(std::string_view text);
// 1825 as "18.25".
std::string PercentText(std::int32_t hundredths);

}  // namespace rv
