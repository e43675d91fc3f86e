#include "console/main_window.h"

#include "console/command_validation.h"
#include "console/console_texts.h"
#include "console/form_faces.h"
#include "console/group_box_pictures.h"
#include "console/list_style.h"
#include "console/port_list_guard.h"
#include "console/qstring_conversion.h"
#include "framing/hex_text.h"
#include "framing/numeric_text.h"
#include "reply/reply_decoder.h"
#include "sensor/register_map.h"
#include "serial/link_sequences.h"
#include "ui_main_window.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>

#include <initializer_list>
#include <utility>
#include <variant>

// The form's images live in this static library; register them before the
// first window is built (a resource in a static library is not registered by
// linking alone).
static void registerConsoleImages()
{
    Q_INIT_RESOURCE(console_images);
}

namespace rv {

namespace {

// While a message box is shown the window's own flag says so; the flag drops
// again however the box returns.
// Setting a box's text lays it out and repaints it even when the text stays
// the same, and polling rewrites the same texts many times a second.
void showText(QLineEdit* box, const QString& text)
{
    if (box->text() != text)
        box->setText(text);
}

// setPlainText clears the document, clears it again, inserts the text and
// sets its format: three layouts of the box's text a poll where one edit
// needs one. What setPlainText leaves stays as it was: no undo history, the
// document not modified, the box's cursor at the start.
void showText(QPlainTextEdit* box, const QString& text)
{
    if (box->toPlainText() == text)
        return;
    QTextDocument* document = box->document();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    // Inside an edit block the cursor does not lay the text out to find its
    // place; the block's end lays it out once.
    QTextCursor all(document);
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
    document->setUndoRedoEnabled(undo);
    document->setModified(false);
    if (box->textCursor().position() != 0 || box->textCursor().hasSelection())
        box->setTextCursor(QTextCursor(document));
}

void showText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

class MessageBoxScope {
public:
    explicit MessageBoxScope(bool& open)
        : m_open(open)
        , m_previous(std::exchange(open, true))
    {
    }
    ~MessageBoxScope() { m_open = m_previous; }
    MessageBoxScope(const MessageBoxScope&) = delete;
    MessageBoxScope& operator=(const MessageBoxScope&) = delete;

private:
    bool& m_open;
    bool m_previous;
};

}  // namespace

FrmMain::FrmMain(SerialLink& link, MessageBoxes& boxes, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::FrmMain>())
    , m_link(link)
    , m_boxes(boxes)
{
    registerConsoleImages();
    m_ui->setupUi(this);
    // Fixed size: no maximize button, and the border does not resize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    collectControlArrays();
    showRegisterLabels();
    hideUnusedRows();
    setPercentFont();
    keepTheAddressGap();
    fitTextsInTheirBoxes();
    showListTextsFromTheStart();
    trackOperatorEdits();
    KeepPortListOnItsEntries(m_ui->Combo1);

    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setTimerType(Qt::PreciseTimer);
    Timer2.setInterval(0);
    // Well within the second an operator would wait for a replugged adapter.
    m_reconnect.setInterval(250);

    // Opaque dots: bringing one to the front at every poll then repaints only
    // that dot, not the frame behind it.
    for (QLabel* image : {m_ui->imgConnected, m_ui->ImgYellow, m_ui->imgNotConnected})
        image->setAutoFillBackground(true);
    // The counters sit at fixed places, not in a layout: with their size
    // fixed, a new count no longer asks their group box to lay itself out.
    for (QLabel* counter : {m_ui->lblCounter, m_ui->lblErrCounter})
        counter->setFixedSize(counter->size());
    auto* frames = new GroupBoxPictures(this);
    for (QGroupBox* frame : findChildren<QGroupBox*>())
        frames->watch(*frame);
    // The port is not open before start-up.
    bringToFront(m_ui->imgNotConnected);
    m_ui->txtFunID->setFocus();

    connectHandlers();
    centreOnScreen();
}

FrmMain::~FrmMain()
{
    // The link may outlive the window: it must not call back into it.
    m_link.setOnComm({});
}

void FrmMain::collectControlArrays()
{
    txtValue = {m_ui->txtValue_0, m_ui->txtValue_1, m_ui->txtValue_2, m_ui->txtValue_3,
                m_ui->txtValue_4, m_ui->txtValue_5, m_ui->txtValue_6, m_ui->txtValue_7};
    cmdSet = {m_ui->cmdSet_0, m_ui->cmdSet_1, m_ui->cmdSet_2, m_ui->cmdSet_3, m_ui->cmdSet_4, m_ui->cmdSet_5};
    txtSetID = {m_ui->txtSetID_0, m_ui->txtSetID_1};
}

void FrmMain::showRegisterLabels()
{
    // The label beside each register's value box, by register index; the
    // moisture has none.
    const std::array<QLabel*, sensor::kRegisterCount> labels{
        nullptr, m_ui->Label2_5, m_ui->Label2_1, m_ui->Label2_3,
        m_ui->Label2_4, m_ui->Label2_2, m_ui->Label2_6, m_ui->Label2_0};
    for (const sensor::RegisterRow& sensorRegister : sensor::kRegisters) {
        if (QLabel* label = labels[static_cast<std::size_t>(sensorRegister.index)])
            label->setText(toQString(sensor::LabelText(sensorRegister)));
    }
}

void FrmMain::hideUnusedRows()
{
    // The voltage row and the two DA output rows are not offered on this
    // sensor; they stay hidden for the whole run.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui->lblDanWei_1, m_ui->txtValue_1, m_ui->Label2_5,
             m_ui->lblDanWei_9, m_ui->txtValue_6, m_ui->cmdSet_4, m_ui->Label2_6,
             m_ui->lblDanWei_11, m_ui->txtValue_7, m_ui->cmdSet_5, m_ui->Label2_0})
        control->hide();
}

