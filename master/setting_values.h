#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace rv::master {

// The four calibration parameters an operator sets, with the ranges the
// window's labels show.
struct Setting {
    std::string_view name;  // "scale", "offset", "max", "min"
    int index = 0;          // setting index: writes register 0x0A00 + 2 x index
    int registerIndex = 0;  // the holding register 0-7 that reads it back
    double factor = 1;      // value x factor = register word
    double lowest = 0;
    double highest = 0;
    std::string_view rangeText;  // "0.20-6.0"
};

std::optional<Setting> FindSetting(std::string_view name);

// Holding register address the setting is written to.
std::uint16_t SettingRegister(const Setting& setting);

// The register word that holds value, or the one-line reason it cannot be
// written: outside the setting's range (unless force), or a word that would
// not read back as the value (too many decimals, beyond the register), which
// force does not override.
std::variant<std::uint16_t, std::string> SettingWord(const Setting& setting, double value, bool force);

}  // namespace rv::master
