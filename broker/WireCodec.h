#pragma once
// The broker's wire format, as pure functions of bytes: the client's call, handshake and
// goodbye messages, the reply reader, and the server's request decoder and reply encoder.
// No sockets, clocks or Qt.
//
// Call message:  "{KMQ}" total(5) "|" vlen(1 byte) version block(5) "007" "KMQ;;;;"
//                call(5) listflag name "^" params(5) {count(3) kind value}* [list block]
// list block:    per list parameter: {sublen(3) sub vallen(3) value}* "000"
// Handshake:     "{KMQ}" total(5) "|" \x05 "1.108" textlen(5)
//                "TCPconnect^" address "^" port "^" host "^"
// Goodbye:       "{KMQ}00010" "00005#BYE#"
// Reply:         k(1 byte) segment1 m(1 byte) segment2 text \x04 ; text starting with
//                \x18 is the server's error

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/Trpcb_params.h"

namespace kmq {

constexpr std::string_view kFrameMarker = "{KMQ}";
constexpr char kEndOfReply = '\x04';
constexpr char kServerErrorMark = '\x18';
constexpr std::string_view kHandshakeVersion = "1.108";
constexpr std::string_view kListValueMark = ".x";

// Fields 2..15 of a call message (without "{KMQ}"). Writes back what the caller's
// parameters hold afterwards: a list parameter's Value becomes ".x" and each empty list
// value becomes the single byte 1. A value, subscript, block or version too long for its
// counted field raises EBrokerError (code 10040 "WSAEMSGSIZE") naming the field and its
// limit; nothing is sent.
std::string BuildCallMessage(std::string_view procedure, std::string_view version, TParams& params);
// The same appended to out (as "{KMQ}" + message when out holds the marker), so that a
// kept buffer takes every call without allocating. On an error out is left as it was.
void AppendCallMessage(std::string& out, std::string_view procedure, std::string_view version,
                       TParams& params);

// The same with the 99999-byte frame limit replaced; for measuring the encoder on inputs
// larger than one frame can carry (the counted fields of such a result are not valid).
std::string BuildCallMessageUnbounded(std::string_view procedure, std::string_view version,
                                      TParams& params);

// The whole handshake message, "{KMQ}" included.
std::string BuildHandshake(std::string_view address, int port, std::string_view hostName);

// The whole goodbye message, "{KMQ}" included (20 bytes).
std::string BuildGoodbye();

enum class ReadStatus { Ok, NeedMore, Error };

// The lines of a reply text that arrives in pieces, split as AssignLines splits the whole
// text: each complete line goes straight into the string of `out` at its position (its room
// reused), a line cut by the end of a piece is continued by the next piece, and finish()
// leaves out holding exactly the lines.
class LineAssigner {
public:
    explicit LineAssigner(std::vector<std::string>& out) : m_out(out), m_had(out.size()) {}
    void add(std::string_view piece);
    void finish();
    bool finished() const { return m_finished; }

private:
    std::vector<std::string>& m_out;
    size_t m_had;            // strings out held at the start, reused in order
    size_t m_count = 0;      // complete lines so far
    bool m_open = false;     // out[m_count] holds the start of a line a later piece ends
    bool m_afterCr = false;  // the last piece ended in CR: a LF first in the next ends nothing
    bool m_finished = false;
};

// One reply. The text lives in a buffer the reply owns (often the reader's whole buffer,
// handed over without a copy).
class Reply {
public:
    std::string segment1;  // the server's error text, empty when all is well
    std::string segment2;
    std::string_view text() const { return {m_data.get() + m_offset, m_length}; }

private:
    friend class ReplyReader;
    struct Free {
        void operator()(char* p) const;
    };
    std::unique_ptr<char[], Free> m_data;
    size_t m_capacity = 0;  // of m_data
    size_t m_offset = 0;
    size_t m_length = 0;
};

// Reads one reply from bytes that arrive in any pieces. feed() or prepare()/commit() add
// bytes; next() answers Ok (and consumes the reply), NeedMore, or Error, which sticks until
// reset(). A reply larger than maxReplyBytes is an error. The buffer grows with realloc, so
// a large reply is received in place and handed to the Reply without being copied.
//
// next(out, lines) with lines given splits the text into lines as its bytes arrive instead:
// the bytes go to lines and are dropped, the buffer stays the size of a piece, and the Reply
// answered holds the segments and an empty text. A text that starts with the server's error
// mark is read whole into the Reply as by next(out). Once a reply has begun to stream, calls
// without lines read the rest of it and throw it away.
class ReplyReader {
public:
    static constexpr size_t kDefaultMaxReply = size_t(1) << 30;

