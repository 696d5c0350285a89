// The in-race display: the head-up display drawn over each local player's view, and the frame
// statistics it can show. The pure parts (standings, arcade seconds, flash, gap colour,
// layout offsets) are free functions over plain values so that the drawing reads the race once
// and the rules are tested without a screen. Sections: layout, pure parts, text, frame statistics.
#pragma once

#include <cstdint>

struct T_RPOS;
struct T_TEXTURE;

// ---- layout -------------------------------------------------------------------------------------------------------

// round(k × Sx) and round(k × Sy): a design offset in screen pixels.
int16_t Game_HudX(float k);
int16_t Game_HudY(float k);

// ---- pure parts ---------------------------------------------------------------------------------------------------

// One car of the race as the position panel reads it.
struct T_HUD_RACER {
    float progress;                  // m along the track
    bool putout;                     // its vehicle device is in mode 9: never counted ahead or in the field
};

// What the position and leaders panel shows for one car.
struct T_HUD_STANDING {
    int32_t position;                // 1 + the cars ahead; equal progress counts as behind
    int32_t field;                   // cars not put out
    float ahead;                     // m to the closest car ahead; 1,000,000 when none
    float behind;                    // m (≤ 0) to the closest car behind; -1,000,000 when none
    int32_t carbehind;               // its index, -1 when none
    int32_t leaders[3];              // indices by progress, put-out cars included; -1 past the count
};

// False (and nothing shown) while the car has not counted a lap.
bool Game_ComputeStanding(const T_HUD_RACER *racers, uint32_t count, uint32_t self, uint32_t lapscounted,
                          T_HUD_STANDING *out);

// The arcade seconds left and their colour: red while under 5 s and bit 0x200 of the ms is set.
uint32_t Game_ArcadeSeconds(uint32_t msleft, uint32_t *colour);

// The white flash at t ms after the finish: its alpha, or -1 once it is over (t ≥ 3000).
int32_t Game_FlashAlpha(uint32_t t);

// The gap panel's colour: the target for d = reference progress - this car's (m), and one
// frame's easing 1/8 of the way from the current colour (r, g, b) towards it.
void Game_GapTarget(float d, float target[3]);
void Game_EaseGapColour(float colour[3], const float target[3]);
uint32_t Game_GapColourARGB(const float colour[3]);

// ---- text ---------------------------------------------------------------------------------------------------------

// In black at the console position moved by (dx, dy), then in the current colour at it.
void Game_PrintTextShadowed(const char *text, int16_t dx, int16_t dy);
// In black at the eight positions round the console position, then in the current colour.
void Game_PrintTextOutlined(const char *text, int16_t dx, int16_t dy);
// Centred on x, shadowed by round(2 Sx).
void Game_PrintCentredShadowed(const char *text, int16_t x, int16_t y, uint32_t colour);
// A rectangle shaded from the left colour to the right, in blend mode 0xA800.
void Game_DrawHudBox(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t left, uint32_t right);

// ---- screen pictures ----------------------------------------------------------------------------------------------

// A picture below the game's folder as a full-screen texture (one mip level); null with one log
// line when it is missing, damaged or too large.
T_TEXTURE *Game_LoadScreenTexture(const char *name);

// ---- the head-up display ----------------------------------------------------------------------------------------

struct t_Window;
struct T_PLAYER;
class cCar;

