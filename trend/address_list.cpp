/*
 * Turns the operator's address text into a list of station numbers, and such a list back into
 * short text. Parsing unifies the commas, then takes one item at a time through syntax, range,
 * order and duplicate checks; the first check that fails ends it with a message and no addresses.
 * Formatting goes the other way and checks nothing.
 */
#include "trend/address_list.h"

#include "framing/numeric_text.h"
#include "framing/whole_number.h"
#include "trend/list_text.h"

#include <array>
#include <optional>

namespace rv {

namespace {

constexpr int kHighestAddress = static_cast<int>(kStationRange.highest);

// Any run of digits (up to nine), so that 0 and 251 get their own
// messages below.
std::optional<int> number(std::string_view text)
{
    const std::optional<long> value = ParseWholeNumber(text, {0, 999999999});
    return value ? std::optional(static_cast<int>(*value)) : std::nullopt;
}

std::string rangeError(int address)
{
    if (address == 0)
        return "地址 0 是广播地址，传感器不应答；请输入 1 到 250 之间的地址";
    return "地址 " + std::to_string(address) + " 超出范围：地址为 1 到 250";
}

}  // namespace

AddressList ParseAddressList(std::string_view text)
{
    const std::string normalised = ReplacedAll(std::string(text), kFullWidthComma, ",");

    AddressList result;
    if (TrimBlanks(normalised).empty()) {
        result.error = "请输入要监测的传感器地址，例如 1、1,3 或 1-4";
        return result;
    }

    // Indexed by the address itself, hence the extra slot for 0.
    std::array<bool, kHighestAddress + 1> seen{};
    // Kept apart from result, so an error return halfway leaves result.addresses empty.
    std::vector<std::uint8_t> addresses;
    std::string_view rest = normalised;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = TrimBlanks(rest.substr(0, comma));
        // Catches a trailing comma too: after "1," the rest is empty and the loop runs once more.
        if (item.empty()) {
            result.error = "地址列表中有空项：逗号之间需要地址或范围";
            return result;
        }
        const std::size_t dash = item.find('-');
        const std::optional<int> first = number(TrimBlanks(item.substr(0, dash)));
        // A single address is a range of one: "3" gives first and last 3, so the steps below serve
        // both forms.
        const std::optional<int> last =
            dash == std::string_view::npos ? first : number(TrimBlanks(item.substr(dash + 1)));
        if (!first || !last) {
            result.error = Quoted(item) + " 不是地址或地址范围（例如 3 或 1-4）";
            return result;
        }
        // Must come before the loop below, which indexes seen and narrows to a byte.
        for (int address : {*first, *last}) {
            if (address < kStationRange.lowest || address > kStationRange.highest) {
                result.error = rangeError(address);
                return result;
            }
        }
        if (*first > *last) {
            result.error = "范围 " + Quoted(item) + " 的起始地址大于结束地址";
            return result;
        }
        for (int address = *first; address <= *last; ++address) {
            // Overlapping ranges end here as well: "1-4,3" fails at 3.
            if (seen[static_cast<std::size_t>(address)]) {
                result.error = "地址 " + std::to_string(address) + " 重复";
                return result;
            }
            seen[static_cast<std::size_t>(address)] = true;
            addresses.push_back(static_cast<std::uint8_t>(address));
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    result.addresses = std::move(addresses);
    return result;
}

std::string FormatAddressList(const std::vector<std::uint8_t>& addresses)
{
    std::string text;
    for (std::size_t i = 0; i < addresses.size();) {
        std::size_t j = i;
        // The sum is an int, so 255 + 1 is 256 and cannot wrap round to match 0.
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1)
            ++j;
        if (!text.empty())
            text += ',';
        text += std::to_string(addresses[i]);
        // A dash needs three in a row: {1, 2} gives "1,2" and {1, 2, 3} gives "1-3".
        if (j > i)
            text += (j == i + 1 ? "," : "-") + std::to_string(addresses[j]);
        i = j + 1;
    }
    return text;
}

}  // namespace rv
