/*
 * Converts between byte texts and QString, one Latin-1 character per byte, and unifies line
 * breaks.
 */
#include "signon/SignOnWindowsQt_logic.h"

namespace kmq {

QString ToQ(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::string FromQ(const QString& text) { return text.toLatin1().toStdString(); }

QString WithLineBreaks(const std::string& text) {
    QString t = ToQ(text);
    // The pairs go first, or each "\r\n" would become two breaks.
    t.replace("\r\n", "\n").replace('\r', '\n');
    return t;
}

}  // namespace kmq
