/*
 * Computes checksums, converts between 8-bit texts and Qt strings, reads numbers strictly and
 * works out where the help file is. The help directory is one process-wide value that
 * ProgramHelpFile reads on each call, so its answer changes once that value is set. The help file
 * in use is kept on the application object instead: without that object reading gives an empty
 * text and setting does nothing.
 */
#include "app/QELD_uAPI.h"

#include <zlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <charconv>
#include <cstdio>

namespace qeld {

std::string ChecksumText(std::string_view bytes) {
    // zlib complements the register on the way in and out; starting it from all ones makes
    // the working register start at 0, as the about box's checksum wants.
    uLong crc = 0xFFFFFFFFUL;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    char out[9];
    std::snprintf(out, sizeof out, "%08lX", crc & 0xFFFFFFFFUL);
    return out;
}

std::string ChecksumOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "FFFFFFFF";
    constexpr qint64 kBlock = 0x10000;
    uLong crc = 0xFFFFFFFFUL;
    QByteArray block;
    for (;;) {
        block = file.read(kBlock);
        if (block.isEmpty() && file.error() != QFileDevice::NoError) return "FFFFFFFF";
        // Each call resumes from the previous result, because zlib undoes its own final complement
        // on entry; the block boundaries therefore do not affect the checksum.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(block.size()));
        // A file of exactly 65536 bytes takes a second, empty read, which leaves the checksum
        // unchanged and ends the loop.
        if (block.size() < kBlock) break;
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08lX", crc & 0xFFFFFFFFUL);
    return out;
}

QString ToQ(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::string FromQ(const QString& text) { return text.toLatin1().toStdString(); }

QString DisplayText(std::string_view text) {
    QString t = ToQ(text);
    // The pair goes first: in the other order "\r\n" would become two line breaks.
    t.replace("\r\n", "\n").replace('\r', '\n');
    return t;
}

int StrToIntDef(std::string_view text, int fallback) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // The test of ptr rejects trailing characters: "12x" stops at the "x" and gives the fallback.
    if (ec != std::errc() || ptr != end || text.empty()) return fallback;
    return value;
}

int PortFromText(std::string_view text) {
    const int port = StrToIntDef(text, 9200);
    return port >= 1 && port <= 65535 ? port : 9200;
}

std::string ApplicationHelpFile() {
    QCoreApplication* app = QCoreApplication::instance();
    return app ? FromQ(app->property(kHelpFileProperty).toString()) : std::string();
}

void SetApplicationHelpFile(const std::string& path) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kHelpFileProperty, ToQ(path));
}

HelpDirectory& ProgramHelpDirectory() {
    static HelpDirectory dir;
    return dir;
}

QString ExecutablePath() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    // Without an application object Qt cannot name the executable, so the Linux link to the
    // running program is resolved instead.
    return QFileInfo("/proc/self/exe").canonicalFilePath();
}

QString ExecutableFileName() { return QFileInfo(ExecutablePath()).fileName(); }

std::string ProgramHelpFile() {
    const HelpDirectory& help = ProgramHelpDirectory();
    const QFileInfo exe(ExecutablePath());
    // dir already ends in "/", so the name is simply appended. Only the last extension is cut:
    // "a.b.bin" gives "a.b.hlp".
    if (help.fromCommandLine) return help.dir + FromQ(exe.completeBaseName()) + ".hlp";
    return FromQ(QDir(exe.absolutePath()).filePath(exe.completeBaseName() + ".hlp"));
}

}  // namespace qeld
