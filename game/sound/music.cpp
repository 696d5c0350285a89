// The in-game music: one piece of "Musics" at a time, chosen by its place in the game's
// "Music" list; and the video dump of the race view with its two program settings.
#include <atomic>
#include <cstdio>

#include "application/apphooks.h"
#include "exec/files.h"
#include "exec/log.h"
#include "game/gamebase.h"
#include "game/race/race.h"
#include "game/sound/gamesound.h"
#include "launcher/settings.h"
#include "limner/bitmap.h"
#include "limner/programs.h"
#include "platform/settings.h"
#include "session/session.h"
#include "sound/sound.h"
#include "vision/viewport.h"

namespace {

constexpr uint8_t kMusicPriority = 255;
constexpr uint16_t kDumpWidth = 640;
constexpr uint16_t kDumpHeight = 480;
constexpr int16_t kDumpQuality = 100;
constexpr uint32_t kPathSize = 1024;
constexpr uint16_t kRaceViewMode = 6;

// Race frames drawn while the dump was on; never reset.
std::atomic<uint32_t> dumpframes{0};

// Null both before the list is loaded and when the bank could not be made; each user of it tests
// for that.
cSoundBank *Musics()
{
    return _GameBase.musics != nullptr ? static_cast<cSoundBank *>(_GameBase.musics->object) : nullptr;
}

}  // namespace

// ---- music ----

void Game_LoadMusicList()
{
    // Cleared before the new bank is made, since it may only point at a member of the bank in use.
    _GameBase.currentmusic = nullptr;
    _GameBase.musics = reinterpret_cast<T_SOUND_RESOURCE *>(CreateResource(&_SoundManager.banks, "Musics", nullptr, 0));
    cSoundBank *bank = Musics();
    if (bank == nullptr) {
        return;
    }
    for (t_Node *n = _GameBase.music.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *node = reinterpret_cast<const T_GAME_NAME_NODE *>(n);
        if (node->text.text == nullptr) {
            continue;
        }
        T_RESOURCE *r =
            OpenApplicationResource(_GameBase.appstate, &_SoundManager.snds, node->text.text, GAME_SOUND_OPEN, 0);
        auto *piece = r != nullptr ? static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object) : nullptr;
        if (piece == nullptr) {
            continue;
        }
        piece->SetLoop(true);
        piece->SetPriority(kMusicPriority);
        // The voice count tells whether the bank took the piece. If it is unchanged, the piece is
        // closed here, as nothing else would hold it.
        const uint32_t before = bank->voices;
        bank->AddSound(piece);
        if (bank->voices == before) {
            RemoveResource(r);
        }
    }
}

void Game_PlayMusic(uint32_t index)
{
    cSoundBank *bank = Musics();
    // An index past the end gives null, which differs from a running piece, so that piece is
    // stopped below and nothing new starts. With piece 0 playing, index 2 stops 0 and starts 2,
    // while index 0 leaves it running without a restart.
    cSound *piece = bank != nullptr ? bank->Member(index) : nullptr;
    if (piece != _GameBase.currentmusic) {
        if (_GameBase.currentmusic != nullptr) {
            _GameBase.currentmusic->Stop();
        }
        _GameBase.currentmusic = nullptr;
    }
    if (piece == nullptr || piece->IsPlaying()) {
        return;
    }
    ObtainSoundSemaphore();
    piece->Start();
    ReleaseSoundSemaphore();
    // Recorded only once the piece has been started; pause, resume and stop act on this pointer
    // alone.
    _GameBase.currentmusic = piece;
}

void Game_StopMusic()
{
    if (_GameBase.musics == nullptr) {
        return;
    }
    if (_GameBase.currentmusic != nullptr) {
        _GameBase.currentmusic->Stop();
    }
    // Forgetting the piece keeps a later Game_ResumeMusic from bringing stopped music back.
    _GameBase.currentmusic = nullptr;
}

// The current piece stays recorded, unlike after a stop, so Game_ResumeMusic can carry on with it.
// Game_SoundTick calls the pair when it holds and releases the other sounds.
void Game_PauseMusic()
{
    if (_GameBase.currentmusic != nullptr) {
        _GameBase.currentmusic->Pause();
    }
}

