/*
 * One table holds the publishing options with their help in both languages. PublishingRows picks a
 * language and makes the rows a parser takes, while BrokerOnlyOptions walks the same table for
 * names alone, so a row added there reaches both. The optional values stand apart and repeat their
 * option's name, which has to stay equal to the table's.
 */
#include "options/publishing_rows.h"

#include "publish/publish_option_values.h"

namespace rv::options {

namespace {

// One publishing option's help in each language.
struct PublishingHelp {
    const char* name;
    const char* valueName;
    QString english;
    QString chinese;
    // Stays empty in a row that gives no range; of the rows below only offline-after sets one.
    std::optional<WholeRange> range{};
};

std::vector<PublishingHelp> publishingHelp()
{
    // The order here is the order of both lists made from this table. It is built anew on each
    // call, so callers own what they get.
    return {
        {"mqtt", "URL",
         QStringLiteral("Publish every reading to this MQTT broker: mqtt://HOST[:PORT] (1883) or "
                        "mqtts://HOST[:PORT] (TLS, 8883)."),
         QStringLiteral("把每个读数发布到此 MQTT 代理：mqtt://HOST[:PORT]（1883）或 "
                        "mqtts://HOST[:PORT]（TLS，8883），与 rv7316e-cli poll --mqtt 相同。")},
        {"mqtt-ca", "FILE",
         QStringLiteral("mqtts: the CA certificate (PEM) the broker's certificate is checked "
                        "against. Default: the system's CAs."),
         QStringLiteral("mqtts：用来检查代理证书的 CA 证书（PEM）。默认用系统的 CA。")},
        {"mqtt-topic", "PREFIX", QStringLiteral("The topics' prefix. Default rv7316e/<host name>/<port name>."),
         QStringLiteral("主题前缀。默认 rv7316e/<主机名>/<串口名>。")},
        {"line", "NAME",
         QStringLiteral("The line's name, which Home Assistant's devices of the line keep across a new port "
                        "name, a gateway or a new topic prefix. Default <host name>-<port name>."),
         QStringLiteral("线路名称：换串口名、换网关或换主题前缀后，Home Assistant 中这条线路的设备保持不变。"
                        "默认 <主机名>-<串口名>。")},
        {"mqtt-user", "NAME", QStringLiteral("Log in to the broker as NAME."), QStringLiteral("以此用户名登录代理。")},
        {"mqtt-password-file", "FILE",
         QStringLiteral("Read the broker password from the first line of FILE (else from "
                        "RV7316E_MQTT_PASSWORD); never given on the command line."),
         QStringLiteral("从此文件的第一行读取代理密码（否则从 RV7316E_MQTT_PASSWORD 环境变量）。")},
        {"offline-after", "N",
         QStringLiteral("A sensor's availability goes offline after N polls in a row without an "
                        "answer (default 3)."),
         QStringLiteral("传感器连续这么多次轮询没有读数后发布为离线（1 到 1000000）。默认 3。"),
         publish::kOfflineAfterRange},
        {"ha-discovery", "PREFIX",
         QStringLiteral("Publish Home Assistant discovery configs under PREFIX, which may be "
                        "left out (default homeassistant)."),
         QStringLiteral("发布 Home Assistant 的自动发现配置，使用此发现前缀（通常为 homeassistant）。")},
        {"spool", "DIR",
         QStringLiteral("Keep every reading in DIR until the broker acknowledged it, across an "
                        "outage and a restart. Default: in memory only."),
         QStringLiteral("发布缓存目录：代理确认之前读数保存在这里，重启后继续发送。默认在内存中。")},
        {"spool-max", "SIZE",
         QStringLiteral("The spool's largest size; the oldest readings go when it is full "
                        "(default 256M)."),
         QStringLiteral("发布缓存的上限，如 64M 或 1G（至少 4096 字节），满了丢弃最旧的读数。默认 256M。")},
    };
}

}  // namespace

std::vector<OptionRow> PublishingRows(HelpLanguage language)
{
    std::vector<OptionRow> rows;
    // The loop keeps the temporary table alive until it ends, and each row copies its strings out.
    // The one name given is the first name, which FindOptionRow compares.
    for (const PublishingHelp& help : publishingHelp())
        rows.push_back({{QString::fromLatin1(help.name)}, QString::fromLatin1(help.valueName),
                        language == HelpLanguage::English ? help.english : help.chinese, help.range});
    return rows;
}

QStringList BrokerOnlyOptions()
{
    QStringList names;
    // A new row counts as broker-only unless this condition excludes it. Of the ten rows eight
    // remain: mqtt-ca and mqtt-topic, then past line to mqtt-user and on down to spool-max.
    for (const PublishingHelp& help : publishingHelp())
        if (QLatin1String(help.name) != QLatin1String("mqtt") && QLatin1String(help.name) != QLatin1String("line"))
            names.append(QString::fromLatin1(help.name));
    return names;
}

std::vector<OptionalValue> PublishingOptionalValues()
{
    // Named without dashes, since WithOptionalValues puts them on: --ha-discovery --spool DIR
    // becomes --ha-discovery homeassistant --spool DIR.
    return {{QStringLiteral("ha-discovery"), QStringLiteral("homeassistant")}};
}

}  // namespace rv::options