void FrmMain::setPercentFont()
{
    // The form holds whole point sizes only.
    QFont font(QStringLiteral("Perpetua Titling MT"));
    font.setPointSizeF(10.5);
    m_ui->lblDanWei_0->setFont(font);
}

void FrmMain::keepTheAddressGap()
{
    // The blanks in "将地址       改为" leave the room the old-address box sits
    // in: they must be half an em wide, as in the fonts the form was drawn
    // with. Proportional CJK faces draw a much narrower blank; their
    // monospaced cut keeps the half-width one.
    QFont font = m_ui->Label2_7->font();
    font.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), font.family()});
    m_ui->Label2_7->setFont(font);
}

void FrmMain::fitTextsInTheirBoxes()
{
    auto* listStyle = new ListStyle(this);
    for (QComboBox* list : {m_ui->Combo1, m_ui->Combo2, m_ui->Combo3, m_ui->Combo4, m_ui->Combo5})
        UseListFace(*list, *listStyle);
    for (QPlainTextEdit* box : {m_ui->txtCommand, m_ui->txtState})
        UseHexFace(*box);
}

void FrmMain::showListTextsFromTheStart()
{
    // A list's text that is wider than its box shows its beginning.
    for (QComboBox* list : {m_ui->Combo1, m_ui->Combo2, m_ui->Combo3, m_ui->Combo4, m_ui->Combo5})
        list->lineEdit()->setCursorPosition(0);
}

void FrmMain::trackOperatorEdits()
{
    // Only the operator's keystrokes count, not the texts replies put in.
    for (std::size_t t = 0; t < txtValue.size(); ++t)
        connect(txtValue[t], &QLineEdit::textEdited, this, [this, t] { m_typed[t] = true; });
}

void FrmMain::connectHandlers()
{
    connect(m_ui->Combo1, &QComboBox::activated, this, &FrmMain::Combo1_Click);
    connect(m_ui->cmdCom, &QPushButton::clicked, this, &FrmMain::cmdCom_Click);
    connect(m_ui->comDoOnce, &QPushButton::clicked, this, &FrmMain::comDoOnce_Click);
    connect(m_ui->cmdOneM, &QPushButton::clicked, this, &FrmMain::cmdOneM_Click);
    connect(m_ui->cmdStopOnce, &QPushButton::clicked, this, &FrmMain::cmdStopOnce_Click);
    connect(&Timer2, &QTimer::timeout, this, &FrmMain::Timer2_Timer);
    for (int index = 0; index < static_cast<int>(cmdSet.size()); ++index)
        connect(cmdSet[static_cast<std::size_t>(index)], &QPushButton::clicked, this,
                [this, index] { cmdSet_Click(index); });
    connect(m_ui->cmdChangeID, &QPushButton::clicked, this, &FrmMain::cmdChangeID_Click);
    connect(m_ui->cmdReadAdd, &QPushButton::clicked, this, &FrmMain::cmdReadAdd_Click);
    connect(&m_reconnect, &QTimer::timeout, this, &FrmMain::tryReconnect);
    m_link.setOnComm([this] { MSComm1_OnComm(); });
}

