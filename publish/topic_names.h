#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rv::publish {

// The MQTT topics of a poller, under its prefix (--mqtt-topic):
//   PREFIX/status               online (retained) / offline, also the will
//   PREFIX/<address>/state      each reading, the JSON line, QoS 1
//   PREFIX/<address>/availability  online / offline, retained
//   PREFIX/dropped              readings a full spool gave up, retained
//   PREFIX/line                 the line's own health, JSON, retained

// rv7316e/<host>/<port>: the host name and the port name (COM1, or a device
// path's last part, ttyUSB0), each with what MQTT gives a meaning (+ # /) and
// spaces made '_'.
std::string DefaultTopicPrefix(std::string_view hostName, std::string_view portName);

// Why a prefix cannot be used, or nothing: it must not be empty, begin or
// end with '/', hold the wildcards + and #, control characters or more
// than 200 bytes.
std::optional<std::string> TopicPrefixProblem(std::string_view prefix);

// A line's name (--line), which Home Assistant's identity of its devices
// follows: <host>-<port>, the port as in DefaultTopicPrefix.
std::string DefaultLineName(std::string_view hostName, std::string_view portName);

// Why a line's name cannot be used, or nothing: it must not be empty, hold
// control characters or more than 64 bytes.
std::optional<std::string> LineNameProblem(std::string_view line);

std::string StatusTopic(std::string_view prefix);
std::string LineTopic(std::string_view prefix);
std::string StateTopic(std::string_view prefix, std::uint8_t address);
std::string AvailabilityTopic(std::string_view prefix, std::uint8_t address);

}  // namespace rv::publish
