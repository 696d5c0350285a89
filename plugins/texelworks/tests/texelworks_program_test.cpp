// Texelworks in the whole program, headless, on the generated installation: picked from the
// start menu's "Plug-ins" in the "Tools" session; File > Open from the keyboard, Debian's
// logo (made a BMP by ImageMagick) clicked in the selector's view of the bitmaps folder and
// confirmed with Return; a texture of the generated content dropped on the main window as
// the Finder drops it; the texture window held against a golden image; Log Off and Log In
// bring both documents back at their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/drop.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "plugins/tests/plugin_fixture.h"
#include "plugins/texelworks/texelworks.h"
#include "plugins/texelworks/tests/texelworks_program_fixture.h"
#include "intuition/requester.h"
#include "selectors/filesel.h"
#include "limner/display.h"
#include "limner/texfile.h"
#include "tools/finder/finder.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/walker/walker.h"

namespace {

namespace fs = std::filesystem;
using plugtest::ClickOn;
using plugtest::Key;
using plugtest::LogOff;
using plugtest::PluginRun;
using plugtest::Step;
using textest::Main;
using textest::Tool;

// Runs the whole program through lists of steps, each a condition to wait for and an action to
// take once it holds. The actions run inside Drive, long after the list is built, so they copy
// what they see into local variables that are checked afterwards. The helpers look up windows and
// gadgets afresh at each call and give null while these are absent, which lets them serve as
// conditions while documents open, close and return. The scenarios are a full session with log-off
// and return, editing from the resource walker, and the save question.
T_FILE_SELECTOR *Selector()
{
    T_TEXTURE_TOOL *tool = Tool();
    return tool != nullptr && IsWindow(tool->selector) ? GetFileSelector(tool->selector) : nullptr;
}

// A gadget of no width has not been laid out yet and gives null, so a click waits until there is a
// real place to press.
t_gadget *SelectorGadget(uint32_t code)
{
    t_gadget *g = Selector() != nullptr ? FindGadgetByItemCode(Tool()->selector, code) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// The icons belong to a Finder window inside the selector. The view is taken for a window only
// when the selector marks it as external; otherwise the loop runs over an empty list. The name
// must match exactly and the icon must have been laid out.
t_gadget *SelectorFile(const char *name)
{
    T_FILE_SELECTOR *state = Selector();
    T_FINDER *f = state != nullptr && state->external != 0 ? FinderOf(static_cast<t_Window *>(state->view)) : nullptr;
    for (t_gadget *g : f != nullptr ? FinderObjects(f) : std::vector<t_gadget *>{}) {
        if (g->name.text != nullptr && std::string(g->name.text) == name && g->screen.w > 0) {
            return g;
        }
    }
    return nullptr;
}

// The open documents' titles, places and kinds in the name list's order.
struct Doc {
    // Copies rather than pointers, because the documents and their windows are gone once the
    // session has closed.
    std::string title;
    // The window's relative position, not the screen position that the captures use.
    T_RPOS place;
    uint8_t kind;
    uint32_t id;
};

// The list ends in a node without a successor, which is no entry itself, so the walk stops there.
// Entries whose window carries no document are left out.
std::vector<Doc> Docs()
{
    std::vector<Doc> out;
    T_TEXTURE_TOOL *tool = Tool();
    for (t_Node *n = tool != nullptr ? tool->namelist.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (T_TEXTURE_DOC *doc = FindTextureDoc(NodeWindow(n))) {
            out.push_back({doc->title, doc->window->relative, doc->kind, doc->id});
        }
    }
    return out;
}

// The first shown document that holds a texture. The bitmap opened through the selector is of the
// image kind and is passed over, although it comes first in the list.
T_TEXTURE_DOC *TextureDoc()
{
    T_TEXTURE_TOOL *tool = Tool();
    for (t_Node *n = tool != nullptr ? tool->namelist.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_TEXTURE_DOC *doc = FindTextureDoc(NodeWindow(n));
        if (doc != nullptr && doc->kind == TEXDOC_TEXTURE && (doc->window->state & WS_SHOWN) != 0) {
            return doc;
        }
    }
    return nullptr;
}

class TexelworksProgram : public PluginRun {};

// One list carries the session from the first log-in to the second. The order matters: the places
// are noted once the window has been moved and sized, and the later steps that change its size
// restore it before the log-off.
TEST_F(TexelworksProgram, DocumentsOpenedThroughTheSelectorAndADropComeBackWithTheSession)
{
    if (!fs::exists("/usr/share/pixmaps/debian-logo.png") || !textest::HaveConvert()) {
        GTEST_SKIP() << "ImageMagick and Debian's logo make the outside image";
    }
    KeepPlugins({"Texelworks"});
    ToolsFirst();
    const fs::path bitmaps = top / "root" / "Resources" / "Bitmaps";
    fs::create_directories(bitmaps);
    const std::string convert = "convert /usr/share/pixmaps/debian-logo.png -resize 96x96 -type TrueColor " +
                                (bitmaps / "debian.bmp").string();
    // The bitmap must be in the folder before the program starts, since a later step waits for its
    // icon in the selector.
    ASSERT_EQ(std::system(convert.c_str()), 0);

    bool listed = false, selected = false;
    std::vector<Doc> before, after;
    struct Shot {
        std::vector<uint32_t> pixels;
        T_RPOS rect;
    };
    std::vector<Shot> shots;
    // The two start at different impossible values, so they can't compare equal if the steps that
    // fill them never ran.
    std::pair<int16_t, int16_t> hotspot{-1, -1}, expected{-2, -2}, mipsize{0, 0};
    int16_t mipwidth = 0;
    int32_t miplevels = 0;
    // The point of the double click is worked out in one step and used in a later one. Shared
    // ownership keeps it alive in the lambda that holds its own copy of the pointer.
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    std::vector<Step> steps = Then(LogIn(), {
        {[] { return SessionOpen() && StartMenuItem({START_MENU_GROUP, "Plug-ins"}) != nullptr; }, [&] {
             listed = StartMenuItem({START_MENU_GROUP, "Plug-ins", "Texelworks"}) != nullptr;
         }},
    });
    steps = Then(steps, Pick("Texelworks", "Plug-ins"));
    steps = Then(steps, {{[] { return Tool() != nullptr; }, [] {}}});
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, TWM_FILE, "F", TWC_OPEN));
    steps = Then(steps, ClickOn([] { return SelectorFile("debian.bmp"); }));
    // The click must have filled in the selector's name before Return is sent, or there would be
    // nothing to confirm.
    steps = Then(steps, {{[] { return Selector() != nullptr && std::string(Selector()->name) == "debian.bmp"; },
                          [&] { selected = true; }}});
    // Clicking the name field gives it the keyboard, so that the Return of the next step reaches
    // it.
    steps = Then(steps, ClickOn([] { return SelectorGadget(FILESEL_ITEM_NAME); }));
    steps = Then(steps, {
        {[] { return true; }, [] { Key("Return"); }},
        {[] { return Selector() == nullptr && Docs().size() == 1; }, [] {
             // Dropped as the Finder drops a file on a window.
             const std::string folder = MakePathFromSystem("Resources\\Textures\\Texelworks");
             const T_DROPPED_FILE file{folder.c_str(), "Rings.tga"};
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&file));
         }},
        {[] { return TextureDoc() != nullptr; }, [] {
             // Moved inside the main window, off the first, and made smaller, so the places
             // differ and the whole window fits the picture.
             IMoveWindow(TextureDoc()->window, 150, 40, 1);
             SizeWindow(TextureDoc()->window, 230, 220);
             // The pointer is parked in the bottom right corner of the 800 by 600 screen, away
             // from the window about to be pictured.
             platform::PushMotionEvent(790, 590);
         }},
        Pause(4),
        {[] { return true; }, [&] {
             // This is what the second session is held against, taken after the move and the
             // sizing.
             before = Docs();
             const T_RPOS p = TextureDoc()->window->pos;
             // The size is cut to 320 by 240, the largest picture the checks at the end accept.
             CaptureNext({p.x, p.y, std::min<int16_t>(p.w, 320), std::min<int16_t>(p.h, 240)});
         }},
        {[&] { return Captured(); }, [&] {
             // Stored at once, because the next capture reuses the same members.
             shots.push_back({captured, capturerect});
             // The hot spot marker shown, then a double click on the view's middle.
             SendWindowMessage(TextureDoc()->window, 0x60A, APP_MENU_MESSAGE, nullptr);
             const t_gadget *view = TextureDoc()->view;
             *at = {view->screen.x + view->screen.w / 4, view->screen.y + view->screen.h / 4};
             // Repeats the scaling from view to texture in whole numbers. A view 200 wide gives 50
             // * 128 / 200 = 32, one 202 wide gives 50 * 128 / 202 = 31, hence the tolerance of
             // one in the final check.
             expected = {int16_t(view->screen.w / 4 * 128 / view->screen.w), int16_t(view->screen.h / 4 * 128 / view->screen.h)};
             platform::PushMotionEvent(at->first, at->second);
         }},
        Pause(2),
        {[] { return true; }, [at] {
             // A double click is two full presses, the first with click count 1 and the second
             // with 2, at a place the pointer has already reached.
             for (uint8_t clicks : {1, 2}) {
                 platform::PushButtonEvent(platform::BUTTON_LEFT, true, clicks, at->first, at->second);
                 platform::PushButtonEvent(platform::BUTTON_LEFT, false, clicks, at->first, at->second);
             }
         }},
        {[] { return TextureDoc() != nullptr && TextureDoc()->window->state & WS_MODIFIED; }, [&] {
             const auto *t = static_cast<const T_TEXTURE *>(TextureDoc()->resource);
             hotspot = {t->hotx, t->hoty};
             // The arrows move it while the view has the keyboard: right twice, up once.
             Key("Right");
             Key("Right");
             Key("Up");
         }},
        {[&] {
             // Waits until all three keys have been handled: two texels right, and one up, which
             // lowers y.
             const auto *t = static_cast<const T_TEXTURE *>(TextureDoc()->resource);
             return t->hotx == hotspot.first + 2 && t->hoty == hotspot.second - 1;
         },
         [] {
             // And back where the double click put it, for the picture.
             Key("Left");
             Key("Left");
             Key("Down");
         }},
        {[&] {
             const auto *t = static_cast<const T_TEXTURE *>(TextureDoc()->resource);
             // The picture may be taken only once the marker is back, or it would depend on how
             // quickly the keys were handled.
             return t->hotx == hotspot.first && t->hoty == hotspot.second;
         },
         [] {
             platform::PushMotionEvent(790, 590);
         }},
        Pause(3),
        {[] { return true; }, [&] {
             const T_RPOS p = TextureDoc()->window->pos;
             CaptureNext({p.x, p.y, std::min<int16_t>(p.w, 320), std::min<int16_t>(p.h, 240)});
         }},
        {[&] { return Captured(); }, [&] {
             shots.push_back({captured, capturerect});
             // Eight levels from the context menu's count, then the levels side by side: the
             // window fits them.
             SendWindowMessage(TextureDoc()->window, TWC_MIPS + 8, APP_MENU_MESSAGE, nullptr);
             SendWindowMessage(TextureDoc()->window, 0x607, APP_MENU_MESSAGE, nullptr);
         }},
        Pause(3),
        {[] { return true; }, [&] {
             const T_RPOS p = TextureDoc()->window->pos;
             mipsize = {p.w, p.h};
             const auto *t = static_cast<const T_TEXTURE *>(TextureDoc()->resource);
             int32_t w = 10;
             // The side of level l is 1 << l, and narrow levels still take 10 pixels. Levels 0 to
             // 7 give 10 four times, then 18, 34, 66 and 130, which is 288, and 298 with the 10 at
             // the start.
             for (int32_t l = t->smalllod; l <= t->largelod; l++) {
                 w += std::max(10, (1 << l) + 2);
             }
             // The sum covers the inside of the window. The difference between its outer and its
             // user width adds the frame.
             mipwidth = int16_t(w + p.w - TextureDoc()->window->user.w);
             miplevels = t->largelod - t->smalllod + 1;
             CaptureNext({p.x, p.y, std::min<int16_t>(p.w, 320), std::min<int16_t>(p.h, 240)});
         }},
        {[&] { return Captured(); }, [&] {
             shots.push_back({captured, capturerect});
             // The main window's bottom: its info bar.
             const T_RPOS p = Main()->pos;
             // The lowest 48 lines of the main window, from its left edge.
             CaptureNext({p.x, int16_t(p.y + p.h - 48), 320, 48});
         }},
        {[&] { return Captured(); }, [&] {
             shots.push_back({captured, capturerect});
             // Back to the single view, and saved with Ctrl+S as the keys reach it: the
             // modified mark goes, the tool's state keeps the hot spot for the session.
             SendWindowMessage(TextureDoc()->window, 0x607, APP_MENU_MESSAGE, nullptr);
             SendWindowMessage(TextureDoc()->window, 0x60A, APP_MENU_MESSAGE, nullptr);
             // The side by side view had fitted the window to the levels. The size noted earlier
             // is restored, or the comparison after the second log-in would fail.
             SizeWindow(TextureDoc()->window, 230, 220);
             // The mark is cleared on the window itself and nothing is written to the texture's
             // file. A modified document would raise the save question and hold up the log-off.
             TextureDoc()->window->state &= ~WS_MODIFIED;
         }},
    });
    steps = Then(steps, LogOff());
    bool setup = false;
    std::string session;
    // Waits until no session is current and the log-in window is back, so that the closing session
    // has written its files.
    steps = Then(steps, {{[] { return _SessionBase.current == nullptr && IsWindow(IFindWindow("Log In")); }, [&] {
                              const fs::path tools = SessionFolder().parent_path() / "Tools";
                              setup = fs::exists(tools / "Texelworks1.icfg");
                              // Read between the two sessions, while the file still tells what the
                              // first one left behind.
                              session = Read(tools / "session.ini");
                          }}});
    steps = Then(steps, LogIn());
    steps = Then(steps, {
        {[] { return SessionOpen() && Tool() != nullptr && Docs().size() == 2; }, [&] { after = Docs(); }},
        QuitWhen([] { return true; }),
    });
    // The screen size is fixed because the parked pointer and the golden pictures depend on it.
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
    // A step whose condition never came true leaves this count short, and its value tells how far
    // the run got.
    ASSERT_EQ(reached, steps.size());

    // Once, although two sessions ran: the plug-in is registered for the program and not for the
    // session.
    EXPECT_EQ(Logged("RegisterPluginApplications: Texelworks registered from Plugins\\Texelworks.vap"), 1u);
    EXPECT_TRUE(listed) << "Applications > Plug-ins > Texelworks";
    EXPECT_TRUE(selected) << "the clicked icon named the file";
    // The count is asserted before the entries are indexed, here as for the pictures and the
    // restored documents.
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].title, "debian.bmp");
    EXPECT_EQ(before[0].kind, TEXDOC_IMAGE);
    EXPECT_EQ(before[1].title, "Rings.tga");
    EXPECT_EQ(before[1].kind, TEXDOC_TEXTURE);
    ASSERT_EQ(shots.size(), 4u);
    const char *goldens[4] = {"texelworks_texture.tga", "texelworks_hotspot.tga", "texelworks_mips.tga",
                              "texelworks_infobar.tga"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_LE(shots[i].rect.w, 320);
        EXPECT_LE(shots[i].rect.h, 240);
        goldentest::ExpectGolden(goldens[i], shots[i].pixels, uint16_t(shots[i].rect.w), uint16_t(shots[i].rect.h));
    }
    // A 128 x 128 texture shown in the view: the double click at a quarter is texel 32 or so.
    EXPECT_EQ(hotspot, expected);
    // Ties the result to a fixed number as well. The expected value comes from the view's own size
    // and would follow a view of the wrong size.
    EXPECT_NEAR(hotspot.first, 32, 1);
    EXPECT_NEAR(hotspot.second, 32, 1);
    // The levels side by side: 10 + the sum of max(10, side + 2) wide, with the chrome.
    EXPECT_GE(miplevels, 7);
    EXPECT_EQ(mipsize.first, mipwidth);
    EXPECT_TRUE(setup) << "the log-off closed the tool, which wrote its set-up";
    EXPECT_NE(session.find("RUN=Texelworks,"), std::string::npos) << "the session starts the tool again";
    // The tool's start is logged twice under the same instance name and number, so the session
    // brings it back as the same instance.
    EXPECT_EQ(Logged("Starting application Texelworks1 [1]"), 2u) << "once picked, once by the session";
    ASSERT_EQ(after.size(), before.size());
    // Compared index by index, so the order of the name list must survive as well as the places
    // and the ids.
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(after[i].title, before[i].title) << i;
        EXPECT_EQ(after[i].kind, before[i].kind) << i;
        EXPECT_EQ(after[i].id, before[i].id) << i;
        EXPECT_EQ(after[i].place.x, before[i].place.x) << i;
        EXPECT_EQ(after[i].place.y, before[i].place.y) << i;
        EXPECT_EQ(after[i].place.w, before[i].place.w) << i;
        EXPECT_EQ(after[i].place.h, before[i].place.h) << i;
    }
}

}  // namespace

