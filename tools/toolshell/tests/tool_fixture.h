// The tool tests' fixture: the session fixture's system (window manager, gadgets, session and
// application modules) on the generated root, with the open session's folder a temporary one
// so that tool set-ups are read and written there, every definition registered in the
// session, and a start record helper.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/toolsetup.h"
#include "exec/resources.h"
#include "intuition/input.h"
#include "platform/pointer.h"
#include "session/session.h"
#include "session/tests/session_fixture.h"

namespace tooltest {

namespace fs = std::filesystem;

class ToolTest : public sessiontest::SessionTest {
protected:
    void SetUp() override { StartTools(gpu::Backend::Recording); }
    void StartTools(gpu::Backend backend)
    {
        StartSession(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        sessionfolder = fs::temp_directory_path() / ("zvx-tools-" + std::to_string(::getpid()) + "-" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(sessionfolder);
        fs::create_directories(sessionfolder);
        AllocString((inttest::Sys(sessionfolder.string()) + "\\").c_str(), &_SessionBase.sessionfolder);
    }
    void TearDown() override
    {
        sessiontest::SessionTest::TearDown();
        std::error_code ignored;
        if (!sessionfolder.empty()) {
            fs::remove_all(sessionfolder, ignored);
        }
    }
    // Every definition becomes one the session may start.
    static void RegisterAll()
    {
        for (t_Node *n = _ApplicationBase.applications.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            RegisterSessionApplication(reinterpret_cast<T_APPLICATION_DEF *>(n));
        }
    }
    static t_Window *Start(const char *name, int16_t x = 40, int16_t y = 30, int16_t w = 300, int16_t h = 200)
    {
        T_CREATE_APPLICATION record{};
        record.flags = 1;
        record.x = x;
        record.y = y;
        record.width = w;
        record.height = h;
        return LoadApplication(name, &record);
    }
    static uint32_t States(const char *name)
    {
        uint32_t n = 0;
        for (t_Node *node = _ApplicationBase.states.head; node != nullptr && node->succ != nullptr; node = node->succ) {
            n += node->name != nullptr && std::string(node->name) == name ? 1 : 0;
        }
        return n;
    }
    // The pointer left out of the pictures a frame test pins.
    static void HidePointer()
    {
        if (auto *pointer = reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)) {
            pointer->flags |= MDF_HIDDEN;
        }
    }
    // A pointer event posted where the player's pointer is, then a frame.
    static void Mouse(uint16_t type, int16_t x, int16_t y)
    {
        platform::SetPointerPosition(x, y);
        PostMouseEvent(type, x, y, 0);
        RunFrame();
    }
    static void MoveTo(int16_t x, int16_t y)
    {
        platform::SetPointerPosition(x, y);
        RunFrame();
    }
    // The block stored as the tool set-up of the name, as a tool finds it when it opens.
    static void StoreSetup(const char *name, const std::vector<uint8_t> &block)
    {
        T_TOOL_SETUP *setup = OpenToolSetup(name, 0);
        if (setup == nullptr) {
            setup = CreateToolSetup(name, 0, 0);
        }
        ASSERT_NE(setup, nullptr);
        ASSERT_TRUE(WriteToolConfig(setup, block.data(), uint32_t(block.size())));
        ASSERT_NE(SaveResource(&setup->resource), 0u);
        RemoveResource(&setup->resource);
    }
    // The stored block of the tool set-up of the name, empty when there is none.
    static std::vector<uint8_t> StoredSetup(const char *name)
    {
        std::vector<uint8_t> bytes;
        if (T_TOOL_SETUP *setup = OpenToolSetup(name, 0)) {
            const auto *b = static_cast<const uint8_t *>(setup->config);
            bytes.assign(b, b + setup->configsize);
            RemoveResource(&setup->resource);
        }
        return bytes;
    }
    fs::path SetupFile(const char *name) const { return sessionfolder / (std::string(name) + ".icfg"); }

    fs::path sessionfolder;
};

}  // namespace tooltest
