#include "master/setting_values.h"

#include "framing/numeric_text.h"
#include "framing/request_frames.h"
#include "reply/reply_decoder.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace rv::master {

namespace {

constexpr std::array<Setting, 4> kSettings{{
    {"scale", 0, 2, 10000, 0.20, 6.0, "0.20-6.0"},
    {"offset", 1, 3, 100, -10.00, 10.00, "-10.00-10.00"},
    {"max", 2, 4, 100, 20, 100, "20-100"},
    {"min", 3, 5, 100, 0, 20, "0-20"},
}};

std::string numberText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

std::optional<Setting> FindSetting(std::string_view name)
{
    for (const Setting& setting : kSettings) {
        if (setting.name == name)
            return setting;
    }
    return std::nullopt;
}

std::uint16_t SettingRegister(const Setting& setting)
{
    return static_cast<std::uint16_t>(kSettingsBaseRegister + 2 * setting.index);
}

std::variant<std::uint16_t, std::string> SettingWord(const Setting& setting, double value, bool force)
{
    const std::string name(setting.name);
    if (!std::isfinite(value))
        return name + " must be a finite number";
    if (!force && (value < setting.lowest || value > setting.highest))
        return name + " " + numberText(value) + " is outside " + std::string(setting.rangeText) +
               " (--force writes it anyway)";
    // Negative parameters travel as two's complement.
    double scaled = std::nearbyint(value * setting.factor);
    if (scaled < 0)
        scaled += 65536;
    if (scaled < 0 || scaled > 65535)
        return name + " " + numberText(value) + " does not fit in its register";
    const auto word = static_cast<std::uint16_t>(scaled);
    const std::optional<std::string> text = RegisterValueText(setting.registerIndex, word);
    const std::optional<double> readBack = text ? ParseNumber(*text) : std::nullopt;
    if (readBack && *readBack == value)
        return word;
    const bool tooFine = std::fabs(value * setting.factor - std::nearbyint(value * setting.factor)) > 1e-6;
    if (tooFine)
        return name + " " + numberText(value) + " has more decimals than its register holds (" +
               (setting.factor == 10000 ? "four" : "two") + "): it would read back as " + text.value_or("?");
    return name + " " + numberText(value) + " does not fit in its register: it would read back as " +
           text.value_or("?");
}

}  // namespace rv::master
