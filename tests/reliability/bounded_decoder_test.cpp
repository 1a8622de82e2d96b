// Lengths that come from the network are bounded before anything is allocated for them:
// the request decoder holds only the bytes that have arrived, whatever a frame claims, and
// a workstation that sends calls back to back costs at most one partial frame of memory.
// Every allocation of this program is watched while a test's Watch is alive.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "broker/Trpcb_params.h"
#include "broker/WireCodec.h"

namespace {

thread_local bool t_watching = false;
thread_local size_t t_largest = 0;

struct Watch {
    Watch() {
        t_largest = 0;
        t_watching = true;
    }
    ~Watch() { t_watching = false; }
    size_t largest() const { return t_largest; }
};

}  // namespace

void* operator new(size_t n) {
    if (t_watching && n > t_largest) t_largest = n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using kmq::ReadStatus;
using kmq::RequestDecoder;
using kmq::ServerRequest;

std::string ImHere() {
    kmq::TParams none;
    return std::string(kmq::kFrameMarker) + kmq::BuildCallMessage("KMQ IM HERE", "1.106", none);
}

std::string Digits(size_t n, int width) {
    std::string s = std::to_string(n);
    return std::string(size_t(width) - s.size(), '0') + s;
}

// "{KMQ}" + the body's length + the body.
std::string Frame(const std::string& body) { return "{KMQ}" + Digits(body.size(), 5) + body; }

// A call body from its call field (list flag, name, "^", parameters) and list block.
std::string CallBody(const std::string& call, const std::string& lists = "") {
    const std::string block = "007KMQ;;;;" + Digits(call.size(), 5) + call;
    return std::string("|\x01") + "0" + Digits(block.size(), 5) + block + lists;
}

TEST(BoundedDecoder, AFrameLengthClaimedButNotSentIsNeverAllocated) {
    // The frame claims 99999 bytes; only `arrived` of them come, in pieces of 1000.
    for (size_t arrived : {size_t(0), size_t(10), size_t(1000), size_t(50000)}) {
        SCOPED_TRACE(arrived);
        const std::string bytes = "{KMQ}99999" + std::string(arrived, 'x');
        RequestDecoder d;
        ServerRequest req;
        Watch w;
        for (size_t at = 0; at < bytes.size(); at += 1000) {
            d.feed(std::string_view(bytes).substr(at, 1000));
            ASSERT_EQ(d.next(req), ReadStatus::NeedMore);
        }
        EXPECT_EQ(d.buffered(), bytes.size());
        EXPECT_LE(w.largest(), 2 * bytes.size() + 64) << "allocated for the claim";
    }
}

TEST(BoundedDecoder, ACountClaimedInsideAFrameIsRefusedNotTrusted) {
    struct Row {
        std::string frame;
        const char* error;
    };
    const Row rows[] = {
        {Frame(std::string("|\x01") + "0" + "99999" + "abc"), "block length runs past the message"},
        {Frame(std::string("|\x01") + "0" + "00018" + "007KMQ;;;;" + "99999" + "0X^"),
         "call length does not match the block length"},
        {Frame(CallBody("0KMQ IM HERE^99999")), "parameters length does not match the call length"},
        {Frame(CallBody("0X^00005"
                        "9990x")),
         "parameter length runs past the parameters"},
        {Frame(CallBody("1X^00006"
                        "0032.x",
                        "999ab")),
         "list subscript runs past the message"},
        {Frame(CallBody("1X^00006"
                        "0032.x",
                        "0011"
                        "999ab")),
         "list value runs past the message"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error);
        RequestDecoder d;
        ServerRequest req;
        Watch w;
        d.feed(r.frame);
        EXPECT_EQ(d.next(req), ReadStatus::Error);
        EXPECT_EQ(d.error(), r.error);
        EXPECT_LT(w.largest(), 1024u) << "allocated for a claim";
    }
}

TEST(BoundedDecoder, CallsBackToBackHoldAtMostOnePartialFrame) {
    // 4 MB of keep-alive calls in chunks that end inside a frame almost every time: the
    // frames already decoded must not pile up in the decoder.
    const std::string frame = ImHere();
    std::string stream;
    while (stream.size() < (size_t(4) << 20)) stream += frame;
    RequestDecoder d;
    ServerRequest req;
    size_t decoded = 0;
    Watch w;
    for (size_t at = 0; at < stream.size(); at += 4093) {
        d.feed(std::string_view(stream).substr(at, 4093));
        ReadStatus st;
        while ((st = d.next(req)) == ReadStatus::Ok) ++decoded;
        ASSERT_EQ(st, ReadStatus::NeedMore) << d.error();
        ASSERT_LT(d.buffered(), frame.size());
    }
    EXPECT_EQ(decoded, stream.size() / frame.size());
    EXPECT_EQ(req.procedure, "KMQ IM HERE");
    EXPECT_LT(w.largest(), size_t(64) << 10) << "decoded frames stayed in the buffer";
}

TEST(BoundedDecoder, TheLargestFrameStillDecodes) {
    // A list of values filling the 99999-byte frame: decoded whole.
    kmq::TParams p;
    p[0].Kind = kmq::list;
    const std::string value(990, 'v');
    for (int i = 0; i < 99; ++i) p[0].Mult.SetValue(std::to_string(i), value);
    const std::string frame =
        std::string(kmq::kFrameMarker) + kmq::BuildCallMessage("QELD TQELDMESSAGE", "0", p);
    ASSERT_GT(frame.size(), 98000u);
    RequestDecoder d;
    ServerRequest req;
    for (size_t at = 0; at < frame.size(); at += 1000) {
        d.feed(std::string_view(frame).substr(at, 1000));
        if (at + 1000 < frame.size()) {
            ASSERT_EQ(d.next(req), ReadStatus::NeedMore);
        }
    }
    ASSERT_EQ(d.next(req), ReadStatus::Ok) << d.error();
    ASSERT_EQ(req.params.size(), 1u);
    EXPECT_EQ(req.params[0].list.size(), 99u);
    EXPECT_EQ(req.params[0].list[98].second, value);
}

}  // namespace
