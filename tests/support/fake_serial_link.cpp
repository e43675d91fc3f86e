/*
 * Plays a serial port in memory, so a test can check what the console wrote and how it reacts to
 * what arrives. The recorded calls append their text before they act, so a failed open or a write
 * to a closed port shows in the list too. deliver, raise and loseDevice are the test's side and go
 * through notify, which calls the handler directly: it runs, and may read or reconfigure the link,
 * before they return.
 */
#include "fake_serial_link.h"

#include "framing/hex_text.h"

#include <algorithm>
#include <utility>

namespace rv::testing {

void FakeSerialLink::setPortState(int port, PortState state)
{
    // Keeps one entry per port; setPortOpen stops at the first match, so an older entry left in
    // front would win.
    std::erase_if(m_portStates, [port](const auto& entry) { return entry.first == port; });
    m_portStates.emplace_back(port, state);
}

void FakeSerialLink::deliver(std::span<const std::uint8_t> bytes)
{
    // Bytes for a closed port are dropped, not kept for the next open.
    if (!m_open)
        return;
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    // Without a threshold bytes only pile up, and the early-reply test is not asked.
    if (m_rThreshold <= 0)
        return;
    // With a threshold of 21, 20 buffered bytes notify only if the early-reply test accepts them;
    // the 21st byte notifies by itself.
    const bool reached = m_buffer.size() >= static_cast<std::size_t>(m_rThreshold);
    if (reached || (m_earlyReply && m_earlyReply(m_buffer)))
        notify(kCommEventReceive);
}

void FakeSerialLink::raise(int event)
{
    notify(event);
}

void FakeSerialLink::loseDevice()
{
    // Closed and emptied before notify, so the handler already sees the port shut.
    m_open = false;
    m_buffer.clear();
    notify(kCommEventDeviceLost);
}

void FakeSerialLink::setCommPort(int port)
{
    record("CommPort=" + std::to_string(port));
    m_port = port;
}

bool FakeSerialLink::setSettings(std::string_view settings)
{
    record("Settings=" + std::string(settings));
    m_settings = settings;
    return true;
}

bool FakeSerialLink::setPortOpen(bool open)
{
    record(open ? "PortOpen=1" : "PortOpen=0");
    if (!open) {
        m_open = false;
        m_buffer.clear();
        return true;
    }
    // An open port stays open even if its state was set to Busy or Missing meanwhile.
    if (m_open)
        return true;
    const auto state = std::find_if(m_portStates.begin(), m_portStates.end(),
                                    [this](const auto& entry) { return entry.first == m_port; });
    if (state != m_portStates.end() && state->second != PortState::Present)
        return false;
    m_open = true;
    return true;
}

void FakeSerialLink::setInBufferCount(int count)
{
    record("InBufferCount=" + std::to_string(count));
    if (count == 0)
        m_buffer.clear();
}

void FakeSerialLink::setOutBufferCount(int count)
{
    record("OutBufferCount=" + std::to_string(count));
}

void FakeSerialLink::setInputLen(int length)
{
    record("InputLen=" + std::to_string(length));
    m_inputLen = length;
}

void FakeSerialLink::setInputMode(int mode)
{
    record("InputMode=" + std::to_string(mode));
    m_inputMode = mode;
}

void FakeSerialLink::setRThreshold(int threshold)
{
    record("RThreshold=" + std::to_string(threshold));
    m_rThreshold = threshold;
    // A later threshold starts without an early-reply test until setEarlyReply gives one again.
    if (threshold == 0)
        m_earlyReply = {};
}

void FakeSerialLink::setSThreshold(int threshold)
{
    record("SThreshold=" + std::to_string(threshold));
    m_sThreshold = threshold;
}

void FakeSerialLink::Output(std::span<const std::uint8_t> bytes)
{
    record("Output=" + RequestText(bytes));
    if (m_open)
        m_sent.emplace_back(bytes.begin(), bytes.end());
}

Bytes FakeSerialLink::Input()
{
    // Hands over the whole buffer whatever InputLen is, and leaves it empty.
    return std::exchange(m_buffer, {});
}

void FakeSerialLink::notify(int event)
{
    m_event = event;
    if (m_onComm)
        m_onComm();
}

}  // namespace rv::testing
