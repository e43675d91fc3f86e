#pragma once

#include "serial/serial_link.h"

#include <set>
#include <string>
#include <vector>

namespace rv::testing {

// A scripted SerialLink for console tests. Every property write and every
// Output is recorded in order as text ("RThreshold=21", "PortOpen=1",
// "Output=01 03 00 00 00 08 44 0C 00 "), so a test can compare whole
// sequences. Tests deliver received bytes and raise line events by hand.
// The early-reply test is kept, not recorded: every delivery asks it, as a
// link without a driver's wake-up count does.
class FakeSerialLink : public SerialLink {
public:
    enum class PortState { Present, Missing, Busy };

    // Ports not listed here are present and free.
    void setPortState(int port, PortState state);

    // Append bytes to the receive buffer and notify as the contract says.
    void deliver(std::span<const std::uint8_t> bytes);
    void deliver(std::initializer_list<std::uint8_t> bytes) { deliver(std::span(bytes.begin(), bytes.size())); }
    // Raise OnComm with any event code (a line error, a lost device).
    void raise(int event);
    // What a vanished device does: close the port and notify once.
    void loseDevice();

    const std::vector<std::string>& operations() const { return m_operations; }
    void clearOperations() { m_operations.clear(); }
    const std::vector<Bytes>& sent() const { return m_sent; }
    std::size_t buffered() const { return m_buffer.size(); }
    bool hasEarlyReplyTest() const { return static_cast<bool>(m_earlyReply); }

    void setCommPort(int port) override;
    int CommPort() const override { return m_port; }
    bool setSettings(std::string_view settings) override;
    std::string Settings() const override { return m_settings; }
    bool setPortOpen(bool open) override;
    bool PortOpen() const override { return m_open; }
    void setInBufferCount(int count) override;
    int InBufferCount() const override { return static_cast<int>(m_buffer.size()); }
    void setOutBufferCount(int count) override;
    int OutBufferCount() const override { return 0; }
    void setInputLen(int length) override;
    int InputLen() const override { return m_inputLen; }
    void setInputMode(int mode) override;
    int InputMode() const override { return m_inputMode; }
    void setRThreshold(int threshold) override;
    int RThreshold() const override { return m_rThreshold; }
    void setSThreshold(int threshold) override;
    int SThreshold() const override { return m_sThreshold; }
    void Output(std::span<const std::uint8_t> bytes) override;
    Bytes Input() override;
    int CommEvent() const override { return m_event; }
    void setEarlyReply(EarlyReplyTest test) override { m_earlyReply = std::move(test); }
    void setOnComm(std::function<void()> handler) override { m_onComm = std::move(handler); }

private:
    void record(std::string operation) { m_operations.push_back(std::move(operation)); }
    void notify(int event);

    std::vector<std::string> m_operations;
    std::vector<Bytes> m_sent;
    std::vector<std::pair<int, PortState>> m_portStates;
    Bytes m_buffer;
    std::string m_settings = "9600,N,8,1";
    std::function<void()> m_onComm;
    EarlyReplyTest m_earlyReply;
    int m_port = 1;
    int m_inputLen = 0;
    int m_inputMode = 0;
    int m_rThreshold = 0;
    int m_sThreshold = 0;
    int m_event = 0;
    bool m_open = false;
};

}  // namespace rv::testing
