/*
 * Puts a past run's log into words for the status line and lends the toolbar's port and address
 * boxes to it. show() inserts the file name as item 0 of the port box and restore() takes it out
 * again, so in between the ports sit one index higher than before.
 */
#include "monitor/past_run_view.h"

#include "trend/address_list.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

#include <vector>

namespace rv {

namespace {

QString addressesOf(const PastRunLog& log)
{
    std::vector<std::uint8_t> addresses;
    for (const SensorTrend& trend : log.trends)
        addresses.push_back(trend.address());
    return QString::fromStdString(FormatAddressList(addresses));
}

}  // namespace

QString PastRunSummary(const QString& path, const PastRunLog& log)
{
    QString text = QStringLiteral("记录 %1（只读）：地址 %2，%3 行轮询").arg(path, addressesOf(log)).arg(log.polls);
    if (log.badRows > 0)
        text += QStringLiteral("；%1 行无法读取，已跳过（第一处在第 %2 行）").arg(log.badRows).arg(log.firstBadLine);
    return text;
}

void PastRunToolbar::show(const QString& path, const PastRunLog& log)
{
    // Takes out the entry of a log already shown, so that at most one is in the box and
    // m_portBefore counts without it.
    restore();
    m_portBefore = m_port->currentIndex();
    m_port->insertItem(0, QFileInfo(path).fileName());
    m_port->setCurrentIndex(0);
    m_addresses->setText(addressesOf(log));
    m_showing = true;
}

void PastRunToolbar::restore()
{
    if (!m_showing)
        return;
    m_showing = false;
    // Must be read before the removal, which shifts the indexes: a port picked meanwhile at 3
    // stays current and ends at 2, while index 0 means that nothing else was picked.
    const bool unchanged = m_port->currentIndex() == 0;
    m_port->removeItem(0);
    if (unchanged)
        m_port->setCurrentIndex(m_portBefore);
}

QString PastRunToolbar::sourceText() const
{
    return (m_showing ? QStringLiteral("记录 ") : QStringLiteral("串口 ")) + m_port->currentText();
}

}  // namespace rv
