#pragma once

#include "console/message_boxes.h"
#include "console/window_variables.h"
#include "framing/crc16.h"
#include "framing/request_frames.h"
#include "reply/reply_decoder.h"
#include "serial/serial_link.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

namespace rv {

namespace Ui {
class FrmMain;
}

// The console's one window, frmMain. It owns every control and the window
// variables, and drives the serial link from its event handlers.
//
// Tests and tools reach the controls by their object names (findChild), which
// are the operator's control names with a control array's index as a suffix:
// txtValue_3, cmdSet_1, txtSetID_0.
class FrmMain : public QWidget {
    Q_OBJECT

public:
    FrmMain(SerialLink& link, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~FrmMain() override;

    // The window's start-up: the defaults, the link's start-up configuration,
    // and the selection of the first port, which opens it. Called once, after
    // construction.
    void startUp();

    // Shared operations of the window. Crc16 covers cmdstring[0..j] and keeps
    // the result in HiByte and LoByte.
    CrcBytes Crc16(std::span<const std::uint8_t> cmdstring, int j);
    static std::string FormatHex(std::uint8_t bb);
    void OpenOnComm();

    const WindowVariables& variables() const { return m_vars; }

    // Object name of the status image in front: imgConnected, ImgYellow or
    // imgNotConnected.
    QString frontStatusImage() const;

    // True while a message box raised by the window waits for the operator;
    // the polling timer must not start another command meanwhile.
    bool messageBoxOpen() const { return m_messageBoxOpen; }

    // Whether the window is trying to reopen a port whose device went away.
    bool reconnecting() const { return m_reconnect.isActive(); }

private:
    // Port list: the operator picked an entry, or start-up selected one.
    void Combo1_Click();
    // Port button "打开串口" / "关闭串口".
    void cmdCom_Click();

    // "单次", "循环", "停止" and the polling tick. A tick runs the single read
    // as "单次" does, but stops polling when the operator's input is refused,
    // so the message is shown once and the operator can mend the box.
    void comDoOnce_Click();
    void singleRead(bool polling);
    void cmdOneM_Click();
    void cmdStopOnce_Click();
    void Timer2_Timer();
    // "设置" of setting index 0-5, "执行" and "读地址".
    void cmdSet_Click(int index);
    void cmdChangeID_Click();
    void cmdReadAdd_Click();
    // The serial link's notification: count it, show the reply, decode it.
    void MSComm1_OnComm();

    // Every command drops what was received before it, says which reply
    // answers it and lets an exception reply through before the threshold.
    void expectReply(const AwaitedCommand& awaited);
    // What the setting and address commands do once their boxes are checked:
    // await the reply under the request's code, reset and arm the link, send.
    void awaitReply(const RequestFrame& frame);
    // Show the request text and send it if the port is open.
    void SendRequest(const RequestFrame& frame);
    // Record the request's CRC in HiByte/LoByte and its text in TxHex.
    void renderRequest(const RequestFrame& frame);

    // A port lost to a vanished device is reopened as soon as the device is
    // back; a port the operator closed or switched away from never is.
    void portLost();
    void tryReconnect();

    void collectControlArrays();
    void showRegisterLabels();
    void hideUnusedRows();
    void setPercentFont();
    void keepTheAddressGap();
    void fitTextsInTheirBoxes();
    void showListTextsFromTheStart();
    void trackOperatorEdits();
    void connectHandlers();
    void centreOnScreen();

    void bringToFront(QLabel* image);
    void setPortButton(std::string_view caption, QLabel* image);
    void information(std::string_view text);
    void warning(std::string_view title, std::string_view text);

    std::unique_ptr<Ui::FrmMain> m_ui;
    SerialLink& m_link;
    MessageBoxes& m_boxes;
    WindowVariables m_vars;

    // Control arrays: one handler serves every member and gets its index.
    std::array<QLineEdit*, 8> txtValue{};
    std::array<QPushButton*, 6> cmdSet{};
    std::array<QLineEdit*, 2> txtSetID{};

    // The reply the last command awaits, and the bytes received since it was
    // sent: a reply is looked for in all of them, wherever it starts.
    AwaitedCommand m_awaited;
    Bytes m_received;
    // Value boxes the operator has typed into since a reply last filled them.
    std::array<bool, 8> m_typed{};

    // The polling timer; interval 0 and stopped until polling starts. A child
    // of the window, so findChild reaches it.
    QTimer Timer2{this};
    QTimer m_reconnect{this};

    bool m_messageBoxOpen = false;
    // An exception reply is named once for each command of the operator's
    // ("单次", "循环", "设置", "执行", "读地址"): a sensor that refuses every
    // polling tick opens one box, the later ticks show the bytes only.
    bool m_exceptionNamed = false;
};

}  // namespace rv
