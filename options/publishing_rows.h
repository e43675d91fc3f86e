#pragma once

#include "options/option_row.h"

#include <array>
#include <vector>

namespace rv::options {

// --mqtt and the options that go with it, with the same meaning in every
// program that publishes: the order --help lists them, the help in the
// program's language.
std::vector<OptionRow> PublishingRows(HelpLanguage language);

// The options that are refused without --mqtt (names without dashes).
inline constexpr std::array<const char*, 8> kNeedsBroker{
    "mqtt-ca", "mqtt-topic", "mqtt-user", "mqtt-password-file", "offline-after", "ha-discovery", "spool",
    "spool-max"};

}  // namespace rv::options
