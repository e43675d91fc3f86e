#pragma once

#include <cstdint>

namespace rv {

// The common address 250: every sensor answers it whatever its own address,
// so setting writes and the address read go here. Over Modbus TCP a reply to
// it may come from any unit.
inline constexpr std::uint8_t kCommonAddress = 250;

}  // namespace rv
