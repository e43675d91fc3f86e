#pragma once

#include <string>

namespace rv {

// Why a port did not open.
enum class OpenFailure {
    None,
    Missing,       // no such device, or a COMn that maps to none
    Busy,          // another program holds it
    NoPermission,  // the user may not open it (not in the dialout group)
    BadAddress,    // a network address that is malformed (RV7316E_COMn may hold one)
    Unreachable,   // a gateway's connection could not be made
    Other,
};

struct PortOpenResult {
    OpenFailure failure = OpenFailure::None;
    std::string device;  // what the name stood for; empty when it stood for none
    std::string detail;  // Other: the system's own words; BadAddress: what is wrong
};

}  // namespace rv
