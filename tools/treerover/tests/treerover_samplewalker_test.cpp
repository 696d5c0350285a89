// The plug-in build's "Sound Walker" and "Spatial Walker", in the loaded "Treerover.vap" over the
// sample sound modules with the spu pumped by hand: pages of sox-made samples and of a WAV file of
// Debian's, the voice summary of the "Resources" root, double clicks that key on and off, the play
// cursor, zooms, the view block across a close and reopen, the spatial pages and plan, and the
// close that leaves no walker of the library behind.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/application.h"
#include "exec/resources.h"
#include "exec/tests/testing.h"
#include "gadget/graphgadget.h"
#include "intuition/tests/harness.h"
#include "intuition/window.h"
#include "limner/tests/golden_fixture.h"
#include "limner/clip.h"
#include "limner/font.h"
#include "platform/library.h"
#include "spatial/spatial.h"
#include "spu/spu.h"
#include "spusound/spusound.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/treerover/tests/walker_page_fixture.h"

namespace {

namespace fs = std::filesystem;
// The same string registers the plug-in's application in StartPlugin and starts it in OpenPlugin,
// so both calls have to use this one constant.
constexpr const char *kPlugin = "Treerover Plug-in";
constexpr const char *kDebianWav = "/usr/share/sounds/alsa/Front_Center.wav";

// Finds a direct child by exact, case-sensitive title; grandchildren are not searched. A null
// parent or no match gives null, and the first of two equal titles wins.
t_Window *ChildTitled(t_Window *parent, const char *title)
{
    // The walk ends at the node whose succ is null. That node is the list's end marker and not a
    // window, so an empty list, whose head is the marker, runs the body zero times.
    for (t_Node *n = parent != nullptr ? parent->children.head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, title) == 0) {
            // The cast holds because the list node lies at the start of the window record.
            return reinterpret_cast<t_Window *>(n);
        }
    }
    return nullptr;
}

