/*
 * Turns a calibration value into the 16-bit word for its register, or into a refusal that says why
 * it cannot be written. FindSetting() picks the register row, SettingWord() scales the value and
 * checks that the word reads back as the same number, and RefusalText() puts a refusal into words.
 */
#include "master/setting_values.h"

#include "framing/numeric_text.h"
#include "reply/reply_decoder.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace rv::master {

namespace {

std::string numberText(double value)
{
    // Ten significant digits without trailing zeros, so 2.50 prints as 2.5.
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string decimalsText(int decimals)
{
    constexpr std::array<std::string_view, 5> kWords{"no", "one", "two", "three", "four"};
    if (decimals < 0 || decimals >= static_cast<int>(kWords.size()))
        return std::to_string(decimals);
    return std::string(kWords[static_cast<std::size_t>(decimals)]);
}

}  // namespace

std::optional<Setting> FindSetting(std::string_view name)
{
    for (const sensor::RegisterRow& sensorRegister : sensor::kRegisters) {
        // Both the setting and its range must be present: SettingWord() and RefusalText()
        // dereference them without a check, so they need a row that passed this test.
        if (sensorRegister.name == name && sensorRegister.setting && sensorRegister.setting->range)
            return sensorRegister;
    }
    return std::nullopt;
}

std::uint16_t SettingRegister(const Setting& setting)
{
    return setting.setting->writeRegister;
}

std::string RefusalText(const SettingRefusal& refusal)
{
    const std::string named = std::string(refusal.setting.name) + " " + numberText(refusal.value);
    switch (refusal.problem) {
    case SettingProblem::NotFinite:
        return std::string(refusal.setting.name) + " must be a finite number";
    case SettingProblem::OutOfRange:
        return named + " is outside " + std::string(refusal.setting.setting->range->text) +
               " (--force writes it anyway)";
    case SettingProblem::BeyondRegister:
        return named + " does not fit in its register";
    case SettingProblem::TooManyDecimals:
        return named + " has more decimals than its register holds (" + decimalsText(refusal.setting.decimals) +
               "): it would read back as " + refusal.readBack;
    case SettingProblem::ReadsBackOtherwise:
        return named + " does not fit in its register: it would read back as " + refusal.readBack;
    }
    return named;
}

std::variant<std::uint16_t, SettingRefusal> SettingWord(const Setting& setting, double value, bool force)
{
    const auto refuse = [&](SettingProblem problem, std::string readBack = {}) {
        return SettingRefusal{problem, setting, value, std::move(readBack)};
    };
    if (!std::isfinite(value))
        return refuse(SettingProblem::NotFinite);
    const sensor::SettingRange& range = *setting.setting->range;
    if (!force && (value < range.lowest || value > range.highest))
        return refuse(SettingProblem::OutOfRange);
    // Negative parameters travel as two's complement.
    const double exact = value * setting.scale;
    // At scale 10, -1.5 gives -15, which is stored as 65521.
    double scaled = std::nearbyint(exact);
    if (scaled < 0)
        scaled += 65536;
    // Still negative here means below -65536. The check comes before the cast, since converting a
    // double outside the range of the type is undefined. A value such as -40000 at scale 1 wraps
    // to 25536, passes, and is left to the read-back below.
    if (scaled < 0 || scaled > 65535)
        return refuse(SettingProblem::BeyondRegister);
    const auto word = static_cast<std::uint16_t>(scaled);
    // The word is turned back into text and parsed, and must give exactly the same double; force
    // does not skip this.
    const std::optional<std::string> text = RegisterValueText(setting.index, word);
    const std::optional<double> readBack = text ? ParseNumber(*text) : std::nullopt;
    if (readBack && *readBack == value)
        return word;
    // The slack absorbs binary rounding: 0.29 * 100 comes out just under 29 and is not too fine.
    // At scale 10, 1.25 gives 12.5, which is 0.5 from a whole number, so it has too many decimals.
    const bool tooFine = std::fabs(exact - std::nearbyint(exact)) > 1e-6;
    return refuse(tooFine ? SettingProblem::TooManyDecimals : SettingProblem::ReadsBackOtherwise,
                  text.value_or("?"));
}

}  // namespace rv::master
