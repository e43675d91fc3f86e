/*
 * Makes the default names from host and port, judges whether a given name can be used, and joins
 * topics under a prefix. Both defaults pass their parts through topicLevel, so a part cannot add a
 * level of its own. The functions that join topics do not check the prefix; TopicPrefixProblem has
 * to be asked beforehand.
 */
#include "publish/topic_names.h"

namespace rv::publish {

namespace {

// Each reserved byte becomes one '_', and empty text becomes "_" so that no level is empty. The
// cast keeps UTF-8 bytes from counting as negative, and so as control characters, where char is
// signed.
std::string topicLevel(std::string_view text)
{
    std::string level;
    for (const char c : text) {
        const bool reserved = c == '+' || c == '#' || c == '/' || c == ' ' || static_cast<unsigned char>(c) < 0x20;
        level += reserved ? '_' : c;
    }
    return level.empty() ? "_" : level;
}

// A gateway keeps its scheme, so tcp:// and mbtcp:// to one host stay two
// lines; a device path keeps only its last part.
std::string portPart(std::string_view portName)
{
    if (const std::size_t scheme = portName.find("://"); scheme != std::string_view::npos)
        return std::string(portName.substr(0, scheme)) + "-" + std::string(portName.substr(scheme + 3));
    const std::size_t slash = portName.rfind('/');
    return std::string(slash == std::string_view::npos ? portName : portName.substr(slash + 1));
}

}  // namespace

std::string DefaultTopicPrefix(std::string_view hostName, std::string_view portName)
{
    return "rv7316e/" + topicLevel(hostName) + "/" + topicLevel(portPart(portName));
}

std::string DefaultLineName(std::string_view hostName, std::string_view portName)
{
    return topicLevel(hostName) + "-" + topicLevel(portPart(portName));
}

std::optional<std::string> LineNameProblem(std::string_view line)
{
    if (line.empty())
        return "it is empty";
    if (line.size() > 64)
        return "it is longer than 64 bytes";
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "it holds a control character";
    return std::nullopt;
}

std::optional<std::string> TopicPrefixProblem(std::string_view prefix)
{
    if (prefix.empty())
        return "it is empty";
    if (prefix.size() > 200)
        return "it is longer than 200 bytes";
    // front and back need a prefix that is not empty, which the first test ensures. A '/' at the
    // end would give topics such as "a//status", with an empty level.
    if (prefix.front() == '/' || prefix.back() == '/')
        return "it begins or ends with '/'";
    for (const char c : prefix) {
        if (c == '+' || c == '#')
            return "it holds the wildcard '" + std::string(1, c) + "'";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "it holds a control character";
    }
    return std::nullopt;
}

std::string StatusTopic(std::string_view prefix)
{
    return std::string(prefix) + "/status";
}

std::string LineTopic(std::string_view prefix)
{
    return std::string(prefix) + "/line";
}

std::string StateTopic(std::string_view prefix, std::uint8_t address)
{
    // to_string takes the address as a number, not a character: 7 under prefix "a" gives
    // "a/7/state".
    return std::string(prefix) + "/" + std::to_string(address) + "/state";
}

std::string AvailabilityTopic(std::string_view prefix, std::uint8_t address)
{
    return std::string(prefix) + "/" + std::to_string(address) + "/availability";
}

}  // namespace rv::publish
