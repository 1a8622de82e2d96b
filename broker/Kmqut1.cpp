#include "broker/Kmqut1.h"

#include <QSettings>
#include <QString>
#include <memory>

namespace kmq {
namespace {

QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

std::unique_ptr<QSettings> Open(RegRoot root, const std::string& path) {
    std::unique_ptr<QSettings> s;
#ifdef Q_OS_WIN
    const QString hive =
        root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    s = std::make_unique<QSettings>(hive + Latin1(path), QSettings::NativeFormat);
#else
    s = std::make_unique<QSettings>(
        QSettings::NativeFormat,
        root == RegRoot::LocalMachine ? QSettings::SystemScope : QSettings::UserScope, "Morva",
        "registry");
    // Without this a user-scope object would fall back to system values, which the
    // registry's hives never do.
    s->setFallbacksEnabled(false);
    QString group = Latin1(path);
    group.replace('\\', '/');
    s->beginGroup(group);
#endif
    return s;
}

}  // namespace

std::string ReadRegString(RegRoot root, const std::string& path, const std::string& name) {
    auto s = Open(root, path);
    const QVariant v = s->value(Latin1(name));
    return v.isValid() ? Bytes(v.toString()) : std::string();
}

void WriteRegString(RegRoot root, const std::string& path, const std::string& name,
                    const std::string& text) {
    auto s = Open(root, path);
    const QString key = Latin1(name), value = Latin1(text);
    // Storing what is stored already changes nothing; skipping it (before the writability
    // check, which opens the file for writing) saves a rewrite of the whole file and its
    // flush to disk on every read of a value that keeps its default.
    if (s->contains(key) && s->value(key).toString() == value) return;
    if (!s->isWritable()) return;
    s->setValue(key, value);
    s->sync();
}

void DeleteRegValue(RegRoot root, const std::string& path, const std::string& name) {
    auto s = Open(root, path);
    if (!s->isWritable()) return;
    s->remove(Latin1(name));
    s->sync();
}

std::string ReadRegStringDefault(RegRoot root, const std::string& path, const std::string& name,
                                 const std::string& defaultText) {
    std::string v = ReadRegString(root, path, name);
    if (!v.empty()) return v;
    // The machine scope is the administrator's (and the package's): a program run as root
    // would otherwise create or rewrite it. Its defaults are used in memory only.
    if (root != RegRoot::LocalMachine) WriteRegString(root, path, name, defaultText);
    return defaultText;
}

void ReadRegValueNames(RegRoot root, const std::string& path, std::vector<std::string>& names) {
    names.clear();
    auto s = Open(root, path);
    for (const QString& key : s->childKeys()) names.push_back(Bytes(key));
}

}  // namespace kmq
