// The plug-in build, loaded from the installation's library as the program loads it: its one export, the one-of-two
// rule with the built-in, its own set-up block beside the program's, the devices window's sliders, the twelve-row
// draw statistics table, the "Add CPU object" branches and the sound meter over the spu pumped by hand (a sine made by
// sox, the saturation lamps on llvmpipe, live and frozen graphs, the resize, the close and the reopening from the
// set-up).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "application/application.h"
#include "exec/mtext.h"
#include "exec/tests/testing.h"
#include "gadget/dropbox.h"
#include "gadget/graphgadget.h"
#include "gadget/slider.h"
#include "gadget/tree.h"
#include "geodex/geodex.h"
#include "limner/state.h"
#include "platform/library.h"
#include "spu/spu.h"
#include "spusound/spusound.h"
#include "tools/diagdeck/tests/diagdeck_fixture.h"

namespace {

using namespace diagtest;
namespace fs = std::filesystem;

// The name under which the library's open function is registered and by which Start finds it, so
// both must use this one string.
constexpr const char *kPlugin = "Diagdeck Plug-in";

// Looks through the direct children for an exact title and returns the first match. A null parent
// gives null, so it can be asked about a plug-in that is already closed.
t_Window *ChildTitled(t_Window *parent, const char *title)
{
    for (t_Node *n = parent != nullptr ? parent->children.head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, title) == 0) {
            return reinterpret_cast<t_Window *>(n);
        }
    }
    return nullptr;
}

