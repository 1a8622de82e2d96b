// The commented example machine settings file that the package installs: as shipped it sets
// nothing and reads without a format error; with its example lines uncommented the
// registry routines read exactly the values it documents, and only keys the programs read.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <map>
#include <string>
#include <vector>

#include "broker/Kmqut1.h"

namespace {

QString ExampleText() {
    QFile f(QStringLiteral(KMQ_SETTINGS_EXAMPLE));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << KMQ_SETTINGS_EXAMPLE;
    return QString::fromUtf8(f.readAll());
}

// The example lines are ";" directly followed by the group or a key; prose has "; ".
QString Uncommented(const QString& text) {
    QStringList out;
    static const QRegularExpression example(QStringLiteral("^;(\\[|Morva\\\\)"));
    for (const QString& line : text.split(QLatin1Char('\n')))
        out << (example.match(line).hasMatch() ? line.mid(1) : line);
    return out.join(QLatin1Char('\n'));
}

void Write(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text.toUtf8());
}

QStringList KeysOf(const QString& text) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.conf"));
    Write(path, text);
    QSettings s(path, QSettings::IniFormat);
    EXPECT_EQ(s.status(), QSettings::NoError);
    QStringList keys = s.allKeys();
    keys.sort();
    return keys;
}

TEST(MachineSettingsExample, AsShippedItSetsNothing) {
    const QString text = ExampleText();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(KeysOf(text).isEmpty());
    // A "#" line would make the whole file a format error for the settings reader.
    for (const QString& line : text.split(QLatin1Char('\n')))
        EXPECT_TRUE(line.isEmpty() || line.startsWith(QLatin1Char(';'))) << line.toStdString();
}

TEST(MachineSettingsExample, UncommentedItHoldsOnlyKeysTheProgramsRead) {
    const QStringList expected{"Software/Morva/AuthProxy/LocalSocket",
                               "Software/Morva/AuthProxy/Port",
                               "Software/Morva/Broker/BrokerDr",
                               "Software/Morva/Broker/CipherFile",
                               "Software/Morva/Broker/ClearParameters",
                               "Software/Morva/Broker/ClearResults",
                               "Software/Morva/Broker/ListenerPort",
                               "Software/Morva/Broker/Server",
                               "Software/Morva/Broker/Servers/10.1.2.3,9300",
                               "Software/Morva/Broker/Servers/morva.example.org,9200",
                               "Software/Morva/QELD/ReviewMailRecipient"};
    EXPECT_EQ(KeysOf(Uncommented(ExampleText())), expected);
}

TEST(MachineSettingsExample, TheRegistryRoutinesReadTheUncommentedValues) {
    // The machine scope is the first folder of XDG_CONFIG_DIRS, set by the test helper.
    const QByteArray dirs = qgetenv("XDG_CONFIG_DIRS");
    ASSERT_FALSE(dirs.isEmpty());
    const QString machineFile = QString::fromLocal8Bit(dirs).section(QLatin1Char(':'), 0, 0) +
                                QStringLiteral("/Morva/registry.conf");
    Write(machineFile, Uncommented(ExampleText()));

    using kmq::ReadRegString;
    using kmq::RegRoot;
    const std::map<std::pair<std::string, std::string>, std::string> values{
        {{kmq::kBrokerKey, "Server"}, "morva.example.org"},
        {{kmq::kBrokerKey, "ListenerPort"}, "9200"},
        {{kmq::kBrokerKey, "ClearParameters"}, "1"},
        {{kmq::kBrokerKey, "ClearResults"}, "1"},
        {{kmq::kBrokerKey, "CipherFile"}, "/etc/morva/cipher_rows.txt"},
        {{kmq::kBrokerKey, "BrokerDr"}, "/opt/morva/broker"},
        {{"Software\\Morva\\QELD", "ReviewMailRecipient"}, "telo.reviews@site.example"},
        {{"Software\\Morva\\AuthProxy", "LocalSocket"}, "/run/morva/authproxy.sock"},
        {{"Software\\Morva\\AuthProxy", "Port"}, "9300"},
    };
    for (const auto& [where, value] : values)
        EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, where.first, where.second), value)
            << where.first << " " << where.second;
    std::vector<std::string> servers;
    kmq::ReadRegValueNames(RegRoot::LocalMachine, "Software\\Morva\\Broker\\Servers", servers);
    EXPECT_EQ(servers, (std::vector<std::string>{"10.1.2.3,9300", "morva.example.org,9200"}));
    QFile::remove(machineFile);
}

}  // namespace
