// The output configuration and the module's tables.
#include <algorithm>

#include "spusound/spusound.h"

const char *const reverb_names[SPU_REVERB_MODES] = {
    "Off", "Closet", "Small Room", "Living Room", "Garage", "Concert Hall", "Cathedral", "Canyon", "Tunnel", "Long Echo",
};

// {effect, parameter count, lowest, highest, default}
const int32_t sfx_handler[SPU_EFFECTS][5] = {
    {SFX_ADSR, 4, 0, 0x3fffff, 0},              // attack, decay frames; sustain level; release frames
    {SFX_BINAURAL_REVERB, 1, 0, 0x3fff, 0},     // send
    {SFX_RELATIVE_REVERB, 1, 0, 0x3fff, 0},     // send
    {SFX_INDEPENDENT_REVERB, 1, 0, 0x3fff, 0},  // send
    {SFX_FIR, 17, -0x8000, 0x7fff, 0},          // tap count, then 16 taps Q14
    {SFX_IIR, 1, 0, 0x4000, 0},                 // coefficient Q14
    {SFX_DELAY, 6, 0, SPU_DELAY_FRAMES - 1, 0}, // 5 and 6: left and right delay in samples
    {SFX_FRAME, 1, 0, 1000, 0},                 // blocks to wait
    {SFX_AUTOSTOP, 0, 0, 0, 0},
    {SFX_LOOP, 0, 0, 0, 0},
    {SFX_FADE, 3, -0x3fff, 0x3fff, 0},          // left, right target; frames
};

void SetSndConfigAttr(uint32_t attribute, int32_t value) {
    const auto v = int16_t(std::clamp<int32_t>(value, -SPU_FULL_VOLUME, SPU_FULL_VOLUME));
    SpuLock();
    switch (attribute) {
    case 0:
        SpuSetMasterVolume(0, v, _SpuBase.mastervolume[1]);
        break;
    case 1:
        SpuSetMasterVolume(0, _SpuBase.mastervolume[0], v);
        break;
    case 2:
        SpuSetMasterVolume(1, v, _SpuBase.secondvolume[1]);
        break;
    case 3:
        SpuSetMasterVolume(1, _SpuBase.secondvolume[0], v);
        break;
    case 19:
        SpuSetOutputMode(uint32_t(std::clamp(value, 0, 2)));
        break;
    default:
        break;
    }
    SpuUnlock();
}
