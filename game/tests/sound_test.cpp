// The game's sounds on the real road: the game opened as a session opens it on a loopback
// sound device, so that its start-up sets the sound system up from the shipped content
// (Game.ini's SOUND and MUSIC lines, Material_Sounds.ini, the samples made with sox); then
// the game's control pass and the sound update run by hand, pass by pass, and what the
// device mixed is measured with sox. Bad input and Debian's own sound files go through the
// same section loader.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "car/carsound.h"
#include "exec/script.h"
#include "exec/tests/testing.h"
#include "game/players/players.h"
#include "game/race/race.h"
#include "game/sound/gamesound.h"
#include "game/tasks/tasks.h"
#include "game/tests/game_fixture.h"
#include "game/tests/race_fixture.h"
#include "launcher/settings.h"
#include "platform/audio/audio.h"
#include "platform/settings.h"
#include "session/session.h"
#include "sound/sound.h"
#include "vision/context.h"
#include "vision/viewport.h"

namespace {

namespace fs = std::filesystem;
namespace audio = platform::audio;

constexpr uint32_t kRate = 22050;                 // Hz of the loopback mix
constexpr uint32_t kPassFrames = kRate / 62;      // what one update pass covers at the game's rate

double Rms(const std::vector<int16_t> &mix)
{
    double sum = 0.0;
    for (const int16_t s : mix) {
        sum += double(s) * s;
    }
    return mix.empty() ? 0.0 : std::sqrt(sum / double(mix.size())) / 32768.0;
}

cSoundBank *Bank(T_SOUND_RESOURCE *holder)
{
    return holder != nullptr ? static_cast<cSoundBank *>(holder->object) : nullptr;
}

uint32_t Members(T_SOUND_RESOURCE *holder)
{
    cSoundBank *bank = Bank(holder);
    uint32_t n = 0;
    while (bank != nullptr && bank->Member(n) != nullptr) {
        n++;
    }
    return n;
}

// The bare file names of a bank's members, in order.
std::vector<std::string> MemberNames(T_SOUND_RESOURCE *holder)
{
    std::vector<std::string> names;
    cSoundBank *bank = Bank(holder);
    for (uint32_t i = 0; bank != nullptr && bank->Member(i) != nullptr; i++) {
        std::string name = bank->Member(i)->name != nullptr ? bank->Member(i)->name : "";
        name = name.substr(name.find_last_of('\\') + 1);
        names.push_back(name.substr(0, name.find('.')));
    }
    return names;
}

// The PCM as a mono 16-bit WAV file, for sox.
void WriteWave(const fs::path &path, const std::vector<int16_t> &pcm)
{
    std::ofstream out(path, std::ios::binary);
    const auto word = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) {
            out.put(char((v >> (8 * i)) & 0xFF));
        }
    };
    const uint32_t data = uint32_t(pcm.size() * 2);
    out.write("RIFF", 4);
    word(36 + data, 4);
    out.write("WAVEfmt ", 8);
    word(16, 4), word(1, 2), word(1, 2), word(kRate, 4), word(kRate * 2, 4), word(2, 2), word(16, 2);
    out.write("data", 4);
    word(data, 4);
    out.write(reinterpret_cast<const char *>(pcm.data()), std::streamsize(data));
}

// sox's "RMS amplitude" of the PCM; negative when sox gives none.
double SoxRms(const fs::path &folder, const std::string &name, const std::vector<int16_t> &pcm)
{
    const fs::path wav = folder / (name + ".wav");
    const fs::path out = folder / (name + ".txt");
    WriteWave(wav, pcm);
    if (std::system(("sox '" + wav.string() + "' -n stat > '" + out.string() + "' 2>&1").c_str()) != 0) {
        return -1.0;
    }
    const std::string text = exectest::Read(out);
    const size_t at = text.find("RMS     amplitude:");
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 18);
}

