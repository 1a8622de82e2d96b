// The wire codec against hand-written golden bytes. The client and the devserver share this
// codec, so a round trip alone would miss a misreading both sides make.

#include <gtest/gtest.h>

#include <cstring>

#include "broker/Rpcberr.h"
#include "broker/WireCodec.h"

using namespace kmq;
using namespace std::string_literals;

namespace {

// Puts the frame marker in front, since BuildCallMessage starts at the total length. The
// parameters are not const because building writes back into them: a list gets the value ".x" and
// an empty list entry becomes byte 1.
std::string Encode(const std::string& proc, const std::string& version, TParams& p) {
    return "{KMQ}" + BuildCallMessage(proc, version, p);
}

}  // namespace

TEST(CallMessage, KeepAliveIsTheFiftyFiveByteExample) {
    TParams p;
    const std::string msg = Encode("KMQ IM HERE", "1.106", p);
    // 00045 counts what follows it, 00033 the header, call length and call part (10 + 5 + 13 + 5),
    // and 00018 the call part alone (13 + 5). The literal is split after \x05 because a hex escape
    // would otherwise take in the digits that follow.
    const std::string golden =
        "{KMQ}00045|\x05"s
        "1.106"
        "00033"
        "007KMQ;;;;"
        "00018"
        "0KMQ IM HERE^"
        "00000";
    EXPECT_EQ(msg, golden);
    EXPECT_EQ(msg.size(), 55u);
}

TEST(CallMessage, LiteralAndListIsTheSixtyFiveByteExample) {
    TParams p;
    p[0].Kind = literal;
    p[0].Value = "X";
    p[1].Kind = list;
    p[1].Mult.SetValue("1", "A");
    const std::string msg = Encode("ABC", "0", p);
    // The length 00036 stops before the list entries, while the total 00055 includes them: 3 bytes
    // of version, 5 of length, 36 of block and 11 of list. In 0020X the 002 counts the kind digit
    // and the value. The list is a length and text for each subscript and value, closed by 000.
    const std::string golden =
        "{KMQ}00055|\x01"s
        "0"
        "00036"
        "007KMQ;;;;"
        "00021"
        "1ABC^"
        "00011"
        "0020X"
        "0032.x"
        "0011"
        "001A"
        "000";
    EXPECT_EQ(msg, golden);
    EXPECT_EQ(msg.size(), 65u);
    // Building has stored the list's placeholder in the caller's parameter, the same text that was
    // sent in 0032.x.
    EXPECT_EQ(p[1].Value, ".x");
}

