#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rv {

// What a request expects back: the reply's station (none for the common
// address 250, which a sensor answers with its own address), the bytes after
// the station that must match (the function code first), and the length of
// the whole frame with its CRC.
struct AwaitedReply {
    std::optional<std::uint8_t> station;
    std::array<std::uint8_t, 5> header{};
    std::size_t headerLength = 0;
    std::size_t length = 0;

    std::uint8_t function() const { return header[0]; }
};

// The most registers one read may ask for: 125 words fill the largest
// Modbus RTU frame, and 2 x count must fit the reply's byte count.
inline constexpr int kMaxReadCount = 125;

// A read of count registers (at most kMaxReadCount): station, function, byte
// count 2 x count, the words and the CRC. reply/read_request.h makes the
// request and this together.
AwaitedReply AwaitRegisterRead(std::uint8_t station, std::uint8_t function, std::uint8_t count);

// A single-register write (function 6) is answered by its own echo: the
// register, and the value when the caller needs it to match too.
AwaitedReply AwaitWriteEcho(std::uint8_t station, std::uint16_t reg, std::optional<std::uint16_t> value);

// Modbus exception reply: station, function | 0x80, exception code, CRC.
inline constexpr std::size_t kExceptionReplyLength = 5;

// Whether the bytes end with a complete exception reply to the awaited
// request: its station, its function with the exception bit, a matching CRC.
// What the window asks the link to notify early on, since such a reply is
// shorter than the threshold armed for the awaited one.
bool EndsWithException(std::span<const std::uint8_t> bytes, const AwaitedReply& awaited);

struct ReplyMatch {
    enum class Kind {
        // A complete frame with a matching CRC that answers the request.
        Reply,
        // A complete exception reply with a matching CRC.
        Exception,
        // Nothing that answers the request yet.
        Pending,
    };
    Kind kind = Kind::Pending;
    // Where the frame starts in the bytes searched, and its length.
    std::size_t offset = 0;
    std::size_t length = 0;
    // Modbus exception code of an Exception.
    std::uint8_t exceptionCode = 0;
    // For Pending: the fewest further bytes that could complete a reply,
    // counting from the earliest start that is still possible.
    std::size_t missing = 0;
};

// Looks for the awaited reply at every start position of the bytes received
// since the request, so noise or the tail of an earlier reply in front of it
// does not hide it. The earliest complete frame wins.
ReplyMatch FindReply(std::span<const std::uint8_t> bytes, const AwaitedReply& awaited);

// Why bytes in which FindReply found nothing are not the awaited reply, as
// a type: each program says it in its own language, and ReplyFaultText in
// the words the log's and JSON's detail keep.
struct ReplyFault {
    enum class Kind {
        NoBytes,
        Crc,           // a frame of the awaited start and length, its CRC wrong
        OtherStation,  // a whole frame of the awaited shape from station got
        NoFrame,       // stray bytes only, no frame from station expected
        FunctionCode,  // function code got, not expected
        ByteCount,     // byte count got, not expected
        EchoDiffers,   // a write's echo that differs from the request
        CutShort,      // got bytes of a frame of expected bytes
    };
    Kind kind = Kind::NoBytes;
    // Bytes in front that start no awaited frame: the tail of an earlier
    // reply split on its way, or noise. NoFrame has at least one.
    std::size_t stray = 0;
    // A station, function code, byte count or length, as the kind says.
    unsigned expected = 0;
    unsigned got = 0;

    bool operator==(const ReplyFault&) const = default;
};

// The fault in one short phrase: "CRC error", "reply from station 2, not
// 1", "byte count 4, not 16", "7 of 21 bytes, cut short", "6 stray bytes,
// no frame from station 1", "1 stray byte, then 4 of 21 bytes, cut short"
// ... Scripts read these words in the log and the JSON records.
std::string ReplyFaultText(const ReplyFault& fault);

// crcErrors counts the frames among the bytes that have the awaited start
// (station, function and header, or an exception) and length but a CRC that
// does not match.
struct ReplyDiagnosis {
    int crcErrors = 0;
    ReplyFault fault;
};

// For a master that has stopped waiting: why the bytes are not the reply.
ReplyDiagnosis DiagnoseReply(std::span<const std::uint8_t> bytes, const AwaitedReply& awaited);

// Modbus's name for an exception code (1 "illegal function" ...), or
// "unknown exception" for a code the standard does not define.
const char* ExceptionMeaning(std::uint8_t code);

// The exception named in one line, as every program says it:
// "exception 04, server device failure".
std::string ExceptionText(std::uint8_t code);

}  // namespace rv