// The game opened on a loopback device: its start-up runs the game's sound set-up.
class GameSounds : public gametest::GameAppTest {
protected:
    void SetUp() override
    {
        // The tests put samples of their own into the game's samples folder.
        root.Take("gamesoundroot");
        GameAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder = exectest::UniqueTempFolder("gamesound");
        if (!audio::SetLoopbackMode((folder / "mix.wav").c_str(), kRate, 1)) {
            GTEST_SKIP() << "no loopback sound device";
        }
        _SoundManager.Init(SOUND_RAM_DEFAULT, 0);
        sound = true;
        ASSERT_NE(OpenGame(), nullptr);
        player = Game_GetActivePlayer();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        for (const fs::path &made : samples) {
            fs::remove(made);
        }
        CloseGame();
        if (sound) {
            _SoundManager.Release();
            audio::SetLoopbackMode(nullptr);
        }
        GameAppTest::TearDown();
        if (!folder.empty()) {
            exectest::RemoveTempFolder(folder);
        }
    }

    // One control pass of the game (its tasks, the game sounds' tick among them), then the
    // sound update, then what the device mixes meanwhile, kept when asked.
    void Pass(std::vector<int16_t> *mix = nullptr, uint32_t frames = kPassFrames)
    {
        Game_RunControlPass();
        _SoundManager.Update();
        std::vector<int16_t> block(frames);
        ASSERT_TRUE(audio::RenderLoopback(frames, block.data()));
        if (mix != nullptr) {
            mix->insert(mix->end(), block.begin(), block.end());
        }
    }
    // A file of the game's samples folder, removed again by the tear-down.
    fs::path Sample(const std::string &name)
    {
        const fs::path path = fs::path(inttest::TestRoot()) / "ZVX" / "Resources" / "Samples" / name;
        samples.push_back(path);
        return path;
    }
    static t_Script *Script(const std::string &text)
    {
        return LoadScript("Material_Sounds.ini", 0, text.data(), uint32_t(text.size()));
    }

    gametest::OwnRoot root;
    fs::path folder;
    bool sound = false;
    T_PLAYER *player = nullptr;
    std::vector<fs::path> samples;
};

// ---- levels, set-up, volumes and the pause ----

