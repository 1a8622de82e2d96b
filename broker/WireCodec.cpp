#include "broker/WireCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "broker/Rpcberr.h"

namespace kmq {
namespace {

constexpr int kWsaEMSGSIZE = 10040;

void AppendDigits(std::string& out, size_t value, int width) {
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buf, width);
}

[[noreturn]] void TooLong(const std::string& field, size_t size, size_t limit) {
    RaiseBrokerError("build call: " + field + " is " + std::to_string(size) + " bytes, at most " +
                         std::to_string(limit) + " fit",
                     kWsaEMSGSIZE);
}

}  // namespace

namespace {

// "00" "01" ... "99"
constexpr struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
} kDigitPairs;

// Writes the last `width` digits of value at p, two at a time.
void PutDigits(char* p, size_t value, int width) {
    int i = width;
    while (i >= 2) {
        const size_t rest = value / 100;
        std::memcpy(p + i - 2, kDigitPairs.text + 2 * (value - rest * 100), 2);
        value = rest;
        i -= 2;
    }
    if (i == 1) p[0] = static_cast<char>('0' + value % 10);
}

// Appends the call message to out: the parameters are checked and measured first, then
// the message is written into room made once, each counted field with its count.
void AppendCall(std::string& out, std::string_view procedure, std::string_view version,
                TParams& params, size_t kMax5) {
    const std::string_view ver = version.empty() ? std::string_view("0") : version;
    bool hasList = false;
    size_t paramsLen = 0, listLen = 0;
    for (int i = 0; i < params.Count(); ++i) {
        const TParamRecord* rec = params.At(i);
        if (!rec) continue;
        switch (rec->Kind) {
            case literal:
            case reference:
                if (rec->Value.size() > 998)
                    TooLong("parameter " + std::to_string(i) + " value", rec->Value.size(), 998);
                paramsLen += 4 + rec->Value.size();
                break;
            case list: {
                hasList = true;
                paramsLen += 6;
                const auto where = [i] { return "parameter " + std::to_string(i); };
                for (const TMult::Entry& e : rec->Mult.Entries()) {
                    // An empty subscript would read as the list's end: the walk stops here.
                    if (e.subscript.empty()) break;
                    if (e.subscript.size() > 999)
                        TooLong(where() + " subscript", e.subscript.size(), 999);
                    if (e.value.size() > 999)
                        TooLong(where() + " value at subscript " + e.subscript, e.value.size(),
                                999);
                    listLen += 6 + e.subscript.size() + std::max<size_t>(e.value.size(), 1);
                }
                listLen += 3;
                break;
            }
            default:
                break;
        }
    }
    if (paramsLen > kMax5) TooLong("parameters block", paramsLen, kMax5);
    if (ver.size() > 255) TooLong("version", ver.size(), 255);
    const size_t callLen = 1 + procedure.size() + 1 + 5 + paramsLen;
    const size_t blockLen = 3 + 7 + 5 + callLen;
    const size_t total = 2 + ver.size() + 5 + blockLen + listLen;
    if (callLen > kMax5) TooLong("call block", callLen, kMax5);
    if (blockLen > kMax5) TooLong("message block", blockLen, kMax5);
    if (total > kMax5) TooLong("message", total, kMax5);

    const size_t base = out.size();
    out.resize(base + 5 + total);
    char* w = out.data() + base;
    auto put = [&w](std::string_view text) {
        if (!text.empty()) std::memcpy(w, text.data(), text.size());
        w += text.size();
    };
    auto digits = [&w](size_t value, int width) {
        PutDigits(w, value, width);
        w += width;
    };
    // total(5) "|" vlen version block(5) "007KMQ;;;;" call(5) listflag name "^" params(5)
    digits(total, 5);
    *w++ = '|';
    *w++ = static_cast<char>(ver.size());
    put(ver);
    digits(blockLen, 5);
    put("007KMQ;;;;");
    digits(callLen, 5);
    *w++ = hasList ? '1' : '0';
    put(procedure);
    *w++ = '^';
    digits(paramsLen, 5);
    for (int i = 0; i < params.Count(); ++i) {
        const TParamRecord* rec = params.At(i);
        if (!rec) continue;
        if (rec->Kind == literal || rec->Kind == reference) {
            digits(rec->Value.size() + 1, 3);
            *w++ = rec->Kind == literal ? '0' : '1';
            put(rec->Value);
        } else if (rec->Kind == list) {
            params[i].Value = std::string(kListValueMark);
            put("0032.x");
        }
    }
    // The list blocks, in the order of their parameters; an empty value travels as byte 1.
    for (int i = 0; hasList && i < params.Count(); ++i) {
        const TParamRecord* rec = params.At(i);
        if (!rec || rec->Kind != list) continue;
        for (TMult::Entry& e : params[i].Mult.MutableEntries()) {
            if (e.subscript.empty()) break;
            if (e.value.empty()) e.value = std::string(1, '\x01');
            digits(e.subscript.size(), 3);
            put(e.subscript);
            digits(e.value.size(), 3);
            put(e.value);
        }
        put("000");
    }
}

}  // namespace

