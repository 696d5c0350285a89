// The in-race display on the race seam: the car's HUD bank opens, the display pass draws the
// head-up display each frame and the race's end logs its frame statistics.
#include "game/display/display.h"
#include "game/online/onlinerace.h"
#include "game/race/progress.h"
#include "game/tests/race_fixture.h"
#include "gadget/gadget.h"
#include "intuition/input.h"
#include "intuition/progress.h"
#include "limner/font.h"
#include "limner/texture.h"
#include "vision/visionbase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using gametest::RaceTest;
using Drawn = inttest::Recorded;

// The texts of one drawing that contain the part.
size_t CountTexts(const std::vector<Drawn> &drawn, const std::string &part)
{
    return size_t(std::count_if(drawn.begin(), drawn.end(), [&](const Drawn &r) {
        return r.kind == Drawn::Text && r.text.find(part) != std::string::npos;
    }));
}

// The colour of the last text that contains the part (a shadow's black goes first); 0 when none.
uint32_t TextColour(const std::vector<Drawn> &drawn, const std::string &part)
{
    uint32_t colour = 0;
    for (const Drawn &r : drawn) {
        if (r.kind == Drawn::Text && r.text.find(part) != std::string::npos) {
            colour = r.colour;
        }
    }
    return colour;
}

// The rectangles of one drawing in the colour and covering the area.
size_t CountRectangles(const std::vector<Drawn> &drawn, uint32_t colour, const T_RPOS &area)
{
    return size_t(std::count_if(drawn.begin(), drawn.end(), [&](const Drawn &r) {
        return r.kind == Drawn::Rectangle && r.colour == colour && r.x == area.x && r.y == area.y &&
               r.w == area.w && r.h == area.h;
    }));
}

TEST_F(RaceTest, TheCarsHudOpensAndTheRaceLogsItsFrameStatistics)
{
    t_Window *window = OpenRace();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CountLogged("Car HUD"), 0u) << "the test car's \"Default\" HUD bank opens";
    std::vector<cCar *> cars = Cars();
    ASSERT_FALSE(cars.empty());
    for (cCar *car : cars) {
        EXPECT_NE(car->hud.resource, nullptr) << "each car holds its HUD bank";
    }
    T_PLAYER *player = Game_GetActivePlayer();
    ASSERT_NE(player, nullptr);
    player->fixed.RaceDisplay |= 0x0020;
    Drive(400, 10);
    EXPECT_GT(_FrameStats.frames, 10u) << "one frame counted per display pass";
    EXPECT_EQ(_InGameBase.framestats, _FrameStats.frames);
    SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(CountLogged("Number of frames run "), 1u) << "the race windows closed once";
}

// The loading screen's pictures: the shipped "loading.jpg" opens as one full-screen texture, the
// same again from the picture kept; a missing one is left out with one log line.
TEST_F(RaceTest, TheLoadingPictureOpensAsAScreenTexture)
{
    ASSERT_NE(OpenGame(), nullptr);
    T_TEXTURE *loading = Game_LoadScreenTexture("loading.jpg");
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->width & (loading->width - 1), 0) << "power-of-two sides";
    EXPECT_EQ(loading->height & (loading->height - 1), 0);
    EXPECT_EQ(loading->mipcount, 1u) << "one mip level";
    // The next install's texture is made of the picture kept from this one: the same texels.
    T_TEXTURE *again = Game_LoadScreenTexture("loading.jpg");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, loading);
    EXPECT_EQ(again->width, loading->width);
    EXPECT_EQ(again->height, loading->height);
    ASSERT_EQ(again->datasize, loading->datasize);
    EXPECT_EQ(std::memcmp(again->data, loading->data, loading->datasize), 0);
    RemoveResource(&again->resource);
    const size_t before = CountLogged("Game_LoadScreenTexture");
    EXPECT_EQ(Game_LoadScreenTexture("NoSuchLoading.jpg"), nullptr);
    EXPECT_EQ(CountLogged("Game_LoadScreenTexture: can't open NoSuchLoading.jpg"), 1u);
    EXPECT_EQ(CountLogged("Game_LoadScreenTexture"), before + 1) << "one line";
    RemoveResource(&loading->resource);
}

