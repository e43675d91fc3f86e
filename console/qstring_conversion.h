#pragma once

#include <QString>

#include <string_view>

namespace rv {

// The console's texts and the framing code are UTF-8 standard strings; the
// widgets hold QString (QString::toStdString converts back to UTF-8).
inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace rv