// Fixture for the plug-in's two walker windows. StartPlugin loads the library and registers it,
// and OpenPlugin opens the window and fills the pointers the tests read. Tests then drive the
// walkers through Walk, as the tree would, and read the result from printed pages, the graph
// record and the spu masks. Voices advance when a test pumps blocks, which makes cursor positions
// exact.
class PluginSoundWalkers : public treerovertest::WalkerPageTest {
protected:
    void SetUp() override { StartPlugin(gpu::Backend::Recording); }
    // Sets up in a fixed order: base fixture, sox check, library, registration, spu and spatial
    // modules, temporary folder, window. A skip or failed assertion returns from here at once,
    // leaving the later fields at their defaults, which TearDown has to cope with.
    void StartPlugin(gpu::Backend backend)
    {
        TreeroverTest::Begin(backend);
        // Skips and fatal failures inside Begin return from Begin alone, so they have to be tested
        // for here before going on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The shell's status is non-zero when sox is not on the path. The samples are made with
        // it, so the test is skipped and not failed.
        if (std::system("command -v sox >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "sox";
        }
        std::string error;
        library = platform::OpenLibrary(ZVX_TREEROVER_PLUGIN, &error);
        ASSERT_NE(library, nullptr) << error;
        // The entry point is looked up by its exported name. The cast must match that function's
        // real signature, since the compiler cannot check it.
        auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenWalkerWindow"));
        ASSERT_NE(open, nullptr);
        RegisterSessionApplication(AddApplication(kPlugin, open, "AppWalkerIcons"));
        SpuPumpBlocks(0);   // by hand: no mixing thread
        SpuReset();
        ASSERT_TRUE(InitSpatial());
        temp = exectest::UniqueTempFolder("samplewalker");
        OpenPlugin();
    }
    // googletest calls this even when SetUp skipped or failed, so it may meet a fixture with no
    // window and no folder. The window closes first, while the sound and spatial lists its walkers
    // show still exist.
    void TearDown() override
    {
        if (IsWindow(window)) {
            SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        }
        // Spatial sounds in these tests are created over loaded samples, so the spatial side
        // closes while the sound module is still up.
        CloseSpatial();
        CloseSpuSound();
        SpuReset();
        // Still empty if set-up stopped before the folder was made.
        if (!temp.empty()) {
            exectest::RemoveTempFolder(temp);
        }
        TreeroverTest::TearDown();
    }
    // Opens the window and looks up both walkers afresh. It runs from StartPlugin and again after
    // CloseWindow, when the old sound, spatial, walker and plan pointers are stale. An assertion
    // here returns from this method alone.
    void OpenPlugin()
    {
        window = Start(kPlugin, 20, 20, openw, openh);
        ASSERT_TRUE(IsWindow(window));
        Refresh();
        sound = ChildTitled(window, SOUND_WALKER_NAME);
        spatial = ChildTitled(window, SPATIAL_WALKER_NAME);
        ASSERT_NE(sound, nullptr);
        ASSERT_NE(spatial, nullptr);
        // The view is the first part of the walker record (walker->view), which is what lets the
        // generic view pointer be read as the whole walker.
        walker = reinterpret_cast<T_SAMPLE_WALKER *>(WalkerViewOf(sound));
        plan = reinterpret_cast<T_SPATIAL_WALKER *>(WalkerViewOf(spatial));
        ASSERT_NE(walker, nullptr);
        ASSERT_NE(plan, nullptr);
    }
    // The plug-in's window closed as its close gadget closes it.
    void CloseWindow()
    {
        SendWindowMessage(window, 0, ACT_TERMINATE, nullptr);
        // Cleared so that TearDown does not send a second terminate message. The other four
        // pointers keep their old values until OpenPlugin runs again.
        window = nullptr;
        EXPECT_EQ(ChildTitled(nullptr, kPlugin), nullptr);
    }
    // Calls the handler's refresh directly instead of waiting for a frame. The appdata word read
    // here as a handler is the same one the tree test reads as a T_TREEROVER.
    void Refresh()
    {
        auto *handler = reinterpret_cast<t_Handler *>(window->appdata);
        handler->refresh(handler);
    }
    // A WAV made by sox of the given rate, channels and seconds, loaded by the sound module.
    t_Sample *Made(const char *name, uint32_t rate, uint32_t channels, const char *seconds)
    {
        // The file's stem becomes the sample's visible name: the tree test makes "Horn" and later
        // finds an entry called "Horn".
        const std::string path = temp + "/" + name + ".wav";
        // Sox reads no input and synthesises a 440 Hz sine at half volume in 16 bits, so the data
        // size is rate x channels x 2 x seconds: 44,100 x 2 x 2 x 1 = 176,400 bytes. The path
        // stands unquoted in the shell command, so names need to be free of spaces.
        const std::string command = "sox -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                    " -b 16 " + path + " synth " + seconds + " sine 440 vol 0.5";
        // An expectation and not an assertion, because googletest's fatal assertions need a
        // function returning void. After a failed command the load still runs, and callers check
        // the pointer they get.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Loaded(path.c_str());
    }
    static t_Sample *Loaded(const char *path)
    {
        // The resource is read as a sample with no check of its type. Callers test for null before
        // using it.
        return reinterpret_cast<t_Sample *>(OpenResource(&_SoundBase.samples.list, path, RF_FULLPATH, 0));
    }
    // The walker word the plug-in set on the sample lists, called as the tree calls it.
    static void Walk(t_List *list, void *node, uint32_t mode)
    {
        // A fatal failure here ends this call but not the test that made it.
        ASSERT_NE(list->walker, nullptr);
        list->walker(node, mode, 0, nullptr);
    }
    // With two arguments the samples list is implied and the first argument is the node. Passing
    // the list's own address therefore means the list's own entry, not a list to walk.
    static void Walk(void *node, uint32_t mode) { Walk(&_SoundBase.samples.list, node, mode); }
    std::string SamplePage()
    {
        // Calls the info gadget's display directly and returns the text it prints. The text is
        // empty when the current node has no page, and several tests rely on that.
        return PrintedPage(600, [this] { walker->info->display(sound, walker->info); });
    }
    std::string SpatialPage()
    {
        return PrintedPage(600, [this] { plan->info->display(spatial, plan->info); });
    }
    // Looked up on each call and not stored, so after a reopen it gives the new window's graph.
    T_GRAPH_GADGET *Graph() const { return GetGraphGadget(walker->graph); }
    // Tells whether a walker's code lies in the plug-in: dladdr names the shared object holding
    // the address, and canonical paths make links and relative parts compare equal. A null walker,
    // or an address in no known object, counts as not ours.
    bool Ours(t_ListWalker w) const
    {
        Dl_info info{};
        return w != nullptr && dladdr(reinterpret_cast<void *>(w), &info) != 0 && info.dli_fname != nullptr &&
               fs::canonical(info.dli_fname) == fs::canonical(ZVX_TREEROVER_PLUGIN);
    }

    platform::Library *library = nullptr;
    // Size of the window OpenPlugin starts. A derived fixture may change it before StartPlugin
    // runs.
    int16_t openw = 640, openh = 480;
    std::string temp;
    t_Window *window = nullptr;
    t_Window *sound = nullptr;
    t_Window *spatial = nullptr;
    T_SAMPLE_WALKER *walker = nullptr;
    T_SPATIAL_WALKER *plan = nullptr;
};

TEST_F(PluginSoundWalkers, TheWindowsGadgetsAndListWordsAreThePlugInsOwn)
{
    EXPECT_EQ(walker->view.handler.node.type, WALKER_SOUND);
    EXPECT_EQ(plan->view.handler.node.type, WALKER_SPATIAL);
    ASSERT_NE(walker->info, nullptr);
    ASSERT_NE(walker->graph, nullptr);
    EXPECT_EQ(walker->info->itemcode, WALKER_INFO_ITEM);
    EXPECT_EQ(walker->info->type, GADGET_TYPE_USER);
    EXPECT_EQ(walker->graph->itemcode, WALKER_VIEW_ITEM);
    EXPECT_EQ(walker->graph->type, GADGET_TYPE_GRAPH);
    EXPECT_EQ(walker->graph->contextmenu, walker->menu);
    // 16-bit values two bytes apart, matching the 16-bit files that Made writes.
    EXPECT_EQ(Graph()->type, GRAPH_ELEMENT_S16);
    EXPECT_EQ(Graph()->stride, 2u);
    ASSERT_NE(plan->plan, nullptr);
    EXPECT_EQ(plan->plan->type, GADGET_TYPE_USER);
    EXPECT_EQ(plan->plan->itemcode, WALKER_VIEW_ITEM);
    // The four sound lists and four spatial lists, whose walker words the plug-in has to have
    // taken over on opening. The close test goes through the same eight.
    for (t_List *list : {&_SoundBase.samples.list, &_SoundBase.samplebanks.list, &_SoundBase.streams.list,
                         &_SoundBase.streambanks.list, &_SpatialBase.entries, &_SpatialBase.rooms,
                         &_SpatialBase.sounds, &_SpatialBase.sources}) {
        EXPECT_TRUE(Ours(list->walker)) << list->node.name;
    }
    EXPECT_STREQ(_SoundBase.samples.list.node.name, "Samples");
    EXPECT_STREQ(_SoundBase.samplebanks.list.node.name, "Sample Banks");
    EXPECT_STREQ(_SoundBase.streams.list.node.name, "Streams");
    EXPECT_STREQ(_SoundBase.streambanks.list.node.name, "Stream Banks");
}

// Both cases hold 176,400 bytes at 4 bytes a frame, giving 44,100 frames. Divided by each sample's
// own rate that is 1 second at 44,100 and 2 seconds at 22,050; a page working with one fixed rate
// would print the same length twice.
TEST_F(PluginSoundWalkers, TheSamplePageCountsFramesAndTimesTheLengthAtTheSamplesOwnRate)
{
    const struct {
        const char *name;
        uint32_t rate, channels;
        // The expected text includes the thousands comma, the singular or plural unit and the
        // space before the closing bracket.
        const char *seconds, *frames, *length;
    } cases[] = {
        {"stereo44", 44100, 2, "1", "44,100", "(1 second )"},   // 176,400 bytes
        {"stereo22", 22050, 2, "2", "44,100", "(2 seconds )"},   // the same size at half the rate
    };
    for (const auto &c : cases) {
        t_Sample *s = Made(c.name, c.rate, c.channels, c.seconds);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->size, 176400u) << c.name;
        Walk(s, WALKER_SELECT);
        // Fatal, because the page printed next describes the current node and would otherwise
        // belong to another sample.
        ASSERT_EQ(walker->current, s);
        const std::string page = SamplePage();
        EXPECT_TRUE(Has(page, std::string("N samples\t: ") + c.frames + "\n")) << c.name << "\n" << page;
        EXPECT_TRUE(Has(page, std::string("Length\t: ") + c.length)) << c.name << "\n" << page;
        EXPECT_TRUE(Has(page, "SRate\t\t: " + std::to_string(c.rate) + "\n")) << page;
        EXPECT_TRUE(Has(page, "SRAM addr: 0x")) << page;
        EXPECT_TRUE(Has(page, "Left vol\t: 0x3fff\n")) << page;
        EXPECT_TRUE(Has(page, "Effects param :\n")) << page;
        // The graph shows the sample's 16-bit values.
        EXPECT_EQ(Graph()->data[0], s->data);
        EXPECT_EQ(Graph()->size, 176400u);
    }
    // Checked after the made samples, so a machine without this file has still tested those.
    if (!fs::exists(kDebianWav)) {
        GTEST_SKIP() << kDebianWav << " (package alsa-utils)";
    }
    t_Sample *wav = Loaded(kDebianWav);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->rate, 48000u);
    Walk(wav, WALKER_SELECT);
    const std::string page = SamplePage();
    EXPECT_TRUE(Has(page, "N samples\t: 68,545\n")) << page;
    EXPECT_TRUE(Has(page, "Length\t: (1 second )")) << page;   // 68,545 / 48,000 s, in whole units
    EXPECT_TRUE(Has(page, "SRate\t\t: 48000\n")) << page;
}

