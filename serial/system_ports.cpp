/*
 * Answers, from Qt and the build platform, which serial ports exist, what an environment variable
 * holds and which device a parsed port name stands for. portDevice joins the rest: it hands the
 * environment lookup, a fresh port list and the naming scheme to the resolver for COM numbers.
 * Nothing is cached here, so a later call sees ports plugged in since.
 */
#include "serial/system_ports.h"

#include <QByteArray>
#include <QSerialPortInfo>
#include <QString>

namespace rv {

std::vector<SystemPort> listSystemPorts()
{
    std::vector<SystemPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString name = info.portName();
        const bool usbAdapter = info.hasVendorIdentifier() || name.startsWith(QLatin1String("ttyUSB"))
                                || name.startsWith(QLatin1String("ttyACM"));
        ports.push_back({name.toStdString(), info.systemLocation().toStdString(), usbAdapter});
    }
    return ports;
}

std::optional<std::string> processEnvironment(std::string_view name)
{
    // The view need not end in a null, which the Qt calls rely on; QByteArray makes a terminated
    // copy.
    const QByteArray key(name.data(), static_cast<qsizetype>(name.size()));
    if (!qEnvironmentVariableIsSet(key.constData()))
        return std::nullopt;
    return qEnvironmentVariable(key.constData()).toStdString();
}

PortNaming systemPortNaming()
{
#ifdef Q_OS_WIN
    return PortNaming::Windows;
#else
    return PortNaming::Ordinal;
#endif
}

std::optional<std::string> portDevice(const PortName& name)
{
    switch (name.kind) {
    case PortName::Kind::Device:
        return name.device;
    case PortName::Kind::Com:
        // An override that answers also saves walking the system's ports.
        if (auto device = comPortOverride(name.number, processEnvironment))
            return device;
        return resolveComPort(name.number, listSystemPorts(), processEnvironment, systemPortNaming());
    case PortName::Kind::Network:  // a gateway is no device
    case PortName::Kind::Invalid:
        break;
    }
    return std::nullopt;
}

}  // namespace rv
