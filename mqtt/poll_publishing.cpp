/*
 * Turns a poll run's options into a broker plan and an open spool, runs the publisher on them and
 * puts its events into lines of text. open() fills m_plan, start() moves that plan into the
 * publisher, take() hands over each reading and finish() ends the connection. m_away and m_said
 * follow an outage from connectionFailed() until the publisher reports delivering, so that it is
 * told without repeating itself. m_ended records settings the broker refused: later failures are
 * then silent and finish() does not wait.
 */
#include "mqtt/poll_publishing.h"

#include "publish/discovery_configs.h"
#include "publish/topic_names.h"

#include <QFile>
#include <QSysInfo>

#include <cstdlib>
#include <system_error>

namespace rv::mqtt {

namespace {

// How long the end of a run waits for the broker to take what is in
// flight and the offline status.
constexpr std::chrono::milliseconds kFinishWait{3000};

// The same reason for an outage is said again after this time at the
// earliest.
constexpr std::chrono::seconds kSameReasonAgain{60};

constexpr const char* kPasswordVariable = "RV7316E_MQTT_PASSWORD";

// Words a spool failure for open(), take() and the spoolFailed signal, taking the reason from
// status.error as an errno value. With no problem the text is empty, so callers check the status
// first.
std::string spoolProblemText(const std::string& directory, const publish::SpoolStatus& status)
{
    const std::string reason = std::generic_category().message(status.error);
    switch (status.problem) {
    case publish::SpoolProblem::CannotUse:
        return "cannot use the spool " + directory + ": " + reason;
    case publish::SpoolProblem::Locked:
        return "the spool " + directory + " is used by another poller";
    case publish::SpoolProblem::WriteFailed:
        return "writing the spool " + (directory.empty() ? std::string("in memory") : directory) + " failed: " + reason;
    case publish::SpoolProblem::MarkerFailed:
        return "cannot record acknowledgements in " + directory + "/acknowledged: " + reason +
               "; polling goes on, and after a restart the readings acknowledged since may be sent once more";
    case publish::SpoolProblem::None:
        break;
    }
    return {};
}

// Only 1 takes the singular: "1 reading", but "0 readings" and "2 readings".
std::string readingsText(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " reading" : " readings");
}

}  // namespace

// The URL text is built from m_options, not from settings, which has been moved from by then. This
// relies on m_options being declared before m_url, as members are initialized in that order.
PollPublishing::PollPublishing(PublishSettings settings, std::function<void(const std::string&)> say, QObject* parent)
    : QObject(parent), m_options(std::move(settings)), m_say(std::move(say)), m_url(publish::BrokerUrlText(m_options.url))
{
}

PollPublishing::~PollPublishing() = default;

bool ReadBrokerLogin(const QString& passwordFile, BrokerSettings& broker,
                     const std::function<void(const std::string&)>& say)
{
    std::optional<std::string>& password = broker.password;
    // A password file, when named, wins over the environment, and failing to open it is an error
    // rather than a reason to fall back. An empty file still sets a password, the empty one.
    if (!passwordFile.isEmpty()) {
        QFile file(passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            say("cannot read the password file " + passwordFile.toStdString() + ": " + file.errorString().toStdString());
            return false;
        }
        QByteArray line = file.readLine(4096);
        // Takes off the line end in either style, so "abc\r\n" gives "abc"; spaces are kept as
        // part of the password.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        password = line.toStdString();
    } else if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        password = std::string(fromEnvironment);
    }
    if (password && broker.user.empty()) {
        say(std::string(kPasswordVariable) + " is set but no --mqtt-user is given");
        return false;
    }
    // Tests only that the file exists, so that a mistyped path is told before any connection is
    // tried. An empty caFile means the system's CAs and skips the test.
    if (!broker.caFile.empty() && !QFile::exists(QString::fromStdString(broker.caFile))) {
        say("cannot read the CA file " + broker.caFile + ": no such file");
        return false;
    }
    return true;
}