TEST_F(GameSounds, LevelsSetUpVolumesAndThePauseAsOneTable)
{
    struct Level { int32_t level; float gain; const char *why; };
    const Level levels[] = {
        {0, 0.0f, "level 0 is silence, not e^-5"},
        {10, 1.0f, "the top level is unity"},
        {6, std::exp(-2.0f), "each level is half a neper: 6 is e^-2"},
        {-3, 0.0f, "below the range: silence"},
        {14, 1.0f, "above it: the top"},
    };
    for (const Level &l : levels) {
        EXPECT_EQ(Game_LevelGain(l.level), l.gain) << l.why;
    }

    // The set-up as the start-up ran it.
    cSoundManager &m = _SoundManager;
    EXPECT_EQ(m.updaterate, 62u) << "1000 / 16 ms, whole";
    EXPECT_EQ(m.worldscale, 1.0f);
    EXPECT_EQ(m.fader.step, 0.2f);
    EXPECT_EQ(m.fader.smoothing, 1u);
    EXPECT_EQ(_GameBase.effectsfader.step, 0.2f);
    EXPECT_EQ(_GameBase.effectsfader.smoothing, 1u);
    EXPECT_EQ(m.fader.current, 1.0f) << "the game starts at full volume without a fade";
    EXPECT_EQ(Members(_GameBase.menusounds), 4u) << "Game.ini's four SOUND names";
    EXPECT_EQ(Members(_GameBase.musics), 2u) << "Game.ini's two MUSIC names";
    EXPECT_EQ(MemberNames(_GameBase.rollbank), (std::vector<std::string>{"RollTarmac", "RollGravel", "RollGrass"}));
    EXPECT_EQ(MemberNames(_GameBase.slipbank), (std::vector<std::string>{"SlipTarmac", "SlipGravel", "SlipGravel"}));
    EXPECT_EQ(MemberNames(_GameBase.hitbank), (std::vector<std::string>{"HitSoft", "HitHard"}));
    EXPECT_TRUE((Bank(_GameBase.rollbank)->flags & SF_LOOPING) != 0 && (Bank(_GameBase.slipbank)->flags & SF_LOOPING) != 0);
    EXPECT_EQ(Bank(_GameBase.hitbank)->flags & SF_LOOPING, 0u);
    EXPECT_EQ(_GameSoundBase.roll, &_GameBase.rollbank->resource) << "the car reads the game's banks";
    EXPECT_EQ(_GameSoundBase.slip, &_GameBase.slipbank->resource);
    EXPECT_EQ(_GameSoundBase.hit, &_GameBase.hitbank->resource);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(Bank(_GameBase.musics)->Member(i)->kind, SOUND_STREAM) << "music " << i << " streams";
        EXPECT_EQ(Bank(_GameBase.musics)->Member(i)->priority, 255u);
    }
    ASSERT_NE(Game_GetFlags() & GAME_RUNNING, 0u) << "the game tasks tick";

    // The effects fader, tick by tick, into the car's record; the silence of a camera cut.
    Game_SetWaveVolume(6);
    const float effects[] = {0.8f, 0.6f, 0.4f, 0.2f, std::exp(-2.0f)};
    for (const float expected : effects) {
        Pass();
        EXPECT_FLOAT_EQ(_GameBase.effectsfader.current, expected);
        EXPECT_EQ(_GameSoundBase.wavevolume, _GameBase.effectsfader.current) << "published every tick";
    }
    Game_SetWaveVolume(10);
    Game_SilenceEffects(4);
    Game_SilenceEffects(10);
    EXPECT_EQ(_GameBase.silencecount, 4u) << "a running count is not changed";
    Pass();
    EXPECT_EQ(_GameBase.silencecount, 3u);
    EXPECT_EQ(_GameSoundBase.wavevolume, 0.0f) << "silenced: faded toward 0 from e^-2 at once";
    Pass(nullptr), Pass(nullptr), Pass(nullptr);
    EXPECT_EQ(_GameBase.silencecount, 0u);
    for (int i = 0; i < 6; i++) {
        Pass();
    }
    EXPECT_EQ(_GameSoundBase.wavevolume, 1.0f) << "the dip over, the effects are back";

    // Something playing through the pause: a music piece and a menu sound.
    Game_PlayMusic(0);
    Game_PlayMenuSound(0);
    cSound *music = Bank(_GameBase.musics)->Member(0);
    cSound *menu = Bank(_GameBase.menusounds)->Member(0);
    ASSERT_TRUE(music->IsPlaying() && menu->IsPlaying());

    // A second mute changes nothing.
    Game_MuteGameSounds();
    Game_SetMasterVolume(10);
    Game_MuteGameSounds();
    EXPECT_EQ(m.fader.target, 1.0f) << "the pause bit was set: the second mute did nothing";
    Game_UnmuteGameSounds();
    EXPECT_EQ(m.fader.target, 1.0f) << "a pause ended before its fade: straight back to the level";

    // The game's pause: the fader in single precision, then every sound held.
    Game_SetFlags(GAME_PAUSED);
    // Each step rounds to single precision: what is left after the fifth is 2^-25, not 0.
    const float down[] = {0.8f, 0.6f, 0.400000036f, 0.200000033f, 2.98023224e-08f, 0.0f};
    for (const float expected : down) {
        Pass();
        EXPECT_EQ(m.fader.current, expected);
        EXPECT_FALSE(music->IsPaused() || menu->IsPaused()) << "held only once the fade is done";
    }
    Pass();
    EXPECT_TRUE(music->IsPaused() && menu->IsPaused()) << "the first tick that sees 0.0 holds them";
    EXPECT_NE(Game_GetFlags() & GAME_SOUNDS_HELD, 0u);
    EXPECT_EQ(m.fader.current, 1.0f) << "the master level back, so the menus are heard in the pause";

    // The resume: the silent gain back to 0, then doppler off for 2 updates and the climb.
    Game_ClearFlags(GAME_PAUSED);
    uint32_t passes = 0;
    while ((Game_GetFlags() & GAME_SOUNDS_HELD) != 0 && passes < 10) {
        Game_RunControlPass();
        if ((Game_GetFlags() & GAME_SOUNDS_HELD) != 0) {
            _SoundManager.Update();
            ASSERT_TRUE(audio::RenderLoopback(kPassFrames));
        }
        passes++;
    }
    EXPECT_EQ(passes, 7u) << "six passes down, the seventh tick resumes";
    EXPECT_FALSE(music->IsPaused() || menu->IsPaused());
    EXPECT_EQ(m.dopplercountdown, 2u);
    const float up[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    for (uint32_t i = 0; i < 5; i++) {
        _SoundManager.Update();
        EXPECT_FLOAT_EQ(m.fader.current, up[i]) << "update " << i + 1;
        EXPECT_EQ(m.dopplerfactor, i < 2 ? 0.0f : m.worlddoppler) << "doppler off for two updates";
        Game_RunControlPass();
    }
}

