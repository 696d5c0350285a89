// A file opened from the Finder reaches its tool, in the whole program, headless, from the
// generated installation: the "Tools" session's desktop shows a folder holding files of the
// tool plug-ins' types (Debian's samples, the installation's palettes and Layoutbench pages);
// a double click on it opens a Finder there, and a double click on each file starts the
// type's tool with that file open, or, when the tool already runs, hands the file to it
// (Layoutbench, which is only brought forward, takes it when it is dragged onto its window).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/application.h"
#include "gadget/gadget.h"
#include "intuition/window.h"
#include "main/tests/finder_steps.h"
#include "plugins/layoutbench/layoutbench.h"
#include "plugins/palette/palette.h"
#include "plugins/sonobench/sonobench.h"
#include "plugins/tests/plugin_fixture.h"
#include "plugins/texelworks/texelworks.h"
#include "tools/finder/finder.h"

// Named: the unity batch holds the other whole-program tests' helpers.
namespace finderopen {

using findersteps::NormalFinderOn;

namespace fs = std::filesystem;
using findersteps::FinderOfKind;
using findersteps::Named;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::Then;

// The plug-in's own copy of each tool runs: its records are found through its windows.
template <class Record>
Record *HandlerOf(t_Window *window, const char *name)
{
    t_Node *n = IsWindow(window) ? FindNode(window->handlers.head, name) : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<Record *>(n) : nullptr;
}

// What each tool shows open, one text per document: Texelworks' document windows by title and
// kind, Sonobench's current sample, Palette's palette windows, Layoutbench's pages by file.
std::vector<std::string> Opened(const char *tool)
{
    std::vector<std::string> out;
    t_Window *main = plugtest::ShownWindow(std::strcmp(tool, "Palette") == 0 ? PALETTE_MAIN_NAME : tool);
    if (main == nullptr) {
        return out;
    }
    if (std::strcmp(tool, SONOBENCH_NAME) == 0) {
        const auto *t = HandlerOf<T_SONOBENCH>(main, SONOBENCH_HANDLER);
        const char *name = t != nullptr && t->sample != nullptr ? t->sample->resource.node.name : nullptr;
        if (name != nullptr) {
            const std::string path = name;
            out.push_back(path.substr(path.find_last_of('\\') + 1));
        }
        return out;
    }
    for (t_Node *n = main->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        if ((w->state & WS_SHOWN) == 0 || w->node.type == NT_DELETED || w->node.name == nullptr) {
            continue;
        }
        if (const auto *d = HandlerOf<T_TEXTURE_DOC>(w, TEXDOC_HANDLER)) {
            out.push_back(std::string(w->node.name) + ":" + std::to_string(d->kind));
        } else if (HandlerOf<T_PALETTE_DOC>(w, "Palette") != nullptr) {
            out.emplace_back(w->node.name);
        } else if (const auto *p = HandlerOf<T_PAGE_DOCUMENT>(w, PAGE_HANDLER)) {
            const std::string path = p->path.text != nullptr ? p->path.text : "";
            out.push_back(path.substr(path.find_last_of('\\') + 1));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

class FinderOpenRun : public PluginRun {
protected:
    fs::path Desktop() const { return top / "root" / "System" / "Users" / "Default" / "Desktop"; }
};

// A double click on the object that `find` gives, once there; a pass between events.
std::vector<Step> DoubleClick(std::function<t_gadget *()> find)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    const auto press = [at](bool down, uint8_t clicks) {
        return Step{[] { return true; }, [at, down, clicks] {
                        platform::PushButtonEvent(platform::BUTTON_LEFT, down, clicks, at->first, at->second);
                    }};
    };
    return {
        {[find] { return find() != nullptr; }, [find, at] {
             const t_gadget *g = find();
             *at = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(at->first, at->second);
         }},
        PluginRun::Pause(1), press(true, 1), press(false, 1), press(true, 2), press(false, 2),
    };
}

// A click on the middle of the window's title bar brings it to the front.
std::vector<Step> ClickTitle(std::function<t_Window *()> window)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[window] { return window() != nullptr; }, [window, at] {
             const T_RPOS p = window()->pos;
             *at = {p.x + p.w / 2, p.y + 5};
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
        PluginRun::Pause(2),
    };
}

// Each row is a double click on a file of the Finder, in order: the first of a tool starts it
// with the file, the next ones reach the running tool. `open` is what the tool then shows.
TEST_F(FinderOpenRun, ADoubleClickedFileOpensInItsToolStartedOrRunning)
{
    KeepPlugins({"Texelworks", "Sonobench", "Palette", "Layoutbench"});
    ToolsFirst();
    const fs::path bmp = "/usr/share/assimp/models/MD2/faerie2.bmp";
    const fs::path tga = "/usr/share/assimp/models/X/top.tga";
    const fs::path jpeg = "/usr/share/assimp/models/3DS/IMAGE1.jpg";
    const fs::path centre = "/usr/share/sounds/alsa/Front_Center.wav";
    const fs::path left = "/usr/share/sounds/alsa/Front_Left.wav";
    for (const fs::path &p : {bmp, tga, jpeg, centre, left}) {
        if (!fs::exists(p)) {
            GTEST_SKIP() << p << " not installed";
        }
    }
    const fs::path typed = Desktop() / "Typed";
    fs::create_directories(typed);
    fs::copy_file(bmp, typed / "faerie.bmp");
    fs::copy_file(tga, typed / "top.tga");
    fs::copy_file(jpeg, typed / "image.jpg");
    fs::copy_file(centre, typed / "centre.wav");
    fs::copy_file(left, typed / "left.wav");
    const fs::path root = top / "root";
    fs::copy_file(root / "System" / "Resources" / "Palettes" / "Sea.pal", typed / "sea.pal");
    fs::copy_file(root / "System" / "Resources" / "Palettes" / "Warm.pal", typed / "warm.pal");
    fs::copy_file(root / "Projects" / "LbFiles" / "dialog.cpp", typed / "dialog.cpp");
    fs::copy_file(root / "Projects" / "LbFiles" / "everykind.cpp", typed / "everykind.cpp");

    struct Case {
        const char *file, *tool;
        std::vector<std::string> open;
        const char *why;
    };
    const Case cases[] = {
        {"faerie.bmp", TEXELWORKS_NAME, {"faerie.bmp:0"}, "started with a bitmap: an image document"},
        {"top.tga", TEXELWORKS_NAME, {"faerie.bmp:0", "top.tga:1"}, "running: a texture document beside it"},
        {"image.jpg", TEXELWORKS_NAME, {"faerie.bmp:0", "image.jpg:1", "top.tga:1"}, "a JPEG: a texture"},
        {"centre.wav", SONOBENCH_NAME, {"centre"}, "started with a sample: the current sample"},
        {"left.wav", SONOBENCH_NAME, {"left"}, "running: the new sample becomes current"},
        {"sea.pal", "Palette", {"sea"}, "started with a palette: its window"},
        {"warm.pal", "Palette", {"sea", "warm"}, "running: a second palette window"},
        {"dialog.cpp", LAYOUTBENCH_NAME, {"dialog.cpp"}, "started with a page source: its page"},
        {"everykind.cpp", LAYOUTBENCH_NAME, {"dialog.cpp"}, "running: only activated, as the tool's open rule has it"},
    };
    std::vector<std::vector<std::string>> seen(std::size(cases));
    std::vector<size_t> mains(std::size(cases));
    std::vector<bool> active(std::size(cases));
    T_RPOS finder{};

    // The desktop's folder opens a Finder on it, at the folder's place and size.
    std::vector<Step> steps = Then(LogIn(), DoubleClick([] {
        t_gadget *g = Named(SessionOpen() ? FinderOfKind(FINDER_DESKTOP) : nullptr, "Typed");
        return g != nullptr && g->screen.w > 0 ? g : nullptr;
    }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const std::string name = c.file;
        steps = Then(steps, ClickTitle([&finder] {
            t_Window *w = NormalFinderOn("Typed") != nullptr ? NormalFinderOn("Typed")->window : nullptr;
            finder = w != nullptr && finder.w == 0 ? w->pos : finder;
            return w;
        }));
        steps = Then(steps, DoubleClick([name] {
            t_gadget *g = Named(NormalFinderOn("Typed"), name);
            return g != nullptr && g->screen.w > 0 ? g : nullptr;
        }));
        steps.push_back(PluginRun::Pause(5));
        const std::string tool = c.tool;
        const std::vector<std::string> want = c.open;
        auto waited = std::make_shared<uint32_t>(0);
        // The tool's documents as wanted, or (a refusal) unchanged after 20 passes.
        steps = Then(steps, {{[tool, want, waited] { return Opened(tool.c_str()) == want || ++*waited > 20; },
                              [&seen, &mains, &active, i, tool] {
                                  seen[i] = Opened(tool.c_str());
                                  const char *main = tool == "Palette" ? PALETTE_MAIN_NAME : tool.c_str();
                                  mains[i] = PluginRun::WindowsNamed(main).size();
                                  // The tool's window or one of its documents has the input.
                                  t_Window *a = IGetActiveWindow();
                                  while (a != nullptr && a->parent != nullptr) {
                                      a = a->parent;
                                  }
                                  active[i] = a != nullptr && a == plugtest::ShownWindow(main);
                              }}});
    }
    // The running Layoutbench takes the same file dragged from the Finder onto its window.
    std::vector<std::string> dropped;
    steps = Then(steps, ClickTitle([] { return NormalFinderOn("Typed")->window; }));
    steps = Then(steps, plugtest::DragFromTo(
        [] {
            const t_gadget *g = Named(NormalFinderOn("Typed"), "everykind.cpp");
            return std::make_pair(g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2);
        },
        [] {
            // The window's bottom right on the screen, clear of its page and of the task bar.
            const T_RPOS w = plugtest::ShownWindow(LAYOUTBENCH_NAME)->pos;
            return std::make_pair(std::min(w.x + w.w, 640) - 30, std::min(w.y + w.h, 458) - 12);
        }));
    steps = Then(steps, {
        {[] { return Opened(LAYOUTBENCH_NAME).size() == 2; }, [&dropped] { dropped = Opened(LAYOUTBENCH_NAME); }},
        PluginRun::QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_GT(finder.w, 0) << "the Finder on the desktop's folder has a size";
    EXPECT_GT(finder.h, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i], cases[i].open) << cases[i].file << ": " << cases[i].why;
        EXPECT_EQ(mains[i], 1u) << cases[i].file << ": one main window of " << cases[i].tool;
        EXPECT_TRUE(active[i]) << cases[i].file << ": " << cases[i].tool << " in front";
    }
    EXPECT_EQ(dropped, (std::vector<std::string>{"dialog.cpp", "everykind.cpp"}));
}

}  // namespace finderopen
