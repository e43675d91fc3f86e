#include "reply/reply_frame.h"

#include "framing/crc16.h"
#include "framing/function_codes.h"
#include "framing/request_frames.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace rv {

namespace {

std::optional<std::uint8_t> awaitedStation(std::uint8_t station)
{
    if (station == kCommonAddress)
        return std::nullopt;
    return station;
}

bool stationMatches(const AwaitedReply& awaited, std::uint8_t station)
{
    return !awaited.station || *awaited.station == station;
}

// The length of the frame that could start at `start`, judged from the
// bytes seen so far, or nothing when those bytes already rule it out. Until
// the function byte has arrived the normal reply is assumed.
std::optional<std::size_t> candidateLength(std::span<const std::uint8_t> bytes, std::size_t start,
                                           const AwaitedReply& awaited, bool& exception)
{
    exception = false;
    const std::span<const std::uint8_t> seen = bytes.subspan(start);
    if (seen.empty())
        return awaited.length;
    if (!stationMatches(awaited, seen[0]))
        return std::nullopt;
    if (seen.size() < 2)
        return awaited.length;
    if (awaited.function() < kExceptionBit && seen[1] == (awaited.function() | kExceptionBit)) {
        exception = true;
        return kExceptionReplyLength;
    }
    const std::size_t compared = std::min(seen.size() - 1, awaited.headerLength);
    if (!std::equal(awaited.header.begin(), awaited.header.begin() + static_cast<std::ptrdiff_t>(compared),
                    seen.begin() + 1))
        return std::nullopt;
    return awaited.length;
}

}  // namespace

AwaitedReply AwaitRegisterRead(std::uint8_t station, std::uint8_t function, std::uint8_t count)
{
    assert(count <= kMaxReadCount);
    AwaitedReply awaited;
    awaited.station = awaitedStation(station);
    awaited.header = {function, static_cast<std::uint8_t>(2 * std::size_t{count})};
    awaited.headerLength = 2;
    awaited.length = 3 + 2 * std::size_t{count} + 2;
    return awaited;
}

AwaitedReply AwaitWriteEcho(std::uint8_t station, std::uint16_t reg, std::optional<std::uint16_t> value)
{
    AwaitedReply awaited;
    awaited.station = awaitedStation(station);
    awaited.header = {kWriteSingleRegister, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF)};
    awaited.headerLength = 3;
    if (value) {
        awaited.header[3] = static_cast<std::uint8_t>(*value >> 8);
        awaited.header[4] = static_cast<std::uint8_t>(*value & 0xFF);
        awaited.headerLength = 5;
    }
    awaited.length = 8;
    return awaited;
}

bool EndsWithException(std::span<const std::uint8_t> bytes, const AwaitedReply& awaited)
{
    if (bytes.size() < kExceptionReplyLength)
        return false;
    const std::span<const std::uint8_t> frame = bytes.last(kExceptionReplyLength);
    bool exception = false;
    return candidateLength(frame, 0, awaited, exception) == kExceptionReplyLength && exception &&
           HasValidCrc(frame);
}

ReplyMatch FindReply(std::span<const std::uint8_t> bytes, const AwaitedReply& awaited)
{
    ReplyMatch match;
    match.missing = awaited.length;
    for (std::size_t start = 0; start < bytes.size(); ++start) {
        bool exception = false;
        const std::optional<std::size_t> length = candidateLength(bytes, start, awaited, exception);
        if (!length)
            continue;
        const std::size_t available = bytes.size() - start;
        if (available < *length) {
            match.missing = std::min(match.missing, *length - available);
            continue;
        }
        const std::span<const std::uint8_t> frame = bytes.subspan(start, *length);
        if (!HasValidCrc(frame))
            continue;
        match.kind = exception ? ReplyMatch::Kind::Exception : ReplyMatch::Kind::Reply;
        match.offset = start;
        match.length = *length;
        match.exceptionCode = exception ? frame[2] : 0;
        match.missing = 0;
        return match;
    }
    return match;
}

ReplyDiagnosis DiagnoseReply(std::span<const std::uint8_t> bytes, const AwaitedReply& awaited)
{
    ReplyDiagnosis diagnosis;
    for (std::size_t start = 0; start < bytes.size(); ++start) {
        bool exception = false;
        const std::optional<std::size_t> length = candidateLength(bytes, start, awaited, exception);
        if (length && bytes.size() - start >= *length && !HasValidCrc(bytes.subspan(start, *length)))
            ++diagnosis.crcErrors;
    }
    if (diagnosis.crcErrors > 0) {
        diagnosis.reason = "CRC error";
        return diagnosis;
    }
    const auto hex = [](std::uint8_t byte) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
    };
    const auto count = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
    if (!bytes.empty() && !stationMatches(awaited, bytes[0])) {
        // Only a frame of the awaited shape, whole, is another station's
        // reply. Bytes that are none (the tail of an earlier reply split on
        // its way, noise) are stray, and a start of the awaited reply after
        // them is judged.
        AwaitedReply anyStation = awaited;
        anyStation.station.reset();
        bool exception = false;
        const std::optional<std::size_t> length = candidateLength(bytes, 0, anyStation, exception);
        if (length && bytes.size() >= *length) {
            diagnosis.reason = "reply from station " + std::to_string(bytes[0]) + ", not " +
                               std::to_string(*awaited.station);
            return diagnosis;
        }
        std::size_t start = 1;
        while (start < bytes.size() && !candidateLength(bytes, start, awaited, exception))
            ++start;
        const std::string stray = std::to_string(start) + (start == 1 ? " stray byte" : " stray bytes");
        if (start == bytes.size())
            diagnosis.reason = stray + ", no frame from station " + std::to_string(*awaited.station);
        else
            diagnosis.reason = stray + ", then " + DiagnoseReply(bytes.subspan(start), awaited).reason;
        return diagnosis;
    }
    if (bytes.empty()) {
        diagnosis.reason = "no bytes";
    } else if (bytes.size() >= 2 && bytes[1] != awaited.function() &&
               bytes[1] != (awaited.function() | kExceptionBit)) {
        diagnosis.reason = "function code " + hex(bytes[1]) + ", not " + hex(awaited.function());
    } else {
        bool exception = false;
        const std::optional<std::size_t> length = candidateLength(bytes, 0, awaited, exception);
        if (!length && awaited.function() != kWriteSingleRegister && bytes.size() >= 3)
            diagnosis.reason = "byte count " + std::to_string(bytes[2]) + ", not " + std::to_string(awaited.header[1]);
        else if (!length)
            diagnosis.reason = "an echo that differs from the request";
        else
            diagnosis.reason = std::to_string(bytes.size()) + " of " + count(*length) + ", cut short";
    }
    return diagnosis;
}

const char* ExceptionMeaning(std::uint8_t code)
{
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "server device failure";
    case 5:
        return "acknowledge";
    case 6:
        return "server device busy";
    case 8:
        return "memory parity error";
    case 10:
        return "gateway path unavailable";
    case 11:
        return "gateway target device failed to respond";
    default:
        return "unknown exception";
    }
}

std::string ExceptionText(std::uint8_t code)
{
    char number[4];
    std::snprintf(number, sizeof number, "%02X", code);
    return std::string("exception ") + number + ", " + ExceptionMeaning(code);
}

}  // namespace rv
