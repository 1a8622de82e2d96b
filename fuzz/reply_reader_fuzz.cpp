// Reply reader: any bytes, split anywhere, give the same replies as when fed whole, and the
// reader never reads past what it was given; read with the lines streamed, each reply gives
// the lines of its whole text (a server error its text). The first input byte chooses the
// split.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "broker/WireCodec.h"

namespace {

struct Outcome {
    std::vector<std::string> texts;
    bool error = false;
};

Outcome ReadAll(std::string_view bytes, size_t piece, bool streamLines = false) {
    kmq::ReplyReader reader(4096);
    Outcome out;
    kmq::Reply reply;
    std::vector<std::string> lines = {"held", std::string(40, 'h')};
    auto assigner = std::make_unique<kmq::LineAssigner>(lines);
    for (size_t off = 0; off < bytes.size(); off += piece) {
        reader.feed(bytes.substr(off, piece));
        for (;;) {
            const kmq::ReadStatus st =
                streamLines ? reader.next(reply, assigner.get()) : reader.next(reply);
            if (st == kmq::ReadStatus::Ok) {
                std::vector<std::string> got;
                if (!streamLines) {
                    kmq::AssignLines(reply.text(), got);
                } else if (assigner->finished()) {
                    got = lines;
                } else {
                    got = {std::string(reply.text())};  // a server error, read whole
                    if (reply.text().empty() || reply.text()[0] != '\x18') std::abort();
                }
                if (!streamLines && !reply.text().empty() && reply.text()[0] == '\x18')
                    got = {std::string(reply.text())};
                std::string joined = reply.segment1 + "|" + reply.segment2;
                for (const std::string& l : got) joined += "|" + l;
                out.texts.push_back(std::move(joined));
                assigner = std::make_unique<kmq::LineAssigner>(lines);
                continue;
            }
            if (st == kmq::ReadStatus::Error) out.error = true;
            break;
        }
        if (out.error) break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = ReadAll(bytes, bytes.size() + 1);
    const Outcome split = ReadAll(bytes, piece, data[0] & 0x80);
    // An error may show earlier when fed whole (the size limit sees more at once); the
    // replies read before it must agree.
    const size_t n = std::min(whole.texts.size(), split.texts.size());
    for (size_t i = 0; i < n; ++i)
        if (whole.texts[i] != split.texts[i]) std::abort();
    if (!whole.error && !split.error && whole.texts.size() != split.texts.size()) std::abort();
    return 0;
}
