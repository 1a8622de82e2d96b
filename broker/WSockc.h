#pragma once
// The broker's transport: the TCP connection with its callback handshake, one call
// exchange at a time with a deadline, and the goodbye. Moves bytes only; framing is in
// WireCodec. Every failure is raised as EBrokerError through RaiseBrokerError.
//
// Each open connection keeps its own exchange state (time limit, debug mode, replies owed);
// one exchange at a time in the process, not thread-safe.

#include <chrono>
#include <string>
#include <string_view>

#include "broker/Trpcb_params.h"
#include "broker/WireCodec.h"

namespace kmq {

struct OpenResult {
    int socket = 0;
    int status = 0;  // 0 success, 10002 the server answered "(connection lost)"
};

// Connects to server:port, announces the local address of that connection and a freshly
// bound listening port, and takes the server's connection back: only from the server's own
// address, and at most timeLimit seconds after "accept" (debug mode: no limit).
OpenResult OpenConnection(bool debugMode, const std::string& server, int port, int timeLimit);

// Builds, sends and reads one call. Returns the reply.
// With lines given, the reply's text is split into them as it arrives (see
// ReplyReader::next) and the Reply's text is empty, unless lines->finished() is false
// afterwards (the text was not streamed).
Reply RunCall(int socket, std::string_view name, std::string_view version, int timeLimit,
              TParams& params, LineAssigner* lines = nullptr);

// Sends "{KMQ}" + message and reads the reply (byte 24 replies raise code 20002).
Reply Exchange(int socket, std::string_view message);

// Work the program does while the server works on a call: called with the procedure's name
// once a call's request has gone out, before its reply is read (the handshake and the
// goodbye are no calls). A call made from it fails (10036, WSAEINPROGRESS) and leaves the
// awaited call alone. Null: none.
using AwaitingReplyHook = void (*)(std::string_view procedure) noexcept;
void SetAwaitingReplyHook(AwaitingReplyHook hook);

// Gives the buffer of a reply read on socket back to that connection's reader, once the
// caller is done with its text; a later reply of the same size then needs no new memory.
// Buffers above 32 MB are freed.
void RecycleReply(int socket, Reply&& reply);

// Says goodbye and closes; broker errors on the way are swallowed.
void CloseConnection(int socket);

bool IsConnectionOpen(int socket);

// True when the last exchange on socket was cut off at its deadline: the next one first
// throws away the late reply.
bool CallInterrupted(int socket);

// The time limit, in seconds, of the open connection's next exchange that is not a call
// (the goodbye); 0 gives a tenth of a second. Calls set their own limit.
void SetNextTimeLimit(int socket, int seconds);

// Test seam: the length of one time-limit "second". Tests shorten it so that the 30-second
// floor of CallTimeLimit can be exercised quickly.
void SetTimeLimitUnit(std::chrono::milliseconds unit);

// Maps an errno value to its Windows Sockets code (10000 + n), as the error table names them.
int WsaCodeFromErrno(int err);

}  // namespace kmq
