#pragma once
// Small routines the application shares: the executable's checksum, text conversions
// between the broker's 8-bit texts and Qt, whole-number reading, and the application's
// help file and help directory.

#include <QString>
#include <string>
#include <string_view>

namespace qeld {

// The checksum shown in the about box: CRC-32 (reflected, polynomial EDB88320) of the
// bytes with an initial register of 0, complemented, as 8 upper-case hexadecimal digits.
// "abc" gives "359A672F", no bytes "FFFFFFFF".
std::string ChecksumText(std::string_view bytes);

// The same over a file's contents, read in blocks of 65536 bytes. A file that cannot be
// opened or read gives "FFFFFFFF".
std::string ChecksumOfFile(const QString& path);

// The broker's texts are 8-bit single-byte text (Latin-1).
QString ToQ(std::string_view text);
std::string FromQ(const QString& text);

// A message text as a window shows it: "\r" (and "\r\n") becomes a line break.
QString DisplayText(std::string_view text);

// The text read as a whole number (optional sign, decimal digits, nothing else, within the
// 32-bit range); fallback otherwise.
int StrToIntDef(std::string_view text, int fallback);

// A listener port from its text: a whole number from 1 to 65535, else 9200. A number
// outside that range would otherwise be cut to 16 bits and reach some other port.
int PortFromText(std::string_view text);

// The application's help file. It lives in the QCoreApplication property named
// kHelpFileProperty, so that windows of every library can save and restore it.
constexpr const char* kHelpFileProperty = "helpFile";
std::string ApplicationHelpFile();
void SetApplicationHelpFile(const std::string& path);

// The help directory worked out at sign-on: the "/helpdir=" value with one trailing "/",
// or the executable's directory followed by "/Help/".
struct HelpDirectory {
    std::string dir;
    bool fromCommandLine = false;
};
HelpDirectory& ProgramHelpDirectory();

// The help file in force while the program runs: inside the "/helpdir=" directory when one
// was given, otherwise the executable's own path with the extension ".hlp". Windows that
// set the application's help file at creation use this.
std::string ProgramHelpFile();

// The executable's path and its file name without directory.
QString ExecutablePath();
QString ExecutableFileName();

}  // namespace qeld
