// Random replies of the online service through the reply reading: the status byte, the text
// up to its first zero byte, every field split off it in turn and read as a number, as the
// address, ranking and profile-name replies are read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/online/serviceclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > ONLINE_PAYLOAD_SIZE) {
        return 0;
    }
    const uint32_t length = uint32_t(size);
    if (ReadServiceStatus(data, length) <= 0) {
        return 0;
    }
    std::string rest = ReadServiceText(data, length);
    int32_t first = 0, second = 0;
    ReadServiceNumbers(rest, &first, &second);
    std::string field;
    while (SplitServiceField(field, rest)) {
        ReadServiceNumber(field);
        IsSafeServiceField(field.c_str());
    }
    return 0;
}