// A race view's listener follows its camera frame and is the current one until the view goes.
TEST_F(GameSounds, ARaceViewHearsThroughItsCamera)
{
    T_SOUND_LISTENER *before = _SoundManager.listener;
    T_3D_CONTEXT context{};
    context.camera.camera = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 12.0f, 3.0f, -40.0f, 1}};
    T_XGAME_HANDLER view{};
    view.camera.context = &context;
    Game_SetMasterVolume(6);
    Pass();
    Game_NewCameraListener(&view);
    ASSERT_NE(view.listener, nullptr);
    T_SOUND_LISTENER *cam = _SoundManager.listener;
    ASSERT_EQ(cam, view.listener->object);
    EXPECT_STREQ(view.listener->resource.node.name, "Cam");
    EXPECT_EQ(cam->mode, 2u);
    EXPECT_EQ(cam->gain, _SoundManager.fader.current) << "at the master fader's gain";
    Pass();
    EXPECT_EQ(cam->position.x, 12.0f);
    EXPECT_EQ(cam->position.z, -40.0f) << "the camera frame, copied each update";
    context.camera.camera.m[12] = 13.0f;
    Pass();
    EXPECT_EQ(cam->position.x, 13.0f);
    Game_DelCameraListener(&view);
    EXPECT_EQ(view.listener, nullptr);
    EXPECT_EQ(_SoundManager.listener, before) << "the listener made before it is current again";
    Pass();
}

// ---- banks ----

TEST_F(GameSounds, MaterialSectionsAndBadInputAsOneTable)
{
    // Damaged and foreign files beside the shipped ones.
    const std::string tag = "gst" + std::to_string(::getpid());
    exectest::Write(Sample(tag + "Text.wav"), "this is not a sound\n");
    const std::string tarmac = exectest::Read(fs::path(inttest::TestRoot()) / "ZVX/Resources/Samples/RollTarmac.wav");
    exectest::Write(Sample(tag + "Short.wav"), tarmac.substr(0, 30));
    exectest::Write(Sample(tag + "Cut.wav"), tarmac.substr(0, tarmac.size() / 3));
    const std::string ogg = exectest::Read(fs::path(inttest::TestRoot()) / "ZVX/Resources/Samples/Music1.ogg");
    std::string noisy = ogg;
    for (size_t i = 64; i < noisy.size(); i += 97) {
        noisy[i] = char(noisy[i] ^ 0x5A);
    }
    exectest::Write(Sample(tag + "Noisy.ogg"), noisy);
    exectest::Write(Sample(tag + "Head.ogg"), ogg.substr(0, 200));
    std::string many = "[Hit]\n";
    for (int i = 0; i < 10000; i++) {
        many += "SAMPLE HitSoft\n";
    }

    struct Case {
        std::string script;                 // the file's text; "" none at all
        const char *section;
        bool loop;
        std::vector<std::string> members;   // in bank order
        const char *why;
    };
    const Case cases[] = {
        {"", "Roll", true, {}, "no file: an empty bank"},
        {"[Roll]\nSAMPLE RollTarmac\nSAMPLE Missing\nSAMPLE RollGrass\n", "Roll", true, {"RollTarmac", "RollGrass"},
         "a missing file is left out: the next sound one place up"},
        {"[roll]\nSAMPLE RollGravel.wav\n", "Roll", true, {"RollGravel"}, "section names without case; an extension given"},
        {"[Slip]\nSAMPLE " + tag + "Text\nSAMPLE " + tag + "Short\nSAMPLE SlipTarmac\n", "Slip", true, {"SlipTarmac"},
         "a text file and a 30-byte WAV do not open as sounds"},
        {"[Hit]\nSAMPLE " + tag + "Head.ogg\nSAMPLE HitHard\n", "Hit", false, {"HitHard"}, "an Ogg file cut in its headers"},
        {"[Hit]\nSAMPLE ..\\Scripts\\Game.ini\nSAMPLE \\etc\\passwd\nSAMPLE HitSoft\n", "Hit", false, {"HitSoft"},
         "a name leaving the samples folder is not a sample"},
        {"[Roll]\n", "Roll", true, {}, "an empty section"},
    };
    for (const Case &c : cases) {
        t_Script *script = c.script.empty() ? nullptr : Script(c.script);
        T_SOUND_RESOURCE *bank = Game_LoadSoundSection(script, c.section, c.loop);
        if (script != nullptr) {
            CloseScript(script);
        }
        ASSERT_NE(bank, nullptr) << c.why;
        EXPECT_STREQ(bank->resource.node.name, c.section) << c.why;
        EXPECT_EQ(MemberNames(bank), c.members) << c.why;
        for (uint32_t i = 0; i < Members(bank); i++) {
            EXPECT_EQ((Bank(bank)->Member(i)->flags & SF_LOOPING) != 0, c.loop) << c.why;
        }
        RemoveResource(&bank->resource);
    }

    // Damaged data past the headers opens (a stream decodes lazily) and plays out without harm.
    t_Script *script = Script("[Roll]\nSAMPLE " + tag + "Noisy.ogg\nSAMPLE " + tag + "Cut.wav\n");
    T_SOUND_RESOURCE *damaged = Game_LoadSoundSection(script, "Roll", true);
    CloseScript(script);
    ASSERT_NE(Bank(damaged), nullptr);
    for (uint32_t i = 0; i < Members(damaged); i++) {
        Bank(damaged)->Member(i)->Start();
    }
    for (int i = 0; i < 30; i++) {
        Pass();
    }
    RemoveResource(&damaged->resource);

    // 10,000 lines: the bank holds its 50 voices, and nothing opened for the rest stays open.
    const uint32_t before = CountListEntries(&_SoundManager.snds);
    script = Script(many);
    T_SOUND_RESOURCE *full = Game_LoadSoundSection(script, "Hit", false);
    CloseScript(script);
    EXPECT_EQ(Members(full), 50u);
    EXPECT_EQ(CountListEntries(&_SoundManager.snds), before + 50);
    RemoveResource(&full->resource);
    EXPECT_EQ(CountListEntries(&_SoundManager.snds), before) << "the members go with their bank";
}

