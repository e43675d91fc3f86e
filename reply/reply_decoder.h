#pragma once

#include "framing/request_frames.h"
#include "reply/reply_frame.h"
#include "sensor/register_map.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rv {

// Number of value boxes a register read can fill (txtValue(0) to txtValue(7)):
// one a register.
inline constexpr int kValueBoxCount = sensor::kRegisterCount;

// What the window shows for one batch of received bytes.
struct ReplyDisplay {
    // The reply as hex text, each byte preceded by a space (for txtState).
    std::string stateText;
    // Value-box texts by box index, in the order the words arrived.
    std::vector<std::pair<int, std::string>> values;
    // The sensor's address, for txtSetID(0) and txtStationID.
    std::optional<std::string> address;
    // Whether the reply counts as received (the green image goes in front).
    // Bytes that do not answer the request leave the image as it is.
    bool received = false;
    // While nothing answers the request: how many more bytes could complete
    // its reply, to arm the link for. 0 once the reply or an exception is in.
    std::size_t missing = 0;
    // The sensor refused the request: the exception code it answered with.
    std::optional<std::uint8_t> exceptionCode;
};

// The reply the window awaits for a request it sent, and the pending-command
// code that says how to show it.
struct AwaitedCommand {
    int pendingCmd = kPendingNone;
    AwaitedReply reply;
};

// What each of the window's requests accepts as its answer: a register read
// its words (byte count twice the count sent, from the station it went to or
// any station for the common address), an address change the echo of the
// new address from the old one, a setting write the echo of its register,
// the address read one register.
AwaitedCommand AwaitedCommandFor(const RequestFrame& frame);

// Decodes the bytes received since the request awaited. startText is the
// start-register box as it reads now: it decides which boxes the words land
// in.
//
// Only a complete reply with a matching CRC that answers the request reaches
// a box or the address; anything else is shown as text only, so a
// corrupted, foreign or truncated reply never changes what the operator
// sees in the boxes. The reply may start anywhere in the bytes.
ReplyDisplay DecodeReply(std::span<const std::uint8_t> bytes, const AwaitedCommand& awaited,
                         std::string_view startText);

// The text a value box shows for a register word at box index t, or nothing
// for an index without a box.
std::optional<std::string> RegisterValueText(int t, std::uint16_t word);

// The number behind that text in units of its last decimal (moisture in
// hundredths of a percent, the scaling coefficient in ten-thousandths, raw
// registers as they are): the word after the FFFF and sign rules.
std::optional<int> RegisterValue(int t, std::uint16_t word);

}  // namespace rv