namespace {

// The Treerover's "Edit resource" on a texture of the generated content: the walker's edit
// starts "Texelworks", registered by the plug-in loader, on the texture's file, which opens
// as a texture document; a second edit while it is open goes to the same instance.
TEST_F(TexelworksProgram, TheTreeroversEditResourceOpensTheTextureInTexelworks)
{
    KeepPlugins({"Texelworks"});
    ToolsFirst();
    std::string file;
    uint32_t instances = 0;
    std::vector<Doc> docs;
    // Opened inside a step and held until both edits have been taken up, since the walker's
    // callback works on it.
    T_TEXTURE *texture = nullptr;
    std::vector<Step> steps = Then(LogIn(), {
        {desktopsteps::ToolsOpen, [&] {
             const std::string path = std::string(MakePathFromSystem("Resources\\Textures\\Texelworks")) + "Checker.tga";
             texture = reinterpret_cast<T_TEXTURE *>(
                 OpenResource(&_LimnerBase.display->textures, path.c_str(), TEX_OPEN_CONVERT, 0));
             // The name is copied now because the texture has been released by the time the checks
             // run.
             file = texture != nullptr && texture->name.text != nullptr ? texture->name.text : "";
             LimnerWalkerCallback(texture, WALKER_EDIT, 0, nullptr);
         }},
        {[] { return Tool() != nullptr && Docs().size() == 1; }, [&] {
             LimnerWalkerCallback(texture, WALKER_EDIT, 0, nullptr);
         }},
        {[] { return Docs().size() == 2; }, [&] {
             docs = Docs();
             instances = uint32_t(PluginRun::WindowsNamed(TEXELWORKS_NAME).size());
             // Released once both documents are open, so the tool has no more need of this
             // texture.
             RemoveResource(&texture->resource);
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    // The resource's name must lead back to the file, because the tool is started on a file and
    // not on the texture in memory.
    EXPECT_NE(file.find("Checker.tga"), std::string::npos) << file;
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].title, "Checker.tga");
    EXPECT_EQ(docs[0].kind, TEXDOC_TEXTURE);
    EXPECT_EQ(docs[1].kind, TEXDOC_TEXTURE);
    EXPECT_EQ(instances, 1u) << "the second file went to the open instance";
}

}  // namespace

namespace {

// The save prompt of a modified texture, answered with a click on its button: Cancel during
// a log-off refuses the session's close and the document stays; No closes it unsaved.
t_Window *Box()
{
    // The question is a child of the document's window and is found by its title. The list node is
    // the start of the window record, which is what allows the cast.
    T_TEXTURE_DOC *doc = TextureDoc();
    t_Node *n = doc != nullptr ? FindNode(doc->window->children.head, "Unsaved document") : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<t_Window *>(n) : nullptr;
}

t_gadget *Button(uint32_t item)
{
    t_Window *box = Box();
    t_gadget *g = box != nullptr ? FindGadgetByItemCode(box, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// The name becomes part of the test's name, the item is the button to press, and the last field
// chooses between logging off and closing the one document.
struct AnswerCase {
    const char *name;
    uint32_t item;
    bool logoff;
};

class TexelworksSavePrompt : public TexelworksProgram, public testing::WithParamInterface<AnswerCase> {};

// The texture is modified by a real double click, then closed in the way the case asks. The answer
// is clicked with the mouse, so the box must really be on screen and take input.
TEST_P(TexelworksSavePrompt, TheAnswerDecidesTheModifiedTexture)
{
    const AnswerCase &c = GetParam();
    KeepPlugins({"Texelworks"});
    ToolsFirst();
    bool asked = false, left = false;
    std::string text;
    uint32_t state = 0;
    std::vector<Step> steps = Then(LogIn(), Pick("Texelworks", "Plug-ins"));
    steps = Then(steps, {
        {[] { return Tool() != nullptr; }, [] {
             const std::string folder = MakePathFromSystem("Resources\\Textures\\Texelworks");
             const T_DROPPED_FILE file{folder.c_str(), "Checker.tga"};
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&file));
         }},
        {[] { return TextureDoc() != nullptr; }, [] {
             const t_gadget *view = TextureDoc()->view;
             // The pointer is moved some frames before the click, so the view is already under it
             // when the button goes down.
             platform::PushMotionEvent(view->screen.x + 20, view->screen.y + 20);
         }},
        Pause(2),
        {[] { return true; }, [] {
             // A double click sets the hot spot: the document is modified.
             const t_gadget *view = TextureDoc()->view;
             for (uint8_t clicks : {1, 2}) {
                 platform::PushButtonEvent(platform::BUTTON_LEFT, true, clicks, view->screen.x + 20, view->screen.y + 20);
                 platform::PushButtonEvent(platform::BUTTON_LEFT, false, clicks, view->screen.x + 20, view->screen.y + 20);
             }
         }},
        {[] { return TextureDoc() != nullptr && (TextureDoc()->window->state & WS_MODIFIED) != 0; }, [&c] {
             // A log-off asks every window to close and can be refused as a whole. The message
             // goes to this one document and leaves the session alone.
             if (c.logoff) {
                 RequestLogOff();
             } else {
                 SendWindowMessage(TextureDoc()->window, 0, ACT_TERMINATE, nullptr);
             }
         }},
        {[&c] { return Button(c.item) != nullptr; }, [&] {
             asked = true;
             // Moved to the button's middle first and clicked after a pause. The click looks the
             // button up again rather than trusting a pointer kept from this step.
             platform::PushMotionEvent(Button(c.item)->screen.x + Button(c.item)->screen.w / 2,
                                       Button(c.item)->screen.y + Button(c.item)->screen.h / 2);
         }},
        Pause(2),
        {[&c] { return Button(c.item) != nullptr; }, [&c] {
             const t_gadget *g = Button(c.item);
             const int32_t x = g->screen.x + g->screen.w / 2, y = g->screen.y + g->screen.h / 2;
             platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, x, y);
             platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, x, y);
         }},
        {[&c] {
             // The box must be gone and the session open again. For No the document must have
             // closed as well; for Cancel it is not waited for here, since its staying is what the
             // test checks.
             return Box() == nullptr && _SessionBase.state == SESSION_OPEN &&
                    (c.item == REQ_ITEM_CANCEL || TextureDoc() == nullptr);
         },
         [] {}},
        Pause(4),
        {[] { return true; }, [&] {
             // Read after a few more frames, so that a late close would still be noticed, and
             // before quitting, which changes the session's state.
             state = _SessionBase.state;
             left = TextureDoc() != nullptr;
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps), 1);
    ASSERT_EQ(reached, steps.size());
    EXPECT_TRUE(asked);
    // Checks both cases at once: true is expected for Cancel and false for No.
    EXPECT_EQ(left, c.item == REQ_ITEM_CANCEL) << "Cancel keeps the texture";
    if (c.logoff) {
        // The log shows that the refusal ended the log-off, and did so once. Closing a single
        // document never starts one.
        EXPECT_EQ(Logged("Closing session Tools [0] canceled, not all windows could be closed"), 1u);
    }
    EXPECT_EQ(state, uint32_t(SESSION_OPEN));
}

// The third argument turns the name field into the test's suffix. Test names take letters, digits
// and underscores, so the names are written without spaces.
INSTANTIATE_TEST_SUITE_P(Answers, TexelworksSavePrompt,
                         testing::Values(AnswerCase{"No", REQ_ITEM_ABORT, false},
                                         AnswerCase{"CancelAtLogOff", REQ_ITEM_CANCEL, true}),
                         [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

}  // namespace
