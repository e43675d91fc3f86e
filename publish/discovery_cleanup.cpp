/*
 * Decides from the topic and payload of a retained config message whether it belongs to this line
 * or topic prefix. Both checks split the topic into three levels with configLevels, compare the
 * node level, and then look for an exact piece of JSON in the payload. LineConfigOwner handles the
 * current naming and OldSchemeTopics the earlier one; a message that misses a step yields nothing.
 * The payload search is plain text, so the same members spaced differently do not match.
 */
#include "publish/discovery_cleanup.h"

#include "master/record_fields.h"
#include "publish/discovery_configs.h"
#include "publish/topic_names.h"
#include "sensor/register_map.h"

#include <charconv>

namespace rv::publish {

namespace {

// The levels of topic between PREFIX/ and /config: component, node, object.
std::optional<std::vector<std::string_view>> configLevels(std::string_view discoveryPrefix, std::string_view topic)
{
    const std::string start = std::string(discoveryPrefix) + "/";
    constexpr std::string_view end = "/config";
    // The size test is needed because the slash that ends the prefix and the one that opens
    // /config can be the same: with prefix p, p/config passes the other two tests at 8 characters
    // where 9 are needed, and the subtraction below would wrap.
    if (!topic.starts_with(start) || !topic.ends_with(end) || topic.size() < start.size() + end.size())
        return std::nullopt;
    std::string_view rest = topic.substr(start.size(), topic.size() - start.size() - end.size());
    std::vector<std::string_view> levels;
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
        levels.push_back(rest.substr(0, slash));
    levels.push_back(rest);
    if (levels.size() != 3)
        return std::nullopt;
    return levels;
}

// A station address written as our topics write it: digits, no leading 0.
std::optional<std::uint8_t> address(std::string_view digits)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit, so its end must be the end of the
    // text: 12x fails here. The leading-zero test also turns away 0 itself, which leaves 1 to 255.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || digits.front() == '0' ||
        value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

bool holds(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<ConfigOwner> LineConfigOwner(std::string_view discoveryPrefix, std::string_view line,
                                           std::string_view topic, std::string_view payload)
{
    const auto levels = configLevels(discoveryPrefix, topic);
    const std::string node = LineNodeId(line);
    if (!levels || (*levels)[1] != node)
        return std::nullopt;
    const std::string_view object = (*levels)[2];
    if (object.starts_with("line_"))
        return holds(payload, "\"identifiers\":[" + master::JsonString(node) + "]") ? std::optional(ConfigOwner{})
                                                                                     : std::nullopt;
    const std::size_t underscore = object.find('_');
    const auto sensor = address(object.substr(0, underscore));
    // Without an underscore substr took the whole object, so a bare 12 parses as an address and is
    // turned away only here.
    if (underscore == std::string_view::npos || !sensor ||
        !holds(payload, "\"via_device\":" + master::JsonString(node)))
        return std::nullopt;
    return ConfigOwner{sensor};
}

std::string OldSchemeFilter(std::string_view discoveryPrefix)
{
    return std::string(discoveryPrefix) + "/sensor/+/moisture/config";
}

std::vector<std::string> OldSchemeTopics(std::string_view discoveryPrefix, std::string_view topicPrefix,
                                         std::string_view topic, std::string_view payload)
{
    const auto levels = configLevels(discoveryPrefix, topic);
    if (!levels || (*levels)[0] != "sensor" || (*levels)[2] != "moisture")
        return {};
    // Unlike LineNodeId this spelling loses information: prefixes a/b and a_b both give
    // rv7316e_a_b_. The state topic in the payload has to settle whose device it is.
    std::string node = "rv7316e_";
    for (const char c : topicPrefix) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        node += kept ? c : '_';
    }
    node += '_';
    const std::string_view found = (*levels)[1];
    if (!found.starts_with(node))
        return {};
    const auto sensor = address(found.substr(node.size()));
    if (!sensor || !holds(payload, "\"state_topic\":" + master::JsonString(StateTopic(topicPrefix, *sensor))))
        return {};
    std::vector<std::string> topics;
    for (const sensor::RegisterRow& row : sensor::kRegisters)
        topics.push_back(std::string(discoveryPrefix) + "/sensor/" + std::string(found) + "/" + std::string(row.name) +
                         "/config");
    return topics;
}

}  // namespace rv::publish
