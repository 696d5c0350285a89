// A drive test with the game around it: the players' lists, a "Cars" category (id 2) holding
// the test car as the active one, the car's device mapper where the machine has devices, and
// the generated game as the game root; and the same fixture drawn through the GL back-end.
// Sections: the game's lists, drawn.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "car/car.h"
#include "car/tests/drive_fixture.h"
#include "content/testcar/testcar.h"
#include "device/device.h"
#include "device/mapper.h"
#include "exec/execbase.h"
#include "exec/tests/testing.h"
#include "game/gamebase.h"
#include "game/level/level.h"
#include "game/players/players.h"
#include "game/tests/game_fixture.h"
#include "game/vehicles/vehicles.h"
#include "limner/tests/device_fixture.h"
#include "vision/surface.h"
#include "vision/viewport.h"

namespace gametest {

// ---- the game's lists ----

class GameDriveTest : public cartest::DriveTest {
protected:
    bool generated = false;
    bool devices = false;
    T_GAME_CATEGORY category{};

    void SetUp() override
    {
        DriveTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        InitLevel(&_GameBase.level);
        for (t_List *list : {&_GameBase.players, &_GameBase.computerplayers, &_GameBase.networkplayers}) {
            InitList(list, "Players", Game_FreePlayerNode, 0);
        }
        InitList(&_GameBase.categories, "Game Categories", nullptr, 0);
        InitList(&category.vehicules, "Game Vehicules", nullptr, 0);
        InitList(&category.worlds, "Game Worlds", nullptr, 0);
        InitList(&category.championships, "Championships", nullptr, 0);
        InitList(&category.modes, "Game Modes", nullptr, 0);
        category.node.name = const_cast<char *>("Cars");
        category.id = 2;
        AddTail(&_GameBase.categories, &category.node);
        static t_Node testcar{};
        testcar.name = const_cast<char *>(testcar::kModel);
        AddTail(&category.vehicules, &testcar);
        _GameBase.activecategory = &category;
        if (_ExecBase.anchor.head == nullptr) {
            InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
        }
        devices = InitDeviceSystem() == 1;
        if (devices) {
            SetDevicesActive(true);
            InitDeviceMappers();
            AddCarDeviceMapper();
        }
        Game_ClearStandIns();
        exectest::CatchLog();
    }
    void TearDown() override
    {
        Game_ParkAllCars();
        Game_DeleteHoldingWorld();
        Game_FreeLevel(&_GameBase.level);
        for (t_List *list : {&_GameBase.players, &_GameBase.computerplayers, &_GameBase.networkplayers}) {
            EmptyList(list, sizeof(T_PLAYER));
        }
        SubNode(&category.node);
        SubNode(category.vehicules.head);
        if (devices) {
            RemoveCarDeviceMapper();
            CloseDeviceMappers();
            CloseDeviceSystem();
        }
        _GameCarBase.world = world;
        Game_ClearFlags(0xFFFFFFFFu);
        Game_ClearGameBase();
        Game_ClearInGameBase();
        DriveTest::TearDown();
    }

    // The generated game below root as the thread's game root, with the surface grid; false
    // before the build made it.
    bool CopyGeneratedGame()
    {
        namespace fs = std::filesystem;
        const char *from = std::getenv("ZVX_TEST_ROOT");
        if (from == nullptr || !fs::exists(fs::path(from) / "ZVX" / "Resources" / "Scripts" / "Levels" / "TestRing.ini") ||
            !UseGeneratedGame()) {
            return false;
        }
        std::error_code e;
        fs::copy_file(fs::path(from) / "System" / "Resources" / "Scripts" / "Material_Props.ini",
                      root / "System" / "Resources" / "Scripts" / "Material_Props.ini", fs::copy_options::overwrite_existing, e);
        ReadSurfaceProps();
        return true;
    }
    static bool Logged(const std::string &part)
    {
        return std::any_of(exectest::gLog.begin(), exectest::gLog.end(),
                           [&](const std::string &line) { return line.find(part) != std::string::npos; });
    }
    static size_t CountLogged(const std::string &part)
    {
        return size_t(std::count_if(exectest::gLog.begin(), exectest::gLog.end(),
                                    [&](const std::string &line) { return line.find(part) != std::string::npos; }));
    }
};

// ---- drawn ----

// The fixture on the GL back-end with the installation's GPU programs in the test root; skips
// where there is no video.
template <class Base>
class GlDrawn : public Base {
protected:
    T_VIEWPORT *viewport = nullptr;

    void SetUp() override
    {
        namespace fs = std::filesystem;
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        this->backend = gpu::Backend::Gl;
        Base::SetUp();
        const char *from = std::getenv("ZVX_TEST_ROOT");
        std::error_code e;
        if (from != nullptr) {
            fs::copy(fs::path(from) / "System" / "Resources" / "Programs", this->root / "System" / "Resources" / "Programs",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
        }
    }
    void TearDown() override
    {
        if (viewport != nullptr) {
            DelViewPort(viewport);
        }
        Base::TearDown();
    }
};

}  // namespace gametest
