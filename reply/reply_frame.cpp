/*
 * Describes the reply a Modbus request awaits, finds it in the bytes received and, when it is not
 * there, says why. AwaitRegisterRead and AwaitWriteEcho fill an AwaitedReply with a station, a
 * header and a length. FindReply, EndsWithException and DiagnoseReply pass it to candidateLength,
 * which judges one start position, and then check the CRC themselves. DiagnoseReply is meant for
 * bytes in which FindReply found nothing, and ReplyFaultText words its fault. No state is kept
 * between calls, so a growing buffer is searched again from its first byte.
 */
#include "reply/reply_frame.h"

#include "framing/crc16.h"
#include "framing/function_codes.h"
#include "framing/request_frames.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace rv {

namespace {

// An empty station acts as a wildcard in stationMatches, so a request to the common address
// accepts a reply from whichever station answers.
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
    // The first test keeps a function code that already carries the bit out of this branch:
    // setting the bit again would change nothing, and its normal reply would pass for an
    // exception.
    if (awaited.function() < kExceptionBit && seen[1] == (awaited.function() | kExceptionBit)) {
        exception = true;
        return kExceptionReplyLength;
    }
    // The header starts after the station byte, hence the minus one. Bytes still to come are not
    // compared, so with a 5-byte header and 3 bytes seen, 2 header bytes are checked.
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
    // Eight registers give a byte count of 16 and a length of 3 + 16 + 2 = 21. The limit of 125
    // registers gives 250, which still fits the one-byte field.
    awaited.header = {function, static_cast<std::uint8_t>(2 * std::size_t{count})};
    awaited.headerLength = 2;
    awaited.length = 3 + 2 * std::size_t{count} + 2;
    return awaited;
}

// Register 0x0A02 goes into the header high byte first, as 0A 02. Without a value the header stops
// after the register, so an echo carrying a different value still matches; the length is 8 either
// way.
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
    // The flag is needed beside the length, because a normal reply to a read of zero registers is
    // also 5 bytes long.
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
        // Seven bytes of a 21-byte reply leave 14 missing. The search goes on, since this start
        // may be chance and a later one may hold a complete frame or need fewer bytes.
        if (available < *length) {
            match.missing = std::min(match.missing, *length - available);
            continue;
        }
        const std::span<const std::uint8_t> frame = bytes.subspan(start, *length);
        // A failed CRC rules out this start alone; the next one is a single byte further, so a
        // real frame overlapping the false one is still found.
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
    using Kind = ReplyFault::Kind;
    ReplyDiagnosis diagnosis;
    for (std::size_t start = 0; start < bytes.size(); ++start) {
        bool exception = false;
        const std::optional<std::size_t> length = candidateLength(bytes, start, awaited, exception);
        if (length && bytes.size() - start >= *length && !HasValidCrc(bytes.subspan(start, *length)))
            ++diagnosis.crcErrors;
    }
    ReplyFault& fault = diagnosis.fault;
    if (diagnosis.crcErrors > 0) {
        fault.kind = Kind::Crc;
        return diagnosis;
    }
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
            // A mismatch implies that a station was named, since an empty one matches everything,
            // so reading *awaited.station is valid here and below.
            fault = {Kind::OtherStation, 0, *awaited.station, bytes[0]};
            return diagnosis;
        }
        std::size_t start = 1;
        while (start < bytes.size() && !candidateLength(bytes, start, awaited, exception))
            ++start;
        // The remainder begins with the awaited station, so the nested call does not enter this
        // branch again and its own stray count is 0. Its CRC count can be dropped, as the loop
        // above has already found none at those starts.
        if (start == bytes.size())
            fault = {Kind::NoFrame, 0, *awaited.station, 0};
        else
            fault = DiagnoseReply(bytes.subspan(start), awaited).fault;
        fault.stray += start;
        return diagnosis;
    }
    if (bytes.empty()) {
        fault.kind = Kind::NoBytes;
    } else if (bytes.size() >= 2 && bytes[1] != awaited.function() &&
               bytes[1] != (awaited.function() | kExceptionBit)) {
        fault = {Kind::FunctionCode, 0, awaited.function(), bytes[1]};
    } else {
        // A lone station byte comes here too and counts as cut short. A whole frame would already
        // have been caught by the CRC count above or by FindReply.
        bool exception = false;
        const std::optional<std::size_t> length = candidateLength(bytes, 0, awaited, exception);
        // The station and function bytes already match here, so a read that is ruled out must
        // differ in its byte count; for a write the difference is in the register or value.
        if (!length && awaited.function() != kWriteSingleRegister && bytes.size() >= 3)
            fault = {Kind::ByteCount, 0, awaited.header[1], bytes[2]};
        else if (!length)
            fault.kind = Kind::EchoDiffers;
        else
            fault = {Kind::CutShort, 0, static_cast<unsigned>(*length), static_cast<unsigned>(bytes.size())};
    }
    return diagnosis;
}

std::string ReplyFaultText(const ReplyFault& fault)
{
    using Kind = ReplyFault::Kind;
    const auto hex = [](unsigned byte) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        return std::string("0x") + kDigits[(byte >> 4) & 0x0F] + kDigits[byte & 0x0F];
    };
    const auto count = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
    const std::string expected = std::to_string(fault.expected);
    const std::string got = std::to_string(fault.got);
    const std::string stray = std::to_string(fault.stray) + (fault.stray == 1 ? " stray byte" : " stray bytes");
    std::string text;
    switch (fault.kind) {
    case Kind::NoBytes:
        text = "no bytes";
        break;
    case Kind::Crc:
        text = "CRC error";
        break;
    case Kind::OtherStation:
        text = "reply from station " + got + ", not " + expected;
        break;
    case Kind::NoFrame:
        // The stray bytes are all there was.
        return stray + ", no frame from station " + expected;
    case Kind::FunctionCode:
        text = "function code " + hex(fault.got) + ", not " + hex(fault.expected);
        break;
    case Kind::ByteCount:
        text = "byte count " + got + ", not " + expected;
        break;
    case Kind::EchoDiffers:
        text = "an echo that differs from the request";
        break;
    case Kind::CutShort:
        text = got + " of " + count(fault.expected) + ", cut short";
        break;
    }
    if (fault.stray == 0)
        return text;
    return stray + ", then " + text;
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
    // Two hexadecimal digits and the terminator fit, as a byte is FF at most. Code 10 prints as
    // 0A.
    char number[4];
    std::snprintf(number, sizeof number, "%02X", code);
    return std::string("exception ") + number + ", " + ExceptionMeaning(code);
}

}  // namespace rv