void FrmMain::centreOnScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void FrmMain::startUp()
{
    m_ui->txtStationID->setText(QStringLiteral("1"));
    m_vars.CommNum = 1;
    m_ui->txtDataLength->setText(QStringLiteral("8"));
    m_vars.CommRate = 9600;

    ConfigureAtStartup(m_link, m_vars.CommRate);

    for (int entry = 0; entry < 2; ++entry) {
        if (ParseNumber(m_ui->Combo2->itemText(entry).toStdString()) == m_vars.CommRate)
            m_ui->Combo2->setCurrentIndex(entry);
    }

    // Selecting from code runs the port list's own handling, as a pick by the
    // operator does; QComboBox reports only the latter.
    const QString wanted = QStringLiteral("COM%1").arg(m_vars.CommNum);
    for (int entry = 0; entry <= 23; ++entry) {
        if (m_ui->Combo1->itemText(entry) == wanted) {
            m_ui->Combo1->setCurrentIndex(entry);
            Combo1_Click();
            break;
        }
    }

    m_vars.PortReady = true;
}

CrcBytes FrmMain::Crc16(std::span<const std::uint8_t> cmdstring, int j)
{
    const CrcBytes crc = rv::Crc16(cmdstring, j);
    m_vars.HiByte = crc.HiByte;
    m_vars.LoByte = crc.LoByte;
    return crc;
}

std::string FrmMain::FormatHex(std::uint8_t bb)
{
    return rv::FormatHex(bb);
}

void FrmMain::OpenOnComm()
{
    // A port just opened starts a new line: nothing before it belongs to a reply.
    m_received.clear();
    rv::OpenOnComm(m_link);
}

void FrmMain::Combo1_Click()
{
    m_reconnect.stop();
    // Every failing step is skipped: a missing or busy port is not reported
    // here; the next read finds the port closed and says so.
    if (m_link.PortOpen())
        m_link.setPortOpen(false);
    const int entry = m_ui->Combo1->currentIndex();
    if (entry == -1) {
        information(texts::kSelectPort);
        return;
    }
    m_link.setCommPort(entry + 1);
    m_vars.CommNum = static_cast<std::int16_t>(m_link.CommPort());
    m_link.setSettings(LineSettings(m_vars.CommRate));
    if (m_link.PortOpen())
        return;
    m_link.setPortOpen(true);
    OpenOnComm();
    m_vars.PortReady = true;
}

void FrmMain::cmdCom_Click()
{
    m_reconnect.stop();
    if (m_ui->cmdCom->text() == toQString(texts::kOpenPort)) {
        if (m_link.PortOpen()) {
            setPortButton(texts::kClosePort, m_ui->imgConnected);
            return;
        }
        // A failure is reported, and the button then shows the port as it is:
        // closed.
        const auto reportBusy = [this] {
            warning(texts::kPortBusyTitle, texts::kPortBusy);
            setPortButton(texts::kOpenPort, m_ui->imgNotConnected);
        };
        if (!m_link.setSettings(LineSettings(m_vars.CommRate))) {
            reportBusy();
            return;
        }
        setPortButton(texts::kClosePort, m_ui->imgConnected);
        if (!m_link.setPortOpen(true)) {
            reportBusy();
            return;
        }
        // Polling stopped by a closed port resumes once the port is open again.
        m_vars.PortReady = true;
        return;
    }
    setPortButton(texts::kOpenPort, m_ui->imgNotConnected);
    if (m_link.PortOpen())
        m_link.setPortOpen(false);
}

void FrmMain::comDoOnce_Click()
{
    m_exceptionNamed = false;
    singleRead(false);
}

