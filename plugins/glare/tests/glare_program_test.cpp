// Glare in the whole program, headless, from the generated installation: picked from the
// start menu's "Plug-ins"; the generated "Sun.ini" opened through the file selector by its
// typed name; the light dragged with the right button by posted mouse events; low detail
// chosen; an element's scale changed and saved; the session closes and opens again with the document, its light and panels, and the
// changed scale read back from the file. The editing rules through the document's messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "application/drop.h"
#include "exec/files.h"
#include "gadget/containers.h"
#include "gadget/gadget.h"
#include "limner/bitmap.h"
#include "limner/raster.h"
#include "limner/texfile.h"
#include "plugins/glare/glare.h"
#include "plugins/tests/plugin_fixture.h"
#include "selectors/filesel.h"

namespace {

namespace fs = std::filesystem;
using plugtest::LogOff;
using plugtest::PluginRun;
using plugtest::Step;
using plugtest::ChildDoc;
using plugtest::ClickOn;
using plugtest::Key;
using plugtest::SelectorTypeName;
using plugtest::ShownWindow;

t_Window *Main()
{
    return ShownWindow(GLARE_MAIN_NAME);
}

T_GLARE_TOOL *Tool()
{
    return FindGlareTool(Main());
}

T_GLARE_DOC *Doc(const char *title = nullptr)
{
    return ChildDoc(Main(), FindGlareDoc, title);
}

T_FILE_SELECTOR *Selector()
{
    T_GLARE_TOOL *t = Tool();
    return t != nullptr && t->selector != nullptr ? GetFileSelector(t->selector) : nullptr;
}

std::vector<Step> TypeName(const char *name)
{
    return SelectorTypeName([] { return Tool() != nullptr ? Tool()->selector : nullptr; }, name);
}

// A button of the current document's pane that shows inside its window, or null.
t_gadget *PaneButton(uint32_t item)
{
    T_GLARE_DOC *doc = Doc();
    if (doc == nullptr || doc->combo == nullptr || doc->rebuild != 0) {
        return nullptr;
    }
    const T_RPOS &w = doc->window->pos;
    auto *combo = static_cast<T_COMBO *>(doc->combo->typedata);
    for (t_Node *n = combo->children.head; n->succ != nullptr; n = n->succ) {
        auto *g = reinterpret_cast<t_gadget *>(n);
        if (g->itemcode == item && g->screen.w > 0 && g->screen.y + g->screen.h <= w.y + w.h) {
            return g;
        }
    }
    return nullptr;
}

// Sun.ini's light dragged with the right button once ready holds: pressed at `from` of the
// preview, moved through `via` to 60, 50, released there.
std::vector<Step> DragLight(std::function<bool()> ready, std::pair<int32_t, int32_t> from,
                            std::pair<int32_t, int32_t> via)
{
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {std::move(ready), [at, from] {
             const t_gadget *p = Doc("Sun.ini")->preview;
             *at = {p->screen.x + from.first, p->screen.y + from.second};
             platform::PushMotionEvent(at->first, at->second);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_RIGHT, true, 1, at->first, at->second); }},
        {[] { return true; }, [via] {
             const t_gadget *p = Doc("Sun.ini")->preview;
             platform::PushMotionEvent(p->screen.x + via.first, p->screen.y + via.second);
         }},
        {[] { return true; }, [] {
             const t_gadget *p = Doc("Sun.ini")->preview;
             platform::PushMotionEvent(p->screen.x + 60, p->screen.y + 50);
         }},
        PluginRun::Pause(2),
        {[] { return true; }, [] {
             const t_gadget *p = Doc("Sun.ini")->preview;
             platform::PushButtonEvent(platform::BUTTON_RIGHT, false, 1, p->screen.x + 60, p->screen.y + 50);
         }},
    };
}

using GlareProgram = PluginRun;

// A photograph no one here wrote.
constexpr const char *kPhotoFolder = "/usr/share/assimp/models/IRRMesh";
constexpr const char *kPhotoName = "crackedground_1-6.jpg";