TEST(CallMessage, EdgeShapes) {
    struct Row {
        const char* name;
        void (*fill)(TParams&);
        std::string version;
        std::string expectedTail;  // from the list flag on
    };
    // Skipped slots leave no trace on the wire: a literal in slot 3 alone encodes just as one in
    // slot 0 would. In the row with an empty subscript the walk gives up there, so "c", set after
    // it, is not sent. With two lists, both parameter entries come first (6 + 6 = 12 bytes), then
    // the entries of each list with its own closing 000.
    const Row rows[] = {
        {"no parameters", [](TParams&) {}, "0", "0P^00000"},
        {"empty list", [](TParams& p) { p[0].Kind = list; }, "0", "1P^000060032.x000"},
        {"reference",
         [](TParams& p) {
             p[0].Kind = reference;
             p[0].Value = "DUZ";
         },
         "0", "0P^000070041DUZ"},
        {"undefined slots skipped",
         [](TParams& p) {
             p[3].Kind = literal;
             p[3].Value = "Z";
         },
         "0", "0P^000050020Z"},
        {"empty version sent as 0", [](TParams&) {}, "", "0P^00000"},
        {"walk stops at an empty subscript",
         [](TParams& p) {
             p[0].Kind = list;
             p[0].Mult.SetValue("a", "1");
             p[0].Mult.SetValue("", "2");
             p[0].Mult.SetValue("c", "3");
         },
         "0", "1P^000060032.x001a0011000"},
        {"two lists share the block",
         [](TParams& p) {
             p[0].Kind = list;
             p[0].Mult.SetValue("x", "1");
             p[1].Kind = list;
         },
         "0", "1P^000120032.x0032.x001x0011000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TParams p;
        row.fill(p);
        const std::string msg = Encode("P", row.version, p);
        // Without this check a message shorter than the tail would make the unsigned subtraction
        // below wrap round, and substr would throw.
        ASSERT_GE(msg.size(), row.expectedTail.size());
        // Version field: "|" + length byte + "0" whatever was given as empty.
        EXPECT_EQ(msg.substr(10, 3),
                  "|\x01"s
                  "0");
        EXPECT_EQ(msg.substr(msg.size() - row.expectedTail.size()), row.expectedTail);
        // Field 2 counts everything after itself.
        EXPECT_EQ(std::stoul(msg.substr(5, 5)), msg.size() - 10);
        // And the devserver's decoder accepts it.
        ServerRequest req;
        // The decoder takes the body only, so the 5 bytes of marker and the 5 digits of total
        // length are cut off first. An empty string means no error.
        EXPECT_EQ(DecodeRequestBody(std::string_view(msg).substr(10), req), "");
    }
}

TEST(CallMessage, EmptyListValueTravelsAsByteOneAndIsStoredBack) {
    TParams p;
    p[0].Kind = list;
    p[0].Mult.SetValue("0", "");
    const std::string msg = Encode("P", "0", p);
    // The last 11 bytes are the subscript "0" (4 bytes), the value (4) and the end of the list
    // (3). The value goes out with length 001, not as a length of 000.
    EXPECT_EQ(msg.substr(msg.size() - 11),
              "0010"
              "001\x01"
              "000"s);
    // The caller's own list has changed too, so code that reads the entry after the call finds
    // byte 1 where it had set an empty string.
    EXPECT_EQ(p[0].Mult.Value("0"), "\x01");
}

TEST(CallMessage, OversizedFieldsAreRefusedNamingTheFieldAndLimit) {
    struct Row {
        const char* name;
        void (*fill)(TParams&);
        std::string version;
        const char* expectInAction;
    };
    // The limits follow from the width of the length fields. A literal shares its three digits
    // with the kind digit, so 998 + 1 = 999 is the most; subscripts and list values have no kind
    // digit and may use all 999. The version has one length byte, hence 255. In the last row each
    // value is within its limit, but 200 times 600 bytes pass the five-digit total.
    const Row rows[] = {
        {"literal of 999 bytes",
         [](TParams& p) {
             p[0].Kind = literal;
             p[0].Value.assign(999, 'a');
         },
         "0", "parameter 0 value is 999 bytes, at most 998 fit"},
        {"subscript of 1000 bytes",
         [](TParams& p) {
             p[1].Kind = list;
             p[1].Mult.SetValue(std::string(1000, 's'), "v");
         },
         "0", "parameter 1 subscript is 1000 bytes, at most 999 fit"},
        {"list value of 1000 bytes",
         [](TParams& p) {
             p[0].Kind = list;
             p[0].Mult.SetValue("1", std::string(1000, 'v'));
         },
         "0", "parameter 0 value at subscript 1 is 1000 bytes, at most 999 fit"},
        {"version of 256 bytes", [](TParams&) {}, std::string(256, '9'),
         "version is 256 bytes, at most 255 fit"},
        {"message beyond 99999 bytes",
         [](TParams& p) {
             p[0].Kind = list;
             for (int i = 0; i < 200; ++i)
                 p[0].Mult.SetValue(std::to_string(i), std::string(600, 'x'));
         },
         "0", "message is"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TParams p;
        row.fill(p);
        try {
            BuildCallMessage("P", row.version, p);
            // Reached only when nothing was thrown, so a message that is wrongly accepted fails
            // the row instead of passing unnoticed.
            ADD_FAILURE() << "not refused";
        } catch (const EBrokerError& e) {
            // A substring search, because the last row gives only the start of the text and leaves
            // out the exact byte count.
            EXPECT_NE(e.Action.find(row.expectInAction), std::string::npos) << e.Action;
            EXPECT_EQ(e.Code, 10040);
            EXPECT_EQ(e.Mnemonic, "WSAEMSGSIZE");
        }
    }
    // The largest literal that fits is accepted.
    TParams ok;
    ok[0].Kind = literal;
    ok[0].Value.assign(998, 'a');
    EXPECT_NO_THROW(BuildCallMessage("P", "0", ok));
}

TEST(Handshake, GoldenBytesAndDecode) {
    const std::string msg = BuildHandshake("127.0.0.1", 40001, "ws1");
    // 00031 covers the four fields, each closed by its own ^, the last one included: 11 + 10 + 6 +
    // 4. The total 00043 adds the version part (7) and the length digits (5).
    EXPECT_EQ(msg,
              "{KMQ}00043|\x05"s
              "1.108"
              "00031"
              "TCPconnect^127.0.0.1^40001^ws1^");
    ServerRequest req;
    ASSERT_EQ(DecodeRequestBody(std::string_view(msg).substr(10), req), "");
    EXPECT_EQ(req.type, ServerRequest::Handshake);
    EXPECT_EQ(req.address, "127.0.0.1");
    EXPECT_EQ(req.port, 40001);
    EXPECT_EQ(req.hostName, "ws1");
}

TEST(Goodbye, IsTwentyBytes) {
    // A goodbye has no | and no version: the total 00010 is followed directly by the length 00005
    // and the five bytes of the word.
    EXPECT_EQ(BuildGoodbye(), "{KMQ}0001000005#BYE#");
    ServerRequest req;
    EXPECT_EQ(DecodeRequestBody("00005#BYE#", req), "");
    EXPECT_EQ(req.type, ServerRequest::Goodbye);
}

// ---- reply reader ----

struct ReplyRow {
    const char* name;
    std::string bytes;
    std::string seg1, seg2, text;
};

// In the row with byte 4 in its segments, \x02 announces two bytes and \x01 one, so those 4s are
// counted off as data and only the 4 after "ok" ends the reply. In the error mark row the \x18 is
// no length: both segments are empty and it stays as the first byte of the text.
const ReplyRow kReplies[] = {
    {"empty reply", "\x00\x00\x04"s, "", "", ""},
    {"plain text",
     "\x00\x00"
     "1\r\n2\x04"s,
     "", "", "1\r\n2"},
    {"error segment",
     "\x05"
     "oops!"
     "\x00"
     "text\x04"s,
     "oops!", "", "text"},
    {"segments may hold byte 4",
     "\x02"
     "\x04\x04"
     "\x01"
     "\x04"
     "ok\x04"s,
     "\x04\x04", "\x04", "ok"},
    {"server error mark",
     "\x00\x00\x18"
     "M ERROR\x04"s,
     "", "", "\x18M ERROR"},
};

TEST(ReplyReader, EveryRowSplitAtEveryByteBoundary) {
    for (const ReplyRow& row : kReplies) {
        // Cut 0 feeds nothing at first and the last cut feeds the whole reply at once, so both
        // extremes go through the same checks as the cuts between them.
        for (size_t cut = 0; cut <= row.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(row.name) + " cut at " + std::to_string(cut));
            ReplyReader r;
            Reply out;
            r.feed(std::string_view(row.bytes).substr(0, cut));
            if (cut < row.bytes.size()) {
                ASSERT_EQ(r.next(out), ReadStatus::NeedMore);
                r.feed(std::string_view(row.bytes).substr(cut));
            }
            ASSERT_EQ(r.next(out), ReadStatus::Ok);
            EXPECT_EQ(out.segment1, row.seg1);
            EXPECT_EQ(out.segment2, row.seg2);
            EXPECT_EQ(out.text(), row.text);
            // The closing byte has to be consumed with the reply; left behind, it would be taken
            // for the first length byte of the next one.
            EXPECT_EQ(r.buffered(), 0u);
        }
    }
}

TEST(ReplyReader, ByteByByteAndBackToBack) {
    std::string all;
    for (const ReplyRow& row : kReplies) all += row.bytes;
    ReplyReader r;
    size_t got = 0;
    Reply out;
    for (char c : all) {
        // The view is given its length because many of these bytes are zero, and a plain C string
        // would end there.
        r.feed(std::string_view(&c, 1));
        while (r.next(out) == ReadStatus::Ok) {
            // Stops the test before kReplies is indexed past its end, should the reader produce
            // more replies than were fed.
            ASSERT_LT(got, std::size(kReplies));
            EXPECT_EQ(out.text(), kReplies[got].text);
            ++got;
        }
    }
    EXPECT_EQ(got, std::size(kReplies));
}

TEST(ReplyReader, SizeLimitIsAStickyError) {
    ReplyReader r(16);
    // 32 bytes of text without a closing byte: the reader has to refuse at the limit of 16 and not
    // wait for an end that may never come.
    r.feed("\x00\x00"s + std::string(32, 'a'));
    Reply out;
    EXPECT_EQ(r.next(out), ReadStatus::Error);
    // The closing byte would complete the reply, yet the error stays. Only reset makes the reader
    // usable again, and it also drops the bytes held so far.
    r.feed("\x04");
    EXPECT_EQ(r.next(out), ReadStatus::Error);
    EXPECT_NE(r.error().find("16"), std::string::npos);
    r.reset();
    r.feed("\x00\x00ok\x04"s);
    EXPECT_EQ(r.next(out), ReadStatus::Ok);
}

TEST(ReplyReader, LargeReplyArrivesWholeWhateverFollowsIt) {
    const std::string big(100000, 'b');
    for (const std::string& after : {std::string(), "\x00\x00next\x04"s}) {
        ReplyReader r;
        const std::string bytes = EncodeReply(big, "s1") + after;
        // The encoded reply is 100005 bytes, so three full pieces leave 1704 for the fourth. When
        // another reply follows, its 7 bytes come in that same piece, and the reader has to keep
        // them apart from the text it hands over.
        for (size_t off = 0; off < bytes.size(); off += 32767)
            r.feed(std::string_view(bytes).substr(off, 32767));
        Reply out;
        ASSERT_EQ(r.next(out), ReadStatus::Ok);
        EXPECT_EQ(out.segment1, "s1");
        EXPECT_EQ(out.text(), big);
        // Either 0 or the 7 bytes of the following reply: handing over the large text must neither
        // lose them nor add them to it.
        EXPECT_EQ(r.buffered(), after.size());
        if (!after.empty()) {
            ASSERT_EQ(r.next(out), ReadStatus::Ok);
            EXPECT_EQ(out.text(), "next");
        }
        r.feed(
            "\x00\x00"
            "again\x04"s);
        ASSERT_EQ(r.next(out), ReadStatus::Ok) << "the reader works on after a hand-over";
        EXPECT_EQ(out.text(), "again");
    }
}

TEST(ReplyReader, RecycledBufferTakesTheNextReplyAndNeverLosesBufferedBytes) {
    const std::string first(200000, 'f');
    const std::string second(150000, 's');
    ReplyReader r;
    Reply out;
    r.feed(EncodeReply(first));
    ASSERT_EQ(r.next(out), ReadStatus::Ok);
    // Kept as a bare address for comparison only. The second reply is shorter than the first,
    // 150000 against 200000 bytes, so it fits the old buffer without a new allocation.
    const char* handed = out.text().data();
    r.recycle(std::move(out), size_t(1) << 30);
    EXPECT_TRUE(out.text().empty()) << "the recycled reply holds nothing any more";
    const std::string bytes = EncodeReply(second);
    for (size_t off = 0; off < bytes.size(); off += 32767)
        r.feed(std::string_view(bytes).substr(off, 32767));
    ASSERT_EQ(r.next(out), ReadStatus::Ok);
    EXPECT_EQ(out.text(), second);
    EXPECT_EQ(out.text().data(), handed) << "received into the recycled buffer";

    // A reader that already holds part of the next reply keeps its own buffer.
    r.feed("\x00\x00par"s);
    // The reader already holds two length bytes and "par". Taking the offered buffer in place of
    // its own here would lose them, and "partial" would come out damaged.
    r.recycle(std::move(out), size_t(1) << 30);
    r.feed("tial\x04"s);
    ASSERT_EQ(r.next(out), ReadStatus::Ok);
    EXPECT_EQ(out.text(), "partial");

    // A buffer above the limit is not kept.
    ReplyReader small;
    Reply big;
    small.feed(EncodeReply(first));
    ASSERT_EQ(small.next(big), ReadStatus::Ok);
    // The move only offers the buffer. At 200000 bytes it is above the limit of 1000, so recycle
    // leaves it with the caller, whose reply must still be intact.
    small.recycle(std::move(big), 1000);
    EXPECT_EQ(big.text(), first) << "the reply still owns what was not taken";
}

TEST(SplitLines, BreaksAtCrLfOrBoth) {
    struct Row {
        std::string text;
        std::vector<std::string> lines;
    };
    // A break ends a line and does not start another, so "a\r\n" is one line and empty text is
    // none. CR LF counts as one break but LF CR as two, which is why "a\n\r" gives "a" and an
    // empty line.
    const Row rows[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\r", {"a", ""}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> out;
        SplitLines(row.text, out);
        EXPECT_EQ(out, row.lines) << "text: " << row.text.size() << " bytes";
        // AssignLines gives the same lines whatever the vector held before.
        for (std::vector<std::string> held : {std::vector<std::string>{},
                                              {"old"},
                                              {std::string(300, 'o'), "", "x", "y", "z", "w"}}) {
            // The vectors held before make AssignLines grow, reuse and shrink: the last has six
            // strings for at most four lines, and its first string of 300 bytes must be cut down
            // to the new line.
            AssignLines(row.text, held);
            EXPECT_EQ(held, row.lines) << "text: " << row.text.size() << " bytes";
        }
    }
    std::vector<std::string> appended = {"kept"};
    SplitLines("a\r\nb", appended);
    EXPECT_EQ(appended, (std::vector<std::string>{"kept", "a", "b"})) << "SplitLines appends";
}

// The splitter looks at the text a block of bytes at a time: breaks of every kind on and
// around the block edges, at the very start and end, and lines longer than a block.
TEST(SplitLines, BreaksOnEveryByteOffsetAgreeWithAPlainScan) {
    // The reference splitter works a byte at a time, simple enough to check by eye. For "a\r\nb"
    // it stops at the CR, steps over the LF that follows, and starts the next line at "b".
    auto plain = [](const std::string& text) {
        std::vector<std::string> lines;
        size_t i = 0;
        while (i < text.size()) {
            size_t j = i;
            while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
            lines.push_back(text.substr(i, j - i));
            if (j + 1 < text.size() && text[j] == '\r' && text[j + 1] == '\n') ++j;
            // Steps past the break, or past the end when there was none. Text that ends in a break
            // leaves i at the size, so no empty last line is added.
            i = j + 1;
        }
        return lines;
    };
    const char* const breaks[] = {"\r", "\n", "\r\n", "\n\r", "\r\r", "\n\n"};
    std::vector<std::string> held;
    // Lengths just below, at and above 16 and 64, and longer texts that leave a remainder after
    // whole blocks.
    for (size_t size : {15u, 16u, 17u, 63u, 64u, 65u, 130u, 200u}) {
        for (const char* brk : breaks) {
            for (size_t at = 0; at < size; ++at) {
                std::string text(size, ' ');
                for (size_t k = 0; k < size; ++k) text[k] = char('a' + k % 26);
                // At the last byte only part of a two-byte break fits: size 15 with the break at
                // 14 takes just the CR of CR LF. The text keeps its size, and a lone CR at the
                // very end is covered as well.
                const size_t fit = std::min(std::strlen(brk), size - at);
                text.replace(at, fit, brk, fit);
                if (at + 40 < size) text[at + 40] = '\n';  // a second line break further on
                std::vector<std::string> out;
                SplitLines(text, out);
                ASSERT_EQ(out, plain(text)) << "size " << size << ", break at " << at;
                // held is not cleared between rounds, so each call reuses the strings left by the
                // round before, with other lengths and often another count.
                AssignLines(text, held);
                ASSERT_EQ(held, plain(text)) << "size " << size << ", break at " << at;
            }
        }
    }
}

// ---- reply lines as they arrive ----

namespace {

// Feeds bytes to a reader in pieces of `piece` bytes and reads one reply with its lines
// streamed into `held`.
ReadStatus StreamOne(ReplyReader& r, std::string_view bytes, size_t piece,
                     std::vector<std::string>& held, Reply& out, bool& streamed) {
    LineAssigner lines(held);
    ReadStatus st = ReadStatus::NeedMore;
    // Stops feeding as soon as the reader reports a reply or an error. piece must not be 0, or off
    // would never advance; the last piece may be short, since substr cuts it at the end.
    for (size_t off = 0; off < bytes.size() && st == ReadStatus::NeedMore; off += piece) {
        r.feed(bytes.substr(off, piece));
        st = r.next(out, &lines);
    }
    // Tells the caller whether the text went into the lines. It stays false when the reader kept
    // the text whole, as it does for a server error.
    streamed = lines.finished();
    return st;
}

}  // namespace

// The lines streamed piece by piece are the lines AssignLines takes from the whole text,
// whatever the split (breaks of every kind cut between pieces, a CR LF pair cut in two,
// lines longer than a piece) and whatever the vector held before.
TEST(ReplyLines, StreamedLinesAgreeWithTheWholeTextAtEverySplit) {
    const std::string texts[] = {
        "",
        "a",
        "a\r\n",
        "\r\n",
        "a\rb\nc\r\nd",
        "a\n\nb\r\r\n\n\r",
        "one line\r\ntwo\r\n" + std::string(150, 'L') + "\r\nlast",
        std::string(70, 'x') + "\r" + std::string(63, 'y') + "\n" + std::string(64, 'z') + "\r\n",
    };
    const std::vector<std::string> before[] = {
        {}, {"old"}, {std::string(300, 'o'), "", "x", "y", "z", "w", "v", "u", "t", "s"}};
    for (const std::string& text : texts) {
        std::vector<std::string> expect;
        AssignLines(text, expect);
        // Segments of 4 and 2 bytes put 8 bytes in front of the text, so small pieces also cut
        // inside the segments and at their length bytes.
        const std::string bytes = EncodeReply(text, "seg1", "s2");
        for (size_t piece = 1; piece <= bytes.size(); ++piece) {
            for (const std::vector<std::string>& held0 : before) {
                SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes in pieces of " +
                             std::to_string(piece) + ", " + std::to_string(held0.size()) +
                             " strings held");
                ReplyReader r;
                Reply out;
                // A new copy for each run, because streaming overwrites the strings it finds.
                std::vector<std::string> held = held0;
                bool streamed = false;
                ASSERT_EQ(StreamOne(r, bytes, piece, held, out, streamed), ReadStatus::Ok);
                EXPECT_TRUE(streamed);
                EXPECT_EQ(held, expect);
                EXPECT_EQ(out.segment1, "seg1");
                EXPECT_EQ(out.segment2, "s2");
                // The text has gone into the lines and is not delivered a second time through the
                // reply.
                EXPECT_TRUE(out.text().empty());
                EXPECT_EQ(r.buffered(), 0u);
            }
        }
    }
}

