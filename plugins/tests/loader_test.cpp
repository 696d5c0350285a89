// The plug-in loader in the whole program: the libraries of the run's "Plugins\" folder,
// good and bad, registered or refused at start-up with one log line each, the program
// starting normally; a plug-in named as a built-in goes beside it as "<Name> Plug-in" and
// opens through LoadApplication once a session has registered it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/tests/plugin_fixture.h"

namespace {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;

fs::path TestLibrary(const char *name)
{
    return fs::path(ZVX_PLUGIN_TEST_LIBS) / name;
}

struct Definition {
    std::string name, bank;
    t_ApplicationOpen open;
};

std::vector<Definition> Definitions()
{
    std::vector<Definition> out;
    for (t_Node *n = _ApplicationBase.applications.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *d = reinterpret_cast<T_APPLICATION_DEF *>(n);
        out.push_back({d->name.text != nullptr ? d->name.text : "", d->iconbank.text != nullptr ? d->iconbank.text : "",
                       d->open});
    }
    return out;
}

const Definition *Find(const std::vector<Definition> &all, const std::string &name)
{
    for (const Definition &d : all) {
        if (d.name == name) {
            return &d;
        }
    }
    return nullptr;
}

class Loader : public PluginRun {};

// One file of each kind the folder may hold, and what the start makes of it.
TEST_F(Loader, RegistersGoodLibrariesAndRefusesTheRest)
{
    KeepPlugins({"Jotpad"});
    const fs::path folder = PluginsFolder();
    fs::copy_file(TestLibrary("Good.vap"), folder / "Good.vap");
    fs::copy_file(TestLibrary("Good.vap"), folder / "Console.vap");
    fs::copy_file(TestLibrary("NoExport.vap"), folder / "NoExport.vap");
    fs::copy_file(TestLibrary("Two.vap"), folder / "Two.vap");
    std::ofstream(folder / "Notes.vap") << "not a library\n";
    {
        // The first 200 bytes of a real library.
        std::ifstream in(TestLibrary("Good.vap"), std::ios::binary);
        std::string head(200, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(folder / "Truncated.vap", std::ios::binary) << head;
    }
    fs::create_directories(folder / "Folder.vap");
    fs::create_symlink(TestLibrary("Good.vap"), folder / "Link.vap");
    std::ofstream(folder / "Readme.txt") << "not looked at\n";

    std::vector<Definition> at;
    bool goodwindow = false, consolewindow = false;
    onstart = [&] { at = Definitions(); };
    std::vector<Step> steps = Then(LogIn(), {
        {SessionOpen, [&] {
             goodwindow = OpenPlugin("Good", nullptr, {40, 40, 200, 100}) != nullptr;
         }},
        {[] { return IsWindow(IFindWindow("Good")); }, [&] {
             RemoveWindow(IFindWindow("Good"));
             consolewindow = OpenPlugin("Console Plug-in", nullptr, {60, 60, 200, 100}) != nullptr;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1) << "the program starts and ends normally";
    EXPECT_EQ(reached, steps.size());

    const Definition *good = Find(at, "Good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->bank, "AppGoodIcons");
    EXPECT_NE(good->open, nullptr);
    const Definition *plugin = Find(at, "Console Plug-in");
    ASSERT_NE(plugin, nullptr) << "a built-in's name gets the suffix";
    EXPECT_EQ(plugin->bank, "AppConsoleIcons") << "the built-in's icons";
    const Definition *console = Find(at, "Console");
    ASSERT_NE(console, nullptr);
    EXPECT_NE(console->open, plugin->open) << "the built-in keeps its own open function";
    EXPECT_NE(Find(at, "Jotpad"), nullptr);
    for (const char *refused : {"NoExport", "Two", "Notes", "Truncated", "Folder", "Link", "Readme"}) {
        EXPECT_EQ(Find(at, refused), nullptr) << refused;
    }
    // The built-ins first, then the plug-ins in name order.
    std::vector<std::string> plugins;
    for (size_t i = 7; i < at.size(); i++) {
        plugins.push_back(at[i].name);
    }
    EXPECT_EQ(plugins, (std::vector<std::string>{"Console Plug-in", "Good", "Jotpad"}));

    const std::string refusal = "RegisterPluginApplications: ";
    for (const char *file : {"NoExport.vap", "Two.vap", "Notes.vap", "Truncated.vap", "Link.vap"}) {
        EXPECT_EQ(Logged(refusal + file + " refused: "), 1u) << file;
    }
    EXPECT_EQ(Logged(refusal + "Folder.vap"), 0u) << "a folder is not a library file";
    EXPECT_EQ(Logged(refusal + "Readme.txt"), 0u);
    EXPECT_EQ(Logged(refusal + "Good registered from Plugins\\Good.vap"), 1u);
    EXPECT_EQ(Logged(refusal + "Console Plug-in registered from Plugins\\Console.vap"), 1u);
    EXPECT_EQ(Logged(refusal + "Jotpad registered from Plugins\\Jotpad.vap"), 1u);
    EXPECT_EQ(Logged("Opened session Race"), 1u) << "the program went on to its session";
    EXPECT_TRUE(goodwindow) << "the session registered the plug-in and LoadApplication opened it";
    EXPECT_TRUE(consolewindow) << "\"Console Plug-in\" opens the plug-in build";
}

// No folder at all: nothing registered, nothing refused, the program as without plug-ins.
TEST_F(Loader, AnInstallationWithoutPluginsStartsAsBefore)
{
    fs::remove_all(PluginsFolder());
    size_t definitions = 0;
    onstart = [&] { definitions = Definitions().size(); };
    ASSERT_EQ(Drive(Then(LogIn(), {QuitWhen(SessionOpen)})), 1);
    EXPECT_EQ(definitions, 7u) << "the built-ins only";
    EXPECT_EQ(Logged("RegisterPluginApplications: no Plugins folder"), 1u);
}

}  // namespace