// Debian's own files: alsa-utils' WAV files as material and menu sounds, oxygen-sounds' Ogg
// files as music pieces.
TEST_F(GameSounds, DebiansSoundFilesLoadAsMaterialMenuAndMusic)
{
    const fs::path alsa = "/usr/share/sounds/alsa";
    // oxygen-sounds keeps its Ogg files in a folder of its own or straight in the sounds folder.
    std::vector<fs::path> wavs, oggs;
    for (const fs::path &dir : {alsa, fs::path("/usr/share/sounds/oxygen/stereo"), fs::path("/usr/share/sounds")}) {
        if (fs::is_directory(dir)) {
            for (const auto &e : fs::directory_iterator(dir)) {
                const bool oxygen = dir != "/usr/share/sounds" || e.path().filename().string().rfind("Oxygen-", 0) == 0;
                if (e.path().extension() == ".wav") {
                    wavs.push_back(e.path());
                } else if (e.path().extension() == ".ogg" && oxygen) {
                    oggs.push_back(e.path());
                }
            }
        }
    }
    if (wavs.empty()) {
        GTEST_SKIP() << "alsa-utils' sounds are not installed (/usr/share/sounds/alsa)";
    }
    std::sort(wavs.begin(), wavs.end());
    std::string text = "[Roll]\n";
    std::vector<std::string> expected;
    for (size_t i = 0; i < wavs.size() && i < 5; i++) {
        const std::string name = "deb" + std::to_string(::getpid()) + "_" + wavs[i].stem().string();
        fs::copy_file(wavs[i], Sample(name + ".wav"), fs::copy_options::overwrite_existing);
        text += "SAMPLE " + name + "\n";
        expected.push_back(name);
    }
    t_Script *script = Script(text);
    T_SOUND_RESOURCE *roll = Game_LoadSoundSection(script, "Roll", true);
    CloseScript(script);
    EXPECT_EQ(MemberNames(roll), expected);
    Bank(roll)->Member(0)->Start();
    std::vector<int16_t> mix;
    for (int i = 0; i < 20; i++) {
        Pass(&mix);
    }
    EXPECT_GT(Rms(mix), 0.001) << "a Debian sample is heard";
    RemoveResource(&roll->resource);

    // As menu sounds through the game's own list.
    EmptyList(&_GameBase.sounds, sizeof(T_GAME_NAME_NODE));
    RemoveResource(&_GameBase.menusounds->resource);
    for (const std::string &name : expected) {
        auto *node = static_cast<T_GAME_NAME_NODE *>(AllocMemC(sizeof(T_GAME_NAME_NODE)));
        node->node.name = AllocString(name.c_str(), &node->text);
        AddTail(&_GameBase.sounds, &node->node);
    }
    Game_LoadMenuSounds();
    EXPECT_EQ(MemberNames(_GameBase.menusounds), expected);

    if (oggs.size() < 5) {
        GTEST_SKIP() << "oxygen-sounds is not installed (/usr/share/sounds/oxygen): its Ogg files were not played";
    }
    std::sort(oggs.begin(), oggs.end());
    Game_StopMusic();
    RemoveResource(&_GameBase.musics->resource);
    EmptyList(&_GameBase.music, sizeof(T_GAME_NAME_NODE));
    for (size_t i = 0; i < 5; i++) {
        const std::string name = "oxy" + std::to_string(::getpid()) + "_" + std::to_string(i) + ".ogg";
        fs::copy_file(oggs[i], Sample(name), fs::copy_options::overwrite_existing);
        auto *node = static_cast<T_GAME_NAME_NODE *>(AllocMemC(sizeof(T_GAME_NAME_NODE)));
        node->node.name = AllocString(name.c_str(), &node->text);
        AddTail(&_GameBase.music, &node->node);
    }
    Game_LoadMusicList();
    EXPECT_EQ(Members(_GameBase.musics), 5u);
    Game_PlayMusic(4);
    EXPECT_EQ(_GameBase.currentmusic, Bank(_GameBase.musics)->Member(4));
    Game_PlayMusic(99);
    EXPECT_EQ(_GameBase.currentmusic, nullptr) << "99 with 5 pieces stops the music";
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_FALSE(Bank(_GameBase.musics)->Member(i)->IsPlaying()) << "and starts nothing";
    }
}