// Outlined text is nine prints (eight black ones round the pen, then the colour at it) and
// shadowed text two; the pen stays where it was for the last one.
TEST_F(RaceTest, OutlinedAndShadowedTextAsQueuedPrints)
{
    ASSERT_NE(OpenGame(), nullptr);
    ASSERT_NE(_GameBase.fonts[0], nullptr);
    T_FONT *const kept = _FontBase.active;
    const uint32_t keptmode = _FontBase.mode;
    _FontBase.active = _GameBase.fonts[0];
    _FontBase.mode = 0;
    struct { bool outlined; uint32_t prints; const char *why; } cases[] = {
        {true, 9, "outlined with (2, 2): nine prints"},
        {false, 2, "shadowed: two prints"},
    };
    for (const auto &c : cases) {
        PrepareTextBuffer();
        SetConsoleColour(0xFFFFFF00u);
        SetConsoleXY(100, 50);
        c.outlined ? Game_PrintTextOutlined("Lap", 2, 2) : Game_PrintTextShadowed("Lap", 2, 2);
        ASSERT_EQ(_FontBase.entries.used, c.prints) << c.why;
        const auto *e = reinterpret_cast<const T_TEXT_ENTRY *>(_FontBase.entries.data);
        for (uint32_t i = 0; i + 1 < c.prints; ++i) {
            EXPECT_EQ(e[i].colour & 0x00FFFFFFu, 0u) << c.why << ": black under it";
            EXPECT_EQ(std::abs(e[i].originx - 100) + std::abs(e[i].originy - 50) > 0, true) << c.why;
        }
        EXPECT_EQ(e[c.prints - 1].colour, 0xFFFFFF00u) << c.why << ": the colour on top";
        EXPECT_EQ(e[c.prints - 1].originx, 100);
        EXPECT_EQ(e[c.prints - 1].originy, 50);
        PrepareTextBuffer();
    }
    _FontBase.mode = keptmode;
    _FontBase.active = kept;
}

// ---- the loading screen -------------------------------------------------------------------------------

// The quick race's install shows the ring's own LOADING picture behind its "Progress" bar, the
// scene loader fills the bar to its maximum, and both are gone once the race is installed.
TEST_F(RaceTest, TheInstallShowsTheLoadingScreenAndFillsItsBar)
{
    ASSERT_NE(OpenRace(), nullptr);
    EXPECT_EQ(CountLogged("Loading screen MainBack_1.jpg"), 1u) << "the level's LOADING picture";
    EXPECT_EQ(CountLogged("Loading bar closed at 100 of 100"), 1u) << "the world's load reached the maximum";
    EXPECT_EQ(_GameBase.loadingwindow, nullptr);
    EXPECT_EQ(_GameBase.loadingbar, nullptr);
    EXPECT_EQ(IFindWindow("Progress"), nullptr);
    EXPECT_EQ(_VisionBase.progress, nullptr) << "the loader's callback unregistered";
    for (const std::string &call : StandIns()) {
        EXPECT_NE(call, "Game_OpenLoadingScreen");
    }
}

// The picture by the level's title node: a level without one, or whose picture is missing,
// shows "loading.jpg"; the window covers the screen in front of the game window.
TEST_F(RaceTest, TheLoadingScreensPictureFallsBackToTheGamesOwn)
{
    t_Window *game = OpenGame();
    ASSERT_NE(game, nullptr);
    auto *ring = reinterpret_cast<T_GAME_TITLE_LEVEL *>(FindNode(_GameBase.titlelevels.head, "TestRing"));
    ASSERT_NE(ring, nullptr);
    const std::string own = ring->texts[2].text;
    struct { const char *level, *picture, *shown; size_t lines; } cases[] = {
        {"TestRing", nullptr, "MainBack_1.jpg", 0},
        {"NoSuchLevel", nullptr, "loading.jpg", 0},
        {"TestRing", "NoSuchPicture.jpg", "loading.jpg", 1},
    };
    for (const auto &c : cases) {
        AllocString(c.picture != nullptr ? c.picture : own.c_str(), &ring->texts[2]);
        const size_t before = CountLogged("Game_LoadScreenTexture: can't open");
        t_Window *loading = Game_OpenLoadingScreen(game, c.level);
        ASSERT_NE(loading, nullptr) << c.level;
        EXPECT_STREQ(loading->node.name, "loading");
        EXPECT_EQ(loading->flags & 0x8202u, 0x8202u);
        EXPECT_EQ(loading->parent, game);
        EXPECT_EQ(loading->appdata, game);
        ASSERT_NE(loading->texture, nullptr) << c.level;
        EXPECT_STREQ(loading->texture->name.text, c.shown) << c.level;
        EXPECT_EQ(CountLogged("Game_LoadScreenTexture: can't open") - before, c.lines) << "one line for a missing picture";
        Game_CloseLoadingScreen();
        EXPECT_EQ(_GameBase.loadingwindow, nullptr);
    }
    AllocString(own.c_str(), &ring->texts[2]);
}

