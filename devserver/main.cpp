// morva-devserver: the stand-in Morva server for demonstrations, training and tests.
//   morva-devserver [--port N] [--db PATH] [--cipher FILE] [--broker-timeout SECONDS]
//                   [--bind ADDR] [--patients N] [--allow-version TEXT]... [--shared-reviews]
//                   [--max-workstations N] [--signon-timeout SECONDS] [--signon-reserve N]
//                   [--signon-peer-limit N] [--lockout-attempts N] [--lockout-peer-attempts N]
//                   [--lockout-time SECONDS] [--lockout-delay MS] [--hash-threads N]
//                   [--serving-threads N]
//                   [--fault NAME[:PROC] [--fault-count N] [--fault-delay MS] [--fault-seed N]]
//                   [--sso] [--proxy-socket PATH] [--proxy-port N] [--sso-proxy NAME]...
//                   [--sso-token-ttl SECONDS] [--sso-link ACCOUNT=USER]...
// Prints "listening on ADDR:PORT" on standard output once it accepts workstations; logs
// go to standard error. SIGTERM and SIGINT end it with status 0.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "broker/Hash.h"
#include "devserver/DemoData.h"
#include "devserver/Fault.h"
#include "devserver/HashHelper.h"
#include "devserver/Log.h"
#include "devserver/Proxy.h"
#include "devserver/Server.h"
#include "devserver/Store.h"

