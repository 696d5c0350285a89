// The Finder tests' fixture: the tool fixture's system with the Finder registered, a start
// helper per kind, and temporary folders for the shown places and the shortcut files.
#pragma once
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "application/toolsetup.h"
#include "exec/log.h"
#include "intuition/menubox.h"
#include "tools/finder/finder.h"
#include "tools/toolshell/tests/tool_fixture.h"

namespace findertest {

using tooltest::fs::path;

class FinderTest : public tooltest::ToolTest {
protected:
    void SetUp() override
    {
        StartTools(gpu::Backend::Recording);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterFinder();
        RegisterAll();
        ASSERT_NE(NewMenuBoxHandlers(_IntBase.displaylist), nullptr);
        places = sessionfolder / "places";
        tooltest::fs::create_directories(places);
    }
    void TearDown() override
    {
        CloseAll();
        std::error_code ignored;
        tooltest::fs::permissions(places, tooltest::fs::perms::owner_all, ignored);
        tooltest::ToolTest::TearDown();
    }
    // Every Finder window closed through its close request, the last one saving.
    static void CloseAll()
    {
        for (int guard = 0; guard < 64 && OpenFinderCount() > 0; guard++) {
            t_Window *open = nullptr;
            for (t_Node *n = _ApplicationBase.states.head; n != nullptr && n->succ != nullptr; n = n->succ) {
                t_Window *w = reinterpret_cast<APPLICATION_STATE *>(n)->window;
                open = FinderOf(w) != nullptr ? w : open;
            }
            if (open == nullptr) {
                break;
            }
            SendWindowMessage(open, 0, ACT_TERMINATE, nullptr);
        }
    }
    // A Finder of the start kind on the folder.
    static t_Window *Open(uint32_t kind, const std::string &folder, int16_t x = 40, int16_t y = 30, int16_t w = 300,
                          int16_t h = 200)
    {
        T_CREATE_APPLICATION record{};
        record.flags = 1;
        record.file = folder.empty() ? nullptr : folder.c_str();
        record.x = x, record.y = y, record.width = w, record.height = h;
        record.startkind = kind;
        return LoadApplication("Finder", &record);
    }
    std::string Place(const std::string &name)
    {
        tooltest::fs::create_directories(places / name);
        return inttest::Sys((places / name).string());
    }
    static std::vector<uint8_t> Bytes(const path &file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const path &file, const std::vector<uint8_t> &bytes)
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    static size_t Count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            n++;
        }
        return n;
    }
    path places;
};

}  // namespace findertest
