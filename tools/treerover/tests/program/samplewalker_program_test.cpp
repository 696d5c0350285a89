// The plug-in Treerover's sample walker in the whole program, headless: a sample the installation
// generates loaded by the sound module, the log-in, the start menu's "Treerover Plug-in" picked
// with the pointer, "Resources" and "Samples" opened by double clicks on their lines, the sample's
// line clicked and double clicked: it plays through the spu on OpenAL Soft's null device and its
// page reads "Play "; the "Samples" type's page prints the voice summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/application.h"
#include "exec/resources.h"
#include "gadget/tree.h"
#include "intuition/tests/harness.h"
#include "intuition/window.h"
#include "limner/font.h"
#include "main/mainloop.h"
#include "main/tests/desktop_steps.h"
#include "main/tests/treerover_steps.h"
#include "spu/spu.h"
#include "spusound/spusound.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/treerover.h"
#include "tools/walker/walker.h"
#include "tools/walker/walkerwindow.h"

namespace {

using desktopsteps::Step;
using desktopsteps::Then;
using treeroversteps::Click;
using treeroversteps::PrintedText;

constexpr const char *kPlugin = "Treerover Plug-in";
constexpr const char *kSample = "Sine1k";   // a sample the installation generates

t_Window *Plugin()
{
    return FindAppWindow(kPlugin);
}

T_TREEROVER *PluginRecord()
{
    t_Window *w = Plugin();
    return w != nullptr ? reinterpret_cast<T_TREEROVER *>(w->appdata) : nullptr;
}

t_Tree *PluginTree()
{
    T_TREEROVER *r = PluginRecord();
    return r != nullptr && r->tree != nullptr ? static_cast<t_Tree *>(r->tree->typedata) : nullptr;
}

T_TREE_ENTRY *ChildNamed(T_TREE_ENTRY *e, const char *name)
{
    for (t_Node *n = e != nullptr ? e->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && std::string(n->name) == name) {
            return reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    return nullptr;
}

T_TREE_ENTRY *SamplesEntry()
{
    t_Tree *tree = PluginTree();
    if (tree == nullptr || IsListEmpty(&tree->contents)) {
        return nullptr;
    }
    T_TREE_ENTRY *resources = ChildNamed(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head), "Resources");
    for (t_Node *n = resources != nullptr ? resources->children.head : nullptr; n != nullptr && n->succ != nullptr;
         n = n->succ) {
        if (reinterpret_cast<T_TREE_ENTRY *>(n)->data == GetResourceHandler(RT_SAMPLES)) {
            return reinterpret_cast<T_TREE_ENTRY *>(n);
        }
    }
    return nullptr;
}

T_TREE_ENTRY *SampleEntry()
{
    return ChildNamed(SamplesEntry(), kSample);
}

// The screen point of the entry's line in the plug-in's tree; false while it is not shown.
bool LineOf(const T_TREE_ENTRY *e, int32_t &x, int32_t &y)
{
    t_Tree *tree = PluginTree();
    T_TREEROVER *r = PluginRecord();
    if (tree == nullptr || e == nullptr || r == nullptr) {
        return false;
    }
    uint32_t found = 0;
    const int32_t line = int32_t(GetBranchOffset(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head),
                                                 const_cast<T_TREE_ENTRY *>(e), &found)) -
                         tree->top;
    if (found == 0 || line < 0 || line >= tree->visible) {
        return false;
    }
    x = r->tree->screen.x + r->tree->screen.w / 2;
    y = r->tree->screen.y + line * TreeLineHeight() + TreeLineHeight() / 2;
    return true;
}

T_SAMPLE_WALKER *SoundWalkerOf()
{
    t_Window *w = Plugin();
    for (t_Node *n = w != nullptr ? w->children.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && std::string(n->name) == SOUND_WALKER_NAME) {
            return reinterpret_cast<T_SAMPLE_WALKER *>(WalkerViewOf(reinterpret_cast<t_Window *>(n)));
        }
    }
    return nullptr;
}

class SampleWalkerRun : public desktopsteps::StepRun {};

TEST_F(SampleWalkerRun, TheStartMenuOpensThePlugInWhoseDoubleClickPlaysASample)
{
    ToolsFirst();
    t_Sample *sample = nullptr;
    std::string page, summary;
    int32_t x = 0, y = 0;
    // The sound module loads the installation's sample, as the sound tools do, before the pick.
    std::vector<Step> steps = Then(LogIn(), {{[] { return true; },
                                              [&] {
                                                  InitSpuSound();
                                                  sample = reinterpret_cast<t_Sample *>(
                                                      OpenResource(&_SoundBase.samples.list, kSample, 0, 0));
                                              }}});
    steps = Then(steps, Pick(kPlugin, "Plug-ins"));
    const auto resources = [] {
        t_Tree *tree = PluginTree();
        return tree != nullptr && !IsListEmpty(&tree->contents)
                   ? ChildNamed(reinterpret_cast<T_TREE_ENTRY *>(tree->contents.head), "Resources")
                   : nullptr;
    };
    steps = Then(steps, {
        {[] {
             T_TREEROVER *r = PluginRecord();
             return r != nullptr && PluginTree() != nullptr && SoundWalkerOf() != nullptr &&
                    (r->status & (TREEROVER_PATH_PENDING | TREEROVER_REBUILD)) == 0;
         },
         [] {}},
        // "Resources" and the "Samples" type opened by a double click on each line.
        {[&] { return LineOf(resources(), x, y); }, [&] { Click(x, y, 2); }},
        {[&] { return LineOf(SamplesEntry(), x, y); }, [&] { Click(x, y, 2); }},
        {[&] { return LineOf(SampleEntry(), x, y); }, [&] { Click(x, y); }},
        {[&] { return SoundWalkerOf()->current == sample && sample != nullptr; }, [&] { Click(x, y, 2); }},
        {[&] { return (sample->flags & SMP_PLAYING) != 0; },
         [&] {
             T_SAMPLE_WALKER *w = SoundWalkerOf();
             page = PrintedText([w] { w->info->display(w->view.window, w->info); });
             summary = PrintedText([] {
                 SetConsoleXY(0, 0);
                 _ResourceBase.handlers.walker(GetResourceHandler(RT_SAMPLES), WALKER_SHOW, 0, nullptr);
             });
             KeyOffSample(sample);
             RequestQuit();
         }},
    });
    EXPECT_EQ(Drive(steps), 1);
    EXPECT_EQ(reached, steps.size());
    ASSERT_NE(sample, nullptr) << "the installation's " << kSample;
    EXPECT_NE(page.find("Flags\t\t: Play \n"), std::string::npos) << page;
    EXPECT_NE(page.find("SRate\t\t: "), std::string::npos) << page;
    EXPECT_EQ(summary.rfind("Path\t\t\t:", 0), 0u) << summary;
    EXPECT_NE(summary.find("N free\t: 31\nPlayMask\t: "), std::string::npos) << summary;
}

}  // namespace