std::string BuildCallMessage(std::string_view procedure, std::string_view version,
                             TParams& params) {
    std::string out;
    AppendCall(out, procedure, version, params, 99999);
    return out;
}

void AppendCallMessage(std::string& out, std::string_view procedure, std::string_view version,
                       TParams& params) {
    AppendCall(out, procedure, version, params, 99999);
}

std::string BuildCallMessageUnbounded(std::string_view procedure, std::string_view version,
                                      TParams& params) {
    std::string out;
    AppendCall(out, procedure, version, params, size_t(-1));
    return out;
}

std::string BuildHandshake(std::string_view address, int port, std::string_view hostName) {
    std::string text = "TCPconnect^";
    text.append(address).append("^").append(std::to_string(port)).append("^");
    text.append(hostName).append("^");
    std::string body = "|";
    body.push_back(static_cast<char>(kHandshakeVersion.size()));
    body.append(kHandshakeVersion);
    AppendDigits(body, text.size(), 5);
    body.append(text);
    std::string out(kFrameMarker);
    AppendDigits(out, body.size(), 5);
    out.append(body);
    return out;
}

std::string BuildGoodbye() { return std::string(kFrameMarker) + "0001000005#BYE#"; }

// ---- ReplyReader ----

void Reply::Free::operator()(char* p) const { std::free(p); }

ReplyReader::~ReplyReader() { std::free(m_buf); }

void ReplyReader::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(prepare(bytes.size()), bytes.data(), bytes.size());
    commit(bytes.size());
}

char* ReplyReader::prepare(size_t n) {
    if (m_start > 0 && m_start == m_used) m_start = m_used = m_scan = 0;
    if (m_cap < m_used + n) {
        // Geometric growth; glibc moves large blocks by remapping pages, not by copying.
        size_t cap = m_cap < 65536 ? 65536 : m_cap;
        while (cap < m_used + n) cap *= 2;
        char* grown = static_cast<char*>(std::realloc(m_buf, cap));
        if (!grown) throw std::bad_alloc();
        m_buf = grown;
        m_cap = cap;
    }
    return m_buf + m_used;
}

void ReplyReader::recycle(Reply&& done, size_t maxKeep) {
    if (!done.m_data || done.m_capacity <= m_cap || done.m_capacity > maxKeep || m_used != m_start)
        return;
    std::free(m_buf);
    m_buf = done.m_data.release();
    m_cap = done.m_capacity;
    m_start = m_used = m_scan = 0;
    done.m_capacity = done.m_offset = done.m_length = 0;
}

void ReplyReader::reset() {
    m_start = m_used = m_scan = 0;
    m_error.clear();
    m_streaming = false;
}

