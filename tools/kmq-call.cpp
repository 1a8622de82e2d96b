// kmq-call: one remote procedure call from the command line.
//
//   kmq-call --server HOST --port N [--av 'ACCESS;VERIFY'] [--context NAME] [--debug]
//            [--version V] [--division NUMBER|NAME] PROC [PARAM ...]
//
// PARAM is a literal, "@NAME" a reference, "--literal VALUE" a literal whatever its first
// character, "--secret-fd N" a literal read as one line from file descriptor N (0: standard
// input), and "--list a,b,c" a list parameter with subscripts "0", "1", ... Parameters keep
// their order on the command line. The codes may come from KMQ_AV instead of --av, so they
// need not appear in the process list; KMQ_AV leaves the environment as soon as it is read.
// Exit status: 0 done, 1 server or broker error, 2 bad usage.

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "broker/MFunStr.h"
#include "broker/Rpcberr.h"
#include "broker/Trpcb.h"
#include "broker/UiHooks.h"
#include "broker/WSockc.h"
#include "signon/RpcSLogin.h"

namespace {

const char* kUsage =
    "usage: kmq-call --server HOST --port N [--av 'ACCESS;VERIFY'] [--context NAME]\n"
    "                [--debug] [--version V] [--division NUMBER|NAME]\n"
    "                PROC [PARAM | @NAME | --literal VALUE | --secret-fd N | --list a,b,c ...]\n"
    "PARAM is a literal, @NAME a reference; --literal VALUE is a literal whatever its first\n"
    "character (\"@\" included); --secret-fd N reads a literal as one line from file\n"
    "descriptor N (0: standard input), so that a signature stays off the command line.\n"
    "--division picks the division by number or name when the user has several.\n"
    "The codes may be given in the environment variable KMQ_AV instead of --av.\n";

struct Param {
    kmq::TParamType kind;
    std::string value;
    std::vector<std::string> items;
};

int Usage(const std::string& why) {
    if (!why.empty()) std::cerr << "kmq-call: " << why << "\n";
    std::cerr << kUsage;
    return 2;
}

std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string ForTerminal(std::string text) {
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos;) text.erase(p, 1);
    for (char& c : text)
        if (c == '\r') c = '\n';
    return text;
}

void Wipe(std::string& s) {
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// One line from fd (without its end of line), or nullopt when it cannot be read.
bool ReadSecretLine(int fd, std::string* out) {
    out->clear();
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0 || c == '\n') break;
        out->push_back(c);
        if (out->size() > 998) return false;  // a literal holds at most 998 bytes
    }
    if (!out->empty() && out->back() == '\r') out->pop_back();
    return true;
}

// Takes the codes out of KMQ_AV: the variable leaves the environment and its bytes, which
// /proc/PID/environ shows for the whole run, are overwritten.
std::string TakeCodesFromEnvironment() {
    char* env = std::getenv("KMQ_AV");
    if (!env) return {};
    std::string codes = env;
    volatile char* p = env;
    for (size_t i = 0; p[i]; ++i) p[i] = 'x';
    ::unsetenv("KMQ_AV");
    return codes;
}

// The divisions offered at sign-on, matched against --division by identifier or name
// (letter case ignored). The silent sign-on asks here when the user has several.
class DivisionChooser : public kmq::SignOnWindows {
public:
    explicit DivisionChooser(std::string wanted) : m_wanted(std::move(wanted)) {}
    std::unique_ptr<kmq::SignOnDialog> CreateSignOnDialog(kmq::TRPCBroker&) override {
        return nullptr;  // codes are always given in advance here
    }
    std::string SelectDivision(const std::vector<std::string>& lines, int count) override {
        m_offered.clear();
        for (int i = 1; i <= count && size_t(i) < lines.size(); ++i) {
            const std::string name = kmq::Piece(lines[size_t(i)], "^", 2);
            const std::string id = kmq::Piece(lines[size_t(i)], "^", 3);
            m_offered.push_back(id + "  " + name);
            if (!m_wanted.empty() && (m_wanted == id || Same(m_wanted, name)))
                return name + " (" + id + ")";
        }
        m_missed = true;
        return {};
    }
    // True when the server offered divisions and none was chosen.
    bool missed() const { return m_missed; }
    const std::vector<std::string>& offered() const { return m_offered; }

private:
    static bool Same(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(a[i])) !=
                std::toupper(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    std::string m_wanted;
    std::vector<std::string> m_offered;
    bool m_missed = false;
};

}  // namespace