bool PollPublishing::open(const std::string& version)
{
    const std::string prefix = m_options.topic.isEmpty()
                                   ? publish::DefaultTopicPrefix(QSysInfo::machineHostName().toStdString(),
                                                                 m_options.port.toStdString())
                                   : m_options.topic.toStdString();
    mqtt::PublishPlan& plan = m_plan;
    plan.broker.url = m_options.url;
    plan.broker.caFile = m_options.caFile.toStdString();
    plan.broker.user = m_options.user.toStdString();
    if (!ReadBrokerLogin(m_options.passwordFile, plan.broker, m_say))
        return false;
    // A broker drops an older connection when a new one brings the same client id, so the id
    // carries the topic prefix: program "rv7316e-cli" with topic "plant/a" gives
    // "rv7316e-cli:plant/a", and pollers with different topics do not push each other out.
    plan.broker.clientId = m_options.program + ":" + prefix;
    // Only the topic is set here; the will's payload stays at the "offline" that BrokerSettings
    // starts with.
    plan.broker.willTopic = publish::StatusTopic(prefix);
    plan.topicPrefix = prefix;
    plan.offlineAfter = m_options.offlineAfter;
    plan.addresses = m_options.addresses;
    // Without a discovery prefix in the options, plan.discovery is left unset.
    if (m_options.haDiscovery) {
        publish::DiscoveryPlan discovery;
        discovery.discoveryPrefix = m_options.haDiscovery->toStdString();
        discovery.topicPrefix = prefix;
        discovery.line = m_options.line.isEmpty() ? publish::DefaultLineName(QSysInfo::machineHostName().toStdString(),
                                                                             m_options.port.toStdString())
                                                  : m_options.line.toStdString();
        discovery.port = m_options.port.toStdString();
        discovery.program = m_options.program;
        discovery.version = version;
        discovery.intervalMs = m_options.intervalMs;
        // Calculated from the number of addresses, the timeout and the retries, because a round in
        // which every sensor is silent lasts much longer than the interval.
        discovery.slowestRoundMs =
            publish::SlowestRoundMs(m_options.addresses.size(), m_options.timeoutMs, m_options.retries);
        plan.discovery = discovery;
    }

    const std::string directory = m_options.spoolDirectory.toStdString();
    // Opened after the login has been read, so a run with an unusable password or CA file ends
    // before it takes the spool's lock.
    const publish::SpoolStatus opened = m_spool.open(directory, m_options.spoolMax);
    if (!opened.ok()) {
        say(spoolProblemText(directory, opened));
        return false;
    }
    // Files set aside are reported but do not stop the run; open() still succeeds.
    for (const publish::SetAsideFile& file : m_spool.setAside()) {
        // The part after the last slash: "/spool/a/7" gives "7". Without a slash, rfind() returns
        // npos, npos + 1 is 0 and the whole path is kept.
        const std::string name = file.path.substr(file.path.rfind('/') + 1);
        if (file.reason == publish::SetAsideReason::TooLarge)
            say("the spool file " + name + " is larger than any the spool writes; it is set aside unread in " +
                file.path + " and not sent");
        else
            say("the spool file " + name + " held lines that are not readings; they are set aside in " + file.path +
                " and not sent");
    }
    if (m_spool.renumbered() > 0)
        say("the spool " + directory + " held readings out of sequence; " + readingsText(m_spool.renumbered()) +
            " numbered again in the order they were stored");
    if (m_spool.waiting() > 0)
        say("the spool holds " + readingsText(m_spool.waiting()) + " from before; they go to the broker first");
    return true;
}

