// libFuzzer target over the replay user block: the input is the block as a replay or ghost
// file carries it, read by the block's reader, its two names and a ghost player from it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exec/lists.h"
#include "exec/strings.h"
#include "game/players/players.h"
#include "game/replays/userblock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    // An exact copy, so that a read past the end is caught.
    std::vector<uint8_t> block(data, data + size);
    T_REPLAY_BLOCK parsed;
    Game_ParseReplayUserBlock(block.data(), uint32_t(size), &parsed);
    STRING event{}, camera{};
    Game_ReadReplayNames(block.data(), uint32_t(size), &event, &camera);
    FreeString(&event);
    FreeString(&camera);
    static T_PLAYER ghost{};
    static T_OBJCONFIG config{};
    static T_CAR_DEVICE_CONFIG device{};
    ghost.CurrentObjConfig = &config;
    ghost.CurrentDevice = &device;
    Game_ApplyGhostReplayBlock(&ghost, block.data(), uint32_t(size));
    return 0;
}