// A streamed line overwrites the string it reuses as far as that string's size goes and
// appends the rest: lines just shorter, as long as and just longer than the strings held,
// around the 16-byte steps the line is searched in, cut anywhere by the pieces.
TEST(ReplyLines, LinesAroundTheSizeOfTheStringsTheyReuse) {
    // Gives a line of n bytes that runs through 26 characters from first on. With the starts used
    // here no character is a break or the '~' that fills the old strings, so a leftover byte would
    // show.
    auto line = [](size_t n, char first) {
        std::string s(n, ' ');
        for (size_t k = 0; k < n; ++k) s[k] = char(first + k % 26);
        return s;
    };
    const size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 65};
    const size_t rooms[] = {0, 1, 15, 16, 17, 31, 32, 33, 64};
    const char* const breaks[] = {"\r\n", "\n", "\r"};
    for (size_t room : rooms) {
        for (size_t len : lengths) {
            for (const char* brk : breaks) {
                // Lines of len bytes and of the room's size, the last one without a break
                // (so no line when it is empty).
                std::vector<std::string> expect = {line(len, 'a'), line(room, 'A'),
                                                   line(len + 1, 'b'), line(len, 'c')};
                std::string text;
                for (size_t k = 0; k < expect.size(); ++k)
                    text += expect[k] + (k + 1 < expect.size() ? brk : "");
                // With len 0 the text ends right after a break, and nothing after it means no
                // fourth line.
                if (len == 0) expect.pop_back();
                const std::string bytes = EncodeReply(text);
                for (size_t piece : {size_t(1), size_t(5), size_t(16), size_t(31), bytes.size()}) {
                    SCOPED_TRACE("lines of " + std::to_string(len) + " bytes into strings of " +
                                 std::to_string(room) + ", pieces of " + std::to_string(piece) +
                                 ", break of " + std::to_string(std::strlen(brk)));
                    ReplyReader r;
                    Reply out;
                    // Six strings for at most four lines, so the surplus has to be removed as
                    // well.
                    std::vector<std::string> held(6, std::string(room, '~'));
                    bool streamed = false;
                    ASSERT_EQ(StreamOne(r, bytes, piece, held, out, streamed), ReadStatus::Ok);
                    EXPECT_TRUE(streamed);
                    EXPECT_EQ(held, expect);
                }
            }
        }
    }
}

