// libFuzzer target over replay files: the input is a ".replay" whose resource header and
// simulation tag are made right (so that the checks behind them run), loaded, given a
// world of one body when it loads, played to its end and saved again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "exec/byteorder.h"
#include "exec/memory.h"
#include "fuzzing.h"
#include "object/body.h"
#include "object/dynamics.h"
#include "object/dynobject.h"
#include "replay/replay.h"

namespace {

constexpr size_t kTagAt = RESOURCE_HEADER_SIZE;
constexpr uint32_t kFramesPlayed = 4096;

struct T_FUZZ_WORLD {
    std::string input;
    std::string output;
    cDynWorld *world = nullptr;
};

T_FUZZ_WORLD *SetUpReplays()
{
    static T_FUZZ_WORLD w;
    fuzzing::SetUp();
    AddReplayResourceHandler();
    InitDynamics(50, 1000);
    _Dynamics->flags = DYNAMICS_RUN;
    w.world = new cDynWorld(nullptr);
    auto *body = new cBody;
    body->SetMass(10.0f);
    T_PTR_NODE *node = w.world->AddObject(new cObject("Body", body, nullptr, nullptr, nullptr));
    node->node.type = PTRNODE_VEHICLE;
    w.input = fuzzing::Folder() + "/fuzz.replay";
    w.output = fuzzing::Folder() + "/again.replay";
    return &w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static T_FUZZ_WORLD *w = SetUpReplays();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    std::string bytes(reinterpret_cast<const char *>(data), size);
    auto *b = reinterpret_cast<uint8_t *>(bytes.data());
    if (size >= RESOURCE_HEADER_SIZE) {
        PutLe32(b, REPLAY_IDENTIFIER);
        PutLe16(b + 4, RT_REPLAY);
        PutLe16(b + 6, REPLAY_VERSION);
        PutLe32(b + 8, uint32_t(size));
    }
    if (size >= kTagAt + REPLAY_TAG_SIZE) {
        std::memcpy(b + kTagAt, GetSimulationTag(), REPLAY_TAG_SIZE);
    }
    fuzzing::WriteInput("fuzz.replay", b, size);
    auto *replay = static_cast<t_Replay *>(AllocMemC(sizeof(t_Replay)));
    if (replay == nullptr) {
        return 0;
    }
    if (LoadReplay(replay, w->input.c_str())) {
        if (SetReplayWorld(replay, w->world)) {
            SetReplayMode(replay, REPLAY_MODE_PLAY);
            uint8_t frame[REPLAY_FRAME_SIZE];
            for (uint32_t i = 0; i < kFramesPlayed && PlayReplayFrame(replay, frame, 0) != 0; i++) {
            }
        }
        SaveReplay(replay, w->output.c_str(), nullptr, 0);
    }
    DeleteReplay(replay);
    return 0;
}