// ---- music ----

int64_t StreamPosition(cSound *piece)
{
    auto *stream = static_cast<cSoundStream *>(piece);
    return stream->decoder != nullptr ? ov_pcm_tell(static_cast<OggVorbis_File *>(stream->decoder)) : -1;
}

TEST_F(GameSounds, MusicPlaysOnePieceAtATime)
{
    cSoundBank *bank = Bank(_GameBase.musics);
    ASSERT_EQ(Members(_GameBase.musics), 2u);
    cSound *first = bank->Member(0);
    cSound *second = bank->Member(1);
    Game_PlayMusic(1);
    ASSERT_EQ(_GameBase.currentmusic, second);
    for (int i = 0; i < 90; i++) {
        Pass();
    }
    const int64_t at = StreamPosition(second);
    Game_PlayMusic(1);
    for (int i = 0; i < 90; i++) {
        Pass();
    }
    EXPECT_GT(StreamPosition(second), at) << "asked again while it plays: it goes on where it is";
    EXPECT_TRUE(second->IsPlaying());

    Game_PlayMusic(0);
    EXPECT_FALSE(second->IsPlaying()) << "another piece stops the current one";
    EXPECT_EQ(_GameBase.currentmusic, first);
    EXPECT_LE(StreamPosition(first), int64_t(STREAM_BUFFERS * STREAM_BLOCK / 2)) << "from its beginning";
    EXPECT_LE(StreamPosition(second), 0) << "a stopped stream is rewound";

    Game_PlayMusic(99);
    EXPECT_EQ(_GameBase.currentmusic, nullptr) << "past the list: only stops";
    EXPECT_FALSE(first->IsPlaying() || second->IsPlaying());

    Game_SetMusicVolume(0);
    EXPECT_EQ(first->gain, 0.0f);
    EXPECT_EQ(second->gain, 0.0f);
    Game_SetMusicVolume(10);
    EXPECT_EQ(first->gain, 1.0f);
    EXPECT_EQ(second->gain, 1.0f);
}

}  // namespace