TEST(ReplyLines, ServerErrorIsReadWholeAndRepliesBackToBackKeepTheirOwnLines) {
    const std::string error = EncodeServerError("M  ERROR=bad\r\nsecond line");
    for (size_t piece = 1; piece <= error.size(); ++piece) {
        ReplyReader r;
        Reply out;
        std::vector<std::string> held = {"kept"};
        // Starts as true so that the false checked below must come from StreamOne.
        bool streamed = true;
        ASSERT_EQ(StreamOne(r, error, piece, held, out, streamed), ReadStatus::Ok);
        EXPECT_FALSE(streamed) << "the error text is no lines";
        EXPECT_EQ(out.text(), "\x18M  ERROR=bad\r\nsecond line");
        // The assigner was offered but not used: the vector keeps what it held before the error
        // came.
        EXPECT_EQ(held, std::vector<std::string>{"kept"});
    }

    // Two replies and the start of a third in one piece: each reply its own lines, the rest
    // stays for the next read.
    ReplyReader r;
    // The third reply stops between CR and LF. Its zero bytes stand in a literal of their own
    // because d is a hex digit and would be read as part of the escape.
    r.feed(EncodeReply("a\r\nb") + EncodeReply("c") +
           "\x00\x00"
           "d\r"s);
    Reply out;
    std::vector<std::string> first, second, third;
    LineAssigner l1(first), l2(second), l3(third);
    ASSERT_EQ(r.next(out, &l1), ReadStatus::Ok);
    ASSERT_EQ(r.next(out, &l2), ReadStatus::Ok);
    EXPECT_EQ(r.next(out, &l3), ReadStatus::NeedMore);
    // The LF completes the CR that ended the piece before. Taken as a break of its own it would
    // put an empty line between "d" and "e".
    r.feed("\ne\x04");
    ASSERT_EQ(r.next(out, &l3), ReadStatus::Ok);
    EXPECT_EQ(first, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(second, std::vector<std::string>{"c"});
    EXPECT_EQ(third, (std::vector<std::string>{"d", "e"}));
}

TEST(ReplyLines, SizeLimitAndARepliesRestReadWithoutLines) {
    // The limit holds while streaming, and the error sticks until reset.
    ReplyReader limited(16);
    std::vector<std::string> held;
    LineAssigner lines(held);
    Reply out;
    limited.feed("\x00\x00"s + std::string(10, 'a'));
    EXPECT_EQ(limited.next(out, &lines), ReadStatus::NeedMore);
    // Neither piece passes the limit of 16 alone, but together they make 20, so the count has to
    // run on across calls to next.
    limited.feed(std::string(10, 'a'));
    EXPECT_EQ(limited.next(out, &lines), ReadStatus::Error);
    limited.feed("\x04");
    EXPECT_EQ(limited.next(out, &lines), ReadStatus::Error);
    limited.reset();
    limited.feed("\x00\x00ok\x04"s);
    std::vector<std::string> after;
    LineAssigner afterLines(after);
    ASSERT_EQ(limited.next(out, &afterLines), ReadStatus::Ok);
    EXPECT_EQ(after, std::vector<std::string>{"ok"});

    // A reply begun with lines (a call given up) is read to its end without them, thrown
    // away, and the next reply is read whole.
    ReplyReader r;
    std::vector<std::string> gaveUp;
    {
        // The assigner goes out of scope in the middle of the reply, so the reader must not use it
        // again when the rest comes in without one.
        LineAssigner l(gaveUp);
        r.feed("\x00\x00line 1\r\nline"s);
        ASSERT_EQ(r.next(out, &l), ReadStatus::NeedMore);
    }
    r.feed(" 2\r\nline 3\x04\x00\x00next\x04"s);
    // The given-up reply still has to be read to its closing byte and counts as one Ok. A caller
    // that skipped this step would take it for the answer to its next call.
    ASSERT_EQ(r.next(out), ReadStatus::Ok);
    EXPECT_TRUE(out.text().empty()) << "the rest of the given-up reply";
    ASSERT_EQ(r.next(out), ReadStatus::Ok);
    EXPECT_EQ(out.text(), "next");
}

// A message that cannot be built leaves the buffer it was to be appended to as it was, and
// one appended after a failure is the message BuildCallMessage makes.
TEST(CallMessage, AppendedMessageMatchesAndAFailureLeavesTheBufferAlone) {
    TParams p;
    p[0].Kind = literal;
    // One byte over the limit for a literal, so the build fails when the marker is already in the
    // buffer.
    p[0].Value = std::string(999, 'v');
    std::string frame = "{KMQ}";
    EXPECT_THROW(AppendCallMessage(frame, "X", "0", p), EBrokerError);
    EXPECT_EQ(frame, "{KMQ}");
    p[0].Value = "short";
    p[1].Kind = list;
    p[1].Mult.SetValue("1", "");
    // A second set with the same input. Building p turns its empty list entry into byte 1, so
    // using p again would compare against parameters already changed.
    TParams q;
    q[0].Kind = literal;
    q[0].Value = "short";
    q[1].Kind = list;
    q[1].Mult.SetValue("1", "");
    AppendCallMessage(frame, "X", "0", p);
    EXPECT_EQ(frame, "{KMQ}" + BuildCallMessage("X", "0", q));
}

// Cleared parameters are given out again as new ones: no kind, value or list entries left
// over, and slots not set again stay empty.
TEST(Params, ClearedSlotsComeBackEmpty) {
    TParams p;
    p[0].Kind = literal;
    p[0].Value = "first";
    p[2].Kind = list;
    p[2].Mult.SetValue("a", "1");
    p[2].Value = "x";
    // Count is the highest slot used plus one, not the number of slots set: 0 and 2 are used,
    // which gives 3. At only looks and returns null for slot 1, whereas the index operator creates
    // a slot.
    ASSERT_EQ(p.Count(), 3);
    EXPECT_EQ(p.At(1), nullptr);
    p.ClearAll();
    EXPECT_EQ(p.Count(), 0);
    EXPECT_EQ(p.At(0), nullptr);
    EXPECT_EQ(p.At(2), nullptr);
    // Indexing creates slot 2 anew and brings the count back to 3, although slots 0 and 1 stay
    // empty. Anything left from before ClearAll would show in the checks that follow.
    TParamRecord& again = p[2];
    EXPECT_EQ(p.Count(), 3);
    EXPECT_EQ(again.Kind, undefined);
    EXPECT_EQ(again.Value, "");
    EXPECT_EQ(again.Mult.Count(), 0);
    EXPECT_EQ(again.Index(), 2);
    EXPECT_EQ(p.At(0), nullptr) << "slot 0 was cleared and not set again";
    // The expected message comes from parameters that were never used, with slot 2 created but
    // undefined, so both sides have the same count and nothing to send.
    EXPECT_EQ(BuildCallMessage("X", "0", p), [] {
        TParams fresh;
        fresh[2].Kind = undefined;
        return BuildCallMessage("X", "0", fresh);
    }());
}

// ---- request decoder: one change to a valid frame, one exact error ----

TEST(RequestDecoder, MutationsOfAValidCallGiveTheirExactError) {
    TParams p;
    p[0].Kind = literal;
    p[0].Value = "X";
    p[1].Kind = list;
    p[1].Mult.SetValue("1", "A");
    const std::string valid = Encode("ABC", "0", p);  // the 65-byte example
    struct Row {
        const char* name;
        size_t at;
        std::string with;  // replaces valid[at .. at+with.size())
        const char* error;
    };
    // Offsets in the 65 bytes: total length at 5, version at 10, block length at 13, call length
    // at 28, list flag at 33, parameters length at 38, first parameter at 43, list entries from
    // 54. A length of 009 at 43 fails because only 8 bytes of parameters follow it; at 58 only 4
    // bytes of the message are left.
    const Row rows[] = {
        {"frame marker", 0, "[", "message does not start with {KMQ}"},
        {"total length digit", 9, "x", "message length is not five digits"},
        {"version marker", 10, "#", "message has no version marker"},
        {"block length digit", 17, "x", "block length is not five digits"},
        {"block length too long", 13, "00099", "block length runs past the message"},
        {"call length digit", 28, "x", "call length is not five digits"},
        {"call length mismatch", 28, "00020", "call length does not match the block length"},
        {"list flag", 33, "7", "list flag is not 0 or 1"},
        {"list flag lies", 33, "0", "list flag does not match the parameters"},
        {"parameters length", 38, "00012", "parameters length does not match the call length"},
        {"parameter count", 43, "009", "parameter length runs past the parameters"},
        {"parameter kind", 46, "5", "parameter kind is not 0, 1 or 2"},
        {"subscript length digit", 54, "x", "list block ends inside a list"},
        {"value runs past", 58, "009", "list value runs past the message"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bad = valid;
        // Replaces as many bytes as it writes, so the frame keeps its size and a row breaks just
        // the field it names.
        bad.replace(row.at, row.with.size(), row.with);
        RequestDecoder d;
        d.feed(bad);
        ServerRequest req;
        ASSERT_EQ(d.next(req), ReadStatus::Error);
        EXPECT_EQ(d.error(), row.error);
        // A complete valid frame after the bad one must not be decoded, since the decoder no
        // longer knows where a frame begins.
        d.feed(valid);
        EXPECT_EQ(d.next(req), ReadStatus::Error) << "errors stick until reset";
    }
}

TEST(RequestDecoder, DecodesTheExampleSplitAtEveryBoundary) {
    TParams p;
    p[0].Kind = literal;
    p[0].Value = "X";
    p[1].Kind = list;
    p[1].Mult.SetValue("1", "A");
    p[1].Mult.SetValue("2", "");
    const std::string valid = Encode("ABC", "0", p);
    for (size_t cut = 0; cut <= valid.size(); ++cut) {
        RequestDecoder d;
        ServerRequest req;
        d.feed(std::string_view(valid).substr(0, cut));
        // At the last cut the whole frame has been fed already, so there is no NeedMore to expect
        // and nothing left to add.
        if (cut < valid.size()) {
            ASSERT_EQ(d.next(req), ReadStatus::NeedMore) << cut;
            d.feed(std::string_view(valid).substr(cut));
        }
        ASSERT_EQ(d.next(req), ReadStatus::Ok) << cut;
        EXPECT_EQ(req.procedure, "ABC");
        EXPECT_EQ(req.version, "0");
        ASSERT_EQ(req.params.size(), 2u);
        EXPECT_EQ(req.params[0].kind, literal);
        EXPECT_EQ(req.params[0].value, "X");
        EXPECT_EQ(req.params[1].kind, list);
        ASSERT_EQ(req.params[1].list.size(), 2u);
        EXPECT_EQ(req.params[1].list[0], std::make_pair("1"s, "A"s));
        // The decoder passes byte 1 on as it came and does not turn it back into an empty value.
        EXPECT_EQ(req.params[1].list[1], std::make_pair("2"s, "\x01"s));
    }
}

TEST(RequestDecoder, TruncatedFramesNeverReadPastTheData) {
    // Every prefix of a frame whose total length claims the prefix is all there is.
    TParams p;
    p[0].Kind = list;
    p[0].Mult.SetValue("sub", "value");
    const std::string valid = Encode("PROC", "1.1", p);
    // The bound leaves out the full body, which is valid: n runs from an empty body to one byte
    // short of complete.
    for (size_t n = 0; n < valid.size() - 10; ++n) {
        // A string of its own, so that the bytes after the cut are not still lying behind it,
        // where a read past the end could find them and seem to succeed.
        std::string body = valid.substr(10, n);
        ServerRequest req;
        EXPECT_NE(DecodeRequestBody(body, req), "") << n;
    }
}
