#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv::publish {

// Whose a retained config under a line's node is.
struct ConfigOwner {
    // The sensor's address; none: the line's own device.
    std::optional<std::uint8_t> address;
};

// The owner of the retained config on topic (a message of
// LineConfigsFilter), when the line published it: its topic names the
// line's node and an entity of a sensor (<address>_...) or of the line
// (line_...), and its payload names the line's device (a sensor's as its
// via_device). Anything else is none of the line's and never removed.
std::optional<ConfigOwner> LineConfigOwner(std::string_view discoveryPrefix, std::string_view line,
                                           std::string_view topic, std::string_view payload);

// Where the configs of the earlier naming, one device per topic prefix
// and address, are found: PREFIX/sensor/+/moisture/config.
std::string OldSchemeFilter(std::string_view discoveryPrefix);

// The earlier naming's config topics of the device whose moisture config
// was found on topic, when it is the topic prefix's own (its node
// rv7316e_<prefix, every character but a letter, a digit or '-' as
// '_'>_<address> and its state topic the prefix's); else none.
std::vector<std::string> OldSchemeTopics(std::string_view discoveryPrefix, std::string_view topicPrefix,
                                         std::string_view topic, std::string_view payload);

}  // namespace rv::publish