// The bar on the design screen (1600 x 1200 on 640 x 480: 0.4 both ways) and its white knob,
// 20 Sx wide, ending at the done part but never left of the bar.
TEST_F(RaceTest, TheLoadingBarAndItsKnobFollowTheDesignScreen)
{
    t_Window *game = OpenGame();
    ASSERT_NE(game, nullptr);
    ASSERT_FLOAT_EQ(_GameBase.hscale, 0.4f);
    ASSERT_FLOAT_EQ(_GameBase.vscale, 0.4f);
    t_Window *bar = Game_NewLoadingProgressBar(game, "Progress", 100);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ((inttest::R{bar->pos.x, bar->pos.y, bar->pos.w, bar->pos.h}), (inttest::R{500, 464, 62, 3})) << "x 1250, y 1160, 156 x 8 design pixels";
    EXPECT_EQ(bar->UserAreaColour, 0xFF000000u);
    EXPECT_EQ((inttest::R{bar->user.x, bar->user.y, bar->user.w, bar->user.h}), (inttest::R{500, 464, 62, 3}))
        << "no title bar, no border";
    t_Gaget_Handler *gadgets = FindGadgetHandler(bar);
    ASSERT_NE(gadgets, nullptr);
    auto *g = reinterpret_cast<t_gadget *>(gadgets->gadgets.head);
    EXPECT_EQ((inttest::R{g->screen.x, g->screen.y, g->screen.w, g->screen.h}), (inttest::R{500, 464, 62, 3})) << "the drawing gadget covers the bar";
    struct { uint32_t done; int16_t x; } cases[] = {{0, 500}, {10, 500}, {50, 523}, {100, 554}};
    for (const auto &c : cases) {
        Game_LoadingProgress(reinterpret_cast<uintptr_t>(bar), c.done);
        EXPECT_EQ(GetProgress(bar)->value[0], c.done);
        const auto drawn = RunFrameDrawing([&] { Game_DrawLoadingKnob(bar, g); });
        EXPECT_EQ(CountRectangles(drawn, 0xFFFFFFFFu, T_RPOS{c.x, 464, 8, 3}), 1u) << c.done << " of 100";
    }
    KillProgressBar(bar);
}

// ---- the head-up display on the race ---------------------------------------------------------------

class RaceHud : public RaceTest {
protected:
    // The race released and the local car past the line; the player's display flags set.
    void StartCounting(uint16_t flags)
    {
        window = OpenRace();
        ASSERT_NE(window, nullptr);
        player = Game_GetActivePlayer();
        ASSERT_NE(player, nullptr);
        player->fixed.RaceDisplay = flags;
        car = player->Car;
        ASSERT_NE(car, nullptr);
        ASSERT_NE(DriveUntil([this] { return car->racestate.laps > 0; }, 2000), 0u) << "the car crosses the line";
    }
    // One display of the HUD with its texts queued, as drawn; `before` runs just ahead of it in
    // the frame (after the frame's control pass).
    static void UseMenuFont() { _FontBase.active = _GameBase.fonts[0]; }
    std::vector<Drawn> Hud(const std::function<void()> &before = {})
    {
        return RunFrameDrawing([&] {
            const uint32_t kept = _FontBase.mode;
            _FontBase.mode = 0;
            PrepareTextBuffer();
            if (before) {
                before();
            }
            Game_DisplayRaceHud(window, car);
            _FontBase.mode = kept;
        });
    }
    // The car's last lap through the game's own lap event: it finishes the one-lap race.
    void Finish()
    {
        T_CAR_LAP_RECORD lap{_GameBase.laps, 61000, 61000};
        car->lapcallback(car, CAR_LAP_COMPLETED, 0, reinterpret_cast<uintptr_t>(&lap));
        ASSERT_TRUE(car->IsFinished());
    }