namespace {

// Segments are nearly always empty: then neither costs more than clearing a string.
void AssignSegment(std::string& to, const char* p, size_t n) {
    if (n == 0)
        to.clear();
    else
        to.assign(p, n);
}

// Line k of out becomes (p, n): one of the first `had` strings is reused (no allocation
// while the line fits its room); past them a new string is added.
void PutLine(std::vector<std::string>& out, size_t k, size_t had, const char* p, size_t n) {
    if (k < had) {
        out[k].clear();
        out[k].append(p, n);
    } else {
        out.emplace_back(p, n);
    }
}

// The reply's head: a count byte and segment 1, a count byte and segment 2. False until the
// whole head has arrived; then k and m are the two segments' lengths.
bool ReadHead(const char* p, size_t avail, size_t& k, size_t& m) {
    if (avail < 1) return false;
    k = static_cast<unsigned char>(p[0]);
    if (avail < 1 + k + 1) return false;
    m = static_cast<unsigned char>(p[1 + k]);
    return avail >= 2 + k + m;
}

void MoveSegment(std::string& to, std::string& from) {
    if (from.empty())
        to.clear();
    else
        to.swap(from);
}

}  // namespace

ReadStatus ReplyReader::next(Reply& out, LineAssigner* lines) {
    if (!m_error.empty()) return ReadStatus::Error;
    if (!m_streaming) {
        if (!lines) return next(out);
        const char* p = m_buf + m_start;
        const size_t avail = m_used - m_start;
        size_t k = 0, m = 0;
        if (!ReadHead(p, avail, k, m)) return ReadStatus::NeedMore;
        const size_t head = 2 + k + m;
        // The first text byte tells a server error (read whole) from lines.
        if (avail < head + 1) return ReadStatus::NeedMore;
        if (p[head] == kServerErrorMark) return next(out);
        AssignSegment(m_segment1, p + 1, k);
        AssignSegment(m_segment2, p + 2 + k, m);
        m_start += head;
        m_scan = 0;
        m_streamed = 0;
        m_streaming = true;
    }
    const char* p = m_buf + m_start;
    const size_t avail = m_used - m_start;
    const void* end = std::memchr(p, kEndOfReply, avail);
    const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - p) : avail;
    if (!end && m_streamed + n > m_max) {
        m_error = "reply larger than " + std::to_string(m_max) + " bytes";
        return ReadStatus::Error;
    }
    if (lines && n > 0) lines->add({p, n});
    m_streamed += n;
    m_start += n;
    if (!end) return ReadStatus::NeedMore;  // prepare() starts the buffer over
    ++m_start;
    if (m_start == m_used) m_start = m_used = 0;
    m_streaming = false;
    if (lines) lines->finish();
    MoveSegment(out.segment1, m_segment1);
    MoveSegment(out.segment2, m_segment2);
    out.m_offset = out.m_length = 0;
    return ReadStatus::Ok;
}

// ---- LineAssigner ----

void LineAssigner::finish() {
    if (m_open) ++m_count;
    m_open = false;
    m_out.resize(m_count);
    m_finished = true;
}