int main(int argc, char** argv) {
    // The codes and any secret parameter are in memory from here on: no core file may
    // carry them, and the process is not made dumpable again.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::string envCodes = TakeCodesFromEnvironment();
    std::string server, context, version = "0", av, procedure, division;
    int port = 0;
    bool debug = false, havePort = false;
    std::vector<Param> params;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (procedure.empty() && (a == "-h" || a == "--help")) {
            std::cout << kUsage;
            return 0;
        }
        if (procedure.empty() && a == "--server") {
            const char* v = value("--server");
            if (!v) return Usage("--server needs a host");
            server = v;
        } else if (procedure.empty() && a == "--port") {
            const char* v = value("--port");
            char* end = nullptr;
            const long n = v ? std::strtol(v, &end, 10) : 0;
            if (!v || *end || n < 1 || n > 65535) return Usage("--port needs a port number");
            port = int(n);
            havePort = true;
        } else if (procedure.empty() && a == "--av") {
            const char* v = value("--av");
            if (!v) return Usage("--av needs 'ACCESS;VERIFY'");
            av = v;
            // Hide the codes from the process list as far as the platform lets us.
            std::memset(argv[i], 'x', std::strlen(argv[i]));
        } else if (procedure.empty() && a == "--context") {
            const char* v = value("--context");
            if (!v) return Usage("--context needs a name");
            context = v;
        } else if (procedure.empty() && a == "--version") {
            const char* v = value("--version");
            if (!v) return Usage("--version needs a value");
            version = v;
        } else if (procedure.empty() && a == "--debug") {
            debug = true;
        } else if (procedure.empty() && a == "--division") {
            const char* v = value("--division");
            if (!v || !*v) return Usage("--division needs a number or a name");
            division = v;
        } else if (a == "--literal") {
            if (procedure.empty()) return Usage("--literal comes after the procedure name");
            const char* v = value("--literal");
            if (!v) return Usage("--literal needs a value");
            params.push_back({kmq::literal, v, {}});
        } else if (a == "--secret-fd") {
            if (procedure.empty()) return Usage("--secret-fd comes after the procedure name");
            const char* v = value("--secret-fd");
            char* end = nullptr;
            const long fd = v ? std::strtol(v, &end, 10) : -1;
            if (!v || !*v || *end || fd < 0 || fd > 1023)
                return Usage("--secret-fd needs a file descriptor number");
            std::string secret;
            if (!ReadSecretLine(int(fd), &secret)) {
                Wipe(secret);
                return Usage("--secret-fd " + std::string(v) +
                             ": no line of at most 998 bytes could be read");
            }
            params.push_back({kmq::literal, secret, {}});
            Wipe(secret);
        } else if (a == "--list") {
            if (procedure.empty()) return Usage("--list comes after the procedure name");
            const char* v = value("--list");
            if (!v) return Usage("--list needs 'a,b,c'");
            params.push_back({kmq::list, {}, SplitCommas(v)});
        } else if (procedure.empty()) {
            if (a.rfind("--", 0) == 0) return Usage("unknown option " + a);
            procedure = a;
        } else if (a.size() > 1 && a[0] == '@') {
            params.push_back({kmq::reference, a.substr(1), {}});
        } else {
            params.push_back({kmq::literal, a, {}});
        }
    }
    if (server.empty()) return Usage("--server is required");
    if (!havePort) return Usage("--port is required");
    if (procedure.empty()) return Usage("no procedure named");
    if (av.empty()) av = envCodes;
    Wipe(envCodes);
    if (av.empty()) return Usage("no codes: give --av or set KMQ_AV");
    if (av.find(';') == std::string::npos) return Usage("codes must read 'ACCESS;VERIFY'");

    QCoreApplication app(argc, argv);
    // In debug mode the broker shows where the server should call back; here that goes to
    // standard error, and the connect goes on.
    kmq::Ui().showDebugInfo = [](const std::string& text) {
        std::cerr << ForTerminal(text) << "\n";
    };
    int status = 0;
    DivisionChooser chooser(division);
    kmq::SetSignOnWindows(&chooser);
    kmq::TRPCBroker broker;
    auto wipeParams = [&] {
        for (Param& p : params) Wipe(p.value);
        for (int i = 0; i < broker.Param.Count(); ++i) Wipe(broker.Param[i].Value);
    };
    try {
        broker.SetServer(server);
        broker.ListenerPort = port;
        broker.DebugMode = debug;
        broker.LogIn().PromptDivision = true;
        broker.PresetAVCodes = av.substr(0, 255);
        Wipe(av);
        broker.SetConnected(true);
        Wipe(broker.PresetAVCodes);
        broker.LogIn().ForgetCodes();
        if (!context.empty() && !broker.CreateContext(context)) {
            std::cerr << "kmq-call: the context \"" << context << "\" was not granted";
            if (!broker.LastError.empty()) std::cerr << ": " << ForTerminal(broker.LastError);
            std::cerr << "\n";
            return 1;
        }
        broker.SetRemoteProcedure(procedure);
        broker.SetRpcVersion(version);
        for (size_t i = 0; i < params.size(); ++i) {
            kmq::TParamRecord& rec = broker.Param[int(i)];
            rec.Kind = params[i].kind;
            rec.Value = params[i].value;
            if (params[i].kind == kmq::list) rec.Mult.Assign(params[i].items);
        }
        broker.Call();
        wipeParams();
        for (const std::string& line : broker.Results) std::cout << line << "\n";
        std::cout.flush();
    } catch (const kmq::EBrokerError& e) {
        wipeParams();
        if (chooser.missed()) {
            std::cerr << "kmq-call: "
                      << (division.empty() ? "the user has several divisions; choose one with "
                                             "--division NUMBER or NAME"
                                           : "the division \"" + division + "\" is not offered")
                      << "; offered:\n";
            for (const std::string& d : chooser.offered()) std::cerr << "  " << d << "\n";
        } else {
            // After a failed sign-on LastError also carries the server's reason.
            std::cerr << ForTerminal(broker.LastError.empty() ? e.what() : broker.LastError)
                      << "\n";
        }
        status = 1;
        // The call has had its time: the goodbye that follows waits only briefly, so that
        // a stalled server costs one time limit, not two.
        kmq::SetNextTimeLimit(broker.Socket, 0);
    } catch (const std::exception& e) {
        wipeParams();
        std::cerr << "kmq-call: " << e.what() << "\n";
        status = 1;
        kmq::SetNextTimeLimit(broker.Socket, 0);
    }
    kmq::SetSignOnWindows(nullptr);
    return status;
}
