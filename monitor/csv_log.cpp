/*
 * Appends lines to a UTF-8 file, with open() and append() sharing writeLine() and its error text.
 */
#include "monitor/csv_log.h"

namespace rv {

bool CsvLog::open(const QString& path, const QString& header)
{
    // QFile's name must not be changed while the file is open.
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_error = m_file.errorString();
        return false;
    }
    if (m_file.size() == 0 && !writeLine(header)) {
        m_file.close();
        return false;
    }
    return true;
}

void CsvLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool CsvLog::append(const QString& row)
{
    return writeLine(row);
}

bool CsvLog::writeLine(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    // QFile buffers writes, so a full disk may show only at the flush.
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

}  // namespace rv
