// Tracks made from plain point lists, the log caught, and a temporary folder per test.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include "exec/tests/testing.h"
#include "geodex/geodex.h"
#include "track/track.h"

namespace tracktest {

namespace fs = std::filesystem;

// A track of the points, prepared by InitTrackInfo; the caller frees it.
inline void MakeTrack(T_TRACK *track, const std::vector<fvector> &points, const char *name = "Track")
{
    InitTrack(track);
    AllocString(name, &track->name);
    track->code = GetTrackNameCode(name);
    AddTable(&track->points, sizeof(T_TRACK_INFO), uint32_t(points.size()) + 1);
    for (const fvector &p : points) {
        T_TRACK_INFO info = {};
        info.position = p;
        info.leftwidth = 10.0f;
        info.rightwidth = 10.0f;
        AddTableEntry(&track->points, &info);
    }
    InitTrackInfo(track);
}

// count points on a circle of the radius about the origin, counter-clockwise from +x.
inline std::vector<fvector> Circle(uint32_t count, float radius)
{
    std::vector<fvector> points;
    for (uint32_t i = 0; i < count; i++) {
        const double a = 2.0 * M_PI * i / count;
        points.push_back({float(radius * std::cos(a)), float(radius * std::sin(a)), 0.0f});
    }
    return points;
}

// count points along +x, step apart.
inline std::vector<fvector> Line(uint32_t count, float step)
{
    std::vector<fvector> points;
    for (uint32_t i = 0; i < count; i++) {
        points.push_back({step * float(i), 0.0f, 0.0f});
    }
    return points;
}

// A turn over the range, named; appended to the track (the turn table grows as needed).
inline void AddTurn(T_TRACK *track, uint32_t first, uint32_t last, const char *name)
{
    if (track->turns.used + 1 >= track->turns.capacity) {
        ResizeTable(&track->turns, track->turns.capacity == 0 ? 4 : 2);
    }
    T_TURN turn;
    InitTurn(&turn);
    turn.first = turn.entry = first;
    turn.last = turn.exit = last;
    turn.apex = (first + last) / 2;
    AllocString(name, &turn.name);
    ASSERT_TRUE(AddTrackTurn(track, &turn));
}

class TrackTest : public testing::Test {
protected:
    fs::path folder;
    void SetUp() override
    {
        InitGeodex();
        exectest::CatchLog();
        folder = exectest::UniqueTempFolder("track");
    }
    void TearDown() override
    {
        SetPrintfPipe(nullptr);
        exectest::RemoveTempFolder(folder);
    }
    static bool Logged(const std::string &text)
    {
        for (const std::string &line : exectest::gLog) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace tracktest
