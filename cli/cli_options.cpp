/*
 * Turns the words after the program name into one CliOptions, or into text to print with an exit
 * status. Parsing takes two passes: a top-level parser reads the common options up to the
 * command's name, then a second parser, built from that command's table entry, reads the
 * remainder. Both passes fill the same CliOptions, OptionChecks and TransactionGiven, so a common
 * option after the command overrides one before it. Problems with values gather in OptionChecks
 * and are looked at once, after the entry's finish has run; help and parser errors leave earlier.
 */
#include "cli/cli_options.h"

#include "cli/command_help.h"
#include "cli/command_table.h"
#include "cli/option_checks.h"
#include "framing/numeric_text.h"
#include "options/option_row.h"
#include "serial/com_port_names.h"
#include "serial/port_name.h"
#include "serial/system_ports.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <vector>

namespace rv::cli {

namespace {

// The options every command takes; given before the command or after it.
struct CommonOptions {
    QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
                            QStringLiteral("The serial port: COM1 to COMn as the window numbers them "
                                           "(RV7316E_COMn names a device or a gateway), a device path, or a "
                                           "gateway: tcp://HOST:PORT (RTU over TCP) or mbtcp://HOST[:PORT] "
                                           "(Modbus TCP, port 502 unless given). Default COM1."),
                            QStringLiteral("COMn|DEVICE|URL")};
    QCommandLineOption address{{QStringLiteral("a"), QStringLiteral("address")},
                               QStringLiteral("The sensor's station address, 1-250 (250: the common address "
                                              "every sensor answers). Default 1; set writes to 250."),
                               QStringLiteral("N")};
    QCommandLineOption timeout{{QStringLiteral("t"), QStringLiteral("timeout")},
                               QStringLiteral("Reply timeout in milliseconds, 1-600000. Default 1000 "
                                              "(scan: 100; over a gateway 1000 for every command)."),
                               QStringLiteral("MS")};
    QCommandLineOption retries{{QStringLiteral("r"), QStringLiteral("retries")},
                               QStringLiteral("Requests repeated after a missing or bad reply, 0-100. "
                                              "Default 2 (scan: 0)."),
                               QStringLiteral("N")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Print each request and reply in hex, with its time, on standard "
                                            "error.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};

    // One instance serves both parsers, so the same lookups work before and after the command.
    // QCommandLineParser refuses an option whose name is already in use, so a command's own
    // options must not reuse p, a, t, r, h or the long names.
    void addTo(QCommandLineParser& parser) const
    {
        parser.addOption(port);
        parser.addOption(address);
        parser.addOption(timeout);
        parser.addOption(retries);
        parser.addOption(trace);
        parser.addOption(help);
    }
};

// Whether --timeout and --retries were given, before the command or after.
struct TransactionGiven {
    // CliOptions has usable defaults for both, so its values cannot tell a typed 1000 from an
    // untouched one. These flags let a command's own defaults apply just where the user said
    // nothing.
    bool timeout = false;
    bool retries = false;
};

// A negative number would read as options ("-1.23" as -1, -., -2, -3): the
// values that are numbers go behind "--", after every option.
QStringList negativeNumbersLast(const QStringList& arguments)
{
    QStringList options;
    QStringList numbers;
    for (const QString& argument : arguments) {
        // For set offset -1.5 --force the words here are offset, -1.5, --force. They leave as
        // offset, --force, --, -1.5, and the parser then yields offset and -1.5 as positional
        // arguments. A word such as -p is no number and stays with the options.
        if (argument.startsWith(QLatin1Char('-')) && ParseNumber(argument.toStdString()))
            numbers.push_back(argument);
        else
            options.push_back(argument);
    }
    if (numbers.isEmpty())
        return arguments;
    return options + QStringList{QStringLiteral("--")} + numbers;
}

// The two-argument arg() fills its places in one pass, so a %1 the user typed inside message is
// not taken for a place marker. An empty command names the program alone, for errors found before
// a command is known.
ParsedCommandLine usageError(const QString& command, const QString& message)
{
    const QString where = command.isEmpty() ? kProgram : kProgram + QLatin1Char(' ') + command;
    return {std::nullopt, {}, QStringLiteral("%1: %2 (see %1 --help)").arg(where, message), kExitUsage};
}

// The common options given here, over those given before the command.
void takeCommon(const QCommandLineParser& parser, const CommonOptions& common, CliOptions& options,
                OptionChecks& check, TransactionGiven& given)
{
    // Runs once for the words before the command and once for those after it. An option that is
    // not set leaves the earlier value alone: -p COM3 read -p COM4 ends with COM4.
    if (parser.isSet(common.port)) {
        // "com3" and "\\.\COM3" both become COM3; any COM number an
        // RV7316E_COMn variable can name is taken.
        const PortName name = parsePortName(parser.value(common.port).toStdString(), ComRange::Any);
        options.port = QString::fromStdString(portNameText(name));
        if (name.kind == PortName::Kind::Invalid && !name.problem.empty())
            check.fail(QStringLiteral("invalid --port '%1': %2")
                           .arg(parser.value(common.port), QString::fromStdString(name.problem)));
        else if (name.kind == PortName::Kind::Invalid)
            check.fail(QStringLiteral("invalid --port '%1': a port name or device path is needed")
                           .arg(parser.value(common.port)));
    }
    if (parser.isSet(common.trace))
        options.trace = true;
    if (parser.isSet(common.address))
        options.address = check.station(QStringLiteral("--address"), parser.value(common.address));
    if (parser.isSet(common.timeout)) {
        if (const auto ms = check.whole(QStringLiteral("--timeout"), parser.value(common.timeout), kTimeoutMsRange,
                                        QStringLiteral("a whole number of milliseconds")))
            options.transaction.timeout = std::chrono::milliseconds(*ms);
        // Set even when the value was refused: given means typed, and the refusal itself is held
        // by check.
        given.timeout = true;
    }
    if (parser.isSet(common.retries)) {
        if (const auto n = check.whole(QStringLiteral("--retries"), parser.value(common.retries), kRetriesRange,
                                       QStringLiteral("a whole number")))
            options.transaction.retries = static_cast<int>(*n);
        given.retries = true;
    }
}

// The command's own part of the command line: its options, arguments and
// defaults, read as its descriptor says.
ParsedCommandLine parseCommand(const CommandEntry& entry, const QStringList& rest, const CommonOptions& common,
                               CliOptions options, OptionChecks check, TransactionGiven given)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    common.addTo(parser);
    std::vector<QCommandLineOption> own;
    // own holds each parser option at the index of its entry in entry.options; the loop over the
    // takes relies on that pairing.
    own.reserve(entry.options.size());
    for (const OptionEntry& option : entry.options) {
        own.push_back(options::ToCommandLineOption(option.row));
        parser.addOption(own.back());
    }
    for (const ArgumentEntry& argument : entry.arguments)
        parser.addPositionalArgument(argument.name, argument.description, argument.syntax);

