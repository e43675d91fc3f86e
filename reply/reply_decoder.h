#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rv {

// Number of value boxes a register read can fill (txtValue(0) to txtValue(7)).
inline constexpr int kValueBoxCount = 8;

// What the window shows for one batch of received bytes.
struct ReplyDisplay {
    // The reply as hex text, each byte preceded by a space (for txtState).
    std::string stateText;
    // Value-box texts by box index, in the order the words arrived.
    std::vector<std::pair<int, std::string>> values;
    // The sensor's address, for txtSetID(0) and txtStationID.
    std::optional<std::string> address;
    // Whether the reply counts as received (the green image goes in front).
    // A register read that could not be decoded leaves the yellow one.
    bool received = false;
};

// Decodes the bytes received for the request awaited under pendingCmd.
// startText is the start-register box as it reads now: it decides which
// boxes the words land in.
//
// A register read is decoded only when the reply holds every byte its byte
// count announces and its CRC matches; anything else is shown as text only,
// so a corrupted or truncated reply never reaches the value boxes.
ReplyDisplay DecodeReply(std::span<const std::uint8_t> bytes, int pendingCmd,
                         std::string_view startText);

// The text a value box shows for a register word at box index t, or nothing
// for an index without a box.
std::optional<std::string> RegisterValueText(int t, std::uint16_t word);

}  // namespace rv
