/*
 * Gathers what is wrong with a command line while its options are read. The value checks return
 * nothing or false on bad input and record a message through fail(), so parsing can go on; error()
 * then picks the one message to report.
 */
#include "cli/option_checks.h"

namespace rv::cli {

void OptionChecks::refuse(const QString& message)
{
    // The first message stays; later ones are dropped.
    if (m_badShape.isEmpty())
        m_badShape = message;
}

void OptionChecks::fail(const QString& message)
{
    if (m_badValue.isEmpty())
        m_badValue = message;
}

std::optional<QString> OptionChecks::error() const
{
    // A bad shape outranks a bad value, even one found earlier.
    if (!m_badShape.isEmpty())
        return m_badShape;
    if (!m_badValue.isEmpty())
        return m_badValue;
    return std::nullopt;
}

std::optional<long> OptionChecks::whole(const QString& name, const QString& text, WholeRange range,
                                        const QString& what)
{
    const std::optional<long> value = ParseWholeNumber(text.toStdString(), range);
    if (!value)
        fail(QStringLiteral("invalid %1 '%2': %3 from %4 to %5 is needed")
                 .arg(name, text, what)
                 .arg(range.lowest)
                 .arg(range.highest));
    return value;
}

std::optional<std::uint8_t> OptionChecks::station(const QString& name, const QString& text)
{
    const auto value = whole(name, text, kStationRange, QStringLiteral("a station address"));
    if (!value)
        return std::nullopt;
    // The narrowing relies on kStationRange lying within 0 to 255.
    return static_cast<std::uint8_t>(*value);
}

bool OptionChecks::utf8(const QString& name, const QString& text)
{
    // Decoding malformed UTF-8 leaves U+FFFD in the text, so that character marks bad bytes; one
    // really typed is refused too.
    if (!text.contains(QChar::ReplacementCharacter))
        return true;
    fail(QStringLiteral("invalid %1 '%2': it is not valid UTF-8 (shown as %3)")
             .arg(name, text, QString(QChar::ReplacementCharacter)));
    return false;
}

}  // namespace rv::cli