void Game_ResumeMusic()
{
    if (_GameBase.currentmusic != nullptr) {
        _GameBase.currentmusic->Resume();
    }
}

void Game_SetMusicVolume(int32_t level)
{
    // The gain goes straight to the bank, with no fader in between as the master and effects
    // levels have. Without a bank the level is not kept here, so it has to be set again once the
    // music is loaded.
    if (cSoundBank *bank = Musics(); bank != nullptr) {
        bank->SetGain(Game_LevelGain(level));
    }
}

// ---- race views ----

void Game_NewRaceViewport(T_XGAME_HANDLER *view, uintptr_t data)
{
    if (view == nullptr) {
        return;
    }
    T_VIEWPORT_INIT init{};
    init.scene = _GameBase.level.scene;
    init.selection = &view->selection;
    init.user = data;
    view->viewmode = kRaceViewMode;
    view->viewport = NewViewPort(&init);
    if (view->viewport == nullptr) {
        return;
    }
    if (view->viewport->config != nullptr) {
        view->viewport->config->fov = GAME_VIEW_FOV;
    }
    // The field of view is kept twice, in the viewport's configuration and in the view, so a
    // change has to reach both.
    view->fov = GAME_VIEW_FOV;
    // Points into the viewport itself and is valid only as long as the viewport lives. The camera
    // listener takes this pointer as its owner.
    view->camera.context = &view->viewport->context;
}

// ---- the video dump ----

void Game_ReadVideoSettings()
{
    // Both values are cleared first, so each early return below leaves the dump off with number 0.
    _GameBase.videodump = 0;
    _GameBase.videonumber = 0;
    if (_LauncherSettings.keypath[0] == 0) {
        return;
    }
    platform::SettingsKey *key = platform::CreateSettingsKey(LAUNCHER_SETTINGS_FILE, _LauncherSettings.keypath);
    if (key == nullptr) {
        return;
    }
    // Stored as 0 or 1 whatever the setting holds: a 5 becomes 1.
    _GameBase.videodump = ReadDwordSetting(key, "VideoDump", 0) != 0 ? 1 : 0;
    _GameBase.videonumber = ReadDwordSetting(key, "VideoNumber", 0);
    platform::CloseSettingsKey(key);
}

uint32_t Game_VideoFrameCount()
{
    return dumpframes.load(std::memory_order_acquire);
}

void Game_DumpVideoFrame()
{
    if (_GameBase.videodump == 0) {
        return;
    }
    // Gives the count before the addition, so the first frame is 0. Frames 0, 2 and 4 become
    // dump0000, dump0001 and dump0002; odd frames are counted but not written.
    const uint32_t frame = dumpframes.fetch_add(1, std::memory_order_acq_rel);
    if (frame % 2 == 0) {
        char name[32];
        std::snprintf(name, sizeof(name), "Videos\\Video%02u", unsigned(_GameBase.videonumber));
        char path[kPathSize];
        const char *folder = MakePathFromSystem(name);
        const int n = std::snprintf(path, sizeof(path), "%sdump%04u.bmp", folder, unsigned(frame / 2));
        // A path that would not fit is skipped, but its frame still counts, so the dump ends at
        // the same frame either way.
        if (n > 0 && uint32_t(n) < sizeof(path)) {
            MakeEntireDirectory(folder);
            _BitmapBase.jpegquality = kDumpQuality;
            if (GrabScreenRaster(path, kDumpWidth, kDumpHeight) == 0) {
                myprintf(1, "Game_DumpVideoFrame: could not write %s", path);
            }
        }
    }
    // The frame index starts at 0, so frame 7199 is the last: 7199 + 1 reaches the limit of 7200.
    // The last picture is then dump3599, from frame 7198.
    if (frame + 1 >= GAME_VIDEO_FRAMES) {
        // A whole dump: the program quits the normal way, so the game's end saves what it keeps.
        _GameBase.videodump = 0;
        SessionRequestQuit();
    }
}