    t_Window *window = nullptr;
    T_PLAYER *player = nullptr;
    cCar *car = nullptr;
};

// Racing: position with its field, the leaders, the lap counter and the race time; the panels
// go with their display flags.
TEST_F(RaceHud, TheRacePanelsFollowTheDisplayFlags)
{
    StartCounting(0x8000 | 0x4000 | 0x0400 | 0x1000);
    const T_RPOS &v = window->user;
    std::vector<Drawn> drawn = Hud();
    EXPECT_EQ(CountTexts(drawn, "Pos "), 9u) << "outlined: nine prints of the position";
    EXPECT_EQ(CountTexts(drawn, "/4"), 9u) << "the field of four";
    EXPECT_EQ(CountTexts(drawn, "Leaders"), 9u);
    EXPECT_EQ(CountTexts(drawn, "Lap 1"), 9u);
    EXPECT_EQ(CountTexts(drawn, "/1"), 9u) << "one lap";
    EXPECT_EQ(CountTexts(drawn, "Race time"), 9u);
    EXPECT_EQ(CountTexts(drawn, "Last lap"), 9u) << "no lap done: the label alone";
    // The position is right-aligned on the view's right edge.
    for (const Drawn &r : drawn) {
        if (r.kind == Drawn::Text && r.text.find("Pos ") == 0) {
            EXPECT_LT(r.x, v.x + v.w);
            EXPECT_GT(r.x, v.x + v.w / 2);
        }
    }
    // The radar: the level's map with a dot per car; a level without its map draws none, once told.
    player->fixed.RaceDisplay = 0x0200;
    drawn = Hud();
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](const Drawn &r) { return r.kind == Drawn::TexturedQuad; }), 1)
        << "the map";
    EXPECT_GE(std::count_if(drawn.begin(), drawn.end(), [](const Drawn &r) { return r.kind == Drawn::Triangle; }), 1)
        << "the cars' dots";
    T_TEXTURE *map = _InGameBase.map.texture;
    _InGameBase.map.texture = nullptr;
    Hud();
    drawn = Hud();
    _InGameBase.map.texture = map;
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](const Drawn &r) { return r.kind == Drawn::TexturedQuad; }), 0);
    EXPECT_EQ(CountLogged("the level has no radar map"), 1u) << "one line";
    // Game mode 9: the online banner across the top, three passes of its line, then closed.
    const uint16_t mode = _GameBase.GameMode;
    _GameBase.GameMode = 9;
    drawn = Hud();
    EXPECT_EQ(CountTexts(drawn, "Online race"), 1u);
    EXPECT_EQ(CountTexts(drawn, "Pos "), 0u) << "no position outside game modes 1 to 7";
    for (int i = 0; i < 400; i++) {
        drawn = Hud();
    }
    EXPECT_EQ(CountTexts(drawn, "Online race"), 0u) << "the banner closed";
    // The online race's kept lap: the lap to beat scrolls from the right again at each lap, and
    // the laps driven since it stand on a box 128 pixels from the right edge (seen once the
    // banner has closed: the band's box goes out before its text, and the count's with it).
    _OnlineRace.value = 61234;
    _OnlineRace.state = 1;
    _OnlineRace.count = 2;
    _OnlineRace.banner.fetch_add(1);
    for (int i = 0; i < 5; i++) {
        drawn = Hud();   // the line comes in from the right edge
    }
    EXPECT_EQ(CountTexts(drawn, "01'01\"234"), 1u) << "the banner open again with the kept lap";
    for (int i = 0; i < 400; i++) {
        drawn = Hud();
    }
    EXPECT_EQ(CountTexts(drawn, "01'01\"234"), 0u) << "closed after its passes";
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                            [&](const Drawn &r) {
                                return r.kind == Drawn::Text && r.x == v.x + v.w - 128 + 4 &&
                                       r.text.size() >= 1 && r.text.back() == '2';
                            }),
              1)
        << "the count stays with the banner closed";
    _OnlineRace.banner.fetch_add(1);
    for (int i = 0; i < 5; i++) {
        drawn = Hud();
    }
    EXPECT_EQ(CountTexts(drawn, "01'01\"234"), 1u) << "the next lap opens it again";
    _OnlineRace.value = 0;   // no kept lap: the banner's own line
    _OnlineRace.count = 0;
    for (int i = 0; i < 5; i++) {
        drawn = Hud();
    }
    EXPECT_EQ(CountTexts(drawn, "01'01\"234"), 0u);
    EXPECT_EQ(CountTexts(drawn, "Online race"), 1u);
    _GameBase.GameMode = mode;
    player->fixed.RaceDisplay = 0;
    drawn = Hud();
    EXPECT_EQ(CountTexts(drawn, "Pos "), 0u);
    EXPECT_EQ(CountTexts(drawn, "Lap 1"), 0u);
    EXPECT_EQ(CountTexts(drawn, "Race time"), 0u);
}

