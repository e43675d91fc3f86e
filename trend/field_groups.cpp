/*
 * Sorts sensor names into zones by their first word. GroupByZone splits each name with SplitZone
 * and adds its index to an earlier group only when both names have text after the zone.
 */
#include "trend/field_groups.h"

#include <algorithm>

namespace rv {

namespace {

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // "　"

std::string_view Trimmed(std::string_view text)
{
    const auto isSpace = [](std::string_view t) { return t.starts_with(' ') || t.starts_with(kFullWidthSpace); };
    const auto isSpaceAtEnd = [](std::string_view t) { return t.ends_with(' ') || t.ends_with(kFullWidthSpace); };
    // The full-width space is three bytes in UTF-8 and must come off whole.
    while (isSpace(text))
        text.remove_prefix(text.starts_with(' ') ? 1 : kFullWidthSpace.size());
    while (isSpaceAtEnd(text))
        text.remove_suffix(text.ends_with(' ') ? 1 : kFullWidthSpace.size());
    return text;
}

}  // namespace

ZoneSplit SplitZone(std::string_view name)
{
    name = Trimmed(name);
    const std::size_t ascii = name.find(' ');
    const std::size_t wide = name.find(kFullWidthSpace);
    // npos is the largest size_t, so min gives the earlier space, or npos when there is neither.
    const std::size_t at = std::min(ascii, wide);
    if (at == std::string_view::npos)
        return {name, {}};
    const std::size_t width = at == ascii ? 1 : kFullWidthSpace.size();
    return {name.substr(0, at), Trimmed(name.substr(at + width))};
}

std::vector<FieldGroup> GroupByZone(const std::vector<std::string>& names)
{
    std::vector<FieldGroup> groups;
    std::vector<bool> shared;  // by group: a zone that others can join
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ZoneSplit split = SplitZone(names[i]);
        const bool zoned = !split.rest.empty();
        std::size_t g = 0;
        // A bare "北区" gets a group of its own, and a later "北区 30cm" opens another instead of
        // joining it.
        while (g < groups.size() && !(zoned && shared[g] && groups[g].zone == split.zone))
            ++g;
        if (g == groups.size()) {
            groups.push_back({std::string(split.zone), {}});
            shared.push_back(zoned);
        }
        groups[g].members.push_back(i);
    }
    return groups;
}

}  // namespace rv