void PollPublishing::start()
{
    // A copy that the spoolFailed handler captures by value, since it runs long after start() has
    // returned.
    const std::string directory = m_options.spoolDirectory.toStdString();
    // Moves m_plan away, so start() can run only once after an open() that succeeded.
    m_publisher = std::make_unique<mqtt::ReadingPublisher>(std::move(m_plan), m_spool);
    connect(m_publisher.get(), &mqtt::ReadingPublisher::connectionFailed, this, &PollPublishing::connectionFailed);
    // Back only once the broker has taken something: a CONNACK alone may
    // come from a broker that then takes nothing.
    connect(m_publisher.get(), &mqtt::ReadingPublisher::delivering, this, [this] {
        // On a first connection without an earlier failure m_away is false and nothing is said.
        if (m_away)
            say(m_url + " is back; " + readingsText(m_spool.waiting()) + " from the spool go out first");
        m_away = false;
        // Forgets the reasons said, so that the next outage is reported at once even if it comes
        // within a minute for the same reason.
        m_said.clear();
    });
    connect(m_publisher.get(), &mqtt::ReadingPublisher::readingsDropped, this, [this](std::uint64_t count) {
        say("the spool is full: the oldest " + readingsText(count) + " dropped (" +
            std::to_string(m_spool.dropped()) + " in all)");
    });
    connect(m_publisher.get(), &mqtt::ReadingPublisher::spoolFailed, this,
            [this, directory](const publish::SpoolStatus& status) {
                // A marker that lags replays, it loses nothing: said, and the
                // poll goes on (the spool says it once per failure).
                if (status.problem == publish::SpoolProblem::MarkerFailed) {
                    say(spoolProblemText(directory, status));
                    return;
                }
                say(spoolProblemText(directory, status) + "; poll stopped");
                // m_ended stays false here: the broker may still be reachable, so finish() gives
                // what is in flight its 3 s.
                emit ended(PublishingEnd::SpoolFailed);
            });
    m_publisher->start();
}

void PollPublishing::connectionFailed(const QString& reason, mqtt::BrokerFailure failure, bool first)
{
    // After a refusal the user has been told and the run is ending, so further failures add
    // nothing.
    if (m_ended)
        return;
    const bool settingsWrong = failure == mqtt::BrokerFailure::BadCredentials ||
                               failure == mqtt::BrokerFailure::NotAuthorized || failure == mqtt::BrokerFailure::Tls;
    if (first && settingsWrong) {
        // Set before the signal, so that a slot calling finish() directly already gets the zero
        // wait.
        m_ended = true;
        const char* hint = failure == mqtt::BrokerFailure::Tls ? " (check --mqtt-ca and the broker's host name)"
                                                               : " (check --mqtt-user and the password)";
        say(m_url + ": " + reason.toStdString() + hint);
        emit ended(PublishingEnd::Refused);
        return;
    }
    m_away = true;
    // A new reason is said at once; one said before, again after a while:
    // a long outage still shows in the journal, a flapping one at most a
    // line per reason a minute.
    const std::string text = reason.toStdString();
    const auto now = std::chrono::steady_clock::now();
    const auto said = m_said.find(text);
    // The time is renewed only when the reason is said. Said at 0 s, it is silent at 30 s and at
    // 59 s and said again at 60 s; a different reason at 30 s is said immediately.
    if (said != m_said.end() && now - said->second < kSameReasonAgain)
        return;
    m_said[text] = now;
    say(m_url + ": " + text + "; readings wait in the spool, the broker is tried again");
}

// Needs start() to have run, as it uses m_publisher unchecked. A failure is returned to the caller
// as Failed, and this method itself does not emit ended().
master::SinkResult PollPublishing::take(const master::PollRecord& record)
{
    const publish::SpoolStatus taken = m_publisher->take(record);
    if (taken.ok())
        return master::SinkResult::Taken;
    say(spoolProblemText(m_options.spoolDirectory.toStdString(), taken) + "; poll stopped");
    return master::SinkResult::Failed;
}

// Can be called without start(), for instance after open() failed: done then runs before this
// returns. Otherwise the publisher gets the callback together with the time limit.
void PollPublishing::finish(std::function<void()> done)
{
    // Settings the broker refused will not get the readings through.
    if (m_publisher)
        m_publisher->finish(m_ended ? std::chrono::milliseconds(0) : kFinishWait, std::move(done));
    else
        done();
}

// Empty when nothing waits and nothing was dropped. Readings still waiting are lost without a
// spool directory, because a spool in memory ends with the program; with one they stay for the
// next run.
std::vector<std::string> PollPublishing::summary() const
{
    std::vector<std::string> lines;
    if (m_spool.waiting() > 0)
        lines.push_back(readingsText(m_spool.waiting()) + " not yet acknowledged by " + m_url +
                        (m_options.spoolDirectory.isEmpty() ? " (lost: no --spool)"
                                                            : " (kept in " + m_options.spoolDirectory.toStdString() + ")"));
    if (m_spool.dropped() > 0)
        lines.push_back(readingsText(m_spool.dropped()) + " dropped from the full spool");
    return lines;
}

}  // namespace rv::mqtt
