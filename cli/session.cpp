#include "cli/session.h"

#include "framing/function_codes.h"
#include "reply/reply_decoder.h"

namespace rv::cli {

int exitCodeOf(master::Outcome outcome)
{
    switch (outcome) {
    case master::Outcome::Reply:
        return kExitSuccess;
    case master::Outcome::NoReply:
        return kExitNoReply;
    case master::Outcome::Exception:
    case master::Outcome::BadReply:
        return kExitBadReply;
    case master::Outcome::PortLost:
        return kExitPort;
    }
    return kExitBadReply;
}

std::string stationText(std::uint8_t station)
{
    return station == kCommonAddress ? "the common address 250" : "station " + std::to_string(station);
}

}  // namespace rv::cli
