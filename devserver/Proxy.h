#pragma once
// Single sign-on for the devserver: its authentication proxy, the tokens that proxy issues,
// and the table of workstation accounts linked to users.
//
// The proxy answers one request per connection: a line "address,port" in, a line
// "code^^token^account" out (code 0: the account is linked to a user; 1: not yet linked;
// -1 with a reason in piece 2: no token). It learns the workstation account from the
// kernel, never from what the caller sends: on its Unix socket from the peer credentials
// (SO_PEERCRED), on TCP only from a loopback caller, whose socket's owner the kernel's
// socket table names; a caller from another machine gets no token.
//
// Tokens are 128 random bits, good for one use within the configured lifetime, and known
// only inside this process, so the server accepts no token but its own proxy's. An account
// holds at most 4 outstanding tokens and 4 connections at a time, each connection with a
// 5-second deadline, so an account that floods the proxy leaves room for every other.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

class Store;

struct SsoOptions {
    bool enabled = false;                 // --sso, and implied by every option below
    std::vector<std::string> proxyNames;  // --sso-proxy NAME: offered first, in order
    std::string proxySocket;              // --proxy-socket PATH: the local proxy
    std::optional<int> proxyPort;         // --proxy-port N: the proxy on 127.0.0.1 over TCP
    int tokenSeconds = 120;               // --sso-token-ttl SECONDS
    std::vector<std::pair<std::string, int64_t>> links;  // --sso-link ACCOUNT=USER
};

// The command line: IsSsoOption names the options; --sso takes no value, the others one.
bool IsSsoOption(const std::string& arg);
bool SsoOptionTakesValue(const std::string& arg);
// Applies one option; false with *why when its value is not usable.
bool ApplySsoOption(const std::string& arg, const std::string& value, SsoOptions* options,
                    std::string* why);
extern const char kSsoUsage[];

// The tokens this process's proxy issued and has not seen redeemed. Thread-safe.
class TokenBook {
public:
    using Clock = std::chrono::steady_clock;
    void setLifetime(std::chrono::seconds lifetime);
    // A new token for the account; the account's oldest is retired when it holds the most
    // it may (4). Empty when too many are outstanding in all.
    std::string issue(const std::string& account);
    // The account of a token this book issued that has not expired and was not redeemed
    // before; the token is used up either way.
    std::optional<std::string> redeem(const std::string& token);

private:
    struct Entry {
        std::string account;
        uint64_t serial;  // the order of issue
        Clock::time_point expires;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_tokens;
    std::chrono::seconds m_lifetime{120};
    uint64_t m_serial = 0;
};
TokenBook& Tokens();

// The linked accounts: workstation account -> user number.
void EnsureLinkTable(Store& db);
std::optional<int64_t> LinkedUser(Store& db, const std::string& account);
void LinkAccount(Store& db, const std::string& account, int64_t duz);

// ZPS SIGNON SETUP's offer: when single sign-on is on and line 6 says codes are needed,
// line 6 becomes "-1" and the proxy server names follow.
void OfferSingleSignOn(std::vector<std::string>& setupLines);

// The running proxy; stops its listeners and connections when destroyed.
class SsoService {
public:
    virtual ~SsoService() = default;
};
// Prepares the table and the --sso-link entries, starts the proxy's listeners and logs
// "authentication proxy listening on ..." for each. Null when single sign-on is off.
// Throws std::runtime_error when a listener cannot be opened.
std::unique_ptr<SsoService> StartSso(const SsoOptions& options, const std::string& dbPath);

}  // namespace devserver
