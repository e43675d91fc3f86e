// Random --mqtt values: parsing never crashes, a refusal always says why,
// and what it accepts has a host and reads back the same from its own text.
#include "publish/broker_url.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = rv::publish::ParseBrokerUrl(text);
    if (const auto* error = std::get_if<rv::publish::BrokerUrlError>(&parsed)) {
        if (error->reason.empty())
            std::abort();
        return 0;
    }
    const auto& url = std::get<rv::publish::BrokerUrl>(parsed);
    if (url.host.empty() || url.port == 0)
        std::abort();
    const auto again = rv::publish::ParseBrokerUrl(rv::publish::BrokerUrlText(url));
    const auto* same = std::get_if<rv::publish::BrokerUrl>(&again);
    if (!same || same->host != url.host || same->port != url.port || same->tls != url.tls)
        std::abort();
    return 0;
}
