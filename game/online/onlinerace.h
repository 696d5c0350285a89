// The online race (game mode 9): each completed lap of its one local player either becomes the
// kept lap, which the ghost car then drives and the race end saves as the ghost, or is dropped.
// The race's recording and the kept lap swap roles when a lap is kept, so nothing is copied back.
#pragma once
#include <atomic>
#include <cstdint>

struct t_Replay;

// Bits of a replay's flags word that the online race uses on its two replays (the replay
// module's own bits stay clear of them).
enum : uint16_t {
    GAME_REPLAY_DISCARD_LAP = 0x4,   // the next lap counts but is not kept
    GAME_REPLAY_NEW_LINK = 0x20,     // set on a linked replay made by the online race
    GAME_REPLAY_KEPT_LAP = 0x800,    // holds the kept lap
};

// What the in-race display shows of the online race; written in the control pass.
struct T_ONLINE_RACE {
    std::atomic<uint32_t> state;     // 1 once the last lap was kept, 0 after one that was not
    std::atomic<uint32_t> value;     // ms of the kept lap; 0 while none is known
    std::atomic<uint32_t> count;     // laps driven since the kept lap (the kept replay's lap counter)
    std::atomic<uint32_t> banner;    // counts up at each lap: the banner's text starts again at the right
};
extern T_ONLINE_RACE _OnlineRace;

// A lap completed in game mode 9, from the race progress; nothing unless the race has exactly
// one local player and a recording.
void Game_OnlineRaceLap();
// A new race: the values back to none; in game mode 9 the computer drives a local car through
// its record (_GameCarBase.exactrecords), so that its laps re-simulate.
void Game_ResetOnlineRace();
