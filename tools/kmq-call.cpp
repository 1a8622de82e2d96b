// kmq-call: one remote procedure call from the command line.
//
//   kmq-call --server HOST --port N [--av 'ACCESS;VERIFY'] [--context NAME] [--debug]
//            [--version V] PROC [PARAM ...]
//
// PARAM is a literal, "@NAME" a reference, and "--list a,b,c" a list parameter with
// subscripts "0", "1", ... Parameters keep their order on the command line. The codes may
// come from KMQ_AV instead of --av, so they need not appear in the process list.
// Exit status: 0 done, 1 server or broker error, 2 bad usage.

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "broker/Rpcberr.h"
#include "broker/Trpcb.h"
#include "broker/UiHooks.h"
#include "signon/RpcSLogin.h"

namespace {

const char* kUsage =
    "usage: kmq-call --server HOST --port N [--av 'ACCESS;VERIFY'] [--context NAME]\n"
    "                [--debug] [--version V] PROC [PARAM | @NAME | --list a,b,c ...]\n"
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

}  // namespace

int main(int argc, char** argv) {
    std::string server, context, version = "0", av, procedure;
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
    if (av.empty()) {
        if (const char* env = std::getenv("KMQ_AV")) av = env;
    }
    if (av.empty()) return Usage("no codes: give --av or set KMQ_AV");
    if (av.find(';') == std::string::npos) return Usage("codes must read 'ACCESS;VERIFY'");

    QCoreApplication app(argc, argv);
    // In debug mode the broker shows where the server should call back; here that goes to
    // standard error, and the connect goes on.
    kmq::Ui().showDebugInfo = [](const std::string& text) {
        std::cerr << ForTerminal(text) << "\n";
    };
    int status = 0;
    kmq::TRPCBroker broker;
    try {
        broker.SetServer(server);
        broker.ListenerPort = port;
        broker.DebugMode = debug;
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
        for (const std::string& line : broker.Results) std::cout << line << "\n";
        std::cout.flush();
    } catch (const kmq::EBrokerError& e) {
        // After a failed sign-on LastError also carries the server's reason.
        std::cerr << ForTerminal(broker.LastError.empty() ? e.what() : broker.LastError) << "\n";
        status = 1;
    } catch (const std::exception& e) {
        std::cerr << "kmq-call: " << e.what() << "\n";
        status = 1;
    }
    return status;
}
