// The game's sounds: set-up and take-down, the three volume levels, the pause's fade out and
// in, the effects dip of the camera cuts, the menu and material banks and the race views'
// listeners.
#include "game/sound/gamesound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/apphooks.h"
#include "car/carsound.h"
#include "exec/log.h"
#include "exec/script.h"
#include "game/gamebase.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "sound/sound.h"
#include "vision/context.h"

namespace {

constexpr uint32_t kBankVoices = 50;          // a bank takes no member once it holds this many
constexpr uint32_t kSampleName = 64;          // bytes of a SAMPLE name, its NUL included
constexpr float kUpdateRate = 1000.0f / float(GAME_TICK_TIME);   // 62.5: the manager takes 62
constexpr float kResumeDoppler = 2.0f;        // updates without doppler after a pause
constexpr uint32_t kPathSize = 1024;

// The registered RT_SND handler is the only sign of a running sound system, and no flag is kept
// here. Callers ask again at each use, as set-up, the end of a pause and the listeners do.
bool SoundRunning()
{
    return GetResourceHandler(RT_SND) != nullptr;
}

cSound *SoundOf(T_RESOURCE *r)
{
    return r != nullptr ? static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object) : nullptr;
}

cSoundBank *BankOf(T_SOUND_RESOURCE *holder)
{
    return holder != nullptr ? static_cast<cSoundBank *>(holder->object) : nullptr;
}

// The holder can exist while its object is null, so callers fetch the bank through BankOf and test
// that, not the holder alone.
T_SOUND_RESOURCE *NewBank(const char *name)
{
    return reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.banks, name, nullptr, 0));
}

// A sample of the game's "Samples" folder, opened as every game sound is; null when it does not open.
T_RESOURCE *OpenGameSound(const char *name)
{
    return OpenApplicationResource(_GameBase.appstate, &_SoundManager.snds, name, GAME_SOUND_OPEN, 0);
}

// Adds an opened sound to the bank; closes it again when the bank is full.
void AddToBank(cSoundBank *bank, T_RESOURCE *r)
{
    cSound *sound = SoundOf(r);
    if (bank == nullptr || sound == nullptr) {
        return;
    }
    // A refused sound shows only in the voice count: if it is 50 before and 50 after, the sound
    // did not join. It is then removed here, since no bank holds it and the caller keeps no
    // pointer to it.
    const uint32_t before = bank->voices;
    bank->AddSound(sound);
    if (bank->voices == before) {
        RemoveResource(r);
    }
}

// Takes the pointer by reference and clears it, so a second close does nothing and PublishBanks
// afterwards hands out null rather than a removed bank.
void CloseBank(T_SOUND_RESOURCE *&holder)
{
    if (holder != nullptr) {
        RemoveResource(&holder->resource);
        holder = nullptr;
    }
}

T_RESOURCE *ResourceOfBank(T_SOUND_RESOURCE *holder)
{
    return holder != nullptr ? &holder->resource : nullptr;
}

// What the car's sounds read of the banks.
void PublishBanks()
{
    _GameSoundBase.roll = ResourceOfBank(_GameBase.rollbank);
    _GameSoundBase.slip = ResourceOfBank(_GameBase.slipbank);
    _GameSoundBase.hit = ResourceOfBank(_GameBase.hitbank);
}

// Without an active player the level is 10, which Game_LevelGain turns into a gain of 1.0, so a
// pause that ends then still brings the sound back.
int32_t MasterLevel()
{
    const T_PLAYER *player = Game_GetActivePlayer();
    return player != nullptr ? player->fixed.MasterVolume : int32_t(GAME_VOLUME_LEVELS);
}