// Adds the plug-in to the program's fixture: the library is loaded, its open function registered
// as an application, and the spu set to mix only when a test pumps it. Tests then open the
// plug-in's window, drive it with messages and read its gadgets back, while the inherited helpers
// still serve the built-in Diagdeck.
class DiagdeckPlugin : public DiagdeckTest {
protected:
    void SetUp() override { Begin(gpu::Backend::Recording); }
    // Kept apart from SetUp so that a derived fixture can run the same steps on another backend.
    void Begin(gpu::Backend backend)
    {
        DiagdeckTest::Begin(backend);
        // A failed ASSERT or a skip in the base only returns from the base's own function, so it
        // has to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        std::string error;
        // The handle is not kept or closed by this fixture: the registered application goes on
        // pointing at a function inside the library.
        platform::Library *library = platform::OpenLibrary(ZVX_DIAGDECK_PLUGIN, &error);
        ASSERT_NE(library, nullptr) << error;
        auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenDiagdeckWindow"));
        ASSERT_NE(open, nullptr);
        RegisterSessionApplication(AddApplication(kPlugin, open, "AppDiagdeckIcons"));
        SpuPumpBlocks(0);   // by hand: no mixing thread
        SpuReset();
        ASSERT_TRUE(InitSpuSound());
        temp = exectest::UniqueTempFolder("diagsound");
    }
    // GoogleTest runs this even when Begin stopped early; the plug-in pointer is then null and the
    // sample list empty, so those steps do nothing. The plug-in closes before the sound module and
    // the spu that its meter reads.
    void TearDown() override
    {
        ClosePlugin();
        // The test's own samples, off the voices first.
        for (t_Sample *sample : loaded) {
            KeyOffSample(sample);
        }
        // With no mixing thread, a block is pumped by hand between the key-offs and the frees, so
        // the mixer runs once more while the sample data still exists.
        SpuPumpBlocks(1);
        for (t_Sample *sample : loaded) {
            // The data goes first, because its address and size are read from the sample that the
            // next line frees.
            FreeMem(sample->data, sample->size);
            FreeMem(sample, sizeof(*sample));
        }
        loaded.clear();
        CloseSpuSound();
        SpuReset();
        exectest::RemoveTempFolder(temp);
        DiagdeckTest::TearDown();
    }
    // Stores whatever Start returns, null included. A second start while the plug-in is open must
    // call Start directly, or the pointer that ClosePlugin needs would be overwritten.
    t_Window *OpenPlugin()
    {
        plugin = Start(kPlugin, 100, 100, 200, 60);
        return plugin;
    }
    // Closed with its own message; the pointer is not looked at again.
    void ClosePlugin()
    {
        // Clearing the pointer makes a second close harmless, as when TearDown follows a test that
        // has closed the plug-in itself.
        if (plugin != nullptr) {
            SendWindowMessage(plugin, 0, ACT_TERMINATE, nullptr);
            plugin = nullptr;
        }
    }
    // Sends the menu choice straight to the plug-in's window, which must be open.
    void PickPlugin(uint32_t item) const { SendWindowMessage(plugin, item, APP_MENU_MESSAGE, nullptr); }
    // Looked up anew at each call, so it gives null once the meter has closed and not a stale
    // pointer.
    t_Window *MeterWindow() const { return ChildTitled(plugin, "Sound"); }
    static T_GRAPH_GADGET *Graph(t_Window *meter, uint32_t item)
    {
        t_gadget *g = FindGadgetByItemCode(meter, item);
        return g != nullptr ? GetGraphGadget(g) : nullptr;
    }
    // Reads the first 16-bit value behind a level meter. A missing gadget or value gives -1, which
    // fails the tests' lower bounds.
    static int16_t Level(t_Window *meter, uint32_t item)
    {
        t_gadget *g = FindGadgetByItemCode(meter, item);
        const auto *v = g != nullptr ? static_cast<const T_VUMETER *>(g->typedata) : nullptr;
        return v != nullptr && v->values != nullptr ? *static_cast<const int16_t *>(v->values) : -1;
    }
    // The graph shows the unit's last block (a copy of it, taken at the display pass).
    static bool ShowsLastBlock(const T_GRAPH_GADGET *r)
    {
        // Compares the contents and not the addresses, since the graph holds a copy.
        return r != nullptr && r->data[0] != nullptr && std::memcmp(r->data[0], _SpuBase.buffer, SPU_BLOCK_BYTES) == 0;
    }
    static std::string Text(t_Window *meter, uint32_t item)
    {
        t_gadget *g = FindGadgetByItemCode(meter, item);
        return g != nullptr && g->name.text != nullptr ? g->name.text : "";
    }
    // Does what a click would leave behind: the tick is stored in the typedata pointer itself as 1
    // or 0, then the mouse-up message makes the window act on it. Sending the message without the
    // store would apply the old state.
    static void Check(t_Window *w, uint32_t item, bool on)
    {
        t_gadget *g = FindGadgetByItemCode(w, item);
        ASSERT_NE(g, nullptr) << item;
        g->typedata = reinterpret_cast<void *>(uintptr_t(on ? 1 : 0));
        SendWindowMessage(w, item, ACT_LMOUSE_UP, g);
    }
    // A full-scale 1 kHz sine of a second, 16-bit mono at 44,100 Hz, made by sox (no dither, so the same every run) and loaded by the sound module.
    t_Sample *Sine(const char *name)
    {
        const fs::path file = temp / (std::string(name) + ".wav");
        // The closing gain -n normalises the tone to full scale, which the level and clipping
        // tests depend on. The path is quoted for the shell.
        const std::string command = "sox -q -D -n -r 44100 -b 16 -c 1 '" + file.string() + "' synth 1 sine 1000 gain -n";
        EXPECT_EQ(std::system(command.c_str()), 0);
        t_Sample *sample = LoadWaveSample(exectest::Sys(file).c_str());
        if (sample != nullptr) {
            // The fixture owns the sample from here and frees it in TearDown. A failed load is not
            // listed, and the caller gets the null to assert on.
            loaded.push_back(sample);
        }
        return sample;
    }
    // Null whenever no plug-in window is open.
    t_Window *plugin = nullptr;
    std::vector<t_Sample *> loaded;
    fs::path temp;
};

