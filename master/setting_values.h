#pragma once

#include "sensor/register_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace rv::master {

// The four calibration parameters an operator sets: the registers of the
// map that have a setting range ("scale", "offset", "max", "min").
using Setting = sensor::RegisterRow;

std::optional<Setting> FindSetting(std::string_view name);

// Holding register address the setting is written to.
std::uint16_t SettingRegister(const Setting& setting);

// Why a value cannot be written.
enum class SettingProblem {
    NotFinite,
    // Outside the setting's range; force writes it anyway.
    OutOfRange,
    // Beyond the sixteen bits of the register.
    BeyondRegister,
    // More decimals than the register holds: it would read back rounded.
    TooManyDecimals,
    // A word the sign rule reads back as another value.
    ReadsBackOtherwise,
};

struct SettingRefusal {
    SettingProblem problem = SettingProblem::NotFinite;
    Setting setting;
    double value = 0;
    // What the register would read back as, for the last two problems.
    std::string readBack;
};

// The one line the command line prints for a refusal.
std::string RefusalText(const SettingRefusal& refusal);

// The register word that holds value, or why it cannot be written: outside
// the setting's range (unless force), or a word that would not read back as
// the value (too many decimals, beyond the register), which force does not
// override.
std::variant<std::uint16_t, SettingRefusal> SettingWord(const Setting& setting, double value, bool force);

}  // namespace rv::master
