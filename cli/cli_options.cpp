#include "cli/cli_options.h"

#include "framing/numeric_text.h"
#include "trend/address_list.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cmath>
#include <limits>
#include <variant>

namespace rv::cli {

namespace {

const QString kProgram = QStringLiteral("rv7316e-cli");

const QString kExitStatus = QStringLiteral(
    "Exit status:\n"
    "  0  success\n"
    "  1  usage: a bad command line or option value\n"
    "  2  no reply\n"
    "  3  a bad reply or a Modbus exception reply (also: several sensors\n"
    "     answered the common address 250 at once)\n"
    "  4  the port cannot be opened (missing, busy, no permission) or went away\n"
    "  5  the sensor holds another value than was written\n");

const QString kCommands = QStringLiteral(
    "Commands:\n"
    "  read                       registers 0-7, decoded and raw\n"
    "  set scale|offset|max|min VALUE\n"
    "                             write a calibration parameter and read it back\n"
    "  address                    the address of the one sensor on the line\n"
    "  address set NEW [--from OLD]\n"
    "                             change a sensor's address and confirm it\n"
    "  scan [--from N] [--to N]   list the sensors that answer on the line\n"
    "  poll --interval MS [--count N | --duration S] [--csv FILE]\n"
    "                             read registers 0-7 again and again\n"
    "Each command takes --help.\n");

// The options every command takes; given before the command or after it.
struct CommonOptions {
    QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
                            QStringLiteral("The serial port: COM1 to COMn as the window numbers them "
                                           "(RV7316E_COMn names a device), or a device path. Default COM1."),
                            QStringLiteral("COMn|DEVICE")};
    QCommandLineOption address{{QStringLiteral("a"), QStringLiteral("address")},
                               QStringLiteral("The sensor's station address, 1-250 (250: the common address "
                                              "every sensor answers). Default 1; set writes to 250."),
                               QStringLiteral("N")};
    QCommandLineOption timeout{{QStringLiteral("t"), QStringLiteral("timeout")},
                               QStringLiteral("Reply timeout in milliseconds, 1-600000. Default 1000 "
                                              "(scan: 100)."),
                               QStringLiteral("MS")};
    QCommandLineOption retries{{QStringLiteral("r"), QStringLiteral("retries")},
                               QStringLiteral("Requests repeated after a missing or bad reply, 0-100. "
                                              "Default 2 (scan: 0)."),
                               QStringLiteral("N")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};

    void addTo(QCommandLineParser& parser) const
    {
        parser.addOption(port);
        parser.addOption(address);
        parser.addOption(timeout);
        parser.addOption(retries);
        parser.addOption(help);
    }
};

// One option value checked: the first problem found is kept and reported.
class Checker {
public:
    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    void fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
    }

    // A whole decimal number without sign or blanks, from lowest to highest.
    std::optional<long> whole(const QString& name, const QString& text, long lowest, long highest,
                              const QString& what)
    {
        bool digits = !text.isEmpty() && text.size() <= 12;
        for (const QChar c : text)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const long value = digits ? text.toLong() : 0;
        if (!digits || value < lowest || value > highest) {
            fail(QStringLiteral("invalid %1 '%2': %3 from %4 to %5 is needed")
                     .arg(name, text, what)
                     .arg(lowest)
                     .arg(highest));
            return std::nullopt;
        }
        return value;
    }

    std::optional<std::uint8_t> station(const QString& name, const QString& text)
    {
        const auto value = whole(name, text, 1, 250, QStringLiteral("a station address"));
        if (!value)
            return std::nullopt;
        return static_cast<std::uint8_t>(*value);
    }

private:
    QString m_error;
};

