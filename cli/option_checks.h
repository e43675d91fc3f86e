#pragma once

#include "framing/whole_number.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace rv::cli {

// The verdict on one command line, gathered while it is read. A refusal of
// its shape (an argument missing or too many, options that exclude each
// other) wins over a bad value, since either would stop the command; among
// each kind the first one found is kept.
class OptionChecks {
public:
    void refuse(const QString& message);
    void fail(const QString& message);

    // Some option value was bad.
    bool failed() const { return !m_badValue.isEmpty(); }
    // The one message to show; none when the command line is good.
    std::optional<QString> error() const;

    // A whole number in range, said as "invalid NAME 'TEXT': WHAT from L to H
    // is needed" when it is not.
    std::optional<long> whole(const QString& name, const QString& text, WholeRange range, const QString& what);
    std::optional<std::uint8_t> station(const QString& name, const QString& text);
    // Whether text came as valid UTF-8. The command line is read as UTF-8,
    // each byte that is not becoming U+FFFD, which would then stand in a
    // topic, a login or a file name for what was typed; so U+FFFD is
    // refused, said as "invalid NAME 'TEXT': it is not valid UTF-8".
    bool utf8(const QString& name, const QString& text);

private:
    QString m_badShape;
    QString m_badValue;
};

}  // namespace rv::cli