// The finish: the white flash from alpha 255 down over 3 s over the race-over texts; the flash
// counter goes to 2 at 3 s. Each text box goes out before its text (so the text lies on it): what
// a frame still holds queued at its end is the last text, white at alpha 176, and the flash.
TEST_F(RaceHud, TheFinishFlashesWhiteAndShowsTheRaceOverTexts)
{
    StartCounting(0x8000 | 0x4000);
    Finish();
    const T_RPOS &v = window->user;
    T_FINISH_FLASH &flash = _RaceProgress.flash[0];
    ASSERT_EQ(flash.count.load(), 1u);
    struct { uint32_t since; uint32_t alpha; size_t fills; } cases[] = {
        {0, 255, 1}, {500, 155, 1}, {1000, 55, 1}, {1275, 0, 0}, {2999, 0, 0},
    };
    for (const auto &c : cases) {
        const std::vector<Drawn> drawn = Hud([&] { flash.start.store(_InGameBase.gameclock.load() - c.since); });
        EXPECT_EQ(CountRectangles(drawn, c.alpha << 24 | 0xFFFFFFu, v), c.fills) << c.since << " ms after the finish";
        EXPECT_EQ(flash.count.load(), 1u);
        EXPECT_EQ(CountTexts(drawn, "Waiting for the others"), 1u) << "the headline while the others race";
        EXPECT_EQ(TextColour(drawn, "Waiting for the others"), 0xB0FFFFFFu) << "white at alpha 176";
        EXPECT_EQ(CountTexts(drawn, "Lap 1"), 0u) << "no lap counter once finished";
    }
    Hud([&] { flash.start.store(_InGameBase.gameclock.load() - 3000); });
    EXPECT_EQ(flash.count.load(), 2u) << "the flash is over";
    // By the flash counter: 0 draws nothing, 3 has no headline and ends on the place.
    // Game modes 6 and 7 add the player's skill under the place.
    struct { uint32_t count; uint16_t mode; const char *last; } texts[] = {
        {2, 1, "Waiting for the others"}, {3, 1, "You came in 1st"}, {3, 6, "Class  :  "},
    };
    const uint16_t mode = _GameBase.GameMode;
    for (const auto &t : texts) {
        _GameBase.GameMode = t.mode;
        const std::vector<Drawn> drawn = Hud([&] { flash.count.store(t.count); });
        EXPECT_EQ(CountTexts(drawn, t.last), 1u) << "flash counter " << t.count << ", game mode " << t.mode;
        EXPECT_EQ(CountTexts(drawn, "Waiting"), t.count == 3 ? 0u : 1u) << "flash counter " << t.count;
    }
    _GameBase.GameMode = mode;
    const std::vector<Drawn> none = RunFrameDrawing([&] {
        flash.count.store(0);
        const uint32_t kept = _FontBase.mode;
        _FontBase.mode = 0;
        PrepareTextBuffer();
        Game_DisplayRaceOver(0, &v, player);
        _FontBase.mode = kept;
    });
    EXPECT_EQ(CountTexts(none, ""), 0u) << "flash counter 0: nothing";
}

