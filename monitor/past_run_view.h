#pragma once

#include "trend/log_reader.h"

#include <QString>

class QComboBox;
class QLineEdit;

namespace rv {

// What the status line says of a past run opened: its path, addresses and
// rows, and the rows skipped with the first of them.
QString PastRunSummary(const QString& path, const PastRunLog& log);

// The toolbar while a past run is shown: the port box names the log's file
// (a log has no port column) and the address box its addresses. The port
// chosen before comes back when a run is to start, unless another one was
// picked meanwhile; the addresses stay, ready to poll the same sensors.
class PastRunToolbar {
public:
    PastRunToolbar(QComboBox* port, QLineEdit* addresses) : m_port(port), m_addresses(addresses) {}

    void show(const QString& path, const PastRunLog& log);
    void restore();
    // "记录 field.csv" while a log is shown, else "串口 COM1".
    QString sourceText() const;

private:
    QComboBox* m_port;
    QLineEdit* m_addresses;
    bool m_showing = false;
    int m_portBefore = 0;
};

}  // namespace rv