// ---- through the loopback device, measured with sox ----

namespace {

// Passes until the master fader has reached its target.
#define SETTLE()                                                        \
    for (int settle = 0; settle < 20 && _SoundManager.fader.current != _SoundManager.fader.target; settle++) { \
        Pass();                                                         \
    }

TEST_F(GameSounds, TheLoopbackMixMeasuredWithSox)
{
    if (std::system("sox --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sox is not installed";
    }
    Game_StopMusic();

    // A menu sound at master level 6 against level 10: e^-2, 17.37 dB down.
    double rms[2] = {};
    const int32_t masters[2] = {10, 6};
    for (int i = 0; i < 2; i++) {
        Game_SetMasterVolume(masters[i]);
        SETTLE();
        std::vector<int16_t> mix;
        Game_PlayMenuSound(3);
        for (int p = 0; p < 30; p++) {
            Pass(&mix);
        }
        rms[i] = SoxRms(folder, "menu" + std::to_string(masters[i]), mix);
        ASSERT_GT(rms[i], 0.0) << "level " << masters[i] << " is heard";
    }
    EXPECT_NEAR(20.0 * std::log10(rms[1] / rms[0]), -17.4, 0.5) << "level 6 against level 10";

    // A pause fades the music to silence within six passes; the resume fades it back in.
    Game_SetMasterVolume(10);
    SETTLE();
    Game_PlayMusic(0);
    std::vector<int16_t> before;
    for (int p = 0; p < 20; p++) {
        Pass(&before);
    }
    const double playing = SoxRms(folder, "before", before);
    ASSERT_GT(playing, 0.01);
    Game_SetFlags(GAME_PAUSED);
    std::vector<double> fade;
    for (int p = 0; p < 8; p++) {
        std::vector<int16_t> block;
        Pass(&block);
        fade.push_back(SoxRms(folder, "fade" + std::to_string(p), block));
    }
    for (size_t p = 1; p < 5; p++) {
        EXPECT_LT(fade[p], fade[p - 1]) << "pass " << p << " quieter than the one before";
    }
    EXPECT_LT(fade[5], 0.0005) << "silent by the sixth pass";
    EXPECT_LT(fade[7], 0.0005) << "held: still silent at full gain";
    Game_ClearFlags(GAME_PAUSED);
    for (int p = 0; p < 8 && (Game_GetFlags() & GAME_SOUNDS_HELD) != 0; p++) {
        Pass();
    }
    ASSERT_EQ(Game_GetFlags() & GAME_SOUNDS_HELD, 0u);
    std::vector<double> rise;
    for (int p = 0; p < 8; p++) {
        std::vector<int16_t> block;
        Pass(&block);
        rise.push_back(SoxRms(folder, "rise" + std::to_string(p), block));
    }
    EXPECT_LT(rise[0], rise[3]) << "it fades in";
    EXPECT_NEAR(rise[7], playing, playing * 0.25) << "back to its level";

    // A piece streams its whole length and loops without a gap: Music1 is 3 s long.
    Game_StopMusic();
    SETTLE();
    Game_PlayMusic(0);
    std::vector<int16_t> music;
    const uint32_t passes = uint32_t(4.5 * kRate / kPassFrames);
    for (uint32_t p = 0; p < passes; p++) {
        Pass(&music);
    }
    uint32_t run = 0, longest = 0;
    for (size_t i = kRate / 10; i < music.size(); i++) {
        run = std::abs(int(music[i])) < 64 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, kRate / 20) << "no gap of 50 ms or more, the loop point included";
    const std::vector<int16_t> looped(music.begin() + 3 * kRate + kRate / 10, music.end());
    EXPECT_GT(SoxRms(folder, "looped", looped), playing * 0.5) << "after its 3 s it plays from the start again";
}

}  // namespace

// ---- the video dump ----

namespace {

// The quick race with the program settings "VideoDump" 1 and "VideoNumber" 0 in a settings
// folder of its own; the program's running flag is the test's.
class VideoDump : public gametest::RaceTest {
protected:
    void SetUp() override
    {
        settings = exectest::UniqueTempFolder("videodump");
        const char *old = std::getenv("XDG_CONFIG_HOME");
        oldconfig = old != nullptr ? old : "";
        setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
        if (_LauncherSettings.keypath[0] == 0) {
            FindInstallationAndVersion(&_LauncherSettings);
        }
        platform::SettingsKey *key = platform::CreateSettingsKey(LAUNCHER_SETTINGS_FILE, _LauncherSettings.keypath);
        ASSERT_NE(key, nullptr);
        platform::WriteSettingNumber(key, "VideoDump", 1);
        platform::WriteSettingNumber(key, "VideoNumber", 0);
        ASSERT_TRUE(platform::CloseSettingsKey(key));
        // The dump writes and the test clears thousands of pictures below the installation:
        // a root of its own, so the other tests' copies of the shared one never see them.
        root.Take("videoroot");
        videos = root.Path() / "Videos" / "Video00";
        RaceTest::SetUp();
        keptrunning = _SessionBase.running;
        _SessionBase.running = &running;
    }
    void TearDown() override
    {
        _SessionBase.running = keptrunning;
        RaceTest::TearDown();
        _GameBase.videodump = 0;
        if (oldconfig.empty()) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", oldconfig.c_str(), 1);
        }
        exectest::RemoveTempFolder(settings);
    }

