// The server's request decoder: never reads past the data, and a call it accepts in the
// client's own shape encodes back to the very same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "broker/Rpcberr.h"
#include "broker/WireCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kmq::RequestDecoder decoder;
    decoder.feed(bytes);
    kmq::ServerRequest req;
    int frames = 0;
    while (decoder.next(req) == kmq::ReadStatus::Ok) ++frames;
    // The round trip applies to an input that is exactly one call in the client's shape.
    if (frames != 1 || decoder.buffered() != 0 || req.type != kmq::ServerRequest::Call) return 0;
    // "{KMQ}" total "|" length version block, then the prefix the client always writes.
    if (bytes.compare(17 + req.version.size(), 10, "007KMQ;;;;") != 0) return 0;
    kmq::TParams params;
    for (size_t i = 0; i < req.params.size(); ++i) {
        kmq::TParamRecord& rec = params[int(i)];
        rec.Kind = req.params[i].kind;
        rec.Value = req.params[i].value;
        if (rec.Kind != kmq::list) continue;
        if (rec.Value != ".x") return 0;
        for (const auto& [sub, value] : req.params[i].list) {
            // The client never sends an empty value, and sends each subscript once.
            if (value.empty() || rec.Mult.IndexOfSubscript(sub) >= 0) return 0;
            rec.Mult.SetValue(sub, value);
        }
    }
    if (req.version.empty()) return 0;
    std::string again;
    try {
        again = "{KMQ}" + kmq::BuildCallMessage(req.procedure, req.version, params);
    } catch (const kmq::EBrokerError&) {
        return 0;  // a field the decoder accepts but the client refuses to send
    }
    if (again != bytes) std::abort();
    return 0;
}