namespace {

// Turns the command line into options and then brings the server up in a fixed order. Parsing
// finishes before anything is touched, so a bad argument ends with status 2 and no side effects on
// the database or the network. Then the signals are blocked, the cipher rows set, the database
// prepared and the hashing helper located, since the server is built from the finished options.
// Only after listening and single sign-on have started is the address announced, and run() holds
// the main thread until it returns. A failure on the way up ends with status 1, a normal stop or
// --help with 0.
const char kUsage[] =
    "usage: morva-devserver [--port N] [--db PATH] [--cipher FILE] [--broker-timeout SECONDS]\n"
    "                       [--bind ADDR] [--patients N] [--allow-version TEXT]...\n"
    "                       [--max-workstations N] [--signon-timeout SECONDS]\n"
    "                       [--signon-reserve N] [--signon-peer-limit N]\n"
    "                       [--lockout-attempts N] [--lockout-peer-attempts N]\n"
    "                       [--lockout-time SECONDS] [--lockout-delay MS]\n"
    "                       [--hash-threads N] [--serving-threads N] [--shared-reviews]\n"
    "                       [--fault NAME[:PROC] [--fault-count N] [--fault-delay MS]\n"
    "                        [--fault-seed N]]\n"
    "                       [--sso] [--proxy-socket PATH] [--proxy-port N]\n"
    "                       [--sso-proxy NAME]... [--sso-token-ttl SECONDS]\n"
    "                       [--sso-link ACCOUNT=USER]...\n"
    "  --port N                listening port (default 9200; 0 lets the system choose)\n"
    "  --db PATH               SQLite database, created and seeded when missing\n"
    "                          (default morva-demo.db)\n"
    "  --cipher FILE           cipher rows shared with the clients (20 lines of 94 characters)\n"
    "  --broker-timeout SECONDS  time-out reported to clients and idle limit (default 180)\n"
    "  --bind ADDR             numeric address to listen on (default 127.0.0.1)\n"
    "  --patients N            make sure N synthetic load-test patients exist\n"
    "  --allow-version TEXT    also accept this client version (e.g. PATIENT-REVIEW:2.0.0)\n"
    "  --max-workstations N    connections served at once (default 256)\n"
    "  --signon-timeout SECONDS  a connection not signed on this long after it came is\n"
    "                          closed, whatever it sends (default 180)\n"
    "  --signon-reserve N      slots kept for signed-on connections (default 32)\n"
    "  --signon-peer-limit N   connections one address may hold before signing on\n"
    "                          (default: all the slots not reserved)\n"
    "  --lockout-attempts N    failed sign-ons of one access code before it is locked\n"
    "                          (default 5)\n"
    "  --lockout-peer-attempts N  failed sign-ons from one address before it is locked\n"
    "                          (default 20)\n"
    "  --lockout-time SECONDS  how long a lock lasts and a failure is remembered\n"
    "                          (default 900)\n"
    "  --lockout-delay MS      a failed sign-on's answer is held back this long, doubled\n"
    "                          with every further failure up to 32 times (default 250)\n"
    "  --hash-threads N        threads that hash codes (default 0: one per two processors)\n"
    "  --serving-threads N     threads kept for serving workstations, started at once; a\n"
    "                          connection beyond them gets a thread of its own (default 0:\n"
    "                          two per processor, at most --max-workstations)\n"
    "  --shared-reviews        any signed-on user may store into and complete an unfinished\n"
    "                          review (default: only the user who started it)\n"
    "  --fault NAME[:PROC]     misbehave on purpose (for tests): handshake-lost, no-callback,\n"
    "                          callback-stranger, garbage, error-segment, server-error, slow,\n"
    "                          cut-reply, drop-after-commit; PROC limits it to one procedure\n"
    "  --fault-count N         how many times in this run (default 1)\n"
    "  --fault-delay MS        how late a slow reply is (default 35000)\n"
    "  --fault-seed N          seed of the garbage bytes (default 1)\n";

// Gives the value only for plain decimal digits within lo to hi, both ends included; otherwise
// nullopt, which each caller turns into its own usage message. Leading zeros are accepted: "0080"
// gives 80.
std::optional<long long> Number(const std::string& s, long long lo, long long hi) {
    // The length limit keeps std::stoll from throwing out_of_range: twelve digits are at most
    // 999999999999, far below the limit of long long. It counts leading zeros too, so a
    // thirteen-character "0000000000080" is refused.
    if (s.empty() || s.size() > 12) return std::nullopt;
    // std::stoll alone is too lenient: it skips leading blanks, takes a sign and stops quietly at
    // the first other character, so "80x" would pass as 80.
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    const long long v = std::stoll(s);
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Returns the exit status, so that main can write "return Usage(...)" at the point of the mistake.
// The text goes to standard error here; --help prints the same text to standard output and ends
// with 0.
int Usage(const std::string& problem) {
    std::cerr << "morva-devserver: " << problem << "\n" << kUsage << devserver::kSsoUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    devserver::ServerOptions opts;
    std::string cipherFile;
    long long patients = 0;
    std::vector<std::string> versions;
    // Held apart from opts.fault until the loop is over, because --fault assigns a whole plan and
    // would overwrite values given before it. Being optional, they also tell "not given" from a
    // given 0, which is a valid delay and a valid seed.
    std::optional<int> faultCount, faultDelay;
    std::optional<uint32_t> faultSeed;
    devserver::SsoOptions sso;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acts as soon as it is reached: later arguments are not looked at, but an earlier mistake
        // wins, so "--port x --help" ends with status 2.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << devserver::kSsoUsage;
            return 0;
        }
        if (arg == "--shared-reviews") {
            opts.sharedReviews = true;
            continue;
        }
        // Single sign-on options are recognised and stored by their own functions, so they must be
        // taken out before the table below, which would report them as unknown.
        if (devserver::IsSsoOption(arg)) {
            const bool hasValue = devserver::SsoOptionTakesValue(arg);
            // Checked before the ++i in the call below, which would otherwise step past the last
            // argument.
            if (hasValue && i + 1 >= argc) return Usage(arg + " needs a value");
            std::string why;
            if (!devserver::ApplySsoOption(arg, hasValue ? argv[++i] : "", &sso, &why))
                return Usage(why);
            continue;
        }
        // A new option with a value needs its name here and a branch below. The last branch does
        // not test the name: it takes whatever is left, which is --allow-version as long as each
        // other name has its own branch.
        const bool takesValue =
            arg == "--port" || arg == "--db" || arg == "--cipher" || arg == "--broker-timeout" ||
            arg == "--bind" || arg == "--patients" || arg == "--allow-version" ||
            arg == "--fault" || arg == "--fault-count" || arg == "--fault-delay" ||
            arg == "--fault-seed" || arg == "--max-workstations" || arg == "--signon-timeout" ||
            arg == "--signon-reserve" || arg == "--signon-peer-limit" ||
            arg == "--lockout-attempts" || arg == "--lockout-peer-attempts" ||
            arg == "--lockout-time" || arg == "--lockout-delay" || arg == "--hash-threads" ||
            arg == "--serving-threads";
        if (!takesValue) return Usage("unknown option " + arg);
        if (i + 1 >= argc) return Usage(arg + " needs a value");
        // The next argument is the value whatever it looks like: "--db --port" names a database
        // "--port". A repeated option in this chain replaces its earlier value, except
        // --allow-version, which collects.
        const std::string value = argv[++i];
        if (arg == "--port") {
            const auto v = Number(value, 0, 65535);
            if (!v) return Usage("--port: a number from 0 to 65535");
            opts.port = int(*v);
        } else if (arg == "--db") {
            if (value.empty()) return Usage("--db: a path");
            opts.dbPath = value;
        } else if (arg == "--cipher") {
            // Only the name is kept; the file is read after parsing, where a failure is a start-up
            // error with status 1 and not a usage error.
            cipherFile = value;
        } else if (arg == "--broker-timeout") {
            const auto v = Number(value, 1, 86400);
            if (!v) return Usage("--broker-timeout: seconds from 1 to 86400");
            opts.brokerTimeout = int(*v);
        } else if (arg == "--bind") {
            opts.bindAddress = value;
        } else if (arg == "--patients") {
            // Kept outside the server options because it is used by PrepareDatabase.
            const auto v = Number(value, 0, 8000000);
            if (!v) return Usage("--patients: a number from 0 to 8000000");
            patients = *v;
        } else if (arg == "--max-workstations") {
            const auto v = Number(value, 1, 4096);
            if (!v) return Usage("--max-workstations: a number from 1 to 4096");
            opts.maxWorkstations = int(*v);
        } else if (arg == "--signon-timeout") {
            const auto v = Number(value, 1, 86400);
            if (!v) return Usage("--signon-timeout: seconds from 1 to 86400");
            opts.signonTimeout = int(*v);
        } else if (arg == "--signon-reserve") {
            // The upper limit is one below that of --max-workstations: with 4096 connections and
            // 4095 reserved, one slot is still open to a connection not signed on.
            const auto v = Number(value, 0, 4095);
            if (!v) return Usage("--signon-reserve: a number from 0 to 4095");
            opts.signonReserve = int(*v);
        } else if (arg == "--signon-peer-limit") {
            const auto v = Number(value, 1, 4096);
            if (!v) return Usage("--signon-peer-limit: a number from 1 to 4096");
            opts.peerSignons = int(*v);
        } else if (arg == "--lockout-attempts") {
            const auto v = Number(value, 1, 1000000);
            if (!v) return Usage("--lockout-attempts: a number from 1 to 1000000");
            opts.lockout.codeAttempts = int(*v);
        } else if (arg == "--lockout-peer-attempts") {
            const auto v = Number(value, 1, 1000000);
            if (!v) return Usage("--lockout-peer-attempts: a number from 1 to 1000000");
            opts.lockout.peerAttempts = int(*v);
        } else if (arg == "--lockout-time") {
            const auto v = Number(value, 1, 604800);
            if (!v) return Usage("--lockout-time: seconds from 1 to 604800");
            opts.lockout.seconds = int(*v);
        } else if (arg == "--lockout-delay") {
            const auto v = Number(value, 0, 60000);
            if (!v) return Usage("--lockout-delay: milliseconds from 0 to 60000");
            opts.lockout.delayMs = int(*v);
        } else if (arg == "--hash-threads") {
            const auto v = Number(value, 0, 1024);
            if (!v) return Usage("--hash-threads: a number from 0 to 1024");
            opts.hashThreads = int(*v);
        } else if (arg == "--serving-threads") {
            const auto v = Number(value, 0, 4096);
            if (!v) return Usage("--serving-threads: a number from 0 to 4096");
            opts.servingThreads = int(*v);
        } else if (arg == "--fault") {
            std::string why;
            const auto plan = devserver::ParseFault(value, &why);
            if (!plan) return Usage("--fault: " + why);
            opts.fault = *plan;
        } else if (arg == "--fault-count") {
            const auto v = Number(value, 1, 1000000);
            if (!v) return Usage("--fault-count: a number from 1 to 1000000");
            faultCount = int(*v);
        } else if (arg == "--fault-delay") {
            const auto v = Number(value, 0, 600000);
            if (!v) return Usage("--fault-delay: milliseconds from 0 to 600000");
            faultDelay = int(*v);
        } else if (arg == "--fault-seed") {
            // The limit is the largest uint32_t, so the cast below loses nothing; its ten digits
            // also fit the length that Number accepts.
            const auto v = Number(value, 0, 4294967295LL);
            if (!v) return Usage("--fault-seed: a number from 0 to 4294967295");
            faultSeed = uint32_t(*v);
        } else {
            if (value.empty()) return Usage("--allow-version: a text");
            // Only ASCII letters change, independent of the locale: "patient-review:2.0.0" is
            // stored as "PATIENT-REVIEW:2.0.0".
            std::string up = value;
            for (char& c : up)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            versions.push_back(up);
        }
    }