// The rule is tried in both directions: first with the built-in open and the plug-in refused, then
// the other way round.
TEST_F(DiagdeckPlugin, OneExportOneOfTheTwoRunsAndItsDevicesWindowHasTheSliders)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(ZVX_DIAGDECK_PLUGIN, &names, &error)) << error;
    EXPECT_EQ(names, std::vector<std::string>{"Dll_OpenDiagdeckWindow"});

    ASSERT_NE(OpenDiagdeck(), nullptr);
    EXPECT_EQ(OpenPlugin(), nullptr) << "the built-in is open: it is activated";
    Pick(DIAG_DEVICES_ITEM);
    t_Window *ours = DiagWindowOfKind(DIAG_DEVICES);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(FindGadgetByItemCode(ours, 2), nullptr) << "the program's window has no sliders";
    // Copied into a string, because closing Diagdeck takes the window and its name away before the
    // title is needed again for the plug-in's window.
    const std::string devices = ours->node.name;
    CloseDiagdeck();
    ASSERT_EQ(DiagdeckWindow(), nullptr);

    ASSERT_TRUE(IsWindow(OpenPlugin()));
    EXPECT_STREQ(plugin->node.name, "Diagdeck") << "the window keeps the program's name";
    // Start is called directly here, so the refused start does not replace the pointer to the open
    // window.
    EXPECT_EQ(Start(kPlugin), nullptr) << "one plug-in Diagdeck";
    EXPECT_EQ(Start("Diagdeck"), nullptr) << "and the built-in finds it open";
    PickPlugin(DIAG_DEVICES_ITEM);
    t_Window *theirs = ChildTitled(plugin, devices.c_str());
    ASSERT_NE(theirs, nullptr);
    for (uint32_t item : {2u, 3u}) {
        t_gadget *slider = FindGadgetByItemCode(theirs, item);
        ASSERT_NE(slider, nullptr) << item;
        EXPECT_EQ(slider->type, GADGET_TYPE_SLIDER);
    }
}

// Each build opens and closes in turn, and the other's stored block is compared byte for byte, so
// a write to the wrong name or a changed field would show.
TEST_F(DiagdeckPlugin, KeepsItsOwnSetupAndLeavesTheProgramsBlockAsItIs)
{
    // Opening and closing once makes the program store its block, which gives the later comparison
    // something to hold against.
    OpenDiagdeck();
    CloseDiagdeck();
    const std::vector<uint8_t> program = StoredSetup("AppDiagdeck");
    ASSERT_EQ(program.size(), DIAG_RECORD_SIZE);

    ASSERT_TRUE(IsWindow(OpenPlugin()));
    ClosePlugin();
    EXPECT_EQ(StoredSetup("AppDiagdeck"), program) << "the program's block untouched";
    const std::vector<uint8_t> ours = StoredSetup("AppDiagdeckPlugin");
    ASSERT_EQ(ours.size(), DIAG_PLUGIN_RECORD_SIZE);
    T_DIAGDECK_CONFIG back{};
    EXPECT_TRUE(ReadDiagdeckPluginBlock(ours.data(), uint32_t(ours.size()), &back));

    // Its own block with two user objects comes back as stored.
    T_DIAGDECK_CONFIG c = DefaultDiagdeckConfig();
    c.user.push_back(T_DIAG_OBJECT{0x99dad7, 5, 256, 0, 0, 0, "Jet", ""});
    c.user.push_back(T_DIAG_OBJECT{0xd0da99, 7, 128, 0, 0, 0, "Lap 7", ""});
    // The FFT window's kind sits in the upper 16 bits and its parameter in the lower 16: kind 2
    // with 1024 is 131072 + 1024 = 132096.
    c.soundwindow = 2u << 16 | 1024;
    StoreSetup("AppDiagdeckPlugin", MakeDiagdeckPluginBlock(c));
    ASSERT_TRUE(IsWindow(OpenPlugin()));
    ClosePlugin();
    EXPECT_EQ(StoredSetup("AppDiagdeckPlugin"), MakeDiagdeckPluginBlock(c));
    OpenDiagdeck();
    CloseDiagdeck();
    EXPECT_EQ(StoredSetup("AppDiagdeckPlugin"), MakeDiagdeckPluginBlock(c)) << "nor the program the plug-in's";
}

