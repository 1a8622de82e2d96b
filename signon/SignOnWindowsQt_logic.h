#pragma once
// The text helpers of the sign-on windows (Qt Core only).

#include <QString>
#include <string>

namespace kmq {

// Broker texts are bytes; the windows show them as Latin-1, as the registry routines do.
QString ToQ(const std::string& text);
std::string FromQ(const QString& text);
// "\r\n" and "\r" become line breaks.
QString WithLineBreaks(const std::string& text);

}  // namespace kmq
