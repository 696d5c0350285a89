// The resources, limner and sound walkers in the whole program, headless: the "Tools" session,
// the Treerover from the start menu, the generated chimes loaded (one alone, two in a bank);
// "Resources" lists the loaded fonts, texture banks and sounds; "IntuitionIcons" chosen with the
// pointer shows its bank page and picture in the "Limner Walker"; the lone chime double-clicked
// plays on the null device; a screenshot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "application/appcommands.h"
#include "exec/resources.h"
#include "gadget/texture.h"
#include "gadget/tree.h"
#include "intuition/tests/harness.h"
#include "intuition/window.h"
#include "limner/bank.h"
#include "limner/clip.h"
#include "limner/display.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/treerover_steps.h"
#include "platform/events.h"
#include "sound/csound.h"
#include "sound/group.h"
#include "sound/manager.h"
#include "sound/resources.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"

namespace resourceswalkerprogram {

using desktopsteps::ChildOf;
using desktopsteps::Step;
using desktopsteps::Then;
using treeroversteps::Click;
using treeroversteps::FollowTree;
using treeroversteps::PrintedText;
using treeroversteps::TreeLine;

// Drives the running desktop through a list of steps, each a condition to wait for and an action
// to run once it holds. The chimes are loaded before the tree is rebuilt, and a branch is selected
// and opened before anything below it is clicked. Tree entries are looked up again at each use, so
// no step keeps an entry pointer across the rebuild. What the steps see is copied into locals and
// checked after the run, when the Treerover window is gone.
constexpr uint16_t kChimeOpen = uint16_t(SND_RAM_AT_LOCK | RF_LOCKONADD);

T_TREE_ENTRY *Resources() { return ChildOf(TreeroverRoot(), "Resources"); }

// Finds a branch by the resource handler its data points to, not by its label. The walk stops at
// the node without a successor, which is the list's end marker and not an entry, so an empty list
// gives null.
T_TREE_ENTRY *HandlerEntry(uint16_t type)
{
    T_TREE_ENTRY *r = Resources();
    for (t_Node *n = r != nullptr ? r->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_TREE_ENTRY *>(n)->data == GetResourceHandler(type)) {
            return reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    return nullptr;
}

T_TREE_ENTRY *Banks() { return HandlerEntry(RT_TEXTURE_BANKS); }
T_TREE_ENTRY *Icons() { return ChildOf(Banks(), "IntuitionIcons"); }
T_TREE_ENTRY *Sounds() { return HandlerEntry(RT_SND); }
T_TREE_ENTRY *Chime() { return ChildOf(Sounds(), "Chime1"); }

// Null passes through. The cast is unchecked, so the resource has to come from one of the sound
// manager's lists.
cSound *SoundOf(T_RESOURCE *r)
{
    return r != nullptr ? static_cast<cSound *>(reinterpret_cast<T_SOUND_RESOURCE *>(r)->object) : nullptr;
}

// Set by LoadChimes and polled by the step that waits for playback. If the open fails it stays
// null, that step is not passed, and the count in reached falls short.
cSound *chime = nullptr;

// The two other chimes in the bank "WalkerChimes", the first alone in "Snds".
void LoadChimes()
{
    chime = SoundOf(OpenResource(&_SoundManager.snds, "Walker\\Chime1", kChimeOpen, 0));
    T_RESOURCE *bank = CreateResource(&_SoundManager.banks, "WalkerChimes", nullptr, 0);
    // The downcast to cSoundBank holds because this resource was created in the banks list.
    // Without a bank the loop is skipped.
    if (auto *b = static_cast<cSoundBank *>(SoundOf(bank))) {
        for (const char *name : {"Walker\\Chime2", "Walker\\Chime3"}) {
            b->AddSound(SoundOf(OpenResource(&_SoundManager.snds, name, kChimeOpen, 0)));
        }
    }
}

// A missing branch gives an empty list, so a failed lookup shows up in the expectations after the
// run. An entry without a name still takes its place, as an empty string.
std::vector<std::string> Names(const T_TREE_ENTRY *e)
{
    std::vector<std::string> out;
    for (t_Node *n = e != nullptr ? e->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        out.emplace_back(n->name != nullptr ? n->name : "");
    }
    return out;
}

// Compares whole names: "Chime1" does not match "Walker\Chime1".
bool Holds(const std::vector<std::string> &names, const std::string &name)
{
    for (const std::string &n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

std::string LimnerPage()
{
    return PrintedText([] {
        // Set inside the captured call, so the page does not print under whatever clip was in
        // force before.
        SetClip(0, 0, 640, 480);
        PrintLimnerWalkerPage(LimnerWalker(), 0, 0);
    });
}

class ResourcesWalkerRun : public desktopsteps::StepRun {};

TEST_F(ResourcesWalkerRun, TheResourcesRootTheBankPageAndADoubleClickedChime)
{
    ToolsFirst();
    // The steps capture these by reference, so they must outlive Drive.
    std::vector<std::string> fonts, banks, sounds, soundbanks;
    std::string page;
    bool picture = false, shown = false, played = false;
    std::vector<Step> steps = Then(LogIn(), Pick("Treerover"));
    steps = Then(steps, {
        {[] { return TreeroverWindow() != nullptr && TreeroverRoot() != nullptr; },
         [] {
             LoadChimes();
             // Sent after the loading, so that the rebuilt tree can list the new sounds; the next
             // step waits for the chime's entry.
             SendWindowMessage(TreeroverWindow(), TR_REBUILD, APP_MENU_MESSAGE, nullptr);
         }},
        {[] { return Chime() != nullptr; },
         [&] {
             fonts = Names(HandlerEntry(RT_FONTS));
             banks = Names(Banks());
             sounds = Names(Sounds());
             soundbanks = Names(HandlerEntry(RT_SNDS_BANK));
         }},
    });
    // Used only in the failure message: a reached count below this index means the run stopped in
    // the log-in or the loading, before any branch was followed.
    const size_t follow = steps.size();
    // Each branch opened, then a pass for its lines to settle before the next click.
    const auto open = [](std::function<T_TREE_ENTRY *()> entry) {
        // The steps run long after this call has returned, so each one holds its own copy of
        // entry. The entry must already be the current one, which is why FollowTree comes first;
        // otherwise the first condition keeps waiting.
        return std::vector<Step>{
            {[entry] { return entry() != nullptr && TreeroverCurrentEntry() == entry(); },
             [entry] {
                 int32_t x = 0, y = 0;
                 TreeLine(entry(), x, y);
                 platform::PushMotionEvent(x, y);
             }},
            {[] { return CurrentWindowManager()->under == TreeroverWindow(); },
             [entry] {
                 // The line's position is worked out again, as it may have moved since the motion
                 // event.
                 int32_t x = 0, y = 0;
                 TreeLine(entry(), x, y);
                 Click(x, y, 2);
             }},
            {[entry] { return (entry()->flags & TREE_ENTRY_OPEN) != 0; }, [] {}},
            {[] { return true; }, [] {}},
        };
    };
    steps = Then(steps, FollowTree({Resources, Banks}));
    steps = Then(steps, open(Banks));
    steps = Then(steps, FollowTree({Icons}));
    steps.push_back({[] { return Icons() != nullptr && LimnerWalker() != nullptr && LimnerWalker()->current == Icons()->data; },
                     [&] {
                         t_Window *w = LimnerWalkerWindow();
                         // Either bit set counts as not shown.
                         shown = w != nullptr && (w->state & (WS_HIDDEN | WS_MINIMISED)) == 0;
                         const auto *view = static_cast<const T_TEXTURE_GADGET *>(LimnerWalker()->texture->typedata);
                         picture = view->mode == TEXTURE_MODE_BANK && view->bank == Icons()->data;
                         // Taken now, while the walker still exists.
                         page = LimnerPage();
                     }});
    steps = Then(steps, FollowTree({Sounds}));
    steps = Then(steps, open(Sounds));
    steps = Then(steps, FollowTree({Chime}));
    // The double-click is spelled out here because open also waits for TREE_ENTRY_OPEN; for the
    // chime, the sign of success is that it plays.
    steps.push_back({[] { return Chime() != nullptr && TreeroverCurrentEntry() == Chime(); },
                     [] {
                         int32_t x = 0, y = 0;
                         TreeLine(Chime(), x, y);
                         platform::PushMotionEvent(x, y);
                     }});
    steps.push_back({[] { return CurrentWindowManager()->under == TreeroverWindow(); },
                     [] {
                         int32_t x = 0, y = 0;
                         TreeLine(Chime(), x, y);
                         Click(x, y, 2);
                     }});
    // The chime has to last until a pass polls it.
    steps.push_back({[] { return chime != nullptr && chime->IsPlaying(); },
                     [&] {
                         played = true;
                         platform::PushKeyEvent("F11", true, 0);
                     }});
    steps = Then(steps, {
        {[] { return true; }, [] { platform::PushKeyEvent("F11", false, 0); }},
        // The Treerover closed before the end: its walkers' windows and icon banks go while the systems run.
        {[this] { return !Shot().empty(); },
         [] { SendWindowMessage(TreeroverWindow(), 0, ACT_TERMINATE, nullptr); }},
        {[] { return TreeroverWindow() == nullptr; }, [] { RequestQuit(); }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size()) << "the tree is followed from step " << follow;
    EXPECT_TRUE(Holds(fonts, "MS Sans Serif8")) << "the loaded fonts";
    EXPECT_TRUE(Holds(banks, "IntuitionIcons")) << "the loaded texture banks";
    EXPECT_TRUE(Holds(sounds, "Chime1")) << "the loaded sounds";
    // Chime2 went into the bank, yet it must be listed among the single sounds too.
    EXPECT_TRUE(Holds(sounds, "Chime2"));
    EXPECT_TRUE(Holds(soundbanks, "WalkerChimes"));
    EXPECT_TRUE(shown) << "the Limner Walker window shows";
    EXPECT_TRUE(picture) << "its picture is the bank";
    // Searching backwards from position 0 can match only at the start, so the page must begin with
    // this line; the next check accepts its text anywhere.
    EXPECT_EQ(page.rfind("Width,Height\t: ", 0), 0u) << page;
    EXPECT_NE(page.find("N Image\t\t: "), std::string::npos) << page;
    EXPECT_TRUE(played) << "the chime plays on the null device";
    ASSERT_FALSE(Shot().empty());
    KeepShot("resourceswalker_screenshot");
}

}  // namespace resourceswalkerprogram