// Adds a graph for each of the twelve rows, plants a different number in each counter and checks
// that each graph picks up its own.
TEST_F(DiagdeckPlugin, ItsDrawStatisticsTableHasTheTwelveFirstCountersInOrder)
{
    ASSERT_TRUE(IsWindow(OpenPlugin()));
    PickPlugin(DIAG_DISPLAY_ITEM);
    PickPlugin(DIAG_ADD_ITEM);
    t_Window *add = FindWindowInTree(&plugin->children, "Add GPU object");
    ASSERT_NE(add, nullptr);
    T_LIST_BOX *lb = GetListBox(FindGadgetByItemCode(add, 1));
    ASSERT_NE(lb, nullptr);
    ASSERT_EQ(CountListEntries(&lb->contents), 12u);
    EXPECT_STREQ(GetListBoxEntry(lb, 11)->text, "Swap buffer");
    for (int32_t row = 0; row < 12; row++) {
        SetListEntrySelected(&GetListBoxEntry(lb, row)->node, 1);
    }
    SendWindowMessage(add, 4, ACT_LMOUSE_UP, nullptr);
    T_DIAG_GRAPH_WINDOW *w = nullptr;
    for (t_Node *n = plugin->children.head; n->succ != nullptr; n = n->succ) {
        auto *child = reinterpret_cast<t_Window *>(n);
        auto *g = static_cast<T_DIAG_GRAPH_WINDOW *>(child->appdata);
        // The order of the tests matters: appdata is a graph window only in a child that has a
        // "Graph" handler, so kind is read last.
        if (g != nullptr && FindNode(child->handlers.head, "Graph") != nullptr && g->kind == DIAG_DISPLAY_STATS) {
            w = g;
        }
    }
    ASSERT_NE(w, nullptr);
    // The display pass copies the counters the last frame left; each frame ends by writing them anew.
    RunFrame();
    // Distinct values make a swapped pair visible: row 0 must read 1000 and row 11, the swap
    // counter, 1011.
    for (uint32_t i = 0; i < DIAG_STATS; i++) {
        DrawStats.counters[i] = 1000 + i;
    }
    RunFrame();
    for (uint32_t i = 0; i < DIAG_DIVIDER; i++) {
        Tick(w);   // a sample every fifth tick
    }
    const std::vector<T_DIAG_GRAPH *> graphs = Objects(w);
    ASSERT_EQ(graphs.size(), 12u);
    for (uint32_t i = 0; i < 12; i++) {
        EXPECT_EQ(graphs[i]->kind, i);
        EXPECT_EQ(Last(graphs[i]), int32_t(1000 + i)) << "row " << i << " reads word " << i;
    }
}

TEST_F(DiagdeckPlugin, ItsCpuTreeHasTheBaseTaskBranches)
{
    ASSERT_TRUE(IsWindow(OpenPlugin()));
    PickPlugin(DIAG_CPU_ITEM);
    PickPlugin(DIAG_ADD_ITEM);
    t_Window *add = FindWindowInTree(&plugin->children, "Add CPU object");
    ASSERT_NE(add, nullptr);
    auto *tree = static_cast<t_Tree *>(FindGadgetByItemCode(add, 1)->typedata);
    std::vector<std::string> branches;
    // Walks the top level of the tree only, in display order, so the comparison also fixes the
    // order of the branches.
    for (t_Node *n = tree->contents.head; n->succ != nullptr; n = n->succ) {
        branches.emplace_back(reinterpret_cast<T_TREE_ENTRY *>(n)->name.text);
    }
    EXPECT_EQ(branches, (std::vector<std::string>{"Windows", "Handlers", "Base handlers", "Master loop",
                                                 "User timeable values"}));
}