void FrmMain::singleRead(bool polling)
{
    m_vars.TxHex.clear();
    const CheckedRead checked =
        CheckSingleRead(m_ui->txtStationID->text().toStdString(), m_ui->txtFunID->text().toStdString(),
                        m_ui->txtStartID->text().toStdString(), m_ui->txtDataLength->text().toStdString());
    if (const auto* refusal = std::get_if<Refusal>(&checked)) {
        if (polling)
            Timer2.stop();
        information(RefusalText(*refusal));
        return;
    }
    const ReadRequest& read = std::get<ReadRequest>(checked);
    const RequestFrame& frame = read.frame;

    showText(m_ui->txtState, QString());
    if (!m_link.PortOpen()) {
        // The state goes before the box: a device that comes back while the
        // box is open is reconnected, and polling then resumes.
        bringToFront(m_ui->imgNotConnected);
        m_vars.PortReady = false;
        information(texts::kPortNotOpen);
        return;
    }
    bringToFront(m_ui->ImgYellow);
    ResetReceive(m_link);
    expectReply({frame.pendingCmd, read.reply});
    Arm(m_link, frame.threshold);
    m_vars.PendingCmd = static_cast<std::int16_t>(frame.pendingCmd);
    // Sent first, shown after.
    m_link.Output(frame.bytes());
    renderRequest(frame);
    showText(m_ui->txtCommand, toQString(m_vars.TxHex));
}

void FrmMain::cmdOneM_Click()
{
    showText(m_ui->lblCounter, QStringLiteral("1"));
    m_vars.RxEvents = 1;
    m_exceptionNamed = false;
    const CheckedInterval checked = CheckPollInterval(m_ui->txtTimerSet->text().toStdString());
    if (const auto* refusal = std::get_if<Refusal>(&checked)) {
        information(RefusalText(*refusal));
        return;
    }
    Timer2.setInterval(std::get<int>(checked));
    Timer2.start();
}

void FrmMain::cmdStopOnce_Click()
{
    Timer2.stop();
}

void FrmMain::Timer2_Timer()
{
    // A box raised by an earlier tick is still waiting for the operator: do
    // not start another read behind it.
    if (m_messageBoxOpen)
        return;
    if (!IsNumeric(m_ui->txtDataLength->text().toStdString()))
        m_ui->txtDataLength->setText(QStringLiteral("1"));
    const double counter = ParseNumber(m_ui->lblCounter->text().toStdString()).value_or(0);
    if (counter > 65535)
        m_ui->lblCounter->setText(QStringLiteral("0"));
    if (!m_vars.PortReady)
        return;
    const double next = ParseNumber(m_ui->lblCounter->text().toStdString()).value_or(0) + 1;
    showText(m_ui->lblCounter, toQString(CounterText(next)));
    singleRead(true);
}

void FrmMain::cmdSet_Click(int index)
{
    // The operator has said what the box means: the next reply may fill it.
    m_typed[static_cast<std::size_t>(index + 2)] = false;
    const CheckedRequest checked =
        CheckSettingWrite(index, txtValue[static_cast<std::size_t>(index + 2)]->text().toStdString());
    if (const auto* refusal = std::get_if<Refusal>(&checked)) {
        information(RefusalText(*refusal));
        return;
    }
    awaitReply(std::get<RequestFrame>(checked));
}

void FrmMain::cmdChangeID_Click()
{
    const CheckedRequest checked =
        CheckAddressChange(txtSetID[0]->text().toStdString(), txtSetID[1]->text().toStdString());
    if (const auto* refusal = std::get_if<Refusal>(&checked)) {
        if (AddressesWereNumbers(*refusal))
            m_vars.TxHex.clear();
        information(RefusalText(*refusal));
        return;
    }
    awaitReply(std::get<RequestFrame>(checked));
}

void FrmMain::cmdReadAdd_Click()
{
    awaitReply(BuildAddressRead());
}

void FrmMain::awaitReply(const RequestFrame& frame)
{
    m_vars.PendingCmd = static_cast<std::int16_t>(frame.pendingCmd);
    m_exceptionNamed = false;
    m_vars.TxHex.clear();
    showText(m_ui->txtState, QString());
    ResetReceive(m_link);
    expectReply(AwaitedCommandFor(frame));
    renderRequest(frame);
    Arm(m_link, frame.threshold);
    SendRequest(frame);
}

