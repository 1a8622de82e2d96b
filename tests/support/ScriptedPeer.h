#pragma once
// A protocol peer for fault tests: it speaks the handshake and call-back like a server, then
// answers each call with whatever bytes the test's script returns (garbage, a cut-off reply,
// a late reply). For the server's real behaviour use DevServer; this exists to misbehave.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/WireCodec.h"

namespace kmqtest {

struct PeerAction {
    std::string bytes;        // sent as they are
    int delayMs = 0;          // before sending
    bool closeAfter = false;  // close the connection after sending
    int trickleMs = 0;        // send the bytes one at a time, this long apart
};

class ScriptedPeer {
public:
    using Script = std::function<PeerAction(const kmq::ServerRequest&)>;

    // handshakeReply: the text answered to the handshake ("accept" calls back).
    explicit ScriptedPeer(Script script, std::string handshakeReply = "accept",
                          std::string callBackFrom = "");
    ~ScriptedPeer();

    int port() const { return m_port; }
    std::vector<std::string> procedures() const;  // every call received, in order
    int connectionsServed() const { return m_served; }
    // The address and port the last handshake announced, and where it came from.
    kmq::ServerRequest lastHandshake() const;
    std::string lastHandshakeSource() const;

    // Answers the sign-on ("already signed on"), the empty context and the goodbye; null
    // for anything else.
    static bool StandardReply(const kmq::ServerRequest& req, PeerAction& out);
    static PeerAction Reply(const std::string& text) { return {kmq::EncodeReply(text)}; }
    // Runs on the peer's thread after it has answered a handshake "accept" and before it
    // calls back (for a test that reaches the announced port first).
    void setBeforeCallBack(std::function<void(const kmq::ServerRequest&)> hook);

private:
    void run();
    void serve(int fd, const std::string& peerAddress);

    Script m_script;
    std::string m_handshakeReply;
    std::string m_callBackFrom;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_served{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_procs;
    kmq::ServerRequest m_handshake;
    std::function<void(const kmq::ServerRequest&)> m_beforeCallBack;
    std::string m_handshakeSource;
};

}  // namespace kmqtest