// Follows one meter through its life: refused without the spu, opened with defaults, changed
// through its gadgets, resized, stored on closing and restored on opening.
TEST_F(DiagdeckPlugin, TheMeterOpensOnlyWithTheSpuAndFollowsItsSettings)
{
    ASSERT_TRUE(IsWindow(OpenPlugin()));
    ShutdownSpu();
    ASSERT_FALSE(IsSpuAvailable());
    PickPlugin(DIAG_SOUND_ITEM);
    EXPECT_EQ(MeterWindow(), nullptr) << "no spu, no meter";
    InitSpu();
    ASSERT_TRUE(IsSpuAvailable());
    // Kind 1 differs from the stored default of 0, so finding 0 afterwards proves that opening the
    // meter applied its own setting.
    SetFFTWindow(1, 0);
    PickPlugin(DIAG_SOUND_ITEM);
    t_Window *meter = MeterWindow();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->pos.x, 116);
    EXPECT_EQ(meter->pos.y, 83);
    EXPECT_EQ(meter->pos.w, 287);
    EXPECT_EQ(meter->pos.h, 209);
    ASSERT_NE(meter->iconbank, nullptr);
    EXPECT_STREQ(meter->iconbank->resource.node.name, "AppSoundIcons");
    EXPECT_EQ(_GeodexBase.fftwindowsize, 2048u);
    EXPECT_EQ(_GeodexBase.fftwindow, 0u) << "the stored kind, Square by default";
    T_GRAPH_GADGET *left = Graph(meter, 17), *right = Graph(meter, 18);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->analysissize, 2048u);
    // Four bytes step over one 16-bit sample of each channel, as left and right are interleaved in
    // the block.
    EXPECT_EQ(left->stride, 4u);
    EXPECT_EQ(static_cast<uint8_t *>(right->data[0]) - static_cast<uint8_t *>(left->data[0]), 2)
        << "the right channel 2 bytes on";
    // The address shown before live mode is on, kept to see that switching it on moves the graph
    // to other data.
    const void *snapshot = left->data[0];

    // The drop box and the slider store and apply; a kind of 5 is ignored.
    t_gadget *box = FindGadgetByItemCode(meter, 10);
    GetDropBox(box)->current = 3;
    SendWindowMessage(meter, 10, ACT_LMOUSE_UP, box);
    EXPECT_EQ(_GeodexBase.fftwindow, 3u);
    // The rejected 5 must leave the 3 from the step before in force.
    GetDropBox(box)->current = 5;
    SendWindowMessage(meter, 10, ACT_LMOUSE_UP, box);
    EXPECT_EQ(_GeodexBase.fftwindow, 3u);
    t_gadget *alpha = FindGadgetByItemCode(meter, 68);
    static_cast<T_SLIDER *>(alpha->typedata)->value = 2048;
    SendWindowMessage(meter, 68, ACT_LMOUSE_UP, alpha);
    EXPECT_EQ(_GeodexBase.fftwindowparam, 2048u);
    // Items 6, 7 and 8 switch the analysis, live mode and the trigger, which the mode, the data
    // address and the state bit then confirm and the stored flags repeat.
    Check(meter, 6, true);
    Check(meter, 7, true);
    Check(meter, 8, true);
    EXPECT_EQ(left->mode, GRAPHG_MODE_SPECTRUM);
    EXPECT_NE(left->data[0], snapshot) << "live: no longer the snapshot";
    EXPECT_NE(left->state & GRAPHG_TRIGGER, 0u);
    EXPECT_EQ(DiagWindowOfKind(DIAG_SOUND), nullptr) << "the program's own globals know nothing of it";

    // The resize rule for 400 x 300.
    SizeWindow(meter, 400, 300);
    // The message is sent by hand after the size is changed, as it is what makes the window lay
    // out its gadgets again.
    SendWindowMessage(meter, 0, ACT_WINDOW_RESIZE, nullptr);
    t_gadget *lg = FindGadgetByItemCode(meter, 17), *rg = FindGadgetByItemCode(meter, 18);
    EXPECT_EQ(lg->width, meter->user.w - 40 - 2);
    EXPECT_EQ(lg->height, (meter->user.h - 25 - 7) / 2);
    // The right graph hangs 5 pixels below the left one, so its own height has to be worked out
    // from its new y.
    EXPECT_EQ(rg->y, lg->y + lg->height + 5);
    EXPECT_EQ(rg->width, meter->user.w - 40 - 2);
    EXPECT_EQ(rg->height, (meter->user.h - rg->y - 7) / 2);
    EXPECT_EQ(FindGadgetByItemCode(meter, 2)->height, meter->user.h - 20 - 2);
    EXPECT_EQ(FindGadgetByItemCode(meter, 3)->height, meter->user.h - 20 - 2);

    // Closed with the plug-in, reopened by the set-up with its settings.
    ClosePlugin();
    T_DIAGDECK_CONFIG stored{};
    const std::vector<uint8_t> block = StoredSetup("AppDiagdeckPlugin");
    ASSERT_TRUE(ReadDiagdeckPluginBlock(block.data(), uint32_t(block.size()), &stored));
    // The values set through the drop box and slider, packed as kind 3 above parameter 2048; the
    // rejected 5 has left no trace.
    EXPECT_EQ(stored.soundwindow, 3u << 16 | 2048u);
    EXPECT_EQ(stored.soundflags, uint32_t(DIAG_SOUND_LIVE | DIAG_SOUND_ANALYSIS | DIAG_SOUND_TRIGGER));
    // Cleared before reopening, so the 3 and 2048 found afterwards can only come from the stored
    // block.
    SetFFTWindow(0, 0);
    ASSERT_TRUE(IsWindow(OpenPlugin()));
    meter = MeterWindow();
    ASSERT_NE(meter, nullptr) << "kind 7 of the set-up reopens it";
    EXPECT_EQ(_GeodexBase.fftwindow, 3u);
    EXPECT_EQ(_GeodexBase.fftwindowparam, 2048u);
    EXPECT_EQ(Graph(meter, 17)->mode, GRAPHG_MODE_SPECTRUM);
    SpuPumpBlocks(1);
    RunFrame();
    EXPECT_TRUE(ShowsLastBlock(Graph(meter, 17))) << "live again";
    SendWindowMessage(meter, 0, ACT_TERMINATE, nullptr);
    EXPECT_EQ(MeterWindow(), nullptr);
    // The FFT window is shared by the whole process, so it is put back to 0 for the tests that
    // follow.
    SetFFTWindow(0, 0);
}

