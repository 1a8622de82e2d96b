/*
 * Recognises a request for the option table and supplies that table as plain text; neither
 * function prints, ends the program or touches a window library, which is left to the caller.
 */
#include "app/CommandLineHelp.h"

#include <string_view>

namespace qeld {

bool IsHelpRequest(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        // A null entry counts as empty text, since a string_view must not be built from a null
        // pointer. The comparison is exact, so "--HELP" or "--help=x" is no request.
        const std::string_view a = argv[i] ? argv[i] : "";
        if (a == "--help" || a == "-h" || a == "/?") return true;
    }
    return false;
}

std::string CommandLineHelpText() {
    return "Usage: patient-review [option ...]\n"
           "\n"
           "Options (each also with \"-\" or without a prefix; letters in any case):\n"
           "  /server=HOST, /s=HOST   the server to sign on to (no server list is shown)\n"
           "  /port=N, /p=N           its listener port (9200 when N is not a whole number)\n"
           "  /av=ACCESS;VERIFY       sign on with these codes, without the sign-on window\n"
           "  /demo                   demonstration mode (no server list is shown)\n"
           "  /helpdir=DIR            the folder of the help files\n"
           "  /debug=on               show each call and its results\n"
           "  --help, -h, /?          print this table and end\n"
           "\n"
           "Arguments that match no option are ignored.\n";
}

}  // namespace qeld
