#pragma once

#include "options/option_row.h"

#include <vector>

namespace rv::options {

// --mqtt and the options that go with it, with the same meaning in every
// program that publishes: the order --help lists them, the help in the
// program's language.
std::vector<OptionRow> PublishingRows(HelpLanguage language);

// The publishing options whose value may be left out, with the value they
// then take (--ha-discovery alone: Home Assistant's own prefix).
std::vector<OptionalValue> PublishingOptionalValues();

// The options refused without --mqtt: every publishing option but --mqtt
// itself and --line, which a service gives every poller (names without
// dashes, in --help's order).
QStringList BrokerOnlyOptions();

}  // namespace rv::options
