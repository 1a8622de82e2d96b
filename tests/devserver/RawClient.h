#pragma once
// A workstation made of raw POSIX sockets and the kmqwire codec, for end-to-end tests of
// morva-devserver: it connects, sends the handshake, answers the call-back on a listening
// socket of its own, and exchanges framed calls and replies on the server's connection.
// Every wait has a generous bound and throws std::runtime_error when it runs out.

#include <functional>
#include <string>
#include <vector>

#include "broker/WireCodec.h"

namespace kmqtest {

struct RawParam {
    kmq::TParamType kind = kmq::literal;
    std::string value;
    std::vector<std::string> lines;  // for a list: subscripts "0", "1", ...
};
inline RawParam Lit(std::string v) { return {kmq::literal, std::move(v), {}}; }
inline RawParam ListOf(std::vector<std::string> lines) { return {kmq::list, {}, std::move(lines)}; }

struct RawReply {
    std::string error;  // first segment
    std::string text;
    std::vector<std::string> lines;
};

class RawClient {
public:
    struct Options {
        std::string source = "127.0.0.1";  // the client's own address (bound before connect)
        std::string announce;              // address named in the handshake; empty: source
    };
    RawClient(int serverPort, Options options);
    explicit RawClient(int serverPort) : RawClient(serverPort, Options()) {}
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // "ADDR:PORT" of the first connection as the server saw it (its log names this).
    const std::string& firstEndpoint() const { return m_firstEndpoint; }
    // Which listener took the call-back: "source" or "announce".
    const std::string& calledBackOn() const { return m_calledBackOn; }

    RawReply call(const std::string& procedure, std::vector<RawParam> params = {});
    // Reply lines of a call that must succeed (throws when the first segment is not empty).
    std::vector<std::string> lines(const std::string& procedure, std::vector<RawParam> params = {});
    RawReply goodbye();

    // ZPS AV CODE with Encrypt(access;verify); the reply lines.
    std::vector<std::string> signOn(const std::string& access, const std::string& verify);
    // Sign-on that must succeed, then the application context.
    void signOnWithContext(const std::string& access, const std::string& verify);

    void sendRaw(const std::string& bytes);
    void shutdownWrite();
    // True when the server closes the connection within the bound.
    bool waitClosed();
    RawReply readReply();

private:
    int m_fd = -1;  // the server's call-back connection
    std::string m_firstEndpoint;
    std::string m_calledBackOn;
    kmq::ReplyReader m_reader;
};

// Polls cond() every 20 ms until it holds or about 30 seconds have passed.
bool WaitUntil(const std::function<bool()>& cond);

}  // namespace kmqtest