TEST_F(PluginSoundWalkers, DamagedAndOddRecordsPrintWithoutReadingPastThem)
{
    t_Sample *s = Made("mono", 44100, 1, "0.1");
    ASSERT_NE(s, nullptr);
    Walk(s, WALKER_SELECT);
    // Both fields are saved because the test overwrites them in the live record, which has to be
    // whole again before the sample is freed.
    const uint16_t bpf = s->bytesperframe;
    const uint32_t flags = s->flags;
    // Frames are size divided by this field, so zero would be a division by zero. The page has to
    // print "?" for the count and, as the length depends on it, "(?)" there too.
    s->bytesperframe = 0;
    // SFXF_FRAME is used as a mask while SFX_FIR is a bit number and needs the shift. The expected
    // line lists FIR before FrameDelay.
    s->flags = SFXF_FRAME | (1u << SFX_FIR);
    std::string page = SamplePage();
    EXPECT_TRUE(Has(page, "N samples\t: ?\n")) << page;
    EXPECT_TRUE(Has(page, "Length\t: (?)\n")) << page;
    EXPECT_TRUE(Has(page, "Effects\t: FIR FrameDelay \n")) << page;
    EXPECT_TRUE(Has(page, "FIR  :")) << page;
    s->bytesperframe = bpf;
    // Added to the sample's original flags. The line has to read "Mute Pause" and nothing more, so
    // a stopped sample adds no word of its own.
    s->flags = flags | SMP_MUTED | SMP_PAUSED;
    page = SamplePage();
    EXPECT_TRUE(Has(page, "Flags\t\t: Mute Pause \n")) << page;
    s->flags = flags;
}