// First checks the live meter against a tone of known pitch, then switches live off and shows that
// the picture and level stay while the mixer moves on.
TEST_F(DiagdeckPlugin, TheMeterShowsASineItsLevelAndFreezesWhenNotLive)
{
    t_Sample *sine = Sine("FullSine");
    ASSERT_NE(sine, nullptr);
    ASSERT_TRUE(IsWindow(OpenPlugin()));
    PickPlugin(DIAG_SOUND_ITEM);
    t_Window *meter = MeterWindow();
    ASSERT_NE(meter, nullptr);
    Check(meter, 6, true);
    Check(meter, 7, true);
    ASSERT_NE(KeyOnSample(sine), nullptr);
    SpuPumpBlocks(4);
    RunFrame();
    RunFrame();
    T_GRAPH_GADGET *left = Graph(meter, 17);
    EXPECT_TRUE(ShowsLastBlock(left)) << "live";
    // A bin is 44100 / 2048, about 21.5 Hz wide, so 1000 Hz lies between bin 46 (990.5 Hz) and bin
    // 47 (1012.1 Hz). The tolerance of 22 accepts either, but not bin 45 or 48.
    const double hz = left->peakindex * 44100.0 / 2048.0;
    EXPECT_NEAR(hz, 1000.0, 22.0);
    // Sound text 5 of the installation's table, read by the program's text loader.
    T_MTEXT texts{};
    InitMText(&texts, 24);
    InstallMTextFromScript(&texts, "Diagkit", "Sound");
    const char *format = GetFieldInMText(&texts, 5);
    ASSERT_NE(format, nullptr);
    char expected[64];
    // The frequency is cut to a whole number, so bin 46 reads 990. The string is built before the
    // table that supplied the format is freed.
    std::snprintf(expected, sizeof(expected), format, int32_t(left->peakindex * 44100 / 2048));
    FreeMText(&texts);
    EXPECT_EQ(Text(meter, 12), expected) << "Sound text 5 with the peak bin's frequency";
    EXPECT_GT(Level(meter, 2), 8000) << "the left meter takes the left graph's level";
    // A sample of -32768 has a magnitude of 32768, one more than the meter's 16-bit value can
    // hold, hence the limit.
    EXPECT_EQ(Level(meter, 2), std::min(left->peak, 32767));
    EXPECT_GT(Level(meter, 3), 8000);

    // Live off: both graphs show the snapshot while the mixer goes on.
    Check(meter, 7, false);
    T_GRAPH_GADGET *right = Graph(meter, 18);
    // Both the addresses and a copy of the bytes are kept: the first show that the graphs stay on
    // the snapshot, the second that nothing writes over it.
    const void *leftdata = left->data[0], *rightdata = right->data[0];
    const std::vector<uint8_t> frozen(static_cast<const uint8_t *>(leftdata),
                                      static_cast<const uint8_t *>(leftdata) + SPU_BLOCK_BYTES);
    const uint64_t blocks = _SpuBase.blocks;
    // With the voice off, the pumped blocks differ from the frozen one, so a graph still following
    // the mixer would be noticed.
    KeyOffSample(sine);
    SpuPumpBlocks(8);
    RunFrame();
    RunFrame();
    EXPECT_GT(_SpuBase.blocks, blocks);
    EXPECT_FALSE(ShowsLastBlock(left)) << "the mixer went on";
    EXPECT_EQ(left->data[0], leftdata);
    EXPECT_EQ(right->data[0], rightdata);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t *>(leftdata),
                                   static_cast<const uint8_t *>(leftdata) + SPU_BLOCK_BYTES),
              frozen);
    EXPECT_GT(Level(meter, 2), 8000) << "the frozen block's level, though the sound has stopped";
}