QString helpFor(const QString& usage, const QString& description, const QCommandLineParser& parser,
                const QString& more = {})
{
    // Qt's own usage line names the program file and knows nothing of
    // commands: ours replaces it.
    QString body = parser.helpText();
    body = body.mid(body.indexOf(QLatin1Char('\n')) + 1);
    if (!more.isEmpty())
        body += QLatin1Char('\n') + more;
    return QStringLiteral("Usage: %1 %2\n%3%4\n%5").arg(kProgram, usage, description, body, kExitStatus);
}

// A negative number would read as options ("-1.23" as -1, -., -2, -3): the
// values that are numbers go behind "--", after every option.
QStringList negativeNumbersLast(const QStringList& arguments)
{
    QStringList options;
    QStringList numbers;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')) && ParseNumber(argument.toStdString()))
            numbers.push_back(argument);
        else
            options.push_back(argument);
    }
    if (numbers.isEmpty())
        return arguments;
    return options + QStringList{QStringLiteral("--")} + numbers;
}

ParsedCommandLine usageError(const QString& command, const QString& message)
{
    const QString where = command.isEmpty() ? kProgram : kProgram + QLatin1Char(' ') + command;
    return {std::nullopt, {}, QStringLiteral("%1: %2 (see %1 --help)").arg(where, message), kExitUsage};
}

// The common options given here, over those given before the command.
void takeCommon(const QCommandLineParser& parser, const CommonOptions& common, CliOptions& options,
                Checker& check, bool& timeoutGiven, bool& retriesGiven)
{
    if (parser.isSet(common.port)) {
        options.port = parser.value(common.port);
        if (options.port.isEmpty())
            check.fail(QStringLiteral("invalid --port '': a port name or device path is needed"));
    }
    if (parser.isSet(common.address))
        options.address = check.station(QStringLiteral("--address"), parser.value(common.address));
    if (parser.isSet(common.timeout)) {
        if (const auto ms = check.whole(QStringLiteral("--timeout"), parser.value(common.timeout), 1, 600000,
                                        QStringLiteral("a whole number of milliseconds")))
            options.transaction.timeout = std::chrono::milliseconds(*ms);
        timeoutGiven = true;
    }
    if (parser.isSet(common.retries)) {
        if (const auto n = check.whole(QStringLiteral("--retries"), parser.value(common.retries), 0, 100,
                                       QStringLiteral("a whole number")))
            options.transaction.retries = static_cast<int>(*n);
        retriesGiven = true;
    }
}

