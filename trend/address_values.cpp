/*
 * Reads comma-separated "address=value" lists, as free text or as percentages held in hundredths,
 * and writes such a percentage back as text. Both list parsers first replace full-width commas and
 * equals signs, then share one splitter that checks the addresses; each decides for itself what an
 * item without an address means. The first error ends a parse, and the result then carries the
 * message and no values.
 */
#include "trend/address_values.h"

#include "framing/numeric_text.h"
#include "framing/whole_number.h"
#include "trend/list_text.h"

#include <vector>

namespace rv {

namespace {

struct Item {
    std::optional<std::uint8_t> address;  // none: no "=" in the item
    // A view into the text given to splitItems, so that text must outlive the items; both callers
    // keep it in a local.
    std::string_view value;
};

// The items of a list, or the reason it has none usable.
std::optional<std::string> splitItems(std::string_view text, std::vector<Item>& items)
{
    std::string_view rest = text;
    // Blank text ends the loop at once: no items and no error.
    while (!TrimBlanks(rest).empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = TrimBlanks(rest.substr(0, comma));
        // Advanced before the checks, so each continue below already moves on to the next item.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (item.empty())
            continue;
        // Only the first "=" splits: "1=a=b" gives address 1 the value "a=b".
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({std::nullopt, item});
            continue;
        }
        const std::string_view addressText = TrimBlanks(item.substr(0, equals));
        const std::optional<long> address = ParseWholeNumber(addressText, kStationRange);
        if (!address)
            return Quoted(addressText) + " 不是 1 到 250 之间的地址";
        // An item without an address never equals a number, so it cannot count as a repeat here.
        for (const Item& earlier : items)
            if (earlier.address == static_cast<std::uint8_t>(*address))
                return "地址 " + std::to_string(*address) + " 出现了两次";
        items.push_back({static_cast<std::uint8_t>(*address), TrimBlanks(item.substr(equals + 1))});
    }
    return std::nullopt;
}

}  // namespace

AddressTexts ParseAddressTexts(std::string_view text)
{
    const std::string normalised = ReplacedAll(ReplacedAll(std::string(text), kFullWidthComma, ","), kFullWidthEquals, "=");
    AddressTexts result;
    std::vector<Item> items;
    if (auto error = splitItems(normalised, items)) {
        result.error = std::move(*error);
        return result;
    }
    for (const Item& item : items) {
        if (!item.address) {
            result.error = Quoted(item.value) + " 缺少地址：请写成 地址=名称，例如 1=北区 30cm";
            // Items before the bad one are already stored; dropping them keeps an error free of
            // partial results.
            result.texts.clear();
            return result;
        }
        result.texts[*item.address] = std::string(item.value);
    }
    return result;
}

std::optional<std::int32_t> AddressPercents::valueFor(std::uint8_t address) const
{
    const auto found = perAddress.find(address);
    // The address's own value wins over the general one; with neither, the answer is empty.
    return found != perAddress.end() ? std::optional(found->second) : all;
}

AddressPercents ParseAddressPercents(std::string_view text)
{
    const std::string normalised = ReplacedAll(ReplacedAll(std::string(text), kFullWidthComma, ","), kFullWidthEquals, "=");
    AddressPercents result;
    std::vector<Item> items;
    if (auto error = splitItems(normalised, items)) {
        result.error = std::move(*error);
        return result;
    }
    for (const Item& item : items) {
        const std::optional<std::int32_t> value = ParsePercent(item.value);
        if (!value) {
            result = {};
            result.error = Quoted(item.value) + " 不是 0 到 100 之间、最多两位小数的水分值";
            return result;
        }
        // "20,1=35.5" gives all 2000 and address 1 3550, in either order; "20,30" is refused at
        // the second item.
        if (!item.address && result.all) {
            result = {};
            result.error = "不带地址的值只能有一个（它用于其余所有地址）";
            return result;
        }
        if (item.address)
            result.perAddress[*item.address] = *value;
        else
            result.all = value;
    }
    return result;
}

std::optional<std::int32_t> ParsePercent(std::string_view text)
{
    text = TrimBlanks(text);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Digits are needed on both sides of a point, so ".5" and "12." are refused, as is "12.345".
    if (whole.empty() || fraction.size() > 2 || (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    const std::optional<long> units = ParseWholeNumber(whole, {0, 100});
    if (!units)
        return std::nullopt;
    long hundredths = 0;
    if (!fraction.empty()) {
        const std::optional<long> digits = ParseWholeNumber(fraction, {0, 99});
        if (!digits)
            return std::nullopt;
        // A lone digit is tenths: "12.5" gives 50 and so 1250, while "12.05" gives 5 and so 1205.
        hundredths = fraction.size() == 1 ? *digits * 10 : *digits;
    }
    const long value = *units * 100 + hundredths;
    // Whole part and fraction each pass their own range in "100.01"; only the sum, 10001, shows it
    // is above 100.
    if (value > 10000)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string PercentText(std::int32_t hundredths)
{
    const std::int32_t magnitude = hundredths < 0 ? -hundredths : hundredths;
    // The sign is written separately because the whole part can be 0: -5 becomes "-0.05".
    std::string text = (hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + ".";
    const std::int32_t rest = magnitude % 100;
    return text + (rest < 10 ? "0" : "") + std::to_string(rest);
}

}  // namespace rv