// A SAMPLE name stays below the samples folder: relative, no "." or ".." component, printable.
bool IsSampleName(const char *name)
{
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length == 0 || length >= kSampleName || name[0] == '\\' || name[0] == '/') {
        return false;
    }
    size_t start = 0;
    // Runs up to and including the terminating NUL, so the last component is tested like the
    // others. "cars\roll.wav" passes; "a\..\b" fails on "..", and "a\" fails on the empty part
    // after the backslash. A colon or forward slash fails the character test below.
    for (size_t i = 0; i <= length; i++) {
        const char c = name[i];
        if (c == '\\' || c == 0) {
            const std::string part(name + start, i - start);
            if (part.empty() || part == "." || part == "..") {
                return false;
            }
            start = i + 1;
            continue;
        }
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '-' || c == '.' || c == ' ';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

enum : uint16_t { SND_SAMPLE = 0 };
const T_SCRIPT_COMMAND kSampleCommands[] = {
    {"SAMPLE", SND_SAMPLE, 1},
    {nullptr, 0, 0},
};

void SampleCommand(uint32_t code, t_sList *params)
{
    if (code != SND_SAMPLE || params == nullptr || params->head == nullptr) {
        return;
    }
    // The first parameter's user word carries the address of the name vector that
    // Game_LoadSoundSection lends to the script. The text is copied into a string, so the names no
    // longer depend on the parameter list.
    auto *first = reinterpret_cast<T_SCRIPT_PARAM *>(params->head);
    auto *names = reinterpret_cast<std::vector<std::string> *>(first->user1);
    if (names != nullptr && first->text.text != nullptr) {
        names->emplace_back(first->text.text);
    }
}

// The listener follows the camera frame of the view's viewport.
void FollowCamera(T_SOUND_LISTENER *listener)
{
    // The owner is the view's camera context, set in Game_NewCameraListener. It lies inside the
    // viewport, so this callback must not run after the viewport is gone.
    const auto *context = static_cast<const T_3D_CONTEXT *>(listener->ownerobject);
    if (context != nullptr) {
        listener->matrix = context->camera.camera;
    }
}

}  // namespace

// ---- levels ----

float Game_LevelGain(int32_t level)
{
    // Levels outside 0 to 10 are clamped first. Each step multiplies the gain by about 1.65: level
    // 10 gives e^0 = 1.0, level 8 gives e^-1, about 0.37, and level 1 about 0.011. Level 0 is a
    // case of its own because the formula would still give about 0.007, which is not silence.
    const int32_t l = std::clamp(level, 0, int32_t(GAME_VOLUME_LEVELS));
    return l == 0 ? 0.0f : std::exp(float(l) * 0.5f - 5.0f);
}

// ---- set-up and take-down ----

void Game_InitSoundSystem()
{
    cSoundManager &m = _SoundManager;
    const bool running = SoundRunning();
    if (running) {
        m.SetConfigAttr(0, kUpdateRate);
        m.SetConfigAttr(1, 1.0f);
    }
    // The faders are set up even without a sound system, because Game_SoundTick steps the effects
    // fader and compares the master fader either way.
    m.fader.step = GAME_FADER_STEP;
    m.fader.smoothing = 1;
    InitSoundFader(&_GameBase.effectsfader);
    _GameBase.effectsfader.step = GAME_FADER_STEP;
    _GameBase.effectsfader.smoothing = 1;
    Game_SetAllVolumes();
    // The volumes above only move the targets. Copying them into the current values makes the game
    // start at its set level instead of fading in.
    m.fader.current = m.fader.target;
    _GameBase.effectsfader.current = _GameBase.effectsfader.target;
    _GameSoundBase.wavevolume = _GameBase.effectsfader.current;
    // Read before the silent return below, so the video dump also works when there is no sound.
    Game_ReadVideoSettings();
    if (!running) {
        myprintf(1, "Game_InitSoundSystem: no sound system: the game runs silent");
        return;
    }
    Game_LoadMenuSounds();
    Game_LoadMusicList();
    Game_LoadMaterialSounds();
    m.Update();
}

void Game_KillSoundSystem()
{
    ObtainSoundSemaphore();
    // The music stops before its bank is closed, because the current piece is a member of that
    // bank. Stopping also clears the pointer to it, which would otherwise outlive the piece.
    Game_StopMusic();
    CloseBank(_GameBase.menusounds);
    CloseBank(_GameBase.musics);
    CloseBank(_GameBase.rollbank);
    CloseBank(_GameBase.slipbank);
    CloseBank(_GameBase.hitbank);
    PublishBanks();
    ReleaseSoundSemaphore();
}

// ---- volumes and the pause ----

void Game_SetAllVolumes()
{
    const T_PLAYER *player = Game_GetActivePlayer();
    if (player == nullptr) {
        return;
    }
    Game_SetMasterVolume(player->fixed.MasterVolume);
    Game_SetMusicVolume(player->fixed.MusicVolume);
    Game_SetWaveVolume(player->fixed.EffectsVolume);
}

