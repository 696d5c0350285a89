// A session save as a whole: its bytes against a golden text, one replacement of
// session.ini per save, and saves killed at random moments leaving one whole save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "exec/resources.h"
#include "platform/process.h"
#include "session/sessionfiles.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;

fs::path DataFolder()
{
    const char *data = std::getenv("ZVX_TEST_DATA");
    return data != nullptr ? fs::path(data) : fs::path("session/tests/data");
}

// What the session file held before the saves: a comment, stale sections the save rewrites
// and an application's recent files, which it keeps.
const char kBefore[] =
    "; Evening\r\n[Desktop]\r\nDISPLAY_BACKDROP=1\r\n\r\n[Finder]\r\nFILES=1,\"C:\\two words.txt\"\r\n\r\n"
    "[IntuitionPrefs]\r\nHOVER_DELAY=9\r\n\r\n";

class SessionSave : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        kept = _IntBase.prefs;
        const T_SESSION_BASE &b = _SessionBase;
        keptsession = {b.displaybackdrop, b.openeffect, b.openeffectcolour, b.closeeffect, b.closeeffectcolour};
        std::memcpy(keptsession.desktopapp, b.desktopapp, sizeof(b.desktopapp));
        folder = UseSessionFolder("Evening");
        ini = folder / "session.ini";
        record.node.name = name;
        WriteFile(ini, kBefore);
    }
    void TearDown() override
    {
        T_FONT *fonts[] = {_IntBase.prefs.MENU_FONT, _IntBase.prefs.TITLE_FONT, _IntBase.prefs.GADGET_FONT,
                           _IntBase.prefs.HOVER_FONT};
        _IntBase.prefs = kept;
        _IntBase.prefs.MENU_FONT = fonts[0];
        _IntBase.prefs.TITLE_FONT = fonts[1];
        _IntBase.prefs.GADGET_FONT = fonts[2];
        _IntBase.prefs.HOVER_FONT = fonts[3];
        T_SESSION_BASE &b = _SessionBase;
        b.displaybackdrop = keptsession.displaybackdrop;
        b.openeffect = keptsession.openeffect;
        b.openeffectcolour = keptsession.openeffectcolour;
        b.closeeffect = keptsession.closeeffect;
        b.closeeffectcolour = keptsession.closeeffectcolour;
        std::memcpy(b.desktopapp, keptsession.desktopapp, sizeof(b.desktopapp));
        SessionTest::TearDown();
    }

    // Two states that differ in every section the save writes.
    static void State(bool b)
    {
        T_SESSION_BASE &s = _SessionBase;
        s.displaybackdrop = b ? 0 : 1;
        s.openeffect = b ? 1 : 0;
        s.openeffectcolour = b ? 0x102030 : 0xABCDEF;
        s.closeeffect = 1;
        s.closeeffectcolour = b ? 0x405060 : 0;
        std::snprintf(s.desktopapp, sizeof(s.desktopapp), "%s", b ? "Finder" : "Scene Editor");
        T_INTUITION_PREFS &p = _IntBase.prefs;
        std::snprintf(p.INTERNAL_LINK, 16, "%s", b ? "BB" : "link A");
        uint32_t *colours = &p.colours.EDGE_HI;
        for (uint32_t i = 0; i < 20; i++) {
            colours[i] = 0xFF000000u | (i * (b ? 0x010203u : 0x0A0B0Cu));
        }
        p.HOVER_DELAY = b ? 700 : 250;
        p.DBL_CLICK = b ? 400 : 300;
        p.GLOBAL_SCALE = b ? 1.25f : 1.0f;
    }
    bool Save()
    {
        T_HANDLER_BLOCK block{};
        block.argument = reinterpret_cast<uintptr_t>(&record);
        return SessionResourceCommand(nullptr, RCMD_SAVE, &block) == 1;
    }
    // The names in the session folder.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(folder)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

    T_INTUITION_PREFS kept{};
    struct {
        uint32_t displaybackdrop, openeffect, openeffectcolour, closeeffect, closeeffectcolour;
        char desktopapp[DESKTOP_APP_SIZE];
    } keptsession{};
    fs::path folder, ini;
    T_RESOURCE record{};
    char name[16] = "Evening";
};

