/*
 * Turns a port name into an open backend or the reason there is none: a network name goes straight
 * to a gateway, and other names are resolved to a device text, which may itself be a gateway's
 * address, before being opened as a serial port.
 */
#include "transport/port_backend_factory.h"

#include "transport/network_port.h"
#include "transport/serial_port_backend.h"
#include "serial/system_ports.h"

namespace rv {

namespace {

BackendOpening openGateway(const NetworkAddress& address)
{
    auto gateway = std::make_unique<NetworkPort>(address, nullptr);
    gateway->connectToGateway();
    // None here means only that the attempt has begun: a refused or unanswered connection is
    // reported later by gone().
    return {std::move(gateway), {OpenFailure::None, networkAddressText(address), {}}};
}

}  // namespace

BackendOpening OpenSystemPort(const PortName& name, const LineFormat& format)
{
    if (name.kind == PortName::Kind::Network)
        return openGateway(name.network);
    const std::optional<std::string> device = portDevice(name);
    if (!device)
        return {nullptr, {OpenFailure::Missing, {}, {}}};
    // A COM number may stand for a gateway: RV7316E_COM3=mbtcp://host.
    if (isNetworkAddressText(*device)) {
        const ParsedNetworkAddress address = parseNetworkAddress(*device);
        // Carries the resolved text, not the COM name, beside the parser's complaint about it.
        if (!address.address)
            return {nullptr, {OpenFailure::BadAddress, *device, address.problem}};
        return openGateway(*address.address);
    }
    auto port = std::make_unique<SerialPortBackend>();
    PortOpenResult result = port->open(*device, format);
    // The failed backend is destroyed on return, before any session has adopted it.
    if (result.failure != OpenFailure::None)
        return {nullptr, result};
    result.device = *device;
    return {std::move(port), result};
}

}  // namespace rv