void FrmMain::expectReply(const AwaitedCommand& awaited)
{
    m_awaited = awaited;
    m_received.clear();
    // An exception reply is shorter than the threshold armed for the reply:
    // the link lets it through as soon as it is in.
    m_link.setEarlyReply([reply = awaited.reply](std::span<const std::uint8_t> bytes) {
        return EndsWithException(bytes, reply);
    });
}

void FrmMain::SendRequest(const RequestFrame& frame)
{
    showText(m_ui->txtCommand, toQString(m_vars.TxHex));
    if (m_link.PortOpen()) {
        bringToFront(m_ui->imgConnected);
        m_link.Output(frame.bytes());
    } else {
        bringToFront(m_ui->imgNotConnected);
    }
}

void FrmMain::renderRequest(const RequestFrame& frame)
{
    Crc16(frame.bytes(), 5);
    m_vars.TxHex = RequestText(frame.bytes());
}

void FrmMain::MSComm1_OnComm()
{
    ++m_vars.RxEvents;
    showText(m_ui->lblErrCounter, toQString(CounterText(m_vars.RxEvents)));
    const int event = m_link.CommEvent();
    if (event == kCommEventDeviceLost) {
        portLost();
        return;
    }
    if (event != kCommEventReceive)
        return;

    const Bytes bytes = m_link.Input();
    m_link.setInBufferCount(0);
    // A line that only brings noise is not kept without bound: no reply is
    // longer than the link's own buffer.
    if (m_received.size() + bytes.size() > kInBufferSize)
        m_received.clear();
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    const ReplyDisplay display = DecodeReply(m_received, m_awaited, m_ui->txtStartID->text().toStdString());
    showText(m_ui->txtState, toQString(display.stateText));
    // Still waiting: notify again once the rest of the reply can be in.
    if (display.missing > 0)
        Arm(m_link, static_cast<int>(display.missing));
    for (const auto& [box, text] : display.values) {
        const auto t = static_cast<std::size_t>(box);
        if (m_typed[t] && txtValue[t]->hasFocus())
            continue;
        m_typed[t] = false;
        showText(txtValue[t], toQString(text));
    }
    if (display.address) {
        showText(txtSetID[0], toQString(*display.address));
        showText(m_ui->txtStationID, toQString(*display.address));
    }
    if (display.received)
        bringToFront(m_ui->imgConnected);
    if (display.exceptionCode && !m_exceptionNamed) {
        m_exceptionNamed = true;
        information(texts::ExceptionReply(*display.exceptionCode));
    }
}

void FrmMain::portLost()
{
    bringToFront(m_ui->imgNotConnected);
    m_reconnect.start();
}

void FrmMain::tryReconnect()
{
    if (m_link.PortOpen()) {
        m_reconnect.stop();
        return;
    }
    // What a pick of the same entry in the port list does.
    m_link.setCommPort(m_vars.CommNum);
    m_link.setSettings(LineSettings(m_vars.CommRate));
    if (!m_link.setPortOpen(true))
        return;
    m_reconnect.stop();
    OpenOnComm();
    m_vars.PortReady = true;
    bringToFront(m_ui->imgConnected);
}

void FrmMain::setPortButton(std::string_view caption, QLabel* image)
{
    m_ui->cmdCom->setText(toQString(caption));
    bringToFront(image);
}

void FrmMain::bringToFront(QLabel* image)
{
    if (frontStatusImage() != image->objectName())
        image->raise();
}

QString FrmMain::frontStatusImage() const
{
    // raise() moves a widget to the end of its parent's children: the last
    // status image there is the one on top.
    const QObjectList& stack = m_ui->Picture2->children();
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        const QObject* child = *it;
        if (child == m_ui->imgConnected || child == m_ui->ImgYellow || child == m_ui->imgNotConnected)
            return child->objectName();
    }
    return {};
}

void FrmMain::information(std::string_view text)
{
    const MessageBoxScope scope(m_messageBoxOpen);
    m_boxes.information(toQString(text));
}

void FrmMain::warning(std::string_view title, std::string_view text)
{
    const MessageBoxScope scope(m_messageBoxOpen);
    m_boxes.warning(toQString(title), toQString(text));
}

}  // namespace rv