std::optional<Format> formatOf(const QString& text)
{
    if (text == QLatin1String("text"))
        return Format::Text;
    if (text == QLatin1String("json"))
        return Format::Json;
    if (text == QLatin1String("csv"))
        return Format::Csv;
    return std::nullopt;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments)
{
    const CommonOptions common;
    QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")},
                               QStringLiteral("Show the program's version.")};
    QCommandLineParser top;
    top.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    common.addTo(top);
    top.addOption(version);
    // -v has long been taken for the version by the window programs.
    QCommandLineOption versionAlias{QStringLiteral("v")};
    versionAlias.setFlags(QCommandLineOption::HiddenFromHelp);
    top.addOption(versionAlias);
    top.addPositionalArgument(QStringLiteral("command"), QStringLiteral("read, set, address, scan or poll."),
                              QStringLiteral("command [command options]"));
    const QString topDescription = QStringLiteral(
        "The RV7316E soil-moisture sensor over Modbus RTU (9600 baud, 8N1) from a\n"
        "terminal or a script. Results go to standard output, one record a line;\n"
        "diagnostics to standard error, one line each.\n");

    if (!top.parse(QStringList{kProgram} + arguments))
        return usageError({}, top.errorText());
    if (top.isSet(common.help))
        return {std::nullopt, helpFor(QStringLiteral("[options] command [command options]"), topDescription, top,
                                      kCommands),
                {}, kExitSuccess};
    if (top.isSet(version) || top.isSet(versionAlias))
        return {std::nullopt, kProgram + QLatin1Char(' ') + QStringLiteral(RV_VERSION) + QLatin1Char('\n'), {},
                kExitSuccess};
    QStringList rest = top.positionalArguments();
    if (rest.isEmpty())
        return usageError({}, QStringLiteral("no command given"));
    const QString name = rest.takeFirst();

    CliOptions options;
    Checker check;
    bool timeoutGiven = false;
    bool retriesGiven = false;
    takeCommon(top, common, options, check, timeoutGiven, retriesGiven);

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    common.addTo(parser);
    QCommandLineOption format{{QStringLiteral("f"), QStringLiteral("format")},
                              QStringLiteral("Output records as text, json (one object a line) or csv "
                                             "(with a header). Default text."),
                              QStringLiteral("text|json|csv")};
    QCommandLineOption force{QStringLiteral("force"), QStringLiteral("Write a value outside the range the "
                                                                     "window's label shows.")};
    QCommandLineOption from{QStringLiteral("from"), QStringLiteral("scan: the first address probed (default 1)."),
                            QStringLiteral("N")};
    QCommandLineOption oldAddress{QStringLiteral("from"), QStringLiteral("address set: the sensor's address now."),
                                  QStringLiteral("OLD")};
    QCommandLineOption to{QStringLiteral("to"), QStringLiteral("The last address probed (default 250)."),
                          QStringLiteral("N")};
    QCommandLineOption interval{QStringLiteral("interval"),
                                QStringLiteral("Start a poll every MS milliseconds, 1-86400000 (required)."),
                                QStringLiteral("MS")};
    QCommandLineOption count{QStringLiteral("count"), QStringLiteral("Stop after N polls."), QStringLiteral("N")};
    QCommandLineOption duration{QStringLiteral("duration"),
                                QStringLiteral("Stop starting polls after S seconds (decimals allowed)."),
                                QStringLiteral("S")};
    QCommandLineOption addresses{QStringLiteral("addresses"),
                                 QStringLiteral("Poll each of these addresses in turn every interval: 1, 1,3 or "
                                                "1-4 (1-250). Excludes --address."),
                                 QStringLiteral("LIST")};
    QCommandLineOption exitOnLoss{QStringLiteral("exit-on-loss"),
                                  QStringLiteral("End with status 4 when the port goes away, instead of "
                                                 "logging port-lost and waiting for it to return.")};
    QCommandLineOption csv{QStringLiteral("csv"),
                           QStringLiteral("Append one row per poll to FILE, with a header when it is new; "
                                          "every row is flushed as it is written."),
                           QStringLiteral("FILE")};

    QString usage;
    QString description;
    QStringList subArguments = rest;
    if (name == QLatin1String("read")) {
        options.command = Command::Read;
        parser.addOption(format);
        usage = QStringLiteral("read [options]");
        description = QStringLiteral("Reads holding registers 0-7 (moisture %, voltage, scaling coefficient,\n"
                                     "offset, display maximum and minimum, DA maximum and minimum) and prints\n"
                                     "one record per register: its value as the window shows it and the raw word.\n");
    } else if (name == QLatin1String("set")) {
        options.command = Command::Set;
        parser.addOption(force);
        parser.addPositionalArgument(QStringLiteral("name"), QStringLiteral("scale (0.20-6.0), offset "
                                                                            "(-10.00-10.00), max (20-100) or min (0-20)."));
        parser.addPositionalArgument(QStringLiteral("value"), QStringLiteral("The value, as the window shows it."));
        usage = QStringLiteral("set [options] scale|offset|max|min VALUE");
        description = QStringLiteral(
            "Writes one calibration parameter (to the common address 250, as the window\n"
            "does, or to --address), reads it back and prints the value the sensor holds.\n"
            "A value outside the range the window's label shows is refused unless\n"
            "--force; one the register cannot hold exactly is always refused.\n");
        subArguments = negativeNumbersLast(rest);
    } else if (name == QLatin1String("address")) {
        options.command = Command::Address;
        parser.addOption(oldAddress);
        parser.addPositionalArgument(QStringLiteral("set"), QStringLiteral("Change the address."),
                                     QStringLiteral("[set NEW]"));
        usage = QStringLiteral("address [options] [set NEW [--from OLD]]");
        description = QStringLiteral(
            "Without arguments: reads the address of the one sensor on the line (at the\n"
            "common address 250, which every sensor answers; with several sensors the\n"
            "replies collide and this is reported). address set NEW gives the sensor at\n"
            "OLD (--from, else --address, else the address read at 250) the address NEW\n"
            "(1-250) and confirms it by a read at NEW.\n");
    } else if (name == QLatin1String("scan")) {
        options.command = Command::Scan;
        parser.addOption(from);
        parser.addOption(to);
        parser.addOption(format);
        usage = QStringLiteral("scan [options] [--from N] [--to N]");
        description = QStringLiteral(
            "Probes each address with a read of register 0 and prints one record per\n"
            "sensor that answers, with its moisture. A progress bar goes to standard\n"
            "error when it is a terminal. Probes are not repeated unless --retries says so.\n");
    } else if (name == QLatin1String("poll")) {
        options.command = Command::Poll;
        parser.addOption(interval);
        parser.addOption(count);
        parser.addOption(duration);
        parser.addOption(csv);
        parser.addOption(addresses);
        parser.addOption(exitOnLoss);
        usage = QStringLiteral("poll [options] --interval MS [--addresses LIST] [--count N | --duration S] [--csv FILE]");
        description = QStringLiteral(
            "Reads registers 0-7 every MS milliseconds and prints one line per poll: the\n"
            "local time (ISO 8601, milliseconds), the values or what went wrong. At the end,\n"
            "or on Ctrl-C, a summary goes to standard error: requests, replies, timeouts,\n"
            "CRC errors, exceptions and the response times. Exits 0 when every poll was\n"
            "answered, otherwise with the status of the last failed poll.\n");
    } else {
        return usageError({}, QStringLiteral("unknown command '%1'").arg(name));
    }

    if (!parser.parse(QStringList{kProgram} + subArguments))
        return usageError(name, parser.errorText());
    if (parser.isSet(common.help))
        return {std::nullopt, helpFor(usage, description, parser), {}, kExitSuccess};
    takeCommon(parser, common, options, check, timeoutGiven, retriesGiven);
    const QStringList positional = parser.positionalArguments();

    switch (options.command) {
    case Command::Read:
    case Command::Scan:
        if (!positional.isEmpty())
            return usageError(name, QStringLiteral("unexpected argument '%1'").arg(positional.front()));
        if (parser.isSet(format)) {
            const auto chosen = formatOf(parser.value(format));
            if (!chosen)
                check.fail(QStringLiteral("invalid --format '%1': text, json or csv is needed").arg(parser.value(format)));
            else
                options.format = *chosen;
        }
        if (options.command == Command::Scan) {
            if (parser.isSet(from))
                if (const auto a = check.station(QStringLiteral("--from"), parser.value(from)))
                    options.scanFrom = *a;
            if (parser.isSet(to))
                if (const auto a = check.station(QStringLiteral("--to"), parser.value(to)))
                    options.scanTo = *a;
            if (!check.failed() && options.scanFrom > options.scanTo)
                check.fail(QStringLiteral("--from %1 is above --to %2").arg(options.scanFrom).arg(options.scanTo));
            // A probe of an empty address waits the whole timeout: a bus of
            // 250 addresses takes 25 s at 100 ms, and once is enough.
            if (!timeoutGiven)
                options.transaction.timeout = std::chrono::milliseconds(100);
            if (!retriesGiven)
                options.transaction.retries = 0;
        }
        break;
    case Command::Set: {
        if (positional.size() != 2)
            return usageError(name, positional.size() < 2 ? QStringLiteral("set needs a setting and a value")
                                                          : QStringLiteral("unexpected argument '%1'").arg(positional[2]));
        const auto setting = master::FindSetting(positional[0].toStdString());
        if (!setting)
            return usageError(name, QStringLiteral("unknown setting '%1': scale, offset, max or min").arg(positional[0]));
        const auto value = ParseNumber(positional[1].toStdString());
        if (!value)
            return usageError(name, QStringLiteral("invalid value '%1': a decimal number is needed").arg(positional[1]));
        const auto word = master::SettingWord(*setting, *value, parser.isSet(force));
        if (const auto* refusal = std::get_if<master::SettingRefusal>(&word))
            return usageError(name, QString::fromStdString(master::RefusalText(*refusal)));
        options.setting = *setting;
        options.value = *value;
        options.word = std::get<std::uint16_t>(word);
        break;
    }
    case Command::Address:
    case Command::AddressSet:
        if (positional.isEmpty()) {
            options.command = Command::Address;
            if (parser.isSet(oldAddress))
                return usageError(name, QStringLiteral("--from goes with address set"));
        } else if (positional[0] == QLatin1String("set") && positional.size() == 2) {
            options.command = Command::AddressSet;
            if (const auto a = check.station(QStringLiteral("new address"), positional[1]))
                options.newAddress = *a;
            if (parser.isSet(oldAddress))
                options.fromAddress = check.station(QStringLiteral("--from"), parser.value(oldAddress));
        } else if (positional[0] == QLatin1String("set")) {
            return usageError(name, positional.size() < 2 ? QStringLiteral("address set needs the new address")
                                                          : QStringLiteral("unexpected argument '%1'").arg(positional[2]));
        } else {
            return usageError(name, QStringLiteral("unexpected argument '%1'").arg(positional[0]));
        }
        break;
    case Command::Poll:
        if (!positional.isEmpty())
            return usageError(name, QStringLiteral("unexpected argument '%1'").arg(positional.front()));
        if (!parser.isSet(interval))
            return usageError(name, QStringLiteral("poll needs --interval MS"));
        if (const auto ms = check.whole(QStringLiteral("--interval"), parser.value(interval), 1, 86400000,
                                        QStringLiteral("a whole number of milliseconds")))
            options.intervalMs = static_cast<int>(*ms);
        if (parser.isSet(count) && parser.isSet(duration))
            return usageError(name, QStringLiteral("--count and --duration exclude each other"));
        if (parser.isSet(count))
            options.count = check.whole(QStringLiteral("--count"), parser.value(count), 1, 1000000000,
                                        QStringLiteral("a whole number"));
        if (parser.isSet(duration)) {
            const auto seconds = ParseNumber(parser.value(duration).toStdString());
            if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > 1e7)
                check.fail(QStringLiteral("invalid --duration '%1': seconds above 0 and up to 10000000 are needed")
                               .arg(parser.value(duration)));
            else
                options.durationSeconds = *seconds;
        }
        if (parser.isSet(addresses)) {
            if (options.address)
                return usageError(name, QStringLiteral("--address and --addresses exclude each other"));
            const AddressList list = ParseAddressList(parser.value(addresses).toStdString());
            if (list.addresses.empty())
                check.fail(QStringLiteral("invalid --addresses '%1': addresses 1-250 such as 1,3 or 1-4 are needed")
                               .arg(parser.value(addresses)));
            else
                options.pollAddresses = list.addresses;
        } else if (options.address) {
            options.pollAddresses = {*options.address};
        }
        options.exitOnLoss = parser.isSet(exitOnLoss);
        if (parser.isSet(csv)) {
            options.csvPath = parser.value(csv);
            if (options.csvPath.isEmpty())
                check.fail(QStringLiteral("invalid --csv '': a file name is needed"));
        }
        break;
    }
    if (check.failed())
        return usageError(name, check.error());
    return {options, {}, {}, kExitSuccess};
}

}  // namespace rv::cli