TEST_F(PluginSoundWalkers, DoubleClicksKeyOnAndOffAndTheListsOwnEntryPlaysNothing)
{
    t_Sample *s = Made("click", 44100, 1, "2");
    ASSERT_NE(s, nullptr);
    // The node here is the list itself. The walker makes it current but must not treat it as a
    // sample to key on.
    Walk(&_SoundBase.samples.list, WALKER_DOUBLE_CLICK);
    EXPECT_EQ(PlayMask, 0u) << "the list's own entry";
    EXPECT_EQ(walker->current, &_SoundBase.samples.list);
    EXPECT_EQ(SamplePage(), "") << "no page for the list's own entry";

    Walk(s, WALKER_DOUBLE_CLICK);
    ASSERT_NE(s->flags & SMP_PLAYING, 0u);
    const uint8_t voice = s->voicetab.voice;
    // Fatal because the voice number is used as a shift count below; one outside the mask's width
    // would make the shift undefined.
    ASSERT_LT(voice, SPU_VOICES);
    EXPECT_NE(KeyOnMask & (1u << voice), 0u);
    EXPECT_TRUE(Has(SamplePage(), "Flags\t\t: Play \n"));
    // Ten blocks later the cursor is 10,240 frames in.
    SpuPumpBlocks(10);
    // Pumping moves the voice on, and the graph's refresh brings the cursor up to date. Ten blocks
    // of 1,024 frames give 10,240, well inside the 88,200 frames of a two-second sample, so it is
    // still playing.
    Graph()->refresh(Graph());
    EXPECT_EQ(Graph()->cursor, 10240);

    // The second double click finds the sample playing and keys it off, which sets the voice's
    // key-off bit and also withdraws its key-on bit.
    Walk(s, WALKER_DOUBLE_CLICK);
    EXPECT_EQ(s->flags & SMP_PLAYING, 0u);
    EXPECT_NE(KeyOffMask & (1u << voice), 0u);
    EXPECT_EQ(KeyOnMask & (1u << voice), 0u);
}

