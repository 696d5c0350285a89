// Random messages into every decoder of the session protocol, as a host and a peer would
// get them; whatever decodes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/net/wire.h"

using namespace platform::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Control c;
    if (DecodeControl(data, size, &c) && EncodeControl(c) != std::vector<uint8_t>(data, data + size)) {
        std::abort();
    }
    Data d;
    if (DecodeData(data, size, &d) && (d.size != size - DATA_HEADER || d.payload != data + DATA_HEADER)) {
        std::abort();
    }
    Query q;
    if (DecodeQuery(data, size, &q) && EncodeQuery(q) != std::vector<uint8_t>(data, data + size)) {
        std::abort();
    }
    Response r;
    if (DecodeResponse(data, size, &r) && EncodeResponse(r) != std::vector<uint8_t>(data, data + size)) {
        std::abort();
    }
    return 0;
}