// Runs the plug-in fixture on the GL backend, because the lamps and the golden picture need real
// pixels. The pointer is hidden so that it cannot appear in them.
class DiagdeckPluginFrame : public DiagdeckPlugin {
protected:
    void SetUp() override
    {
        Begin(gpu::Backend::Gl);
        if (!IsSkipped() && !HasFatalFailure()) {
            HidePointer();
        }
    }
    // The lamp's middle pixel of the frame.
    static uint32_t LampPixel(t_Window *meter, int16_t x)
    {
        // Captures a single pixel of a whole new frame, 7 right of x and 10 down in the user area.
        // Since drawing a frame also takes the saturation flag, each call uses up a pending lamp
        // signal.
        RunFrameDrawing([] {}, {int16_t(meter->user.x + x + 7), int16_t(meter->user.y + 10), 1, 1});
        return Captured().empty() ? 0 : Captured()[0];
    }
};

TEST_F(DiagdeckPluginFrame, TwoFullScaleVoicesLightTheLampsOnceAndTheSineMatchesTheGolden)
{
    t_Sample *a = Sine("FullSineA");
    t_Sample *b = Sine("FullSineB");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(IsWindow(OpenPlugin()));
    PickPlugin(DIAG_SOUND_ITEM);
    t_Window *meter = MeterWindow();
    ASSERT_NE(meter, nullptr);
    // In front, so that no other window covers the lamps or the captured picture.
    WindowToFront(meter);
    Check(meter, 7, true);
    RunFrame();
    // The unlit colour is measured and not written down, to be compared with the lamp after it has
    // gone out.
    const uint32_t dark = LampPixel(meter, 0);
    ASSERT_NE(KeyOnSample(a), nullptr);
    ASSERT_NE(KeyOnSample(b), nullptr);
    SpuPumpBlocks(1);
    ASSERT_NE(_SpuBase.leftsaturated, 0u) << "two full-scale voices clip";
    // The mask drops the top byte and leaves pure red to compare.
    EXPECT_EQ(LampPixel(meter, 0) & 0xFFFFFF, 0xFF0000u) << "lit in the frame after the block";
    EXPECT_EQ(_SpuBase.leftsaturated, 0u) << "and the flag taken";
    EXPECT_EQ(LampPixel(meter, 0), dark) << "dark again while no block clipped";
    // One voice alone is left sounding, so the picture shows a clean sine.
    KeyOffSample(b);
    SpuPumpBlocks(4);
    RunFrame();
    RunFrame();
    // Any flag still pending would light a lamp in the golden picture. The stores are atomic
    // because the mixer writes the same words.
    std::atomic_ref<uint32_t>(_SpuBase.leftsaturated).store(0);
    std::atomic_ref<uint32_t>(_SpuBase.rightsaturated).store(0);
    RunFrameDrawing([] {}, meter->pos);
    // The captured rectangle is the meter's whole window, so its width and height must be the
    // golden's own.
    inttest::ExpectGolden("diagdeck_meter_sine.tga", Captured(), uint16_t(meter->pos.w), uint16_t(meter->pos.h));
}

}  // namespace
