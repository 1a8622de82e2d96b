#pragma once
// The application sign-on (application shell, qeldapp): the command line, the server
// selection, the connection (the broker signs the user on), the application context, the
// client-version check and the user's name and division. Its window-free decisions (command
// line, version decision, failure texts) are in QELD_uObjects.h. GUI thread only.

#include <string>
#include <vector>

namespace kmq {
class TRPCBroker;
}  // namespace kmq

namespace qeld {

class TQELD_User;

// ConnectAndSignOn of the user object: applies the command line, lets the user pick a
// server unless the command line named one, connects the user's broker (the broker signs
// on), creates the context, checks the client version and loads the user's name and
// division into the user. Every failure is shown in the message dialog and answers false.
// The first form reads the program's own command line (and KMQ_AV, below).
bool ConnectAndSignOn(TQELD_User& user, const std::string& contextName);
bool ConnectAndSignOn(TQELD_User& user, const std::string& contextName,
                      const std::vector<std::string>& arguments);

// Codes given in advance must not stay where other users can read them. The process list
// shows main()'s argument strings: main() hands them over here, and the sign-on, right
// after reading the arguments, overwrites the value of every "av=" argument (as
// ParseCommandLine recognises them) with zero bytes, the name staying. The codes may also
// come from the environment variable KMQ_AV ("ACCESS;VERIFY"), which is wiped and removed
// once read; "/av=" on the command line wins over it.
void SetArgumentMemory(int argc, char** argv);

// Upper-cased executable file name, ":" and the file version: the text the server checks.
std::string ClientVersionText();

// The version check: "QELD GUI PARAMETER" with ClientVersionText, decided by
// IsCompatibleVersionReply (QELD_uObjects.h).
bool IsClientVersionCompatible(kmq::TRPCBroker& broker);

}  // namespace qeld