ReadStatus ReplyReader::next(Reply& out) {
    if (!m_error.empty()) return ReadStatus::Error;
    if (m_streaming) return next(out, nullptr);  // the rest of a reply begun with lines
    const char* p = m_buf + m_start;
    const size_t avail = m_used - m_start;
    size_t k = 0, m = 0;
    if (!ReadHead(p, avail, k, m)) return ReadStatus::NeedMore;
    const size_t head = 2 + k + m;
    const size_t textAvail = avail - head;
    if (m_scan > textAvail) m_scan = 0;
    const void* end = std::memchr(p + head + m_scan, kEndOfReply, textAvail - m_scan);
    if (!end) {
        m_scan = textAvail;
        if (avail > m_max) {
            m_error = "reply larger than " + std::to_string(m_max) + " bytes";
            return ReadStatus::Error;
        }
        return ReadStatus::NeedMore;
    }
    const size_t textLen = static_cast<const char*>(end) - (p + head);
    out.segment1.assign(p + 1, k);
    out.segment2.assign(p + 2 + k, m);
    const size_t consumed = head + textLen + 1;
    if (m_start + consumed == m_used && textLen >= 4096) {
        // The reply is all the buffer holds: hand the buffer over instead of copying it.
        out.m_data.reset(m_buf);
        out.m_capacity = m_cap;
        out.m_offset = m_start + head;
        out.m_length = textLen;
        m_buf = nullptr;
        m_cap = m_used = m_start = m_scan = 0;
        return ReadStatus::Ok;
    }
    char* copy = static_cast<char*>(std::malloc(textLen ? textLen : 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, p + head, textLen);
    out.m_data.reset(copy);
    out.m_capacity = textLen ? textLen : 1;
    out.m_offset = 0;
    out.m_length = textLen;
    m_start += consumed;
    m_scan = 0;
    if (m_start == m_used) m_start = m_used = 0;
    return ReadStatus::Ok;
}

// ---- RequestDecoder ----

namespace {

bool ReadDigits(std::string_view s, size_t pos, int width, size_t& value) {
    if (pos + width > s.size()) return false;
    value = 0;
    for (int i = 0; i < width; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    return true;
}

}  // namespace

void RequestDecoder::feed(std::string_view bytes) {
    // Decoded frames go before more bytes come: a workstation sending calls back to back
    // then costs one partial frame here, not everything it has sent on the connection.
    if (m_start > 0) {
        m_buf.erase(0, m_start);
        m_start = 0;
    }
    m_buf.append(bytes);
}

void RequestDecoder::reset() {
    m_buf.clear();
    m_start = 0;
    m_error.clear();
}

ReadStatus RequestDecoder::fail(std::string message) {
    m_error = std::move(message);
    return ReadStatus::Error;
}

ReadStatus RequestDecoder::next(ServerRequest& out) {
    if (!m_error.empty()) return ReadStatus::Error;
    const std::string_view s = std::string_view(m_buf).substr(m_start);
    const size_t markerCheck = std::min(s.size(), kFrameMarker.size());
    if (s.substr(0, markerCheck) != kFrameMarker.substr(0, markerCheck))
        return fail("message does not start with {KMQ}");
    if (s.size() < 10) return ReadStatus::NeedMore;
    size_t total = 0;
    if (!ReadDigits(s, 5, 5, total)) return fail("message length is not five digits");
    if (s.size() < 10 + total) return ReadStatus::NeedMore;
    ServerRequest req;
    const std::string why = DecodeRequestBody(s.substr(10, total), req);
    if (!why.empty()) return fail(why);
    m_start += 10 + total;
    out = std::move(req);
    return ReadStatus::Ok;
}

std::string DecodeRequestBody(std::string_view body, ServerRequest& out) {
    out = ServerRequest();
    if (body == "00005#BYE#") {
        out.type = ServerRequest::Goodbye;
        return {};
    }
    if (body.empty() || body[0] != '|') return "message has no version marker";
    if (body.size() < 2) return "message ends inside the version";
    const size_t vlen = static_cast<unsigned char>(body[1]);
    if (body.size() < 2 + vlen) return "version is longer than the message";
    out.version.assign(body.substr(2, vlen));
    size_t pos = 2 + vlen;
    size_t blockLen = 0;
    if (!ReadDigits(body, pos, 5, blockLen)) return "block length is not five digits";
    pos += 5;
    if (pos + blockLen > body.size()) return "block length runs past the message";
    const std::string_view block = body.substr(pos, blockLen);

    if (block.substr(0, 11) == "TCPconnect^") {
        if (pos + blockLen != body.size()) return "handshake has bytes after its text";
        out.type = ServerRequest::Handshake;
        std::string_view rest = block.substr(11);
        std::string_view fields[3];
        for (auto& f : fields) {
            const size_t caret = rest.find('^');
            if (caret == std::string_view::npos) return "handshake text lacks a field";
            f = rest.substr(0, caret);
            rest.remove_prefix(caret + 1);
        }
        if (!rest.empty()) return "handshake text has bytes after the host name";
        out.address.assign(fields[0]);
        size_t port = 0;
        if (fields[1].empty() || fields[1].size() > 5 ||
            !ReadDigits(fields[1], 0, static_cast<int>(fields[1].size()), port) || port == 0 ||
            port > 65535)
            return "handshake port is not a port number";
        out.port = static_cast<int>(port);
        out.hostName.assign(fields[2]);
        return {};
    }

    out.type = ServerRequest::Call;
    size_t prefixLen = 0;
    if (!ReadDigits(block, 0, 3, prefixLen)) return "prefix length is not three digits";
    size_t bp = 3 + prefixLen;
    if (bp > block.size()) return "prefix runs past the block";
    size_t callLen = 0;
    if (!ReadDigits(block, bp, 5, callLen)) return "call length is not five digits";
    bp += 5;
    if (bp + callLen != block.size()) return "call length does not match the block length";
    const std::string_view call = block.substr(bp, callLen);
    if (call.empty() || (call[0] != '0' && call[0] != '1')) return "list flag is not 0 or 1";
    const bool listFlag = call[0] == '1';
    const size_t caret = call.find('^', 1);
    if (caret == std::string_view::npos) return "procedure name is not closed by ^";
    out.procedure.assign(call.substr(1, caret - 1));
    size_t cp = caret + 1;
    size_t paramsLen = 0;
    if (!ReadDigits(call, cp, 5, paramsLen)) return "parameters length is not five digits";
    cp += 5;
    if (cp + paramsLen != call.size()) return "parameters length does not match the call length";
    std::string_view params = call.substr(cp);
    size_t listCount = 0;
    while (!params.empty()) {
        size_t n = 0;
        if (!ReadDigits(params, 0, 3, n)) return "parameter length is not three digits";
        if (n < 1 || 3 + n > params.size()) return "parameter length runs past the parameters";
        DecodedParam p;
        const char kind = params[3];
        if (kind < '0' || kind > '2') return "parameter kind is not 0, 1 or 2";
        p.kind = static_cast<TParamType>(kind - '0');
        p.value.assign(params.substr(4, n - 1));
        if (p.kind == list) ++listCount;
        out.params.push_back(std::move(p));
        params.remove_prefix(3 + n);
    }
    std::string_view lists = body.substr(pos + blockLen);
    if (listFlag != (listCount > 0)) return "list flag does not match the parameters";
    for (DecodedParam& p : out.params) {
        if (p.kind != list) continue;
        for (;;) {
            size_t n = 0;
            if (!ReadDigits(lists, 0, 3, n)) return "list block ends inside a list";
            lists.remove_prefix(3);
            if (n == 0) break;
            if (n > lists.size()) return "list subscript runs past the message";
            std::string sub(lists.substr(0, n));
            lists.remove_prefix(n);
            size_t m = 0;
            if (!ReadDigits(lists, 0, 3, m)) return "list value length is not three digits";
            lists.remove_prefix(3);
            if (m > lists.size()) return "list value runs past the message";
            p.list.emplace_back(std::move(sub), std::string(lists.substr(0, m)));
            lists.remove_prefix(m);
        }
    }
    if (!lists.empty()) return "bytes after the list block";
    return {};
}

std::string EncodeReply(std::string_view text, std::string_view segment1,
                        std::string_view segment2) {
    segment1 = segment1.substr(0, 255);
    segment2 = segment2.substr(0, 255);
    std::string out;
    out.reserve(3 + segment1.size() + segment2.size() + text.size());
    out.push_back(static_cast<char>(segment1.size()));
    out.append(segment1);
    out.push_back(static_cast<char>(segment2.size()));
    out.append(segment2);
    out.append(text);
    out.push_back(kEndOfReply);
    return out;
}

std::string EncodeServerError(std::string_view text) {
    std::string t(1, kServerErrorMark);
    t.append(text);
    return EncodeReply(t);
}

namespace {

constexpr size_t kBlock = 64;

#if defined(__SSE2__)
// Bit i is set when byte i of v is CR or LF.
inline unsigned BreakBits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
}
#endif

// Bit i is set when block[i] is CR or LF (i < n <= 64).
inline uint64_t BreakMask(const char* block, size_t n) {
#if defined(__SSE2__)
    if (n == kBlock) {
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
            const int hits =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
            mask |= uint64_t(static_cast<unsigned>(hits)) << (16 * i);
        }
        return mask;
    }
#endif
    uint64_t mask = 0;
    for (size_t i = 0; i < n; ++i)
        if (block[i] == '\r' || block[i] == '\n') mask |= uint64_t(1) << i;
    return mask;
}

// Calls line(begin, length) for each line of text, split at CR, LF or CR LF. The text is
// searched a block at a time and every break of a block is taken from its bit mask, so a
// line costs no search of its own.
template <class Line>
void ForEachLine(std::string_view text, Line&& line) {
    const char* const base = text.data();
    const size_t n = text.size();
    size_t start = 0;  // first byte of the line being read
    for (size_t block = 0; block < n; block += kBlock) {
        for (uint64_t mask = BreakMask(base + block, std::min(kBlock, n - block)); mask;
             mask &= mask - 1) {
            const size_t at = block + static_cast<size_t>(__builtin_ctzll(mask));
            if (at < start) continue;  // the LF of a CR LF pair
            line(base + start, at - start);
            start = at + 1;
            if (base[at] == '\r' && start < n && base[start] == '\n') ++start;
        }
    }
    if (start < n) line(base + start, n - start);
}

// Room for the lines of text: the line count of its first 4 KB, scaled to the whole text,
// so that the vector grows about once instead of by doubling.
void ReserveLines(std::string_view text, size_t kept, std::vector<std::string>& out) {
    const size_t sample = std::min<size_t>(text.size(), 4096);
    size_t breaks = 1;
    for (const char* q = text.data();
         (q = static_cast<const char*>(std::memchr(q, '\n', text.data() + sample - q))); ++q)
        ++breaks;
    const size_t estimate = kept + breaks * (text.size() / sample) + breaks / 4 + 1;
    if (estimate > out.capacity()) out.reserve(estimate);
}

// The first CR or LF in [p, end), or end.
const char* FindBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const unsigned m = BreakBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (m) return p + __builtin_ctz(m);
    }