// The optional panels by the level rules: the time left in the race-time format with the
// distance panel; the gap to the reference car (the race's first car) named by its side, its
// colour easing towards red for a car 150 m behind.
TEST_F(RaceHud, TheOptionalPanelsShowTheTimeLeftTheDistanceAndTheGap)
{
    StartCounting(0);
    _GameBase.rules.bytes[10] = 1;
    std::vector<Drawn> drawn = Hud([] { _InGameBase.timeleft.store(65000); });
    EXPECT_EQ(CountTexts(drawn, "Time left"), 1u);
    EXPECT_EQ(CountTexts(drawn, "01'05\"000"), 9u) << "outlined, mm'ss\"mmm";
    EXPECT_EQ(CountTexts(drawn, "Distance"), 2u) << "shadowed";
    EXPECT_EQ(CountTexts(drawn, "Behind"), 0u) << "no gap panel without its rule";
    _GameBase.rules.bytes[10] = 0;
    _GameBase.rules.bytes[13] = 1;
    cCar *reference = _InGameBase.racers[0].car;
    ASSERT_NE(reference, nullptr);
    // The reference car's own view: equal progress counts as behind, in white.
    cCar *own = car;
    car = reference;
    drawn = Hud();
    EXPECT_EQ(CountTexts(drawn, "Behind"), 2u);
    EXPECT_EQ(TextColour(drawn, "Behind"), 0xFFFFFFFFu);
    // Another car's view, 150 m behind the reference: red comes in an eighth a call.
    cCar *other = nullptr;
    for (cCar *c : Cars()) {
        other = c != reference ? c : other;
    }
    ASSERT_NE(other, nullptr);
    car = other;
    std::vector<uint32_t> greens;
    for (int i = 0; i < 8; i++) {
        drawn = Hud([&] { reference->driver.distance = other->driver.distance + 150.0f; });
        const uint32_t colour = TextColour(drawn, "Behind");
        EXPECT_EQ(colour >> 16 & 0xFF, 0xFFu) << "red stays";
        greens.push_back(colour >> 8 & 0xFF);
    }
    car = own;
    EXPECT_GE(CountTexts(drawn, "150 m"), 2u);
    EXPECT_LT(greens.front(), 255u);
    for (size_t i = 1; i < greens.size(); i++) {
        EXPECT_LT(greens[i], greens[i - 1]) << "green eases out call by call";
    }
    _GameBase.rules.bytes[13] = 0;
}

// Time over: the letterbox closes in one frame at a time up to 240 Sy, text 488 above the bottom
// of the upper bar; nothing else is drawn.
TEST_F(RaceHud, TimeOverClosesTheLetterbox)
{
    StartCounting(0x8000 | 0x4000);
    _InGameBase.raceover.store(1);
    const T_RPOS &v = window->user;
    std::vector<Drawn> drawn;
    for (int i = 0; i < 120; i++) {
        drawn = Hud();
    }
    // The bars went out before the text that lies on the upper one.
    ASSERT_EQ(CountTexts(drawn, "Time is up"), 1u);
    UseMenuFont();
    for (const Drawn &r : drawn) {
        if (r.kind == Drawn::Text && r.text == "Time is up") {
            EXPECT_EQ(r.y, v.y + 96 - 2 - int16_t(GetActiveFontHeight())) << "5 Sy above the bottom of a 240 Sy bar";
            EXPECT_EQ(r.colour, 0xFFFFFFFFu) << "white, as opaque as the bars are whole";
        }
    }
    EXPECT_EQ(CountTexts(drawn, "Pos "), 0u);
    _InGameBase.raceover.store(0);
}