    const QStringList filled = options::WithOptionalValues(rest, entry.optionalValues);
    // parse() takes the first word for the program's name, hence kProgram in front. Unlike
    // process(), it returns on an error instead of ending the program.
    if (!parser.parse(QStringList{kProgram} + (entry.negativeArguments ? negativeNumbersLast(filled) : filled)))
        return usageError(entry.name, parser.errorText());
    // Asked before the values are judged, so read --timeout abc --help prints the help with status
    // 0. An unknown option has already been reported above.
    if (parser.isSet(common.help))
        return {std::nullopt, HelpText(entry.usage, entry.description, parser), {}, kExitSuccess};

    takeCommon(parser, common, options, check, given);
    if (entry.defaultTimeout && !given.timeout)
        options.transaction.timeout = *entry.defaultTimeout;
    // A gateway adds its own serial timing and the network's delay to the
    // sensor's: no command's wire-tuned default fits it.
    if (!given.timeout && isGatewayPort(parsePortName(options.port.toStdString(), ComRange::Any), processEnvironment))
        options.transaction.timeout = kNetworkReplyTimeout;
    if (entry.defaultRetries && !given.retries)
        options.transaction.retries = *entry.defaultRetries;

    CommandLineState state{parser, options, check};
    // Takes run in table order, not in the order typed, and an absent option keeps its CliOptions
    // default. An entry with a null take is left to finish, which asks the parser by name. For a
    // repeated option, value() gives the last one.
    for (std::size_t i = 0; i < entry.options.size(); ++i) {
        if (entry.options[i].take && parser.isSet(own[i]))
            entry.options[i].take(entry.options[i].row, parser.value(own[i]), state);
    }
    const QStringList arguments = parser.positionalArguments();
    if (entry.arguments.empty() && !arguments.isEmpty())
        check.refuse(QStringLiteral("unexpected argument '%1'").arg(arguments.front()));
    // finish runs even when a take has already failed, so it must cope with options still at their
    // defaults.
    if (entry.finish)
        entry.finish(arguments, state);

    if (const std::optional<QString> error = check.error())
        return usageError(entry.name, *error);
    return {options, {}, {}, kExitSuccess};
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments)
{
    const CommonOptions common;
    QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")},
                               QStringLiteral("Show the program's version.")};
    QCommandLineParser top;
    top.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // In Qt's default mode the top parser would go on reading options behind the command and
    // reject those it does not know. Here -p COM3 read -f json leaves read, -f, json as positional
    // arguments for the second pass.
    top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    common.addTo(top);
    top.addOption(version);
    // -v has long been taken for the version by the window programs.
    QCommandLineOption versionAlias{QStringLiteral("v")};
    versionAlias.setFlags(QCommandLineOption::HiddenFromHelp);
    top.addOption(versionAlias);
    top.addPositionalArgument(QStringLiteral("command"), CommandNames(CommandTable()) + QLatin1Char('.'),
                              QStringLiteral("command [command options]"));
    const QString topDescription = QStringLiteral(
        "The RV7316E soil-moisture sensor over Modbus RTU (9600 baud, 8N1) from a\n"
        "terminal or a script. Results go to standard output, one record a line;\n"
        "diagnostics to standard error, one line each.\n");

    if (!top.parse(QStringList{kProgram} + arguments))
        return usageError({}, top.errorText());
    if (top.isSet(common.help))
        return {std::nullopt,
                HelpText(QStringLiteral("[options] command [command options]"), topDescription, top,
                         CommandList(CommandTable())),
                {}, kExitSuccess};
    if (top.isSet(version) || top.isSet(versionAlias))
        return {std::nullopt, kProgram + QLatin1Char(' ') + QStringLiteral(RV_VERSION) + QLatin1Char('\n'), {},
                kExitSuccess};
    QStringList rest = top.positionalArguments();
    if (rest.isEmpty())
        return usageError({}, QStringLiteral("no command given"));
    const QString name = rest.takeFirst();
    const CommandEntry* entry = FindCommand(name);
    if (!entry)
        return usageError({}, QStringLiteral("unknown command '%1'").arg(name));

    CliOptions options;
    // A first value only: finishAddress replaces it with AddressSet for address set NEW.
    options.command = entry->command;
    OptionChecks check;
    TransactionGiven given;
    // A bad value found here is not reported yet. check travels on to parseCommand, so the
    // command's --help still works after it.
    takeCommon(top, common, options, check, given);
    return parseCommand(*entry, rest, common, std::move(options), std::move(check), given);
}

}  // namespace rv::cli
