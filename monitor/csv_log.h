#pragma once

#include <QFile>
#include <QString>

namespace rv {

// The run's CSV file: appended to, never truncated; the header goes into a
// file that is new or empty. Every row is flushed to the file as it is
// written, so a killed process or a pulled plug loses nothing logged.
class CsvLog {
public:
    // false, with the reason in error(), when the file cannot be opened.
    bool open(const QString& path, const QString& header);
    void close();
    bool isOpen() const { return m_file.isOpen(); }

    // false, with the reason in error(), when the row could not be written.
    bool append(const QString& row);

    QString error() const { return m_error; }
    QString path() const { return m_file.fileName(); }

private:
    bool writeLine(const QString& line);

    QFile m_file;
    QString m_error;
};

}  // namespace rv