    fs::path settings, videos;
    std::string oldconfig;
    gametest::OwnRoot root;
    std::atomic<uint32_t> running{1};
    std::atomic<uint32_t> *keptrunning = nullptr;
};

TEST_F(VideoDump, TheRaceViewIsDumpedAndAWholeDumpQuitsTheNormalWay)
{
    ASSERT_NE(OpenRace(), nullptr);
    EXPECT_EQ(_GameBase.videodump, 1u) << "read from the program's settings at the game's start";
    const T_XGAME_HANDLER *view = _InGameBase.handlers[0];
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->viewport, nullptr);
    EXPECT_EQ(view->viewport->config->fov, 60.0f) << "the race viewport's field of view";
    EXPECT_EQ(view->fov, 60.0f);
    EXPECT_EQ(view->viewmode, 6u);
    EXPECT_EQ(_GameBase.videonumber, 0u);
    const uint32_t first = Game_VideoFrameCount();
    Drive(2, 1);
    ASSERT_EQ(Game_VideoFrameCount(), first + 2) << "one dumped frame per display pass";
    // The counter is the program's: the first picture is numbered from where it stands.
    const fs::path picture = videos / ("dump" + std::string(4 - std::to_string(first / 2).size(), '0') +
                                       std::to_string(first / 2) + ".bmp");
    ASSERT_TRUE(fs::exists(picture)) << picture;
    if (const char *keep = std::getenv("ZVX_KEEP_DUMP"); keep != nullptr) {
        fs::copy_file(picture, keep, fs::copy_options::overwrite_existing);
    }
    if (first == 0) {
        EXPECT_EQ(picture.filename(), "dump0000.bmp");
    }
    if (std::system("identify -version > /dev/null 2>&1") == 0) {
        const fs::path out = settings / "identify.txt";
        ASSERT_EQ(std::system(("identify -format '%w %h %m' '" + picture.string() + "' > '" + out.string() + "'").c_str()), 0);
        EXPECT_EQ(exectest::Read(out).rfind("640 480 BMP", 0), 0u) << "ImageMagick reads the dump: " << exectest::Read(out);
    }

    // On to frame 7,200 (the race restarted as it ends); the pictures cleared as they come.
    uint32_t frames = Game_VideoFrameCount();
    while (frames < GAME_VIDEO_FRAMES && running.load() != 0) {
        Drive(1, 1);
        if (!Game_RaceRuns()) {
            Drive(1, 0);
        }
        if (frames % 400 == 0) {
            fs::remove_all(videos);
        }
        frames = Game_VideoFrameCount();
    }
    EXPECT_EQ(frames, GAME_VIDEO_FRAMES);
    EXPECT_EQ(running.load(), 0u) << "the program is asked to quit";
    EXPECT_EQ(_GameBase.videodump, 0u) << "and the dump stops";
    // The program's loop ends and closes the game: it shuts down the normal way and saves.
    log.clear();
    CloseGame();
    EXPECT_EQ(CountLogged("Saving new configs and best times"), 1u);
    EXPECT_EQ(CountLogged("Game has terminated successfully"), 1u);
}

}  // namespace