// The end sequence: white from frame 301 (alpha 5 x frame - 1500), the views held back from
// alpha 255 on, grey down to black from frame 800, the race replayed at frame 1200.
TEST_F(RaceHud, TheEndSequenceTurnsWhiteThenBlackAndReplays)
{
    StartCounting(0);
    int16_t size[2] = {};
    GetScreenSize(size);
    const T_RPOS screen = {0, 0, size[0], size[1]};
    // One call at the frame; the counter as that call left it.
    uint32_t after = 0;
    auto frame = [&](uint32_t n) {
        return RunFrameDrawing([&] {
            _InGameBase.endframe = n;
            Game_DisplayRaceHud(window, car);
            after = _InGameBase.endframe;
        });
    };
    frame(1);
    EXPECT_EQ(Game_CountStandIn("Game_Create3DObjectGadget"), 1u) << "the first frame shows RockOn";
    EXPECT_EQ(CountLogged("no scene Misc\\RockOn"), 0u) << "the shipped scene opens";
    EXPECT_EQ(after, 2u);
    struct { uint32_t frame; uint32_t colour; bool held; } cases[] = {
        {302, 0x0AFFFFFFu, false}, {340, 0xC8FFFFFFu, false}, {351, 0xFFFFFFFFu, true},
        {800, 0xFFFFFFFFu, true},  {900, 0xFF9B9B9Bu, true},  {1100, 0xFF000000u, true},
    };
    for (const auto &c : cases) {
        const std::vector<Drawn> drawn = frame(c.frame);
        EXPECT_EQ(CountRectangles(drawn, c.colour, screen), 1u) << "frame " << c.frame;
        EXPECT_EQ((Game_GetFlags() & GAME_END_SEQUENCE) != 0, c.held) << "frame " << c.frame;
        EXPECT_EQ(after, c.frame + 1);
    }
    frame(1200);
    EXPECT_EQ(after, 2u) << "back to 1, then counted";
    EXPECT_EQ(Game_GetFlags() & GAME_END_SEQUENCE, 0u) << "the replay is drawn";
    _InGameBase.endframe = 0;
}

// No race, time over and the end sequence switch the local players' force feedback off; a
// racing frame leaves it as the player set it.
TEST_F(RaceHud, NoRaceTimeOverAndTheEndSequenceSwitchTheForceFeedbackOff)
{
    StartCounting(0);
    t_device *device = car->input.input;
    ASSERT_NE(device, nullptr);
    struct {
        const char *name;
        std::function<void()> set, undo;
        bool off;
    } cases[] = {
        {"racing", [] {}, [] {}, false},
        {"no race (run mode 0)", [] { _InGameBase.runmode = RUNMODE_PRESENTATION; },
         [] { _InGameBase.runmode = RUNMODE_RACE; }, true},
        {"time over", [] { _InGameBase.raceover.store(1); }, [] { _InGameBase.raceover.store(0); }, true},
        {"end sequence", [] { _InGameBase.endframe = 400; },
         [] {
             _InGameBase.endframe = 0;
             Game_ClearFlags(GAME_END_SEQUENCE);
         },
         true},
    };
    for (const auto &c : cases) {
        SetDeviceForceFeedback(device, 40, 0, 0, 70);
        c.set();
        Hud();
        c.undo();
        EXPECT_EQ(device->gain, c.off ? 0u : 7000u) << c.name;
        EXPECT_FLOAT_EQ(device->factors[0], c.off ? 11.0f : 7.0f) << c.name << ": strength 0 is the factor 11";
    }
}