TEST_F(GlareProgram, TheGeneratedScriptIsOpenedLitEditedSavedAndRestored)
{
    ToolsFirst();
    KeepPlugins({"Glare"});
    std::string title;
    uint32_t glares = 0, elements = 0, restoredpanels = 0;
    bool twice = false, saved = false, background = false, refusedkept = false, rescaled = false;
    std::string droppedname, restoredbackground;
    bool restoredscaled = false;
    uint32_t narrow = 0;
    float lightx = 0, lighty = 0, restoredx = 0, restoredy = 0, scale = 0, restoredscale = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Glare", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr && Tool() != nullptr; }, [&] {
             // A second start activates the first window.
             twice = OpenPlugin("Glare", nullptr, T_RPOS{10, 10, 300, 200}) == nullptr &&
                     WindowsNamed(GLARE_MAIN_NAME).size() == 1;
         }},
    });
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 0xF000, "F", GCMD_OPEN));
    steps = Then(steps, TypeName("Sun.ini.crf"));
    steps = Then(steps, {
        {[] { return Selector() == nullptr && Doc("Sun.ini") != nullptr && Doc("Sun.ini")->preview != nullptr; }, [&] {
             T_GLARE_DOC *doc = Doc("Sun.ini");
             title = doc->title;
             glares = CountListEntries(&doc->flares);
             elements = doc->current != nullptr ? doc->current->images : 0;
             IMoveWindow(Main(), 0, 0, 1);
             SizeWindow(Main(), 760, 560);
             IMoveWindow(doc->window, 0, 0, 0);
             SizeWindow(doc->window, 549, 456);
         }},
        PluginRun::Pause(4),
        // A photograph dropped on the preview becomes its background at the preview's size; a
        // script dropped after it is no image and leaves it; a wider window scales it again.
        {[] { return Doc("Sun.ini")->rebuild == 0; }, [&] {
             T_GLARE_DOC *doc = Doc("Sun.ini");
             T_DROPPED_FILE photo{kPhotoFolder, kPhotoName};
             SendWindowMessage(doc->window, DROP_FILE, ACT_RECEIVE_OBJECT, &photo);
             const T_BITMAP *image = doc->background;
             background = image != nullptr && doc->backraster != nullptr &&
                          doc->backraster->width == doc->preview->width && doc->backraster->height == doc->preview->height;
             static std::string scripts;
             scripts = MakePathFromSystem("ZVX\\Resources\\Scripts\\Glares");
             T_DROPPED_FILE script{scripts.c_str(), "Sun.ini.crf"};
             SendWindowMessage(doc->window, DROP_FILE, ACT_RECEIVE_OBJECT, &script);
             refusedkept = image != nullptr && doc->background == image;
             droppedname = doc->backgroundname.text != nullptr ? doc->backgroundname.text : "";
             narrow = doc->preview->width;
             SizeWindow(doc->window, 589, 456);
         }},
        {[&] { return Doc("Sun.ini")->rebuild == 0 && Doc("Sun.ini")->preview->width == narrow + 40; }, [&] {
             T_GLARE_DOC *doc = Doc("Sun.ini");
             rescaled = doc->backraster != nullptr && doc->backraster->width == doc->preview->width;
             SizeWindow(doc->window, 549, 456);
         }},
        PluginRun::Pause(3),
    });
    // The light dragged with the right button to 60, 50 of the preview.
    steps = Then(steps, DragLight([] { return Doc("Sun.ini")->preview->screen.w > 0; }, {150, 150}, {100, 80}));
    steps = Then(steps, {
        PluginRun::Pause(3),
        {[] { return true; }, [&] {
             lightx = Doc("Sun.ini")->lightx;
             lighty = Doc("Sun.ini")->lighty;
             // Low detail from the View menu's command.
             SendWindowMessage(Main(), GCMD_LOW, APP_MENU_MESSAGE, nullptr);
         }},
        {[] { return Doc("Sun.ini")->detail == 1; }, [&] {
             // The third element's scale bar moved to 8192 (2.0), as its event reports it.
             T_GLARE_DOC *doc = Doc("Sun.ini");
             SendWindowMessage(doc->window, GITEM_ELEMENT + 2, ACT_LMOUSE_UP, nullptr);
         }},
        {[] { return Doc("Sun.ini")->element == 2 && Doc("Sun.ini")->rebuild == 0; }, [&] {
             T_GLARE_DOC *doc = Doc("Sun.ini");
             t_gadget *bar = nullptr;
             auto *combo = static_cast<T_COMBO *>(doc->combo->typedata);
             for (t_Node *n = combo->children.head; n->succ != nullptr; n = n->succ) {
                 if (reinterpret_cast<t_gadget *>(n)->itemcode == GITEM_SCALE) {
                     bar = reinterpret_cast<t_gadget *>(n);
                 }
             }
             if (bar != nullptr) {
                 static_cast<T_SCROLLBAR *>(bar->typedata)->position = 8192;
                 SendWindowMessage(doc->window, GITEM_SCALE, ACT_LMOUSE_UP, bar);
             }
             scale = doc->current->image[2].size;
             SendWindowMessage(Main(), GCMD_SAVE, APP_MENU_MESSAGE, nullptr);
             saved = doc->modified == 0;
         }},
    });
    steps = Then(steps, LogOff());
    steps = Then(steps, LogIn());
    steps = Then(steps, {
        {[] { return SessionOpen() && Doc("Sun.ini") != nullptr; }, [&] {
             T_GLARE_DOC *doc = Doc("Sun.ini");
             restoredx = doc->lightx;
             restoredy = doc->lighty;
             restoredpanels = doc->panels;
             restoredscale = doc->current != nullptr ? doc->current->image[2].size : 0;
             restoredbackground = doc->backgroundname.text != nullptr ? doc->backgroundname.text : "";
             restoredscaled = doc->background != nullptr && doc->backraster != nullptr;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(Logged("RegisterPluginApplications: Glare registered from Plugins\\Glare.vap"), 1u);
    EXPECT_TRUE(twice) << "opening twice activates the first";
    EXPECT_EQ(title, "Sun.ini");
    EXPECT_EQ(glares, 2u);
    EXPECT_EQ(elements, 5u);
    EXPECT_EQ(lightx, 60.0f);
    EXPECT_EQ(lighty, 50.0f);
    EXPECT_EQ(scale, 2.0f);
    EXPECT_TRUE(saved);
    EXPECT_EQ(restoredx, 60.0f);
    EXPECT_EQ(restoredy, 50.0f);
    EXPECT_EQ(restoredpanels, 7u);
    EXPECT_EQ(restoredscale, 2.0f) << "read back from the saved script";
    EXPECT_TRUE(background) << "the dropped photograph at the preview's size";
    EXPECT_TRUE(refusedkept) << "a file that is no image leaves the background";
    EXPECT_TRUE(rescaled) << "scaled again after a resize";
    EXPECT_NE(droppedname.find(kPhotoName), std::string::npos) << droppedname;
    EXPECT_EQ(restoredbackground, droppedname);
    EXPECT_TRUE(restoredscaled) << "the stored background opened again";
}

// The generated "Sun" glare in a 320 x 240 preview on a night-blue background, the light
// dragged to (60, 50) by posted right-button events, the ring (element 4, level 1) picked on
// its button by a posted click and outlined; captured at high detail, then at low detail
// (F5) with the fine elements (the star and the aperture) gone.
TEST_F(GlareProgram, TheSunGlarePreviewedAtHighAndLowDetail)
{
    ToolsFirst();
    KeepPlugins({"Glare"});
    std::vector<uint32_t> high;
    uint16_t highw = 0, highh = 0;
    uint32_t element = 0, detail = 0;
    bool sun = false, textures = false, ringoff = false;
    std::vector<Step> steps = Then(LogIn(), Pick("Glare", "Plug-ins"));
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, 0xF000, "F", GCMD_OPEN));
    steps = Then(steps, TypeName("Sun.ini.crf"));
    steps = Then(steps, {
        {[] { return Selector() == nullptr && Doc("Sun.ini") != nullptr && Doc("Sun.ini")->preview != nullptr; }, [] {
             T_GLARE_DOC *doc = Doc("Sun.ini");
             IMoveWindow(Main(), 0, 0, 1);
             SizeWindow(Main(), 760, 560);
             IMoveWindow(doc->window, 0, 0, 0);
             T_RGBA night{16, 24, 56, 255};
             SendWindowMessage(doc->window, DROP_COLOUR, ACT_RECEIVE_OBJECT, &night);
         }},
        PluginRun::Pause(2),
        // The window grown or shrunk by what the preview lacks of 320 x 240.
        {[] { return Doc("Sun.ini")->preview->screen.w > 0; }, [] {
             T_GLARE_DOC *doc = Doc("Sun.ini");
             const t_gadget *p = doc->preview;
             SizeWindow(doc->window, int16_t(doc->window->pos.w + 320 - p->width),
                        int16_t(doc->window->pos.h + 240 - p->height));
         }},
        PluginRun::Pause(4),
    });
    const auto full = [] { return Doc("Sun.ini")->preview->width == 320 && Doc("Sun.ini")->preview->height == 240; };
    steps = Then(steps, DragLight(full, {200, 150}, {90, 80}));
    steps = Then(steps, {PluginRun::Pause(2)});
    // The list and halo panels folded by clicks on their title buttons, so that the element
    // buttons show; then the ring's button.
    for (uint32_t item : {GITEM_PANEL + 2, GITEM_PANEL + 0, GITEM_ELEMENT + 3}) {
        steps = Then(steps, ClickOn([item] { return PaneButton(item); }));
        steps = Then(steps, {PluginRun::Pause(2)});
    }
    steps = Then(steps, {
        PluginRun::Pause(4),
        {[] { return Doc("Sun.ini")->element == 3; }, [&] {
             T_GLARE_DOC *doc = Doc("Sun.ini");
             element = doc->element;
             sun = Tool()->sun != nullptr;
             textures = doc->current->halo != nullptr && doc->current->flare != nullptr &&
                        GetTextureCutCount(doc->current->flare) == 4;
             const t_gadget *p = doc->preview;
             CaptureNext({p->screen.x, p->screen.y, 320, 240});
         }},
        {[this] { return Captured(); }, [&] {
             high = captured;
             highw = uint16_t(capturerect.w);
             highh = uint16_t(capturerect.h);
             Key("F5");
         }},
        {[] { return Doc("Sun.ini")->detail == 1; }, [] {}},
        PluginRun::Pause(3),
        {[] { return true; }, [&] {
             detail = Doc("Sun.ini")->detail;
             const t_gadget *p = Doc("Sun.ini")->preview;
             CaptureNext({p->screen.x, p->screen.y, 320, 240});
         }},
        // Delete on the ring's button, which the click left current, turns the ring Off.
        {[this] { return Captured(); }, [] { Key("Delete"); }},
        PluginRun::Pause(3),
        {[] { return true; }, [&] { ringoff = Doc("Sun.ini")->current->image[3].detail == 0; }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_EQ(element, 3u) << "the ring picked on its button";
    EXPECT_EQ(detail, 1u);
    EXPECT_TRUE(sun) << "the tool's \"Sun\" texture";
    EXPECT_TRUE(textures) << "the script's halo and the flare sheet with its four cuts";
    EXPECT_TRUE(ringoff) << "Delete on a used element's button turns it Off";
    goldentest::ExpectGolden("glare_high.tga", high, highw, highh);
    ExpectCapturedGolden("glare_low.tga");
}

// A stored "AppGlare" whose format marks are not 0 and 1 is replaced by a fresh block when the
// tool opens again: its document is gone.
TEST_F(GlareProgram, AStoredBlockWithOtherMarksIsReplacedAndItsDocumentsAreGone)
{
    ToolsFirst();
    KeepPlugins({"Glare"});
    bool stored = false, patched = false, gone = false;
    uint32_t size = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Glare", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr && Tool() != nullptr; }, [] { SendWindowMessage(Main(), GCMD_NEW, APP_MENU_MESSAGE, nullptr); }},
        {[] { return Doc("New Document 1") != nullptr; }, [] {}},
    });
    steps = Then(steps, LogOff());
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              // The marks lead the block, 8 bytes before its scripts folder.
                              const fs::path file = SessionFolder().parent_path() / "Tools" / "AppGlare.icfg";
                              std::string bytes = Read(file);
                              const std::string folder = MakePathFromSystem("ZVX\\Resources\\Scripts\\Glares");
                              const size_t at = bytes.find(folder.substr(0, folder.size() - 1));
                              stored = at != std::string::npos && at >= 8 && bytes.find("New Document 1") != std::string::npos;
                              if (stored && bytes.compare(at - 8, 4, std::string("\0\0\1\0", 4)) == 0) {
                                  bytes[at - 8] = 7;
                                  bytes[at - 6] = 7;
                                  std::ofstream(file, std::ios::binary) << bytes;
                                  patched = true;
                              }
                          }}});
    steps = Then(steps, LogIn());
    steps = Then(steps, {
        {[] { return SessionOpen() && Tool() != nullptr; }, [&] {
             gone = Doc() == nullptr;
             size = Tool()->setup->configsize;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(stored) << "the block held the document";
    ASSERT_TRUE(patched);
    EXPECT_TRUE(gone);
    EXPECT_EQ(size, GLARE_STATE_FIXED);
    EXPECT_EQ(Logged("Glare: stored AppGlare replaced by a fresh one"), 1u);
}

// The editing rules on a new document, through its messages and functions.
TEST_F(GlareProgram, NamesElementsAndTheStoredBlock)
{
    ToolsFirst();
    KeepPlugins({"Glare"});
    bool added = false, renamed = false, shiftneeded = false, no33 = false, raised = false, kept = false,
         shortened = false, outside = false;
    uint32_t count = 0, blocksize = 0, formula = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Glare", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Main() != nullptr && Tool() != nullptr; }, [] { SendWindowMessage(Main(), GCMD_NEW, APP_MENU_MESSAGE, nullptr); }},
        {[] { return Doc("New Document 1") != nullptr; }, [&] {
             T_GLARE_DOC *doc = Doc("New Document 1");
             std::snprintf(doc->namefield, sizeof(doc->namefield), "First");
             TakeGlareName(doc, false);
             added = doc->current != nullptr && CountListEntries(&doc->flares) == 1;
             std::snprintf(doc->namefield, sizeof(doc->namefield), "Second");
             TakeGlareName(doc, false);
             shiftneeded = CountListEntries(&doc->flares) == 2 && std::string(doc->current->node.name) == "Second";
             std::snprintf(doc->namefield, sizeof(doc->namefield), "Renamed");
             TakeGlareName(doc, true);
             renamed = CountListEntries(&doc->flares) == 2 && std::string(doc->current->node.name) == "Renamed";
             for (uint32_t i = 0; i < 32; i++) {
                 ClickGlareElement(doc, doc->current->images);
             }
             count = doc->current->images;
             no33 = !ClickGlareElement(doc, 32);
             // Element 5 Off, element 2 current: a click on 5 raises 5 only.
             doc->current->image[5].detail = 0;
             doc->current->image[2].detail = 1;
             ClickGlareElement(doc, 2);
             ClickGlareElement(doc, 5);
             raised = doc->current->image[5].detail == 3 && doc->element == 5;
             kept = doc->current->image[2].detail == 1;
             // Delete on the free slot shortens the count.
             doc->current->images = 10;
             DeleteGlareElement(doc, 10);
             shortened = doc->current->images == 9;
             // The block at the tool's close has the size of the formula.
             SaveGlareToolState(Main());
             blocksize = Tool()->setup->configsize;
             formula = 536 + 40 + uint32_t(std::strlen("New Document 1") + 1);
             // A stored name outside the scripts folder opens nothing.
             outside = !GlareStoredNameOpens("C:\\\\Other\\\\Sun.ini", Tool()->toolstate->scripts);
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(added) << "a name without Shift adds a glare";
    EXPECT_TRUE(shiftneeded);
    EXPECT_TRUE(renamed) << "Shift renames the current glare";
    EXPECT_EQ(count, 32u);
    EXPECT_TRUE(no33) << "no 33rd element";
    EXPECT_TRUE(raised) << "a click on an Off element raises it to 3";
    EXPECT_TRUE(kept) << "the previous element keeps its level";
    EXPECT_TRUE(shortened);
    EXPECT_EQ(blocksize, formula);
    EXPECT_TRUE(outside);
}

}  // namespace