// The master gain changes at once, but only the fader's target is moved; its current value has to
// catch up. A caller that wants no fade copies target into current itself, as set-up and the start
// of a hold do.
void Game_SetMasterVolume(int32_t level)
{
    const float gain = Game_LevelGain(level);
    _SoundManager.mastergain = gain;
    _SoundManager.fader.target = gain;
}

void Game_SetWaveVolume(int32_t level)
{
    const float gain = Game_LevelGain(level);
    _GameBase.effectsfader.target = gain;
    // The gain is kept a second time because Game_SoundTick rewrites the fader's target on each
    // pass, to 0 during a silence and to this value otherwise.
    _GameBase.effectsvolume = gain;
}

// Only asks for the pause and starts the fade to 0. Game_SoundTick holds the sounds once the fader
// has arrived, and a repeated call changes nothing.
void Game_MuteGameSounds()
{
    if ((Game_GetFlags() & GAME_SOUNDS_PAUSE) != 0) {
        return;
    }
    Game_SetFlags(GAME_SOUNDS_PAUSE);
    _SoundManager.fader.target = 0.0f;
    _SoundManager.mastergain = 0.0f;
}

void Game_UnmuteGameSounds()
{
    if ((Game_GetFlags() & GAME_SOUNDS_PAUSE) == 0) {
        return;
    }
    Game_ClearFlags(GAME_SOUNDS_PAUSE);
    if ((Game_GetFlags() & GAME_SOUNDS_HELD) == 0) {
        // The pause ended before its fade was done: nothing was held, so fade straight back
        // in (a gain of 0 here would stay until the next volume change).
        Game_SetMasterVolume(MasterLevel());
        return;
    }
    // The sounds are held and the fader is back at the player's level, so whatever plays during
    // the pause must fade out first. Game_SoundTick resumes the held sounds once the fader reaches
    // 0, then fades them in.
    _SoundManager.fader.target = 0.0f;
    _SoundManager.mastergain = 0.0f;
}

void Game_SoundTick()
{
    T_SOUND_FADER &effects = _GameBase.effectsfader;
    // The target is set before the countdown at the end of the pass, so a silence of 3 gives
    // exactly three passes with target 0, and the fourth heads back to the effects volume.
    effects.target = _GameBase.silencecount != 0 ? 0.0f : _GameBase.effectsvolume;
    _GameSoundBase.wavevolume = StepSoundFader(&effects);

    cSoundManager &m = _SoundManager;
    const uint32_t flags = Game_GetFlags();
    // Asked and held together tell the phase: asked alone is the fade out, both are the pause
    // itself, held alone is the fade before resuming, and neither is normal play. Both changes of
    // phase wait until the master fader has reached its target.
    const bool asked = (flags & GAME_SOUNDS_PAUSE) != 0;
    const bool held = (flags & GAME_SOUNDS_HELD) != 0;
    const bool faded = m.fader.current == m.fader.target;
    if (asked && !held && faded) {
        Game_SetFlags(GAME_SOUNDS_HELD);
        Game_PauseMusic();
        // The walk stops at the node without a successor, which is the list's end marker and
        // carries no sound.
        for (t_Node *n = m.playing.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            reinterpret_cast<cSound *>(reinterpret_cast<T_SOUND_NODE *>(n)->data)->Pause();
        }
        // With the sounds held, the level returns at once, without a fade, so that sounds started
        // during the pause, such as those of a menu, can be heard.
        Game_SetMasterVolume(MasterLevel());
        m.fader.current = m.fader.target;
    } else if (!asked && held && faded) {
        Game_ClearFlags(GAME_SOUNDS_HELD);
        if (SoundRunning()) {
            m.SetConfigAttr(2, kResumeDoppler);
        }
        for (t_Node *n = m.playing.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            reinterpret_cast<cSound *>(reinterpret_cast<T_SOUND_NODE *>(n)->data)->Resume();
        }
        Game_ResumeMusic();
        // The fader stands at 0 here, so setting the level again only raises the target and the
        // resumed sounds fade in.
        Game_SetMasterVolume(MasterLevel());
    }
    if (_GameBase.silencecount != 0) {
        _GameBase.silencecount--;
    }
}

void Game_SilenceEffects(uint32_t count)
{
    if (_GameBase.silencecount == 0) {
        _GameBase.silencecount = count;
    }
}

// ---- banks ----

