#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

using Bytes = std::vector<std::uint8_t>;

// Event codes reported by CommEvent(). They follow the MSComm control the
// sensor's operators know; kCommEventDeviceLost is this link's own.
inline constexpr int kCommEventReceive = 2;
inline constexpr int kCommEventBreak = 1001;
inline constexpr int kCommEventFrame = 1004;
inline constexpr int kCommEventOverrun = 1006;
inline constexpr int kCommEventRxOver = 1008;
inline constexpr int kCommEventRxParity = 1009;
inline constexpr int kCommEventDeviceLost = 1200;

// Receive buffer size: bytes beyond it are dropped and reported as
// kCommEventRxOver.
inline constexpr std::size_t kInBufferSize = 1024;

// Tells whether the bytes buffered so far already hold a complete reply,
// shorter than the one the threshold was armed for.
using EarlyReplyTest = std::function<bool(std::span<const std::uint8_t>)>;

// The fewest bytes an early reply may have (a Modbus exception reply's
// five): a link may hold bytes back until that many are in before it asks.
inline constexpr std::size_t kShortestEarlyReply = 5;

// The serial port as the console drives it: a set of properties under the
// MSComm control's names, plus one notification.
//
// Contract:
// - CommPort n names the port "COMn"; it is set while the port is closed and
//   takes effect at the next open.
// - setSettings takes "baud,parity,data,stop" ("9600,N,8,1"). A malformed text
//   is refused as a whole (returns false) and the previous settings stay.
// - setPortOpen(true) opens the port and returns false when it is missing or
//   in use; the port then reads as closed. setPortOpen(false) closes it and
//   never fails. Opening an open port or closing a closed one does nothing.
// - setInBufferCount(0) discards every received byte not yet read, both in
//   the link and in the driver; on a closed port it does nothing and does not
//   fail. setOutBufferCount(0) discards bytes not yet transmitted.
// - InputLen is always 0 and InputMode always 1 (binary): Input() returns and
//   removes all buffered bytes, possibly none.
// - With RThreshold n > 0 the link raises OnComm with CommEvent() == 2 once at
//   least n received bytes are buffered, and again whenever more bytes arrive
//   while n or more are still buffered. With RThreshold 0 it raises no receive
//   notification at all.
// - setEarlyReply(test) lets a reply shorter than RThreshold through: while
//   fewer than RThreshold bytes are buffered, the link asks the test about
//   all buffered bytes whenever bytes arrive, and when it says yes raises
//   OnComm with CommEvent() == 2 once for those bytes, as if the threshold
//   had been reached. Waiting for the bytes the test needs is the link's
//   own affair and raises nothing. The test accepts nothing shorter than
//   kShortestEarlyReply, so the link may first ask once that many are
//   buffered. setRThreshold(0) drops the test, so each request sets its own
//   after the receive reset; an empty test is none.
// - Line errors (break, framing, overrun, parity) raise OnComm with their own
//   codes, never 2. When the device goes away the link closes the port itself,
//   raises OnComm once with kCommEventDeviceLost and reads as closed after.
// - Output queues the bytes for transmission; on a closed port it does
//   nothing.
// - OnComm is called on the thread that owns the link (the window's thread),
//   never from inside another call on the link.
class SerialLink {
public:
    virtual ~SerialLink() = default;

    virtual void setCommPort(int port) = 0;
    virtual int CommPort() const = 0;

    virtual bool setSettings(std::string_view settings) = 0;
    virtual std::string Settings() const = 0;

    virtual bool setPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;

    virtual void setInBufferCount(int count) = 0;
    virtual int InBufferCount() const = 0;
    virtual void setOutBufferCount(int count) = 0;
    virtual int OutBufferCount() const = 0;

    virtual void setInputLen(int length) = 0;
    virtual int InputLen() const = 0;
    virtual void setInputMode(int mode) = 0;
    virtual int InputMode() const = 0;

    virtual void setRThreshold(int threshold) = 0;
    virtual int RThreshold() const = 0;
    virtual void setSThreshold(int threshold) = 0;
    virtual int SThreshold() const = 0;

    virtual void Output(std::span<const std::uint8_t> bytes) = 0;
    virtual Bytes Input() = 0;
    virtual int CommEvent() const = 0;

    virtual void setEarlyReply(EarlyReplyTest test) = 0;

    virtual void setOnComm(std::function<void()> handler) = 0;
};

}  // namespace rv