#endif
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

// Puts the line that starts at p into s and answers its length: up to the first CR or LF,
// or to end when the line goes on in the next piece. The bytes s holds are overwritten as
// the line is searched, 16 at a time, so that a line no longer than s was costs one pass
// over its bytes; past that room the rest is appended.
size_t CopyLine(std::string& s, const char* p, const char* end) {
    const size_t avail = static_cast<size_t>(end - p);
    const size_t room = s.size();
    char* const d = s.data();
    size_t i = 0;  // bytes of the line copied so far (never more than room)
#if defined(__SSE2__)
    for (; i + 16 <= avail; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned m = BreakBits(v);
        if (m) {
            const size_t n = i + static_cast<size_t>(__builtin_ctz(m));
            if (n > room) {
                s.resize(i);
                s.append(p + i, n - i);
            } else {
                // The line's last 16 bytes (or all of a shorter one) cover what is left.
                if (n >= 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
                else
                    std::memcpy(d, p, n);
                s.resize(n);
            }
            return n;
        }
        if (i + 16 > room) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
    }
#endif
    // The last bytes of the piece, or a line longer than the room.
    const size_t n = static_cast<size_t>(FindBreak(p + i, end) - p);
    if (n <= room) {
        std::memcpy(d + i, p + i, n - i);
        s.resize(n);
    } else {
        s.resize(i);
        s.append(p + i, n - i);
    }
    return n;
}

}  // namespace