// Game mode 11: the first view types the game's messages, a character every 30 ms of the game
// clock with the cursor blinking every 300 ms; each stands 100 frames complete, then the next
// begins, and after the last the first again. Nothing shows while the key input is blocked,
// in another view, or in another game mode.
TEST_F(RaceHud, TheTutorialTypesTheMessagesOneAfterTheOther)
{
    StartCounting(0);
    const uint16_t mode = _GameBase.GameMode;
    _GameBase.GameMode = 11;
    Game_EmptyMessages();
    Game_AddMessage("Hold the throttle.");   // 18 characters
    Game_AddMessage("Brake.");
    _RaceRun.drawingstopped = 1;   // the test's call is the frame's one display of the view
    const auto clock = [] { return _InGameBase.gameclock.load(); };
    // The one line of the tutorial in a frame ("" when none): the last text on its box.
    const auto line = [&]() {
        std::string shown;
        for (const Drawn &r : Hud()) {
            if (r.kind == Drawn::Text && r.y > window->user.y + window->user.h / 2) {
                shown = r.text;
            }
        }
        return shown;
    };
    // What is typed, without the cursor; each frame's control pass moves the clock 16 ms on.
    const auto typed = [&]() {
        std::string shown = line();
        return shown.empty() || shown.back() != '_' ? shown : shown.substr(0, shown.size() - 1);
    };
    EXPECT_EQ(line(), "_") << "nothing typed yet, the cursor on";
    const uint32_t start = clock();
    ASSERT_NE(DriveUntil([&] { return clock() - start >= 300; }, 100), 0u);
    const std::string part = line();
    EXPECT_EQ(part, std::string("Hold the throttle.").substr(0, (clock() - start) / 30)) << "the cursor off from 300 ms";
    ASSERT_NE(DriveUntil([&] { return clock() - start >= 1200; }, 200), 0u);
    EXPECT_EQ(line(), "Hold the throttle._") << "complete; the cursor on again from 1,200 ms";
    for (int i = 0; i < 98; i++) {
        EXPECT_EQ(typed(), "Hold the throttle.");
    }
    EXPECT_EQ(typed(), "Hold the throttle.") << "the 100th frame complete";
    EXPECT_EQ(line(), "_") << "the next message begins";
    Drive(12);   // 208 ms with the frame: six characters, the cursor still on
    EXPECT_EQ(line(), "Brake._");
    for (int i = 0; i < 99; i++) {
        EXPECT_EQ(typed(), "Brake.");
    }
    EXPECT_EQ(line(), "_") << "after the last the first again";
    Drive(1);
    EXPECT_EQ(line(), "H_");
    Drive(1);   // 64 ms with the next frame: "Ho"
    // On its box 64 pixels in from both sides and up from the bottom of the view (the box goes
    // out before the text, so the frame's end holds the text alone).
    const T_RPOS &v = window->user;
    uint32_t found = 0;
    for (const Drawn &r : Hud()) {
        if (r.kind == Drawn::Text && r.text.rfind("Ho", 0) == 0) {
            found++;
            EXPECT_EQ(r.x, v.x + 64 + Game_HudY(8.0f));
            EXPECT_LT(r.y, v.y + v.h - 64);
            EXPECT_GT(r.y, v.y + v.h - 128);
        }
    }
    EXPECT_EQ(found, 1u);
    SetInputBlocked(true);
    EXPECT_EQ(line(), "") << "the key input blocked";
    SetInputBlocked(false);
    _GameBase.GameMode = mode;
    EXPECT_EQ(line(), "") << "another game mode";
    Game_EmptyMessages();
    EXPECT_EQ(Game_CountMessages(), 0u);
    _RaceRun.drawingstopped = 0;
}

// ---- car snapshots --------------------------------------------------------------------------------------

// Every player of the race has its "SnapShot" texture once its car is bound; 2,048 bytes set
// read back equal from the block and the texture.
TEST_F(RaceHud, TheSnapshotBlockReadsBackWhatWasSet)
{
    window = OpenRace();
    ASSERT_NE(window, nullptr);
    for (uint32_t i = 0; i < _InGameBase.cars; i++) {
        const T_PLAYER *p = _InGameBase.racers[i].player;
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->snapshot, nullptr) << "racer " << i;
        EXPECT_STREQ(p->snapshot->resource.node.name, "SnapShot");
        EXPECT_EQ(p->snapshot->width, 64);
        EXPECT_EQ(p->snapshot->height, 32);
        EXPECT_EQ(p->snapshot->format, uint32_t(RM_DXT3));
        EXPECT_EQ(p->snapshot->datasize, 2048u);
    }
    T_PLAYER *p = Game_GetActivePlayer();
    uint8_t pixels[PLAYER_SNAPSHOT_BYTES];
    for (uint32_t i = 0; i < sizeof pixels; i++) {
        pixels[i] = uint8_t(i * 7 + 3);
    }
    Game_SetSnapShotPixels(pixels, p);
    EXPECT_EQ(std::memcmp(p->fixed.Snapshot, pixels, sizeof pixels), 0);
    EXPECT_EQ(std::memcmp(p->snapshot->data, pixels, sizeof pixels), 0);
}

}  // namespace
