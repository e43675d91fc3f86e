/*
 * Describes each command as data: its names and help texts, its options with the function that
 * takes each value, its defaults, and a finish that judges the command line as a whole. For a
 * chosen entry the parser first calls the takes of the options that were given, then finish; both
 * write to the CliOptions in CommandLineState and record problems in its check. A take sees one
 * value, so rules between options, required options and positional arguments belong to the
 * finishes. The table is built once, on first use, and its order is the order of the help.
 */
#include "cli/command_table.h"

#include "framing/numeric_text.h"
#include "options/publishing_rows.h"
#include "master/setting_values.h"
#include "publish/broker_url.h"
#include "publish/publish_option_values.h"
#include "publish/topic_names.h"
#include "trend/address_list.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <variant>

namespace rv::cli {

namespace {

using namespace std::chrono_literals;

// The upper end is 24 hours in milliseconds and fits an int, which the cast in takeInterval needs.
// The option's help text repeats both bounds and has to follow a change here.
constexpr WholeRange kIntervalMsRange{1, 86400000};
// The upper end fits a long of 32 bits, so the count can be stored as a long on Windows too.
constexpr WholeRange kCountRange{1, 1000000000};

// The same words parseCommand uses for commands that declare no arguments; the finishes need them
// for an argument too many or out of place.
QString unexpected(const QString& argument)
{
    return QStringLiteral("unexpected argument '%1'").arg(argument);
}

// The options' takes.

void takeFormat(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // The comparison is exact, so JSON in capitals is refused. Without --format this function does
    // not run and CliOptions keeps Format::Text.
    if (value == QLatin1String("text"))
        state.options.format = Format::Text;
    else if (value == QLatin1String("json"))
        state.options.format = Format::Json;
    else if (value == QLatin1String("csv"))
        state.options.format = Format::Csv;
    else
        state.check.fail(QStringLiteral("invalid --format '%1': text, json or csv is needed").arg(value));
}

// poll has its own enum and its own take because its formats differ: json is refused here, where
// jsonl is the name, and influx exists for poll alone. The names must match those in kPollFormat's
// help.
void takePollFormat(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    if (value == QLatin1String("text"))
        state.options.pollFormat = PollFormat::Text;
    else if (value == QLatin1String("csv"))
        state.options.pollFormat = PollFormat::Csv;
    else if (value == QLatin1String("jsonl"))
        state.options.pollFormat = PollFormat::Jsonl;
    else if (value == QLatin1String("influx"))
        state.options.pollFormat = PollFormat::Influx;
    else
        state.check.fail(QStringLiteral("invalid --format '%1': text, csv, jsonl or influx is needed").arg(value));
}

void takeScanFrom(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // A refused value leaves scanFrom at its default of 1. finishScan therefore looks at check
    // before it compares the two ends.
    if (const auto a = state.check.station(QStringLiteral("--from"), value))
        state.options.scanFrom = *a;
}

void takeScanTo(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    if (const auto a = state.check.station(QStringLiteral("--to"), value))
        state.options.scanTo = *a;
}

void takeInterval(const options::OptionRow& row, const QString& value, CommandLineState& state)
{
    // row.range is dereferenced without a test, so a row that uses this take must carry a range;
    // the interval row in makeTable is built with kIntervalMsRange for that reason.
    if (const auto ms = state.check.whole(QStringLiteral("--interval"), value, *row.range,
                                          QStringLiteral("a whole number of milliseconds")))
        state.options.intervalMs = static_cast<int>(*ms);
}

void takeCount(const options::OptionRow& row, const QString& value, CommandLineState& state)
{
    // The result is assigned as it comes: a refused value leaves count empty, the same state as no
    // --count at all, and the recorded problem is what stops the command.
    state.options.count = state.check.whole(QStringLiteral("--count"), value, *row.range, QStringLiteral("a whole number"));
}

void takeDuration(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    const auto seconds = ParseNumber(value.toStdString());
    // The isfinite test is needed for NaN, which would pass both comparisons because each is false
    // for it. 0.5 and 10000000 are taken; 0 and -1 are refused.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > 1e7)
        state.check.fail(
            QStringLiteral("invalid --duration '%1': seconds above 0 and up to 10000000 are needed").arg(value));
    else
        state.options.durationSeconds = *seconds;
}

void takeCsv(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // A value of "-" is stored like a file name here; finishPoll gives it its meaning of standard
    // output, since that also depends on --format and --csv-rotate.
    state.options.csvPath = value;
    if (value.isEmpty())
        state.check.fail(QStringLiteral("invalid --csv '': a file name is needed"));
    state.check.utf8(QStringLiteral("--csv"), value);
}

void takeCsvRotate(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // none leaves the default in place, but the option still counts as given: finishPoll refuses
    // --csv-rotate none without a --csv file just as it refuses daily.
    if (value == QLatin1String("daily"))
        state.options.csvRotation = master::LogRotation::Daily;
    else if (value != QLatin1String("none"))
        state.check.fail(QStringLiteral("invalid --csv-rotate '%1': daily or none is needed").arg(value));
}

void takeMqtt(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // The result holds either the parsed URL or an error with its reason, so the URL is stored
    // only in the branch without an error. options.mqtt then doubles as the sign that a broker was
    // named, which the finishes test before they look at its tls.
    const auto url = publish::ParseBrokerUrl(value.toStdString());
    if (const auto* error = std::get_if<publish::BrokerUrlError>(&url))
        state.check.fail(QStringLiteral("invalid --mqtt '%1': %2").arg(value, QString::fromStdString(error->reason)));
    else
        state.options.mqtt = std::get<publish::BrokerUrl>(url);
}

// A topic prefix for --mqtt-topic and --ha-discovery.
std::optional<QString> topicPrefix(const QString& option, const QString& value, CommandLineState& state)
{
    // The encoding is checked before the value is converted and handed to TopicPrefixProblem. An
    // empty result means the problem is already recorded, so the callers just skip the assignment;
    // a good prefix comes back unchanged.
    if (!state.check.utf8(option, value))
        return std::nullopt;
    if (const auto problem = publish::TopicPrefixProblem(value.toStdString())) {
        state.check.fail(QStringLiteral("invalid %1 '%2': %3").arg(option, value, QString::fromStdString(*problem)));
        return std::nullopt;
    }
    return value;
}

void takeMqttTopic(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // On a refusal mqttTopic stays empty, which is also its state when the option is absent.
    if (const auto prefix = topicPrefix(QStringLiteral("--mqtt-topic"), value, state))
        state.options.mqttTopic = *prefix;
}

void takeLine(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // utf8 records its own problem, so this leaves without another message, and LineNameProblem
    // does not see a value that failed the encoding check.
    if (!state.check.utf8(QStringLiteral("--line"), value))
        return;
    if (const auto problem = publish::LineNameProblem(value.toStdString()))
        state.check.fail(QStringLiteral("invalid --line '%1': %2").arg(value, QString::fromStdString(*problem)));
    else
        state.options.line = value;
}

void takeHaDiscovery(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // haDiscovery is an optional, unlike mqttTopic, so that an absent option can be told from a
    // given one without relying on an empty string.
    if (const auto prefix = topicPrefix(QStringLiteral("--ha-discovery"), value, state))
        state.options.haDiscovery = *prefix;
}

// A name (of a file, a directory, a login) that must not be empty.
bool named(const QString& option, const QString& value, CommandLineState& state)
{
    // An empty value gets one message: the && below keeps utf8 from being asked about it. The
    // takes store a value only when this returns true, so an empty string in CliOptions keeps
    // meaning that the option was not given.
    if (value.isEmpty())
        state.check.fail(QStringLiteral("invalid %1 '': a name is needed").arg(option));
    return !value.isEmpty() && state.check.utf8(option, value);
}

void takeMqttCa(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    if (named(QStringLiteral("--mqtt-ca"), value, state))
        state.options.mqttCa = value;
}

void takeMqttUser(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // finishPoll and finishHaForget test mqttUser for emptiness to see whether a password file has
    // a user to go with, so an empty name must not be stored as a login.
    if (named(QStringLiteral("--mqtt-user"), value, state))
        state.options.mqttUser = value;
}

void takeMqttPasswordFile(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // Only the file's name is kept; the file is not opened while the command line is parsed, so a
    // missing file is no usage error here.
    if (named(QStringLiteral("--mqtt-password-file"), value, state))
        state.options.mqttPasswordFile = value;
}

void takeSpool(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // An empty spoolDirectory means a spool in memory, so --spool '' has to be refused: stored as
    // it is, it would silently give up the directory the user asked for.
    if (named(QStringLiteral("--spool"), value, state))
        state.options.spoolDirectory = value;
}

void takeOfflineAfter(const options::OptionRow& row, const QString& value, CommandLineState& state)
{
    // The range comes from the row that PublishingRows supplies, so that row must have one.
    // Without the option, offlineAfter stays at 3.
    if (const auto n = state.check.whole(QStringLiteral("--offline-after"), value, *row.range,
                                         QStringLiteral("a whole number of polls")))
        state.options.offlineAfter = static_cast<int>(*n);
}

// 4096, 64K, 64KiB, 256M, 256MiB, 1G: binary units.
void takeSpoolMax(const options::OptionRow&, const QString& value, CommandLineState& state)
{
    // No limit is tested here: the lower bound named in the message is left to ParseSpoolSize, and
    // the two must agree. Without the option, spoolMax stays at 256 * 1024 * 1024 bytes.
    if (const std::optional<std::uint64_t> bytes = publish::ParseSpoolSize(value.toStdString()))
        state.options.spoolMax = *bytes;
    else
        state.check.fail(QStringLiteral("invalid --spool-max '%1': a size from 4096 bytes, such as 64M or 1G, "
                                        "is needed").arg(value));
}

void takeExitOnLoss(const options::OptionRow&, const QString&, CommandLineState& state)
{
    // The option has no value, and a take runs only for an option that was given, so being called
    // is all the information there is.
    state.options.exitOnLoss = true;
}

// The commands' finishes.

void finishScan(const QStringList&, CommandLineState& state)
{
    const CliOptions& options = state.options;
    // After a failed --from or --to the range would be compared with a default the user did not
    // type, giving a second, misleading message. Equal ends are fine: --from 5 --to 5 probes one
    // address. --from 20 --to 10 is refused, and so would be --from 20 with a --to left below it.
    if (!state.check.failed() && options.scanFrom > options.scanTo)
        state.check.fail(QStringLiteral("--from %1 is above --to %2").arg(options.scanFrom).arg(options.scanTo));
}

void finishSet(const QStringList& arguments, CommandLineState& state)
{
    // The count is settled first because the code below indexes both arguments. With three or
    // more, arguments[2] is the first one too many: set scale 1.5 7 complains about 7.
    if (arguments.size() != 2) {
        state.check.refuse(arguments.size() < 2 ? QStringLiteral("set needs a setting and a value") : unexpected(arguments[2]));
        return;
    }
    const auto setting = master::FindSetting(arguments[0].toStdString());
    if (!setting) {
        state.check.refuse(QStringLiteral("unknown setting '%1': scale, offset, max or min").arg(arguments[0]));
        return;
    }
    // A negative value arrives here as a plain argument because the entry sets negativeArguments,
    // which makes parseCommand move it behind "--".
    const auto value = ParseNumber(arguments[1].toStdString());
    if (!value) {
        state.check.refuse(QStringLiteral("invalid value '%1': a decimal number is needed").arg(arguments[1]));
        return;
    }
    // --force has a null take in the table; this is where it is read. It is passed to SettingWord
    // and does not skip it, so a value can still be refused with --force given.
    const auto word = master::SettingWord(*setting, *value, state.parser.isSet(QStringLiteral("force")));
    if (const auto* refusal = std::get_if<master::SettingRefusal>(&word)) {
        state.check.refuse(QString::fromStdString(master::RefusalText(*refusal)));
        return;
    }
    // The three are stored together after the last check, so setting, value and the register word
    // belong to the same request.
    state.options.setting = *setting;
    state.options.value = *value;
    state.options.word = std::get<std::uint16_t>(word);
}

// address alone reads the address, address set NEW changes it; --from
// belongs to the second.
void finishAddress(const QStringList& arguments, CommandLineState& state)
{
    // The table gives --from a null take because its meaning depends on the arguments, which are
    // known only here.
    const bool fromGiven = state.parser.isSet(QStringLiteral("from"));
    if (arguments.isEmpty()) {
        state.options.command = Command::Address;
        if (fromGiven)
            state.check.refuse(QStringLiteral("--from goes with address set"));
    } else if (arguments[0] == QLatin1String("set") && arguments.size() == 2) {
        // Replaces the Command::Address the table entry started with. address set 7 --from 3 ends
        // as AddressSet with newAddress 7 and fromAddress 3.
        state.options.command = Command::AddressSet;
        if (const auto a = state.check.station(QStringLiteral("new address"), arguments[1]))
            state.options.newAddress = *a;
        // Without --from, fromAddress stays empty, so the command can tell that the old address
        // has to come from somewhere else, as the help text describes.
        if (fromGiven)
            state.options.fromAddress = state.check.station(QStringLiteral("--from"), state.parser.value(QStringLiteral("from")));
    } else if (arguments[0] == QLatin1String("set")) {
        // The size is not 2 here, so it is either set alone or at least three arguments; address
        // set 7 8 complains about 8.
        state.check.refuse(arguments.size() < 2 ? QStringLiteral("address set needs the new address")
                                                : unexpected(arguments[2]));
    } else {
        // Reached when the first word is not set: address 7 is refused instead of being read as a
        // new address.
        state.check.refuse(unexpected(arguments[0]));
    }
}

void finishPoll(const QStringList&, CommandLineState& state)
{
    const QCommandLineParser& parser = state.parser;
    CliOptions& options = state.options;
    // intervalMs has a default of 1000, so its value cannot show whether the option was given; the
    // parser is asked instead.
    if (!parser.isSet(QStringLiteral("interval")))
        state.check.refuse(QStringLiteral("poll needs --interval MS"));
    if (parser.isSet(QStringLiteral("count")) && parser.isSet(QStringLiteral("duration")))
        state.check.refuse(QStringLiteral("--count and --duration exclude each other"));
    // --addresses has a null take because it must be weighed against --address, which may stand
    // before the command: -a 3 poll --addresses 1,2 is refused.
    if (parser.isSet(QStringLiteral("addresses"))) {
        if (options.address)
            state.check.refuse(QStringLiteral("--address and --addresses exclude each other"));
        const QString text = parser.value(QStringLiteral("addresses"));
        const AddressList list = ParseAddressList(text.toStdString());
        // An empty list is how ParseAddressList's result shows text it could not use, so
        // pollAddresses is replaced only by a list with at least one address.
        if (list.addresses.empty())
            state.check.fail(
                QStringLiteral("invalid --addresses '%1': addresses 1-250 such as 1,3 or 1-4 are needed").arg(text));
        else
            options.pollAddresses = list.addresses;
    } else if (options.address) {
        // A single --address becomes a list of one, so the poll has one place to look. With
        // neither option, pollAddresses keeps its default of address 1.
        options.pollAddresses = {*options.address};
    }
    // Must come before the next block, which clears csvPath for "-". Standard output cannot be
    // split into a file a day, so "-" is refused with --csv-rotate just like a missing file.
    if (parser.isSet(QStringLiteral("csv-rotate")) && (options.csvPath.isEmpty() || options.csvPath == QLatin1String("-")))
        state.check.refuse(QStringLiteral("--csv-rotate goes with --csv FILE"));
    if (options.csvPath == QLatin1String("-")) {
        // The isSet test matters: without --format, pollFormat is still Text, and --csv - alone
        // would be refused. --csv - --format csv says the same thing twice and is accepted.
        if (parser.isSet(QStringLiteral("format")) && options.pollFormat != PollFormat::Csv)
            state.check.refuse(QStringLiteral("--csv - writes CSV to standard output; it excludes --format %1")
                                   .arg(parser.value(QStringLiteral("format"))));
        // From here --csv - is the same as --format csv. The path is cleared so that a file named
        // "-" is not taken for the log.
        options.pollFormat = PollFormat::Csv;
        options.csvPath.clear();
    }
    // Options that make sense only with a broker are refused by name instead of being ignored. The
    // return also protects the code below, which dereferences options.mqtt.
    if (!options.mqtt) {
        for (const QString& name : options::BrokerOnlyOptions()) {
            if (parser.isSet(name))
                state.check.refuse(QStringLiteral("--%1 goes with --mqtt").arg(name));
        }
        return;
    }
    // A CA file has no use on a connection without TLS, so giving one suggests the wrong URL
    // scheme; it is refused, not dropped.
    if (!options.mqtt->tls && parser.isSet(QStringLiteral("mqtt-ca")))
        state.check.refuse(QStringLiteral("--mqtt-ca goes with an mqtts:// broker"));
    if (parser.isSet(QStringLiteral("mqtt-password-file")) && options.mqttUser.isEmpty())
        state.check.refuse(QStringLiteral("--mqtt-password-file needs --mqtt-user"));
}

// Copied into the entries of read and scan, which share takeFormat; poll has kPollFormat under the
// same two names, so one command can hold only one of them.
const OptionEntry kFormat{{QStringLiteral("f"), QStringLiteral("format")},
                         QStringLiteral("Output records as text, json (one object a line) or csv (with a header). "
                                        "Default text."),
                         QStringLiteral("text|json|csv"),
                         takeFormat};

const OptionEntry kPollFormat{{QStringLiteral("f"), QStringLiteral("format")},
                             QStringLiteral("Output records as text, csv (the log's columns, with a header), jsonl "
                                            "(one JSON object a line) or influx (InfluxDB line protocol). Default "
                                            "text."),
                             QStringLiteral("text|csv|jsonl|influx"),
                             takePollFormat};

// The options publishing takes, in the order --help lists them, after
// the command's own; only those named, when names are given.
std::vector<OptionEntry> withPublishing(std::vector<OptionEntry> entries, const QStringList& only = {})
{
    // Pairs each row with its take by the row's first name, the long one without dashes. The texts
    // and ranges come from PublishingRows, the effect on CliOptions from here.
    const std::pair<const char*, OptionEntry::Take> takes[] = {
        {"mqtt", takeMqtt},
        {"mqtt-ca", takeMqttCa},
        {"mqtt-topic", takeMqttTopic},
        {"line", takeLine},
        {"mqtt-user", takeMqttUser},
        {"mqtt-password-file", takeMqttPasswordFile},
        {"offline-after", takeOfflineAfter},
        {"ha-discovery", takeHaDiscovery},
        {"spool", takeSpool},
        {"spool-max", takeSpoolMax},
    };
    for (options::OptionRow& row : options::PublishingRows(options::HelpLanguage::English)) {
        // An empty only means no selection, so poll gets all the rows. ha-forget passes six names,
        // and for it an option such as --spool is unknown to the parser.
        if (!only.isEmpty() && !only.contains(row.names.constFirst()))
            continue;
        const auto take = std::find_if(std::begin(takes), std::end(takes), [&](const auto& named) {
            return row.names.constFirst() == QLatin1String(named.first);
        });
        // The name is compared before row is moved from. A row without a partner in takes gets a
        // null take: the parser accepts it, but its value goes nowhere unless a finish reads it,
        // so a new row usually needs a new pair above.
        entries.emplace_back(std::move(row), take == std::end(takes) ? nullptr : take->second);
    }
    return entries;
}

void finishHaForget(const QStringList&, CommandLineState& state)
{
    const QCommandLineParser& parser = state.parser;
    CliOptions& options = state.options;
    // No return follows, so that the other rules are still checked; the later test of tls
    // therefore has to ask for options.mqtt again.
    if (!options.mqtt)
        state.check.refuse(QStringLiteral("ha-forget needs --mqtt URL"));
    // poll may leave the line's name out and have it derived from host and port, but removal needs
    // it spelled out. The parser is asked, not options.line, since that is also empty after a
    // refused name.
    if (!parser.isSet(QStringLiteral("line")))
        state.check.refuse(QStringLiteral("ha-forget needs --line NAME"));
    if (parser.isSet(QStringLiteral("addresses"))) {
        const QString text = parser.value(QStringLiteral("addresses"));
        const AddressList list = ParseAddressList(text.toStdString());
        if (list.addresses.empty())
            state.check.fail(
                QStringLiteral("invalid --addresses '%1': addresses 1-250 such as 1,3 or 1-4 are needed").arg(text));
        options.pollAddresses = list.addresses;
        // pollAddresses holds address 1 by default, so the list alone cannot tell --addresses 1
        // from no --addresses. This flag does, and without it the whole line is meant.
        options.forgetSome = true;
    }
    if (options.mqtt && !options.mqtt->tls && parser.isSet(QStringLiteral("mqtt-ca")))
        state.check.refuse(QStringLiteral("--mqtt-ca goes with an mqtts:// broker"));
    if (parser.isSet(QStringLiteral("mqtt-password-file")) && options.mqttUser.isEmpty())
        state.check.refuse(QStringLiteral("--mqtt-password-file needs --mqtt-user"));
}

std::vector<CommandEntry> makeTable()
{
    // CommandList and CommandNames follow the order of the entries. Designated initializers must
    // keep the order in which CommandEntry declares its members; a member left out keeps its
    // default, such as no finish for read, which has no rules beyond its single option.
    std::vector<CommandEntry> table;
    table.push_back({
        .name = QStringLiteral("read"),
        .command = Command::Read,
        .usage = QStringLiteral("read [options]"),
        .description = QStringLiteral(
            "Reads holding registers 0-7 (moisture %, voltage, scaling coefficient,\n"
            "offset, display maximum and minimum, DA maximum and minimum) and prints\n"
            "one record per register: its value as the window shows it and the raw word.\n"),
        .summary = {{QStringLiteral("read"), QStringLiteral("registers 0-7, decoded and raw")}},
        .options = {kFormat},
    });
    // --force and the two arguments are read by finishSet, so they have no takes.
    // negativeArguments lets set offset -1.23 work, where the value would otherwise be parsed as
    // an option. The ranges in the texts are plain words and do not steer the check.
    table.push_back({
        .name = QStringLiteral("set"),
        .command = Command::Set,
        .usage = QStringLiteral("set [options] scale|offset|max|min VALUE"),
        .description = QStringLiteral(
            "Writes one calibration parameter (to the common address 250, as the window\n"
            "does, or to --address), reads it back and prints the value the sensor holds.\n"
            "A value outside the range the window's label shows is refused unless\n"
            "--force; one the register cannot hold exactly is always refused.\n"),
        .summary = {{QStringLiteral("set scale|offset|max|min VALUE"),
                     QStringLiteral("write a calibration parameter and read it back")}},
        .options = {{{QStringLiteral("force")},
                     QStringLiteral("Write a value outside the range the window's label shows."),
                     {},
                     nullptr}},
        .arguments = {{QStringLiteral("name"),
                       QStringLiteral("scale (0.20-6.0), offset (-10.00-10.00), max (20-100) or min (0-20)."),
                       {}},
                      {QStringLiteral("value"), QStringLiteral("The value, as the window shows it."), {}}},
        .negativeArguments = true,
        .finish = finishSet,
    });
    // One entry serves two commands: the table says Command::Address, and finishAddress turns it
    // into AddressSet when the arguments ask for it. That is why the summary has two lines while
    // the name appears once in the phrase CommandNames builds.
    table.push_back({
        .name = QStringLiteral("address"),
        .command = Command::Address,
        .usage = QStringLiteral("address [options] [set NEW [--from OLD]]"),
        .description = QStringLiteral(
            "Without arguments: reads the address of the one sensor on the line (at the\n"
            "common address 250, which every sensor answers; with several sensors the\n"
            "replies collide and this is reported). address set NEW gives the sensor at\n"
            "OLD (--from, else --address, else the address read at 250) the address NEW\n"
            "(1-250) and confirms it by a read at NEW. Nothing is written unless OLD\n"
            "answers and NEW does not (OLD 250: unless exactly one sensor answers 250);\n"
            "when the write's echo is lost, the sensor is looked for at NEW, and the\n"
            "write is sent again only while it still answers at OLD.\n"),
        .summary = {{QStringLiteral("address"), QStringLiteral("the address of the one sensor on the line")},
                    {QStringLiteral("address set NEW [--from OLD]"),
                     QStringLiteral("change a sensor's address and confirm it")}},
        .options = {{{QStringLiteral("from")},
                     QStringLiteral("address set: the sensor's address now."),
                     QStringLiteral("OLD"),
                     nullptr}},
        .arguments = {{QStringLiteral("set"), QStringLiteral("Change the address."), QStringLiteral("[set NEW]")}},
        .finish = finishAddress,
    });
    // Both defaults yield to --timeout and --retries. With --retries 2 a silent address costs
    // three waits, so an empty bus of 250 takes 75 s at 100 ms. Over a gateway parseCommand
    // replaces the 100 ms with the longer network timeout, but leaves the 0 retries.
    table.push_back({
        .name = QStringLiteral("scan"),
        .command = Command::Scan,
        .usage = QStringLiteral("scan [options] [--from N] [--to N]"),
        .description = QStringLiteral(
            "Probes each address with a read of register 0 and prints one record per\n"
            "sensor that answers, with its moisture. A progress bar goes to standard\n"
            "error when it is a terminal. Probes are not repeated unless --retries says so.\n"),
        .summary = {{QStringLiteral("scan [--from N] [--to N]"),
                     QStringLiteral("list the sensors that answer on the line")}},
        .options = {{{QStringLiteral("from")},
                     QStringLiteral("scan: the first address probed (default 1)."),
                     QStringLiteral("N"),
                     takeScanFrom},
                    {{QStringLiteral("to")}, QStringLiteral("The last address probed (default 250)."),
                     QStringLiteral("N"), takeScanTo},
                    kFormat},
        // A probe of an empty address waits the whole timeout: a bus of
        // 250 addresses takes 25 s at 100 ms, and once is enough.
        .defaultTimeout = 100ms,
        .defaultRetries = 0,
        .finish = finishScan,
    });
    // The interval and count entries are built from an OptionRow because their takes need its
    // range; duration has no range there and checks its own limits. addresses has a null take and
    // is read by finishPoll. The publishing options follow poll's own, in the help as in the
    // table, and optionalValues goes to parseCommand, which applies it before parsing.
    table.push_back({
        .name = QStringLiteral("poll"),
        .command = Command::Poll,
        .usage = QStringLiteral(
            "poll [options] --interval MS [--addresses LIST] [--count N | --duration S] [--csv FILE]"),
        .description = QStringLiteral(
            "Reads registers 0-7 of each address in turn, one round every MS milliseconds,\n"
            "and prints one line per poll: the local time (ISO 8601, milliseconds), the\n"
            "address, the values or what went wrong. A silent sensor costs its own timeout\n"
            "and retries in each round; the others keep the interval. When the port goes\n"
            "away, each address of the round gets a port-lost line and polling resumes when\n"
            "the port returns (--exit-on-loss ends with status 4 instead); --count and\n"
            "--duration still end the run. At the end, or on Ctrl-C, a summary goes to\n"
            "standard error: requests, replies, timeouts, CRC errors, exceptions and the\n"
            "response times. Exits 0 when every poll was answered, otherwise with the\n"
            "status of the last failed poll (6 when a --csv row or standard output could\n"
            "not be written). With --csv, each row is logged before its line is printed,\n"
            "and a slow reader of standard output loses lines, never rows or the beat.\n"),
        .summary = {{QStringLiteral("poll --interval MS [--addresses LIST] [--count N | --duration S] [--csv FILE]"),
                     QStringLiteral("read registers 0-7 of each address again and again")}},
        .options = withPublishing({{options::OptionRow{{QStringLiteral("interval")},
                                                       QStringLiteral("MS"),
                                                       QStringLiteral("Start a poll every MS milliseconds, "
                                                                      "1-86400000 (required)."),
                                                       kIntervalMsRange},
                                    takeInterval},
                                   {options::OptionRow{{QStringLiteral("count")},
                                                       QStringLiteral("N"),
                                                       QStringLiteral("Stop after N rounds (a round polls each "
                                                                      "address once)."),
                                                       kCountRange},
                                    takeCount},
                    {{QStringLiteral("duration")},
                     QStringLiteral("Stop starting polls after S seconds (decimals allowed)."),
                     QStringLiteral("S"),
                     takeDuration},
                    {{QStringLiteral("csv")},
                     QStringLiteral("Append one row per poll to FILE, with a header when it is new; "
                                    "every row is written through at once. A file with other columns, "
                                    "one another program writes to, or anything but a regular file is "
                                    "refused. A FILE renamed or removed during the run is made again."),
                     QStringLiteral("FILE"),
                     takeCsv},
                    {{QStringLiteral("csv-rotate")},
                     QStringLiteral("daily: a file a local day, FILE's name with the date before .csv "
                                    "(NAME-YYYY-MM-DD.csv), each with its header; a row goes to the file of "
                                    "its own day. none (the default): one file."),
                     QStringLiteral("daily|none"),
                     takeCsvRotate},
                    {{QStringLiteral("addresses")},
                     QStringLiteral("Poll each of these addresses in turn every interval: 1, 1,3 or 1-4 (1-250). "
                                    "Excludes --address."),
                     QStringLiteral("LIST"),
                     nullptr},
                    {{QStringLiteral("exit-on-loss")},
                     QStringLiteral("End with status 4 when the port goes away, instead of logging port-lost "
                                    "and waiting for it to return."),
                     {},
                     takeExitOnLoss},
                    kPollFormat}),
        .optionalValues = options::PublishingOptionalValues(),
        .finish = finishPoll,
    });
    // Takes only the publishing options needed to reach the broker and name the line's devices.
    // addresses is read by finishHaForget, which also insists on --mqtt and --line, as the parser
    // itself has no notion of a required option.
    table.push_back({
        .name = QStringLiteral("ha-forget"),
        .command = Command::HaForget,
        .usage = QStringLiteral("ha-forget --mqtt URL --line NAME [--addresses LIST] [options]"),
        .description = QStringLiteral(
            "Removes a line's devices from Home Assistant: reads the retained discovery configs\n"
            "that the line's poller published (2 s), publishes an empty retained message on\n"
            "each and prints its topic. With --addresses only those sensors' devices go,\n"
            "otherwise every device of the line, the line's own too. A poller still running\n"
            "publishes a sensor's configs again on its next connect; stop it first.\n"),
        .summary = {{QStringLiteral("ha-forget --mqtt URL --line NAME [--addresses LIST]"),
                     QStringLiteral("remove a line's devices from Home Assistant")}},
        .options = withPublishing({{{QStringLiteral("addresses")},
                                    QStringLiteral("Only the devices of these addresses: 1, 1,3 or 1-4 (1-250)."),
                                    QStringLiteral("LIST"),
                                    nullptr}},
                                  {QStringLiteral("mqtt"), QStringLiteral("mqtt-ca"), QStringLiteral("line"),
                                   QStringLiteral("mqtt-user"), QStringLiteral("mqtt-password-file"),
                                   QStringLiteral("ha-discovery")}),
        .optionalValues = options::PublishingOptionalValues(),
        .finish = finishHaForget,
    });
    return table;
}

}  // namespace

std::span<const CommandEntry> CommandTable()
{
    // A local static is built on the first call and lives until the program ends, so the span and
    // the pointers from FindCommand stay valid. The entries copy kFormat and kPollFormat, which
    // are set up at program start: a call from another file's static initializer could come before
    // them.
    static const std::vector<CommandEntry> table = makeTable();
    return table;
}

const CommandEntry* FindCommand(const QString& name)
{
    // Names match exactly, with case and without abbreviations. The null result for an unknown
    // name is what ParseCommandLine turns into its usage error.
    for (const CommandEntry& entry : CommandTable()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

}  // namespace rv::cli