void Game_LoadMenuSounds()
{
    _GameBase.menusounds = NewBank("MenuSounds");
    cSoundBank *bank = BankOf(_GameBase.menusounds);
    if (bank == nullptr) {
        return;
    }
    // A name that is missing or does not open adds no member and leaves no gap, so the number
    // given to Game_PlayMenuSound counts members of the bank, not entries of the list.
    const t_List &names = _GameBase.sounds;
    for (t_Node *n = names.head; n != nullptr && n->succ != nullptr && bank->voices < kBankVoices; n = n->succ) {
        const auto *node = reinterpret_cast<const T_GAME_NAME_NODE *>(n);
        if (node->text.text != nullptr) {
            AddToBank(bank, OpenGameSound(node->text.text));
        }
    }
}

void Game_PlayMenuSound(uint32_t n)
{
    cSoundBank *bank = BankOf(_GameBase.menusounds);
    cSound *sound = bank != nullptr ? bank->Member(n) : nullptr;
    if (sound != nullptr) {
        sound->Play();
    }
}

void Game_LoadMaterialSounds()
{
    char path[kPathSize];
    const char *folder = ApplicationResourcePath(_GameBase.appstate, "Resources\\Scripts");
    // No separator is added, so the folder has to end with its own. A path that would not fit into
    // the 1024 bytes is not opened at all, rather than opened cut short.
    const int n = std::snprintf(path, sizeof(path), "%sMaterial_Sounds.ini", folder != nullptr ? folder : "");
    t_Script *script = n > 0 && uint32_t(n) < sizeof(path) ? LoadScript(path, 0, nullptr, 0) : nullptr;
    // Without a script the three banks are still made, only empty. Roll and Slip loop because they
    // accompany a lasting contact; Hit sounds play once.
    _GameBase.rollbank = Game_LoadSoundSection(script, "Roll", true);
    _GameBase.slipbank = Game_LoadSoundSection(script, "Slip", true);
    _GameBase.hitbank = Game_LoadSoundSection(script, "Hit", false);
    if (script != nullptr) {
        CloseScript(script);
    }
    PublishBanks();
}

T_SOUND_RESOURCE *Game_LoadSoundSection(t_Script *script, const char *section, bool loop)
{
    std::vector<std::string> names;
    if (script != nullptr) {
        // The script's user word is lent to SampleCommand for this one read and then put back,
        // because the same script is read for several sections and the vector lives only in this
        // call.
        const uintptr_t kept = script->user1;
        script->user1 = reinterpret_cast<uintptr_t>(&names);
        ReadScript(script, section, kSampleCommands, SampleCommand, 1);
        script->user1 = kept;
    }
    T_SOUND_RESOURCE *holder = NewBank(section);
    cSoundBank *bank = BankOf(holder);
    if (bank == nullptr) {
        return holder;
    }
    for (const std::string &name : names) {
        if (bank->voices >= kBankVoices) {
            break;
        }
        // The name is checked first, so the existence test never sees one that leads out of the
        // samples folder. Testing existence before opening is what lets a missing sample be passed
        // over quietly.
        if (!IsSampleName(name.c_str()) ||
            !ApplicationResourceExists(_GameBase.appstate, &_SoundManager.snds, name.c_str(), GAME_SOUND_OPEN)) {
            continue;
        }
        AddToBank(bank, OpenGameSound(name.c_str()));
    }
    // Comes after the loading loop, so that the members are already in the bank when looping is
    // set.
    if (loop) {
        bank->SetLoop(true);
    }
    return holder;
}

// ---- listeners ----

void Game_NewCameraListener(T_XGAME_HANDLER *view)
{
    if (view == nullptr || !SoundRunning()) {
        return;
    }
    auto *holder = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.listeners, "Cam", nullptr, 0));
    auto *listener = holder != nullptr ? static_cast<T_SOUND_LISTENER *>(holder->object) : nullptr;
    if (listener == nullptr) {
        return;
    }
    SetListenerMode(listener, 2);
    // The context is filled in by Game_NewRaceViewport, so the view's viewport has to be made
    // before its listener.
    SetListenerOwner(listener, view->camera.context);
    listener->callback = FollowCamera;
    view->listener = holder;
    _SoundManager.listener = listener;
    // Starts at the fader's current value, not its target, so a view made in the middle of a fade
    // does not come in louder than the rest.
    SetListenerGain(listener, _SoundManager.fader.current);
}

void Game_DelCameraListener(T_XGAME_HANDLER *view)
{
    if (view != nullptr && view->listener != nullptr) {
        RemoveResource(&view->listener->resource);
        view->listener = nullptr;
    }
}
