#pragma once
// "--help", "-h" and "/?": the program's command-line table, printed before any window
// system is needed, so that it works with or without a display.

#include <string>

namespace qeld {

// True when one of the arguments after the program name is exactly "--help", "-h" or "/?".
bool IsHelpRequest(int argc, const char* const* argv);

// The table of the command-line options, one option family a line.
std::string CommandLineHelpText();

}  // namespace qeld
