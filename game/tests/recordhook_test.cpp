// A car's laps reach the level records through the game's record hook: a rig car whose
// configuration is a game player's crosses a start gate under the car's own lap rules, and
// each best lap of that local human is filed as the player's lap record.
#include <gtest/gtest.h>

#include <vector>

#include "car/autopilot.h"
#include "car/tests/car_fixture.h"
#include "game/players/players.h"
#include "game/records/records.h"
#include "object/pointset.h"
#include "vision/blockgrid.h"
#include "vision/userprops.h"

namespace recordhooktest {

using namespace cartest;

class RecordHook : public CarTest {
protected:
    cCar *car = nullptr;
    cCarRaceState *rs = nullptr;
    std::vector<t_object *> gates;
    T_PLAYER *ann = nullptr;
    T_GAME_REFERENCE kept{};

    void SetUp() override
    {
        CarTest::SetUp();
        car = RigCar();
        // The lap state reads the car's hull, as a model's volume gives it.
        auto *aggregate = static_cast<cGeomAggregate *>(car->geometry);
        aggregate->SetChild(0, new cGeomHull(BoxModel("Hull", GetTestCarRig()->boxhalf), 100));
        car->SetGeometry(aggregate);
        rs = &car->racestate;
        car->Reset();
        T_GAME_BASE &g = _GameBase;
        InitList(&g.players, "Players", Game_FreePlayerNode, 0);
        InitList(&g.categories, "Game Categories", Game_FreeCategoryNode, 0);
        InitList(&g.elements, "Elements", Game_FreeElementNode, 0);
        InitList(&g.levelrecords, "Level Records", Game_FreeLevelRecordsNode, 0);
        ann = Game_CreateNewPlayer(&g.players, "Ann", 2, 0);
        ASSERT_NE(ann, nullptr);
        ASSERT_NE(Game_GetLevelRecords("TestRing"), nullptr);
        kept = _GameReference;
        _GameReference.level = "TestRing";
        _GameCarHooks.addrecordentry.store(Game_FileRecordEntry);
    }
    void TearDown() override
    {
        Game_ResetCarHooks();
        _GameReference = kept;
        for (t_object *gate : gates) {
            Game_SetObjectTrigger(gate, nullptr);
        }
        Game_FreeAllLevelRecords();
        EmptyList(&_GameBase.players, sizeof(T_PLAYER));
        EmptyList(&_GameBase.categories, sizeof(T_GAME_CATEGORY));
        EmptyList(&_GameBase.elements, sizeof(T_GAME_ELEMENT));
        Game_ClearGameBase();
        CarTest::TearDown();
    }
    // The start line across the road (x) at x: 4 m deep, 20 m wide, 6 m high.
    void StartGate(float x)
    {
        const fvector corners[8] = {{-2, -10, -3}, {2, -10, -3}, {-2, 10, -3}, {2, 10, -3},
                                    {-2, -10, 3},  {2, -10, 3},  {-2, 10, 3},  {2, 10, 3}};
        FMATRIX m;
        FMatMakeIdentity(&m);
        m.m[12] = x;
        t_object *o = NewMeshObject(scene, &scene->root, "Start", corners, 8, &m, OBJF_COLLISION_TYPE);
        fvector centre, half;
        CalcObjectBounds(o, &centre, &half, 1);
        CalcObjectBoundingBox(o);
        o->zonetest = BoxZoneTest;
        o->boxyaw = 512.0f;
        const T_CAR_TRIGGER trigger = {TRIGGER_START_LINE, 0, 30000};
        Game_SetObjectTrigger(o, &trigger);
        gates.push_back(o);
        ASSERT_NE(GetSceneBlockGrid(scene, 128.0f), nullptr);
        BuildSceneCellLists(scene);
    }
    // Sub-steps of the lap state with the car at x.
    void At(float x, uint32_t substeps = 1)
    {
        FMATRIX m;
        FMatMakeIdentity(&m);
        m.m[12] = x;
        m.m[14] = 0.5f;
        car->body->ResetToMatrix(&m);
        for (uint32_t i = 0; i < substeps; i++) {
            rs->Step(car);
        }
    }
};

TEST_F(RecordHook, EachBestLapOfTheGamesPlayerIsFiled)
{
    StartGate(0.0f);
    _GameCarBase.gamemode = 1;
    _GameCarBase.racetype = 1;
    _GameCarBase.lapcount = 5;
    _GameCarBase.recording = 1;
    _GameCarBase.level = 0;
    _GameCarBase.playerclass = 1;
    _GameCarBase.playerbestlap = 0xFFFFFFFF;
    _GameCarBase.levelbestlap = 0xFFFFFFFF;
    car->SetConfig(&ann->CarConfig);
    car->input.entity = 1;   // the local human

    At(0.0f);                // lap 1 begins
    At(-10.0f, 7800);        // about 31 s away from the line
    At(0.0f);
    ASSERT_EQ(rs->laps, 2u);
    const uint32_t first = rs->laptime;
    ASSERT_GT(first, RECORD_MIN_TIME) << "a lap long enough to be a record";
    const T_RECORD_ENTRY *lap = Game_FindBestLapEntry("TestRing", nullptr, "Ann");
    ASSERT_NE(lap, nullptr) << "the car's best lap became Ann's lap record";
    EXPECT_EQ(lap->desc.racetime, first);
    EXPECT_EQ(lap->desc.laps, 1);
    EXPECT_EQ(lap->desc.rankclass, 1);
    EXPECT_EQ(lap->flags, RECORD_NEW);

    At(-10.0f, 8200);        // slower: no best lap, no record
    At(0.0f);
    EXPECT_EQ(lap->desc.racetime, first);
    At(-10.0f, 7700);        // faster: the record is replaced in place
    At(0.0f);
    EXPECT_EQ(rs->laps, 4u);
    EXPECT_LT(rs->laptime, first);
    EXPECT_EQ(Game_FindBestLapEntry("TestRing", nullptr, "Ann"), lap);
    EXPECT_EQ(lap->desc.racetime, rs->laptime);
    EXPECT_EQ(CountListEntries(&Game_FindLevelRecords("TestRing")->times), 1u) << "one lap entry for the player";
}

}  // namespace recordhooktest