TEST_F(PluginSoundWalkers, TheTreeListsTheSamplesAndItsDoubleClickPlaysOne)
{
    t_Sample *s = Made("Horn", 44100, 1, "2");
    ASSERT_NE(s, nullptr);
    auto *r = reinterpret_cast<T_TREEROVER *>(window->appdata);
    // The sample was loaded after the window opened, so the tree is rebuilt before it is searched.
    SendWindowMessage(window, TR_REBUILD, APP_MENU_MESSAGE, nullptr);
    Refresh();
    auto *tree = static_cast<t_Tree *>(r->tree->typedata);
    auto *root = reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head);
    T_TREE_ENTRY *resources = treerovertest::TreeChild(root, "Resources");
    ASSERT_NE(resources, nullptr);
    T_TREE_ENTRY *samples = nullptr;
    for (t_Node *n = resources->children.head; n->succ != nullptr; n = n->succ) {
        // Matched by handler pointer and not by label, so the test does not depend on the text
        // shown for the type.
        if (reinterpret_cast<T_TREE_ENTRY *>(n)->data == GetResourceHandler(RT_SAMPLES)) {
            samples = reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    ASSERT_NE(samples, nullptr);
    T_TREE_ENTRY *horn = treerovertest::TreeChild(samples, "Horn");
    ASSERT_NE(horn, nullptr) << "the loaded sample under its handler";
    EXPECT_EQ(horn->data, s);
    // The line moved to it, then the tree's click and double click as the tree reports them.
    ResetTreeEntry(tree);
    // The index describes where the entry lies in the tree. It moves the current line to that
    // entry and is then released by the test, which owns it.
    t_List *index = MakeTreeSearchIndex(tree, horn);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(SetTreeFromSearchIndex(tree, index, nullptr), horn);
    RemoveTreeSearchIndex(index);
    // The messages carry the tree gadget's item code to the main window, so this path covers the
    // tree's own dispatch as well as the walker that Walk calls directly.
    SendWindowMessage(window, r->tree->itemcode, ACT_LMOUSE_DOWN, nullptr);
    EXPECT_EQ(walker->current, s);
    SendWindowMessage(window, r->tree->itemcode, ACT_LMOUSE_DBL, nullptr);
    EXPECT_NE(s->flags & SMP_PLAYING, 0u);
    SpuPumpBlocks(2);
    EXPECT_TRUE(Has(SamplePage(), "Flags\t\t: Play \n"));
    EXPECT_NE(PlayMask, 0u);
    SendWindowMessage(window, r->tree->itemcode, ACT_LMOUSE_DBL, nullptr);
    EXPECT_EQ(s->flags & SMP_PLAYING, 0u);
}

TEST_F(PluginSoundWalkers, TheResourcesRootPrintsTheVoiceSummaryAndNamesAnInconsistentPlayList)
{
    t_Sample *a = Made("a", 44100, 1, "1"), *b = Made("b", 44100, 1, "1"), *c = Made("c", 44100, 1, "1");
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    for (t_Sample *s : {a, b, c}) {
        ASSERT_NE(KeyOnSample(s), nullptr);
    }
    // The figures below rest on this count: 29 free voices and 3 entries make 32, and three voices
    // numbered 0 to 2 give the mask 1 + 2 + 4 = 7.
    ASSERT_EQ(PlayList.count, 3u);
    // Prints the summary as the "Resources" root does for the samples type. The console position
    // goes back to the origin first, so each page starts from the same place.
    const auto summary = [] {
        return PrintedPage(600, [] {
            SetConsoleXY(0, 0);
            _ResourceBase.handlers.walker(GetResourceHandler(RT_SAMPLES), WALKER_SHOW, 0, nullptr);
        });
    };
    std::string page = summary();
    EXPECT_TRUE(Has(page, "N free\t: 29\nPlayMask\t: 7\nKeyOnMask\t: 7\nKeyOffMask\t: ")) << page;
    EXPECT_FALSE(Has(page, "Play list inconsistent")) << page;
    // 30 free voices with three entries: the check fires.
    _SoundBase.freevoices = 30;
    page = summary();
    // Put back before anything is checked, so the later page and the key-offs work with the true
    // count. While it was 30, free voices and entries added up to 33 instead of 32.
    _SoundBase.freevoices = 29;
    // The message with its newline is 23 characters long, so this requires it to be the last line
    // of the page.
    EXPECT_EQ(page.substr(page.size() - 23), "Play list inconsistent\n") << page;
    // The spatial sounds' and sources' types print it too.
    page = PrintedPage(600, [] {
        SetConsoleXY(0, 0);
        _ResourceBase.handlers.walker(GetResourceHandler(RT_SPATIAL_SOURCES), WALKER_SHOW, 0, nullptr);
    });
    EXPECT_TRUE(Has(page, "N free\t: 29\n")) << page;
    // Releases the three voices before the fixture takes the sound module down.
    for (t_Sample *s : {a, b, c}) {
        KeyOffSample(s);
    }
}

TEST_F(PluginSoundWalkers, AStreamShowsNoPageButItsBufferInTheGraph)
{
    const std::string path = temp + "/stream.wav";
    ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 2 -b 16 " + path + " synth 3 sine 300").c_str()), 0);
    // A stream record holds its buffer as an embedded sample, so the checks below reach data, size
    // and flags through stream->sample.
    auto *stream = reinterpret_cast<T_STREAM *>(OpenResource(&_SoundBase.streams.list, path.c_str(), RF_FULLPATH, 0));
    ASSERT_NE(stream, nullptr);
    // The streams list is named explicitly, since the shorter Walk would call the samples list's
    // walker.
    Walk(&_SoundBase.streams.list, stream, WALKER_SELECT);
    EXPECT_EQ(walker->current, stream);
    EXPECT_EQ(SamplePage(), "") << "border only";
    EXPECT_EQ(Graph()->data[0], stream->sample.data);
    EXPECT_EQ(Graph()->size, uint32_t(stream->sample.size));
    Walk(&_SoundBase.streams.list, stream, WALKER_DOUBLE_CLICK);
    EXPECT_NE(stream->sample.flags & SMP_PLAYING, 0u);
    Walk(&_SoundBase.streams.list, stream, WALKER_DOUBLE_CLICK);
    EXPECT_EQ(stream->sample.flags & SMP_PLAYING, 0u);
}

TEST_F(PluginSoundWalkers, ZoomsChangeTheGraphAndItsViewSurvivesACloseAndReopen)
{
    t_Sample *s = Made("zoom", 44100, 1, "1");
    ASSERT_NE(s, nullptr);
    Walk(s, WALKER_SELECT);
    Refresh();
    // A selection is set by hand for the zoom to work on: frames 1,000 to 9,000 of 44,100.
    Graph()->selstart = 1000;
    Graph()->selend = 9000;
    SendWindowMessage(sound, SOUND_ZOOM_IN, ACT_LMOUSE_UP, nullptr);
    const uint32_t in = Graph()->zoom;
    EXPECT_GT(in, 0u);
    SendWindowMessage(sound, SOUND_ZOOM_OUT, ACT_LMOUSE_UP, nullptr);
    const uint32_t out = Graph()->zoom;
    EXPECT_NE(out, in);
    // Zooming in again has to return to the first factor, which shows that zooming out did not
    // lose the selection.
    SendWindowMessage(sound, SOUND_ZOOM_IN, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(Graph()->zoom, in);
    // Read back from the graph instead of reusing 1,000 and 9,000, so the comparison holds even if
    // a zoom adjusted the ends.
    const int32_t selstart = Graph()->selstart, selend = Graph()->selend;
    CloseWindow();
    OpenPlugin();
    // No sample is selected after the reopen. The zoom and selection therefore come from a view
    // that outlived the closed window.
    EXPECT_EQ(Graph()->zoom, in);
    EXPECT_EQ(Graph()->selstart, selstart);
    EXPECT_EQ(Graph()->selend, selend);
    SendWindowMessage(sound, SOUND_FULL_VIEW, ACT_LMOUSE_UP, nullptr);
    EXPECT_NE(Graph()->zoom, in);
}

// ---- the spatial walker ---------------------------------------------------------------------------

TEST_F(PluginSoundWalkers, SpatialPagesFlagsAnglesAndRooms)
{
    t_Sample *s = Made("spat", 44100, 1, "1");
    ASSERT_NE(s, nullptr);
    // This local hides the fixture's window of the same name for the rest of the test. SpatialPage
    // is unaffected, as it draws in the spatial window.
    auto *sound = reinterpret_cast<t_Sound *>(CreateResource(&_SpatialBase.sounds, "engine", s, 0));
    ASSERT_NE(sound, nullptr);
    sound->flags = SPAT_3D | SPAT_DIST;
    sound->position.azimuth = 1024;   // a quarter turn
    // Positions print as whole numbers with the fraction cut off: 12.9 has to appear as 12, where
    // rounding would give 13.
    sound->position.x = 12.9f;
    Walk(&_SpatialBase.sounds, sound, WALKER_SELECT);
    EXPECT_EQ(plan->current, sound);
    std::string page = SpatialPage();
    EXPECT_TRUE(Has(page, "Effects\t: 3D Dist \n")) << page;
    EXPECT_FALSE(Has(page, "2D ")) << page;
    EXPECT_FALSE(Has(page, "1D ")) << page;
    // The bytes C2 B0 are the degree sign in UTF-8. The azimuth of 1024 prints as 90, so a full
    // turn is 4096 units.
    EXPECT_TRUE(Has(page, "Polar\t\t\t: (0,90\xC2\xB0,0\xC2\xB0)\n")) << page;
    EXPECT_TRUE(Has(page, "Cartesian\t\t: (12,0,0)\n")) << page;
    EXPECT_TRUE(Has(page, "Pos\t\t\t: (0,0,0)\n")) << page;
    EXPECT_TRUE(Has(page, "Context\t: \n")) << page;
    // A band count past the table and effect numbers past theirs.
    sound->bands = 255;
    // The count and the first number are both set too high, so the page has to limit the loop over
    // effects as well as the lookup of a name.
    sound->effectcount = 200;
    sound->effects[0] = 200;
    page = SpatialPage();
    EXPECT_TRUE(Has(page, "N Band\t: 255\n")) << page;
    EXPECT_TRUE(Has(page, "200  \n")) << page;

    auto *room = reinterpret_cast<T_SPATIAL_ROOM *>(CreateResource(&_SpatialBase.rooms, "hall", nullptr, 0));
    ASSERT_NE(room, nullptr);
    // Mode 12 has no name, so the page must print "?" rather than index reverb_names with it. Mode
    // 2 then shows the ordinary lookup.
    room->reverbmode = 12;
    Walk(&_SpatialBase.rooms, room, WALKER_SELECT);
    EXPECT_TRUE(Has(SpatialPage(), "Mode\t\t\t: ?\n"));
    room->reverbmode = 2;
    EXPECT_TRUE(Has(SpatialPage(), std::string("Mode\t\t\t: ") + reverb_names[2] + "\n"));
}

TEST_F(PluginSoundWalkers, ADoubleClickKeysASoundOnAndOffAndKeepsTheCurrentNode)
{
    t_Sample *s = Made("keyed", 44100, 1, "2");
    ASSERT_NE(s, nullptr);
    auto *sound = reinterpret_cast<t_Sound *>(CreateResource(&_SpatialBase.sounds, "horn", s, 0));
    auto *source = reinterpret_cast<t_Source *>(CreateResource(&_SpatialBase.sources, "car", nullptr, 0));
    ASSERT_TRUE(sound != nullptr && source != nullptr);
    // A source is made current first, so the double click on a different node can show that it
    // leaves the selection alone. The sample walker differs here: its double click does change the
    // current node.
    Walk(&_SpatialBase.sources, source, WALKER_SELECT);
    Walk(&_SpatialBase.sounds, sound, WALKER_DOUBLE_CLICK);
    EXPECT_NE(sound->flags & SPAT_PLAYING, 0u);
    EXPECT_EQ(plan->current, source) << "the current node unchanged";
    Walk(&_SpatialBase.sounds, sound, WALKER_DOUBLE_CLICK);
    EXPECT_EQ(sound->flags & SPAT_PLAYING, 0u);
    // The source without a context: the line empty, no mark.
    const std::string page = SpatialPage();
    // The two tabs after the label are those of a source's page, while a sound's page has one. The
    // match therefore also confirms that the source is still the node shown.
    EXPECT_TRUE(Has(page, "Context\t\t: \n")) << page;
    EXPECT_FALSE(Has(page, "Start Sound")) << page;
}

TEST_F(PluginSoundWalkers, ThePlanMarksAnEntrysMembersAndNothingForASourceWithoutContext)
{
    auto *entry = reinterpret_cast<T_SPATIAL_ENTRY *>(CreateResource(&_SpatialBase.entries, "scene", nullptr, 0));
    auto *member = reinterpret_cast<t_Source *>(CreateResource(&_SpatialBase.sources, "member", nullptr, 0));
    ASSERT_TRUE(entry != nullptr && member != nullptr);
    // The plan maps x across and z down at 256 units a pixel, so this lands at 256 / 256 = 1 and
    // 512 / 256 = 2 from the centre. The height y takes no part.
    member->x = 256, member->y = 0, member->z = 512;
    ASSERT_TRUE(AddEntryMember(entry, member));
    Walk(&_SpatialBase.entries, entry, WALKER_SELECT);
    // Picks the line commands out of the recorded queue, which also holds other kinds of drawing.
    const auto queuedlines = [] {
        std::vector<inttest::Recorded> out;
        for (const inttest::Recorded &r : inttest::RecordQueued()) {
            if (r.kind == inttest::Recorded::Line) {
                out.push_back(r);
            }
        }
        return out;
    };
    // The lines one display of the plan queues.
    const auto lines = [&] {
        // Earlier drawing stays in the queue, so the length beforehand marks where this display's
        // own lines begin.
        const size_t before = queuedlines().size();
        plan->plan->display(spatial, plan->plan);
        std::vector<inttest::Recorded> all = queuedlines();
        return std::vector<inttest::Recorded>(all.begin() + long(before), all.end());
    };
    const t_gadget *g = plan->plan;
    // Window coordinates of the plan's inside: the window's user area, the gadget's offset in it,
    // and one pixel for the border.
    const int16_t left = int16_t(spatial->user.x + g->x + 1), top = int16_t(spatial->user.y + g->y + 1);
    const int16_t cx = int16_t(left + (g->width - 3) / 2), cy = int16_t(top + (g->height - 3) / 2);
    std::vector<inttest::Recorded> drawn = lines();
    // Two axes of three lines and a mark of two lines make 8. Fatal, because the lines below are
    // picked by counting back from the end.
    ASSERT_GE(drawn.size(), 8u);
    // Three lines per axis, then the mark: vertical and horizontal through centre + (1, 2).
    const inttest::Recorded &vertical = drawn[drawn.size() - 2], &horizontal = drawn.back();
    EXPECT_EQ(vertical.x, cx + 1);
    // The vertical stroke starts 10 pixels above the marked point and the horizontal one starts 5
    // pixels to its left.
    EXPECT_EQ(vertical.y, cy + 2 - 10);
    EXPECT_EQ(horizontal.x, cx + 1 - 5);
    EXPECT_EQ(horizontal.y, cy + 2);
    EXPECT_EQ(drawn.back().colour, 0xFF000000u) << "marks in opaque black";
    EXPECT_EQ(drawn[drawn.size() - 3].colour, 0xFF00FF00u) << "the second axis opaque green";
    // The source without a context: its axes only.
    Walk(&_SpatialBase.sources, member, WALKER_SELECT);
    // The same member drawn as the current source loses exactly the two lines of the mark, leaving
    // the axes.
    EXPECT_EQ(lines().size(), drawn.size() - 2);
}

TEST_F(PluginSoundWalkers, TenThousandMembersAndAnEmptySampleDrawWithinTheirRecords)
{
    auto *entry = reinterpret_cast<T_SPATIAL_ENTRY *>(CreateResource(&_SpatialBase.entries, "crowd", nullptr, 0));
    ASSERT_NE(entry, nullptr);
    std::vector<t_Source *> members;
    for (int i = 0; i < 10000; i++) {
        // The members share one name; creation is expected to accept duplicates.
        auto *m = reinterpret_cast<t_Source *>(CreateResource(&_SpatialBase.sources, "m", nullptr, 0));
        ASSERT_NE(m, nullptr);
        // Multiplying and wrapping scatters the members between -30,000 and 29,999: member 1 sits
        // at x = -29,903, z = -29,969. At 256 units a pixel that reaches about 117 pixels from the
        // centre.
        m->x = float(i * 97 % 60000 - 30000), m->z = float(i * 31 % 60000 - 30000);
        ASSERT_TRUE(AddEntryMember(entry, m));
    }
    Walk(&_SpatialBase.entries, entry, WALKER_SELECT);
    plan->plan->display(spatial, plan->plan);
    const std::string page = SpatialPage();
    EXPECT_TRUE(Has(page, "Interaural Dist\t: " + std::to_string(entry->interaural) + "\n")) << page;
    EXPECT_TRUE(Has(page, "Split Mode\t\t: None\n")) << page;
    t_Sample *s = Made("empty", 44100, 1, "0.01");
    ASSERT_NE(s, nullptr);
    const uint64_t size = s->size;
    // Just the size is cleared and the frame width stays valid, so the count is a true 0 and not
    // the "?" of a damaged record. The old size is restored at the end for the clean-up.
    s->size = 0;
    Walk(s, WALKER_SELECT);
    EXPECT_TRUE(Has(SamplePage(), "N samples\t: 0\n"));
    EXPECT_EQ(Graph()->size, 0u);
    s->size = size;
}

TEST_F(PluginSoundWalkers, TheCloseLeavesNoWalkerOfTheLibraryAndTheBuiltInShowsItsOwn)
{
    CloseWindow();
    // The library is still loaded at this point, so dladdr could still name it for a walker left
    // behind.
    for (t_List *list : {&_SoundBase.samples.list, &_SoundBase.samplebanks.list, &_SoundBase.streams.list,
                         &_SoundBase.streambanks.list, &_SpatialBase.entries, &_SpatialBase.rooms,
                         &_SpatialBase.sounds, &_SpatialBase.sources}) {
        EXPECT_FALSE(Ours(list->walker)) << list->node.name;
    }
    // Resource handlers carry walker words of their own, apart from those on the lists. A type
    // without a handler is passed over.
    for (uint16_t type = RT_SAMPLES; type <= RT_SPATIAL_SOURCES; type++) {
        if (T_RESOURCE_HANDLER *h = GetResourceHandler(type)) {
            EXPECT_FALSE(Ours(h->walker)) << type;
        }
    }
    // The program's own window opens after the plug-in's has gone, to show that its sound walker
    // still comes up.
    Open(640, 480);
    Pass();
    EXPECT_NE(SoundWalker(), nullptr) << "the program's sound walker";
}

// ---- frames ---------------------------------------------------------------------------------------

class PluginSoundWalkerFrames : public PluginSoundWalkers {
protected:
    // The frames are compared as pixels, so this fixture draws through GL where its base records
    // commands.
    void SetUp() override { StartPlugin(gpu::Backend::Gl); }
    // Hides the base method and does not override it, since that one is not virtual; this is why
    // SetUp is repeated above. The size is set before the base call because OpenPlugin uses it
    // there.
    void StartPlugin(gpu::Backend backend)
    {
        // The walker windows right of the tree, within a golden's size.
        openw = 466, openh = 278;
        PluginSoundWalkers::StartPlugin(backend);
    }
    // The walker window drawn alone.
    std::vector<uint32_t> Frame(t_Window *child)
    {
        // The pointer would otherwise be part of the captured picture.
        HidePointer();
        RunFrame();
        RunFrame();
        const T_RPOS p = child->pos;
        // Expectations again, as this method returns a value. The captured window has to fit in
        // 320 x 240.
        EXPECT_LE(p.w, 320);
        EXPECT_LE(p.h, 240);
        RunFrameDrawing([] {}, p);
        return Captured();
    }
};

TEST_F(PluginSoundWalkerFrames, TheSoundWalkerShowsASamplesPageAndWaveform)
{
    t_Sample *s = Made("frame", 22050, 1, "0.05");
    ASSERT_NE(s, nullptr);
    s->flags |= SFXF_LOOP;
    // The page prints the data's address: the frames at one fixed address draw the same every run.
    void *fixed = mmap(reinterpret_cast<void *>(0x7e0000000000), s->size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE makes the call fail when something already occupies the range, instead
    // of replacing it, so the test can skip and leave that mapping intact.
    if (fixed == MAP_FAILED) {
        GTEST_SKIP() << "the fixed address is taken";
    }
    std::memcpy(fixed, s->data, s->size);
    // The sample's own buffer is kept aside, because the module has to get it back when the sample
    // is freed.
    uint8_t *own = s->data;
    s->data = static_cast<uint8_t *>(fixed);
    Walk(s, WALKER_SELECT);
    const std::vector<uint32_t> px = Frame(sound);
    // Selecting the list's own entry takes the walker off the sample before its data pointer
    // changes and the mapping goes. Otherwise a later draw could read unmapped memory.
    Walk(&_SoundBase.samples.list, WALKER_SELECT);
    s->data = own;
    munmap(fixed, s->size);
    // Compared after the sample has its own buffer back; the pixels were copied out by then.
    inttest::ExpectGolden("samplewalker_sound_golden.tga", px, sound->pos.w, sound->pos.h);
}

TEST_F(PluginSoundWalkerFrames, TheSpatialWalkerShowsASourcesPageAndPlan)
{
    // A named context: the plan marks only a source that has one.
    auto context = std::make_unique<T_3D_CONTEXT>();
    // The name field is not const, hence the cast. A string literal must not be written to, so the
    // name has to stay read-only in use.
    context->resource.resource.node.name = const_cast<char *>("Cockpit");
    auto *source = reinterpret_cast<t_Source *>(CreateResource(&_SpatialBase.sources, "engine", nullptr, 0));
    ASSERT_NE(source, nullptr);
    source->x = 320, source->y = 160, source->z = 40;
    // The polar values are set by hand to go with the position: the root of 320² + 160² + 40² =
    // 129,600 is 360. At 4096 units a turn, 1024 is 90 degrees and 128 is 11.25.
    source->distance = 360, source->azimuth = 1024, source->elevation = 128;
    source->flags = SPAT_AUTOSTOP | SPAT_PLAYING;
    source->context = context.get();
    Walk(&_SpatialBase.sources, source, WALKER_SELECT);
    const std::vector<uint32_t> px = Frame(spatial);
    inttest::ExpectGolden("samplewalker_spatial_golden.tga", px, spatial->pos.w, spatial->pos.h);
}

}  // namespace
