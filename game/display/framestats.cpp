// Frame statistics: a ten-frame ring, the average over the race and its extremes, drawn each
// display frame while the player asks for them and logged when the race windows close.
#include "exec/log.h"
#include "exec/time.h"
#include "game/display/display.h"
#include "game/display/hudprivate.h"
#include "game/gamebase.h"
#include "limner/font.h"
#include "limner/raster.h"

#include <cstdio>

T_FRAME_STATS _FrameStats;

namespace {

T_TIMEUNIT StatsWatch;

constexpr uint32_t STATS_GREY = 0x00808080u, STATS_RED = 0x00FF0000u;

}  // namespace

void Game_StartFrameStats()
{
    _FrameStats = T_FRAME_STATS{};
    _FrameStats.started = true;
    _FrameStats.lowest = 10000.0f;
    _InGameBase.framestats = 0;
    StartTimeUnit(&StatsWatch);
}

void Game_CountFrame(T_FRAME_STATS *stats, uint32_t us, T_FRAME_STATS_LINE *line)
{
    // A frame faster than the clock counts as 1 µs, and the ring's rate is over the frames it
    // holds, so that every rate is defined from the first frame on.
    us = us == 0 ? 1 : us;
    stats->ring[stats->frames % FRAME_STATS_RING] = us;
    ++stats->frames;
    stats->total += us;
    const uint32_t held = stats->frames < FRAME_STATS_RING ? stats->frames : FRAME_STATS_RING;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < held; ++i) {
        sum += stats->ring[i];
    }
    line->tenframes = 1000000.0f / (float(sum) / float(held));
    line->average = 1000000.0f / (float(stats->total) / float(stats->frames));
    line->rate = 1000000.0f / float(us);
    line->printed = stats->frames > FRAME_STATS_RING;
    if (line->printed) {
        stats->lowest = line->rate < stats->lowest ? line->rate : stats->lowest;
        stats->highest = line->rate > stats->highest ? line->rate : stats->highest;
    }
    if (line->tenframes < 30.0f) {
        stats->red = 10;
    }
    line->colour = STATS_GREY;
    if (stats->red != 0) {
        line->colour = STATS_RED;
        --stats->red;
    }
}

void Game_DrawFrameStats(const T_RPOS *area)
{
    if (!_FrameStats.started) {
        Game_StartFrameStats();
    }
    T_FRAME_STATS_LINE line;
    Game_CountFrame(&_FrameStats, StopTimeUnit(&StatsWatch), &line);
    _InGameBase.framestats = _FrameStats.frames;
    char text[128];
    std::snprintf(text, sizeof text, "%3.1f fps (avg %3.1f fps,hi %3.1f fps,lo %3.1f fps)", double(line.tenframes),
                  double(line.average), double(_FrameStats.highest), double(_FrameStats.lowest));
    if (line.printed && area != nullptr) {
        SetConsoleColour(line.colour);
        SetConsoleXY(int16_t(area->x + (area->w - GetStringWidth(text)) / 2),
                     int16_t(area->y + area->h - 8 - GetActiveFontHeight()));
        const int16_t d = Game_HudX(2.0f);
        Game_PrintTextShadowed(text, d, d);
    }
    StartTimeUnit(&StatsWatch);
}

void Game_EndFrameStats()
{
    if (_FrameStats.total != 0) {
        myprintf(1, "Number of frames run %lu (avg %3.1f fps,hi %3.1f fps,lo %3.1f fps)",
                 static_cast<unsigned long>(_FrameStats.frames),
                 double(1000000.0f / (float(_FrameStats.total) / float(_FrameStats.frames))),
                 double(_FrameStats.highest), double(_FrameStats.lowest));
    }
    _FrameStats = T_FRAME_STATS{};
    hud::FreeViews();
    if (_InGameBase.customlevelinit != nullptr) {
        _InGameBase.customlevelinit(2);
    }
}
