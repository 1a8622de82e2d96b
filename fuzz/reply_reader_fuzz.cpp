// Reply reader: any bytes, split anywhere, give the same replies as when fed whole, and the
// reader never reads past what it was given. The first input byte chooses the split.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "broker/WireCodec.h"

namespace {

struct Outcome {
    std::vector<std::string> texts;
    bool error = false;
};

Outcome ReadAll(std::string_view bytes, size_t piece) {
    kmq::ReplyReader reader(4096);
    Outcome out;
    kmq::Reply reply;
    for (size_t off = 0; off < bytes.size(); off += piece) {
        reader.feed(bytes.substr(off, piece));
        for (;;) {
            const kmq::ReadStatus st = reader.next(reply);
            if (st == kmq::ReadStatus::Ok) {
                out.texts.emplace_back(reply.segment1 + "|" + reply.segment2 + "|" +
                                       std::string(reply.text()));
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
    const Outcome split = ReadAll(bytes, piece);
    // An error may show earlier when fed whole (the size limit sees more at once); the
    // replies read before it must agree.
    const size_t n = std::min(whole.texts.size(), split.texts.size());
    for (size_t i = 0; i < n; ++i)
        if (whole.texts[i] != split.texts[i]) std::abort();
    if (!whole.error && !split.error && whole.texts.size() != split.texts.size()) std::abort();
    return 0;
}