    explicit ReplyReader(size_t maxReplyBytes = kDefaultMaxReply) : m_max(maxReplyBytes) {}
    ~ReplyReader();
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    void feed(std::string_view bytes);
    char* prepare(size_t n);  // room for n more bytes; call commit() with what was written
    void commit(size_t n) { m_used += n; }
    ReadStatus next(Reply& out);
    ReadStatus next(Reply& out, LineAssigner* lines);
    // Takes back the buffer of a reply that was handed over, when the reader holds nothing
    // and has less room, so that the next reply of that size is received without growing
    // and touching new memory. Buffers above maxKeep bytes are freed instead.
    void recycle(Reply&& done, size_t maxKeep);
    const std::string& error() const { return m_error; }
    size_t buffered() const { return m_used - m_start; }
    void reset();

private:
    char* m_buf = nullptr;
    size_t m_cap = 0;
    size_t m_used = 0;   // bytes of m_buf that hold data
    size_t m_start = 0;  // first unconsumed byte
    size_t m_scan = 0;   // text bytes already searched for the end marker
    size_t m_max;
    std::string m_error;
    // A reply being streamed: its header is consumed, m_start is in its text.
    bool m_streaming = false;
    size_t m_streamed = 0;  // its text bytes so far
    std::string m_segment1, m_segment2;
};

// ---- server side ----

struct DecodedParam {
    TParamType kind = literal;
    std::string value;
    std::vector<std::pair<std::string, std::string>> list;  // for kind list, in order
};

struct ServerRequest {
    enum Type { Handshake, Call, Goodbye } type = Call;
    std::string version;  // handshake version or RpcVersion
    // handshake
    std::string address;
    int port = 0;
    std::string hostName;
    // call
    std::string procedure;
    std::vector<DecodedParam> params;
};

// Decodes the messages a workstation sends. Every count is checked against the bytes that
// are there; a frame that does not add up is an error (sticky until reset). Frames are at
// most 10 + 99999 bytes by construction, so no further limit is needed.
class RequestDecoder {
public:
    void feed(std::string_view bytes);
    ReadStatus next(ServerRequest& out);
    const std::string& error() const { return m_error; }
    size_t buffered() const { return m_buf.size() - m_start; }
    void reset();

private:
    ReadStatus fail(std::string message);
    std::string m_buf;
    size_t m_start = 0;
    std::string m_error;
};

// Parses one frame body (the bytes after "{KMQ}" and the total length). Returns an empty
// string on success, else the reason.
std::string DecodeRequestBody(std::string_view body, ServerRequest& out);

// Reply bytes: segments longer than 255 bytes are cut to 255.
std::string EncodeReply(std::string_view text, std::string_view segment1 = {},
                        std::string_view segment2 = {});
// A reply whose text is the server's error (byte 24 + text).
std::string EncodeServerError(std::string_view text);

// Splits a reply text into lines at CR, LF or CR LF and appends them to out; a break at the
// very end adds no empty line and an empty text gives no lines.
void SplitLines(std::string_view text, std::vector<std::string>& out);
// The same, but out ends up holding exactly the lines of text; the strings it held are
// reused for them (their room is kept), so reading similar replies again allocates nothing.
void AssignLines(std::string_view text, std::vector<std::string>& out);

}  // namespace kmq
