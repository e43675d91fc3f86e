#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The RV7316E's holding registers 0-7 as data: what each holds, how its word
// reads, and which setting writes it. The window, the command line, the
// monitor and the log all read this table; the simulator keeps a model of
// its own so that it can check them.
namespace rv::sensor {

// How a register word turns into a signed number.
enum class SignRule {
    Unsigned,
    // Moisture can only go negative by a little: only words above 20000
    // read as negative.
    NegativeAbove20000,
    // Two's complement, but 8000 hex still reads as +32768.
    NegativeAbove32768,
};

// The range an operator may set, as the CLI checks it and the window's label
// says it.
struct SettingRange {
    double lowest = 0;
    double highest = 0;
    std::string_view text;       // "0.20-6.0", in the CLI's refusals
    std::string_view labelText;  // "值范围0.20-6.0", beside the window's value box
};

// A register the window's "设置" buttons write: setting index i goes to
// register 0x0A00 + 2 x i (index 4 is the same register as the address).
struct RegisterSetting {
    int index = 0;
    std::uint16_t writeRegister = 0;
    // Only the four calibration parameters have a range; the DA limits are
    // written as typed.
    std::optional<SettingRange> range;
};

struct RegisterRow {
    int index = 0;  // holding register 0-7
    std::string_view name;
    std::string_view unit;
    int scale = 1;  // value x scale = number behind the word
    int decimals = 0;
    SignRule sign = SignRule::Unsigned;
    std::optional<RegisterSetting> setting;
    // The label of a register without a setting range, as the form shows it.
    std::string_view labelText;
};

inline constexpr int kRegisterCount = 8;

inline constexpr std::array<RegisterRow, kRegisterCount> kRegisters{{
    {0, "moisture", "%", 100, 2, SignRule::NegativeAbove20000, std::nullopt, {}},
    {1, "voltage", "", 1, 0, SignRule::Unsigned, std::nullopt, "值范围为：0-3.3V"},
    {2, "scale", "", 10000, 4, SignRule::Unsigned,
     RegisterSetting{0, 0x0A00, SettingRange{0.20, 6.0, "0.20-6.0", "值范围0.20-6.0"}}, {}},
    {3, "offset", "", 100, 2, SignRule::NegativeAbove32768,
     RegisterSetting{1, 0x0A02, SettingRange{-10.00, 10.00, "-10.00-10.00", "值范围为：-10.00到10.00"}}, {}},
    {4, "max", "", 100, 2, SignRule::Unsigned,
     RegisterSetting{2, 0x0A04, SettingRange{20, 100, "20-100", "值范围20-100"}}, {}},
    {5, "min", "", 100, 2, SignRule::Unsigned, RegisterSetting{3, 0x0A06, SettingRange{0, 20, "0-20", "值范围为：0-20"}},
     {}},
    {6, "da_max", "", 1, 0, SignRule::Unsigned, RegisterSetting{4, 0x0A08, std::nullopt}, "值范围为：4000-4095"},
    {7, "da_min", "", 1, 0, SignRule::Unsigned, RegisterSetting{5, 0x0A0A, std::nullopt}, "值范围为：750-9000"},
}};

// The register at index 0-7, or nothing.
constexpr const RegisterRow* FindRegister(int index)
{
    if (index < 0 || index >= kRegisterCount)
        return nullptr;
    return &kRegisters[static_cast<std::size_t>(index)];
}

// The register that setting index i of the window writes, or nothing.
constexpr const RegisterRow* FindSettingRegister(int settingIndex)
{
    for (const RegisterRow& sensorRegister : kRegisters) {
        if (sensorRegister.setting && sensorRegister.setting->index == settingIndex)
            return &sensorRegister;
    }
    return nullptr;
}

// The text beside a register's value box: its range when it has one.
constexpr std::string_view LabelText(const RegisterRow& sensorRegister)
{
    if (sensorRegister.setting && sensorRegister.setting->range)
        return sensorRegister.setting->range->labelText;
    return sensorRegister.labelText;
}

// The number behind a word in units of its last decimal (moisture in
// hundredths of a percent): the word after the FFFF and sign rules.
constexpr int NumberOf(const RegisterRow& sensorRegister, std::uint16_t word)
{
    // An unset register reads as FFFF; it shows as 0, not as -0.01.
    if (word == 0xFFFF)
        return 0;
    switch (sensorRegister.sign) {
    case SignRule::Unsigned:
        return word;
    case SignRule::NegativeAbove20000:
        return word > 20000 ? word - 65536 : word;
    case SignRule::NegativeAbove32768:
        return word > 32768 ? word - 65536 : word;
    }
    return word;
}

}  // namespace rv::sensor