    // Tested after the loop so that order does not matter: "--fault-count 3 --fault slow" is as
    // good as the reverse, while "--fault-count 3" alone is refused.
    if (opts.fault.kind == devserver::FaultKind::None && (faultCount || faultDelay || faultSeed))
        return Usage("--fault-count, --fault-delay and --fault-seed need --fault");
    // Only the values given on the command line replace those that came with the parsed plan.
    if (faultCount) opts.fault.count = *faultCount;
    if (faultDelay) opts.fault.delayMs = *faultDelay;
    if (faultSeed) opts.fault.seed = *faultSeed;

    // Signals are taken through a descriptor; every thread inherits the mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    // Must come before anything that may start a thread. A thread with these signals unblocked
    // could receive SIGTERM itself, and the default action would end the process without an
    // orderly stop. A signal that arrives during start-up stays pending and can be read from the
    // descriptor later.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Close-on-exec keeps the descriptor out of programs started from this process, such as the
    // hashing helpers.
    const int sigFd = ::signalfd(-1, &mask, SFD_CLOEXEC);
    if (sigFd < 0) {
        std::perror("morva-devserver: signalfd");
        return 1;
    }

    // Start-up and serving share this one handler: a StoreError, being a std::runtime_error, ends
    // here like other standard exceptions, with its message and status 1.
    try {
        if (!cipherFile.empty()) {
            std::string error;
            const auto rows = kmq::LoadCipherFile(cipherFile, &error);
            if (!rows) {
                std::cerr << "morva-devserver: --cipher " << cipherFile << ": " << error << "\n";
                return 1;
            }
            // Done before the server exists, so that no workstation is served with other rows than
            // those of the file.
            kmq::SetCipherRows(*rows);
        }
        bool seeded = false;
        // Has to precede the construction of the server, which receives the access key through
        // opts. The call also sets seeded, which chooses the wording of the log line.
        opts.accessKey = devserver::PrepareDatabase(opts.dbPath, patients, versions, &seeded);
        devserver::LogLine((seeded ? "created and seeded database " : "using database ") +
                           opts.dbPath);

        if (opts.fault.kind != devserver::FaultKind::None)
            devserver::LogLine("fault injection on: " + devserver::Describe(opts.fault));
        // The hashes are computed by helper processes of a program installed with this one.
        std::error_code ec;
        // The link names the running executable whatever the working directory or argv[0]. With
        // the error_code overload a failure does not throw; it leaves the program path empty and
        // so ends in the message below.
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        opts.hasherProgram = ec ? std::string() : devserver::FindHasherProgram(self.string());
        // Checked before the server is built, so a missing helper stops the start and does not
        // surface at the first sign-on.
        if (opts.hasherProgram.empty()) {
            std::cerr << "morva-devserver: the hashing helper morva-hasher is not installed "
                         "beside this program (nor in ../libexec/morva-devserver/)\n";
            return 1;
        }
        devserver::Server server(opts);
        server.listen();
        // Kept in a variable so that the service lives as long as run() does. Declared after
        // server, it is destroyed before it. An exception from here prevents the "listening on"
        // line from being printed.
        const auto ssoService = devserver::StartSso(sso, opts.dbPath);
        // std::endl matters: standard output into a pipe is buffered, and a script waiting for
        // this line would not see it without the flush. With --port 0 the line is also how the
        // caller learns the chosen port, hence after listen().
        std::cout << "listening on " << server.listeningText() << std::endl;
        devserver::LogLine("listening on " + server.listeningText());
        server.run(sigFd);
        devserver::LogLine("stopped");
    } catch (const std::exception& e) {
        std::cerr << "morva-devserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
