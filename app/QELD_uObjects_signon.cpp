// The application sign-on: command line, server selection, connect, context, client
// version and the user's name and division.

#include "app/QELD_uObjects_signon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uObjects_calls.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QELD_uVersion.h"
#include "broker/MFunStr.h"
#include "broker/Rpcconf1.h"
#include "broker/Trpcb.h"
#include "signon/RpcSLogin.h"

namespace qeld {
namespace {

std::string Line(const std::vector<std::string>& lines, size_t oneBased) {
    return oneBased >= 1 && oneBased <= lines.size() ? lines[oneBased - 1] : std::string();
}

bool Fail(const std::string& text) {
    ShowOkMessage(text);
    return false;
}

int g_argc = 0;
char** g_argv = nullptr;

}  // namespace

void SetArgumentMemory(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
}

std::string ClientVersionText() {
    std::string text = FromQ(ExecutableFileName()) + ":" + TVersionInfo().GetValue(viFileVersion);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

bool IsClientVersionCompatible(kmq::TRPCBroker& broker) {
    const bool completed = CallServer(broker, "QELD GUI PARAMETER",
                                      {"GETPAR", "SYS", "QELD GUI VERSION", ClientVersionText()});
    return IsCompatibleVersionReply(completed, Line(broker.Results, 1));
}

bool ConnectAndSignOn(TQELD_User& user, const std::string& contextName) {
    kmq::KeepSecretsFromDumps();  // the codes may be in the environment or the arguments
    std::vector<std::string> args;
    // Codes from the environment go first, so that "/av=" on the command line wins.
    if (char* env = std::getenv("KMQ_AV"); env && *env) {
        args.push_back(std::string("/av=") + env);
        WipeBytes(env, std::strlen(env));
        ::unsetenv("KMQ_AV");
    }
    QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) args.push_back(FromQ(all[i]));
    // Read: the codes leave the argument memory, and so the process list, at once; these
    // copies once the sign-on is over. The broker keeps codes given in advance for signing on
    // again after a lost connection; the process holding them cannot be dumped.
    WipeCodeArguments(g_argc, g_argv);
    for (QString& a : all) a.fill(QChar(0));
    const bool ok = ConnectAndSignOn(user, contextName, args);
    for (std::string& a : args) WipeBytes(a.data(), a.size());
    return ok;
}

bool ConnectAndSignOn(TQELD_User& user, const std::string& contextName,
                      const std::vector<std::string>& arguments) {
    if (!user.Broker) return Fail(kNoBrokerText);
    kmq::TRPCBroker& b = *user.Broker;

    // 1. The help directory: beside the executable unless the command line names one.
    HelpDirectory& help = ProgramHelpDirectory();
    help.dir = FromQ(QFileInfo(ExecutablePath()).absolutePath()) + "/Help/";
    help.fromCommandLine = false;

    // 2. Defaults.
    b.SetServer(kmq::kDefaultServer);
    b.ListenerPort = kDefaultListenerPort;
    b.SetClearParameters(true);
    b.SetClearResults(true);
    user.DemoMode = false;
    bool selectServer = true;

    // 3. The broker's socket.
    if (b.Socket < 0) return Fail(kNoBrokerText);
    if (b.Socket > 0) return true;

    // 4. The command line.
    const CommandLineOptions o = ParseCommandLine(arguments);
    if (o.demo) user.DemoMode = true;
    if (o.presetAVCodes) b.PresetAVCodes = *o.presetAVCodes;
    if (o.server) b.SetServer(*o.server);
    if (o.port) b.ListenerPort = *o.port;
    if (o.helpDir) {
        help.dir = *o.helpDir;
        help.fromCommandLine = true;
    }
    if (o.debugMode) b.DebugMode = *o.debugMode;
    if (o.traceFlag) DebugFlag = true;
    if (o.serverNamed) selectServer = false;

    // 5. Server selection.
    if (!user.DemoMode && selectServer) {
        std::string server, port;
        if (kmq::SelectServer(server, port) != kmq::kServerChosen)
            return Fail(kSelectionCancelledText);
        b.SetServer(server);
        b.ListenerPort = PortFromText(port);
        QCoreApplication::processEvents();
    }

    // 6. Connect; the broker signs the user on.
    try {
        b.SetConnected(true);
        QCoreApplication::processEvents();
    } catch (const kmq::EBrokerError& e) {
        ShowErrorMessage(SignOnErrorText(b.Server(), b.ListenerPort, e.what()), e.Code, e.Action,
                         true);
        return false;
    }
    // A broker told to stay quiet reports a failed connect only in LastError.
    if (!b.Connected()) return Fail(SignOnErrorText(b.Server(), b.ListenerPort, b.LastError));

    // 7. The application context.
    if (!b.CreateContext(contextName)) return Fail(kNoContextText);

    // 8. The client version.
    if (!IsClientVersionCompatible(b)) return Fail(IncompatibleVersionText(ClientVersionText()));

    // 9. The user's name and division.
    CallServer(b, "QELD TQELDUSER", {"SIGNON", ""});
    user.UserName = Line(b.Results, 2);
    user.Division = Line(b.Results, 6);

    // 10. The help file.
    SetApplicationHelpFile(help.dir + FromQ(QFileInfo(ExecutablePath()).completeBaseName()) +
                           ".hlp");
    return true;
}

}  // namespace qeld