void LineAssigner::add(std::string_view piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    if (p == end) return;
    if (m_afterCr) {
        m_afterCr = false;
        if (*p == '\n') ++p;  // the LF of a CR LF cut in two
    }
    while (p != end) {
        size_t n;
        if (m_open) {
            // The line a piece before began.
            n = static_cast<size_t>(FindBreak(p, end) - p);
            m_out[m_count].append(p, n);
        } else {
            if (m_count >= m_had) m_out.emplace_back();
            n = CopyLine(m_out[m_count], p, end);
        }
        const char* const brk = p + n;
        if (brk == end) {
            m_open = true;  // the next piece goes on with it
            return;
        }
        m_open = false;
        ++m_count;
        p = brk + 1;
        if (*brk == '\r') {
            if (p == end)
                m_afterCr = true;
            else if (*p == '\n')
                ++p;
        }
    }
}

void SplitLines(std::string_view text, std::vector<std::string>& out) {
    if (text.empty()) return;
    ReserveLines(text, out.size(), out);
    ForEachLine(text, [&](const char* p, size_t n) { out.emplace_back(p, n); });
}

void AssignLines(std::string_view text, std::vector<std::string>& out) {
    size_t k = 0;
    const size_t had = out.size();
    if (!text.empty()) ReserveLines(text, 0, out);
    ForEachLine(text, [&](const char* p, size_t n) { PutLine(out, k++, had, p, n); });
    out.resize(k);
}

}  // namespace kmq