// Over one local player's view, after its scene: called by the in-race window's refresh.
void Game_DisplayRaceHud(t_Window *window, cCar *car);
void Game_DisplayRacePosition(cCar *car, int16_t x, int16_t y);   // right-aligned on x
void Game_DisplayLapPanel(cCar *car, int16_t x, int16_t y, int16_t bottom);
void Game_DisplayRadar(t_Window *window, cCar *car);              // nothing without the level's map
void Game_DisplayTimeOver(const T_RPOS *area);
void Game_PrintRaceTime(uint32_t time, int16_t x, int16_t y);     // mm'ss"mmm, outlined
// The finishers in order of arrival, scrolling along the bottom of the view while run mode 4 runs.
void Game_DisplayFinishersTicker(uint32_t view, const T_RPOS *area);
// The race-over texts of a finished player, by the view's flash counter.
void Game_DisplayRaceOver(uint32_t view, const T_RPOS *area, const T_PLAYER *player);
// Game mode 11: the game's messages typed one after the other on a box at the bottom of the view.
void Game_DisplayTutorialMessages(uint32_t view, const T_RPOS *area);
// The end sequence's frame: white, then black, then the race replayed (frame 1200).
void Game_DisplayEndSequence(t_Window *window);
// A centred text in the current colour on a box of 0x80000000 reaching 2 Sx round it.
void Game_DrawTextBox(const T_RPOS *area, int16_t y, const char *text);
// The optional panels, framed by the first view's rear mirror.
void Game_DisplayTimeLeftPanel(const T_RPOS *area, int16_t x, int16_t y);
void Game_DisplayDistancePanel(const T_RPOS *area, cCar *car, int16_t y);
void Game_DisplayGapPanel(const T_RPOS *area, cCar *car, int16_t x, int16_t y);
// Game mode 9: the online race's banner across the top of the view.
void Game_DisplayOnlineBanner(uint32_t view, const T_RPOS *area);

// ---- the loading screen -------------------------------------------------------------------------------------------

struct t_gadget;

// The full-screen "loading" window over the game window with the level's LOADING picture, or
// "loading.jpg" when the level has no title node or its picture does not open; shown before the
// load holds the display. Null without a game window.
t_Window *Game_OpenLoadingScreen(t_Window *gamewindow, const char *levelname);
// The "Progress" bar of the loading screen, placed for the design screen; null without one.
t_Window *Game_NewLoadingProgressBar(t_Window *gamewindow, const char *name, uint32_t maximum);
// The scene loader's progress callback: `bar` is the progress window.
void Game_LoadingProgress(uintptr_t bar, uint32_t percent);
// The bar's white knob at the done end, never left of the bar.
void Game_DrawLoadingKnob(t_Window *window, t_gadget *gadget);
// The bar and the loading window go (nothing when none is open).
void Game_CloseLoadingScreen();

// ---- car snapshots -------------------------------------------------------------------------------------------------

// The player's 64 x 32 "SnapShot" texture (DXT3, the 2,048 bytes of its picture block) when it has none.
void Game_NewSnapShot(T_PLAYER *player);
// The texture's data size of bytes from pixels into the block and the texture.
void Game_SetSnapShotPixels(const uint8_t *pixels, T_PLAYER *player);

// ---- frame statistics ---------------------------------------------------------------------------------------------

constexpr uint32_t FRAME_STATS_RING = 10;

// Beside _InGameBase (which keeps the frame count): the ring, the extremes and the warning.
struct T_FRAME_STATS {
    bool started;
    uint32_t frames;
    uint32_t total;                  // µs
    uint32_t ring[FRAME_STATS_RING]; // µs, the last ten frames
    float highest, lowest;           // fps; 0.0 and 10,000.0 until the eleventh frame
    uint32_t red;                    // frames the text stays red
};

// One frame's figures as drawn.
struct T_FRAME_STATS_LINE {
    float tenframes, average, rate;  // fps
    uint32_t colour;                 // ARGB: grey, or red while the warning runs
    bool printed;                    // after the first ten frames
};

extern T_FRAME_STATS _FrameStats;

void Game_StartFrameStats();
// Counts one frame of `us` µs (0 counts as 1) into the record: the pure step of the drawing.
void Game_CountFrame(T_FRAME_STATS *stats, uint32_t us, T_FRAME_STATS_LINE *line);
// Counts the time since the last call and prints the line centred at the bottom of area.
void Game_DrawFrameStats(const T_RPOS *area);
// Logs "Number of frames run ..." when any time was counted and calls the custom level slot with 2.
void Game_EndFrameStats();
