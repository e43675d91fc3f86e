/*
 * Runs one forget from start to exit status. The options are copied into a plan, the forget runs
 * on the event loop until its done signal stores the result and ends the loop, and only then are
 * topics, summary and status worked out. Records go to standard output, diagnostics to standard
 * error. A login that cannot be read returns before anything is started.
 */
#include "cli/ha_forget_command.h"

#include "cli/console.h"
#include "mqtt/discovery_forget.h"
#include "mqtt/poll_publishing.h"
#include "publish/broker_url.h"

#include <QCoreApplication>
#include <QTimer>

#include <system_error>

namespace rv::cli {

int RunHaForget(const CliOptions& options)
{
    Console console;
    mqtt::ForgetPlan plan;
    // Precondition: options.mqtt holds a value, as it is dereferenced without a test.
    plan.broker.url = *options.mqtt;
    plan.broker.caFile = options.mqttCa.toStdString();
    plan.broker.user = options.mqttUser.toStdString();
    if (!mqtt::ReadBrokerLogin(options.mqttPasswordFile, plan.broker,
                               [&console](const std::string& line) { console.diagnostic(line); }))
        return kExitUsage;
    plan.line = options.line.toStdString();
    plan.broker.clientId = "rv7316e-cli:ha-forget:" + plan.line;
    plan.discoveryPrefix = options.haDiscovery.value_or(QStringLiteral("homeassistant")).toStdString();
    plan.addresses = {options.pollAddresses.begin(), options.pollAddresses.end()};
    // pollAddresses counts only with forgetSome set; otherwise the plan goes out with an empty
    // address list.
    if (!options.forgetSome)
        plan.addresses.clear();

    mqtt::DiscoveryForget forget(plan);
    mqtt::ForgetResult result;
    // On the program's one event loop, as every command runs: started from
    // it, so that a forget that ends at once still ends the loop.
    QObject::connect(&forget, &mqtt::DiscoveryForget::done, &forget, [&result](const mqtt::ForgetResult& ended) {
        result = ended;
        QCoreApplication::exit();
    });
    QTimer::singleShot(0, &forget, [&forget] { forget.start(); });
    QCoreApplication::exec();

    const std::string url = publish::BrokerUrlText(plan.broker.url);
    // A failure returns before the loop below, so no topic is listed, not even one already in
    // result.removed.
    if (result.failure) {
        console.diagnostic(url + ": " + result.reason.toStdString());
        return kExitBroker;
    }
    for (const std::string& topic : result.removed)
        console.record(topic);
    if (console.output().state() == RecordOutput::State::Failed)
        console.diagnostic("writing standard output failed: " + std::generic_category().message(console.output().error()));
    // Counts what was removed, not what was written: with three topics removed and standard output
    // failed, the line still says 3 configs, while the status is kExitOutput.
    const std::size_t count = result.removed.size();
    console.diagnostic(count == 0 ? "no configs of line " + plan.line + " found under " + plan.discoveryPrefix
                                  : std::to_string(count) + (count == 1 ? " config" : " configs") + " of line " +
                                        plan.line + " removed");
    return console.output().state() == RecordOutput::State::Failed ? kExitOutput : kExitSuccess;
}

}  // namespace rv::cli
