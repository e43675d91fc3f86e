/*
 * Reads the size given to --spool-max: trims it, strips at most one unit suffix, and takes what is
 * left as a whole number.
 */
#include "publish/publish_option_values.h"

#include <cctype>
#include <charconv>
#include <string>
#include <utility>

namespace rv::publish {

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    const std::string_view end = text.substr(text.size() - suffix.size());
    // The casts matter because tolower is undefined for a negative char.
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::uint64_t> ParseSpoolSize(std::string_view text)
{
    std::string_view number = trimmed(text);
    std::uint64_t unit = 1;
    for (const auto& [suffix, size] : {std::pair{"KiB", 1ULL << 10}, std::pair{"MiB", 1ULL << 20},
                                       std::pair{"GiB", 1ULL << 30}, std::pair{"K", 1ULL << 10},
                                       std::pair{"M", 1ULL << 20}, std::pair{"G", 1ULL << 30}}) {
        if (endsWithIgnoringCase(number, suffix)) {
            number.remove_suffix(std::char_traits<char>::length(suffix));
            unit = size;
            break;
        }
    }
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // The whole rest must be digits, so "64 K" fails on the inner space and a lone K on the empty
    // number. Dividing the limit by the unit keeps count * unit from overflowing: with G the
    // largest count is 2^50 / 2^30 = 1048576. 4K is 4096 and just passes; 3K is 3072 and does not.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || count == 0 ||
        count > (1ULL << 50) / unit || count * unit < kSmallestSpool)
        return std::nullopt;
    return count * unit;
}

}  // namespace rv::publish