// An uninterrupted save writes the bytes the save has always written, keeps what it does not
// own, and replaces the file once: one rename onto session.ini, nothing else left beside it.
TEST_F(SessionSave, OneSaveWritesTheGoldenTextInOneReplacement)
{
    State(false);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Counted by the temporaries moved away: equal events onto one name may be merged.
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_FROM), 0);
    ASSERT_TRUE(Save());
    uint32_t renames = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof(events))) > 0;) {
        for (char *p = events; p < events + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            renames += e->len > 0 && std::strncmp(e->name, "session.ini", 11) == 0 ? 1 : 0;
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(watch);
    EXPECT_EQ(renames, 1u) << "one save, one replacement of the file";

    const std::string text = ReadFile(ini);
    const fs::path golden = DataFolder() / "session_save_golden.ini";
    if (std::getenv("ZVX_WRITE_GOLDEN") != nullptr) {
        WriteFile(golden, text);
    }
    EXPECT_EQ(text, ReadFile(golden)) << "the sections, lines and order of a session save";
    EXPECT_NE(text.find("[Finder]\r\nFILES=1,\"C:\\two words.txt\"\r\n\r\n"), std::string::npos);
    EXPECT_EQ(Names(), std::set<std::string>{"session.ini"});
}

// A child saves B, A, B, A, ... and is killed at a random moment within two saves; every
// kill leaves the file byte for byte one of the two saves. One later save clears what the
// kills left beside it.
TEST_F(SessionSave, KilledSavesLeaveOneWholeSave)
{
    State(false);
    ASSERT_TRUE(Save());
    const std::string a = ReadFile(ini);
    State(true);
    ASSERT_TRUE(Save());
    const std::string b = ReadFile(ini);
    State(false);
    ASSERT_TRUE(Save());
    ASSERT_EQ(ReadFile(ini), a) << "a save over the other state gives the same bytes";
    ASSERT_NE(a, b);

    // The time of a B and A pair as a fresh child saves them (its first saves copy pages the
    // parent's warm ones do not), in microseconds.
    long pair = 0;
    {
        int times[2];
        ASSERT_EQ(pipe(times), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto start = std::chrono::steady_clock::now();
            State(true);
            Save();
            State(false);
            Save();
            const long us = long(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
            _exit(write(times[1], &us, sizeof(us)) == sizeof(us) ? 0 : 1);
        }
        close(times[1]);
        ASSERT_EQ(read(times[0], &pair, sizeof(pair)), ssize_t(sizeof(pair)));
        close(times[0]);
        waitpid(child, nullptr, 0);
        ASSERT_EQ(ReadFile(ini), a);
    }
    std::mt19937 random(std::random_device{}());
    const long window = 2 * pair;
    std::uniform_int_distribution<long> delay(0, std::max<long>(window, 1));
    uint32_t saves = 0, whole[2] = {0, 0};
    for (int kill = 0; kill < 50; kill++) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            // A byte at the start, then one after each finished save.
            for (bool next = true;; next = !next) {
                if (write(ready[1], "s", 1) != 1) {
                    _exit(1);
                }
                State(next);
                Save();
            }
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child started";
        usleep(useconds_t(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        char bytes[256];
        for (ssize_t n; (n = read(ready[0], bytes, sizeof(bytes))) > 0;) {
            saves += uint32_t(n);
        }
        close(ready[0]);
        const std::string left = ReadFile(ini);
        ASSERT_TRUE(left == a || left == b) << "kill " << kill << " left a file of neither save:\n" << left;
        whole[left == b ? 1 : 0]++;
    }
    std::printf("50 kills: %u saves finished, %u left A, %u left B, window %ld us\n", saves, whole[0], whole[1],
                window);
    // The file starts as A and each child saves B first.
    EXPECT_GT(whole[1], 0u) << "some kills came after a child's save";

    State(false);
    ASSERT_TRUE(Save());
    EXPECT_EQ(Names(), std::set<std::string>{"session.ini"}) << "the kills' temporaries are gone";
}

// Key bindings reach the disk before they replace their file: under strace the fsync of
// "Editor.key~" comes before its rename.
TEST_F(SessionSave, KeyBindingsAreSyncedBeforeTheirRename)
{
    if (std::getenv("ZVX_SYNC_CHILD") != nullptr) {
        APPLICATION_STATE state{};
        state.node.name = const_cast<char *>("Editor");
        InitList(&state.commands, "Application Commands", nullptr, 0);
        WriteKeyBindings(&state);
        return;
    }
    const std::string strace = platform::FindExecutable("strace");
    if (strace.empty()) {
        GTEST_SKIP() << "strace is missing: the order of fsync and rename is not checked";
    }
    const std::string trace = (temp / "trace.txt").string();
    setenv("ZVX_SYNC_CHILD", "1", 1);
    const int status = platform::RunProcess({strace, "-f", "-y", "-o", trace, "-e",
                                             "trace=fsync,fdatasync,rename,renameat,renameat2",
                                             fs::read_symlink("/proc/self/exe").string(),
                                             "--gtest_filter=SessionSave.KeyBindingsAreSyncedBeforeTheirRename"},
                                            {});
    unsetenv("ZVX_SYNC_CHILD");
    ASSERT_EQ(status, 0);
    std::ifstream in(trace);
    int synced = -1, renamed = -1, line = 0;
    for (std::string text; std::getline(in, text); line++) {
        if (text.find("/Editor.key~") == std::string::npos) {
            continue;
        }
        if (synced < 0 && text.find("fsync(") != std::string::npos) {
            synced = line;
        }
        if (text.find("rename") != std::string::npos) {
            renamed = line;
        }
    }
    ASSERT_GE(renamed, 0) << "no rename of the key file's temporary";
    EXPECT_GE(synced, 0) << "no fsync of the temporary";
    EXPECT_LT(synced, renamed) << "the temporary is synced before its rename";
}

// A lone "[" in a damaged file before "[Desktop]" hides nothing of that section.
TEST_F(SessionSave, ALoneBracketBeforeTheDesktopKeepsIt)
{
    State(true);
    ASSERT_TRUE(Save());
    std::string text = ReadFile(ini);
    const size_t line = text.find("\r\n[Desktop]");
    ASSERT_NE(line, std::string::npos);
    text.insert(line, " x[garbled");
    State(false);
    _SessionBase.displaybackdrop = 7;
    t_Script *script = LoadScript("garbled.ini", 0, text.data(), uint32_t(text.size()));
    ASSERT_NE(script, nullptr);
    ReadScript(script, "Desktop", DesktopCommands, ReadDesktopCommand, 0);
    RemoveResource(&script->resource);
    EXPECT_EQ(_SessionBase.displaybackdrop, 0u) << "the Desktop section was read";
    EXPECT_STREQ(_SessionBase.desktopapp, "Finder");
}

}  // namespace
