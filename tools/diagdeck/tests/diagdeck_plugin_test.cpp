// The plug-in build, opened beside the built-in: its one export, its own instance, and the devices window's two sliders
// that only it has.
#include <gtest/gtest.h>

#include "application/application.h"
#include "gadget/gadget.h"
#include "platform/library.h"
#include "tools/diagdeck/tests/diagdeck_fixture.h"

namespace {

using namespace diagtest;

t_Window *ChildTitled(t_Window *parent, const char *title)
{
    for (t_Node *n = parent->children.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr && std::strcmp(n->name, title) == 0) {
            return reinterpret_cast<t_Window *>(n);
        }
    }
    return nullptr;
}

TEST_F(DiagdeckTest, ThePluginBuildOpensBesideTheBuiltInWithTheDeviceSliders)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(platform::ListLibraryFunctions(ZVX_DIAGDECK_PLUGIN, &names, &error)) << error;
    EXPECT_EQ(names, std::vector<std::string>{"Dll_OpenDiagdeckWindow"});
    platform::Library *library = platform::OpenLibrary(ZVX_DIAGDECK_PLUGIN, &error);
    ASSERT_NE(library, nullptr) << error;
    auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, "Dll_OpenDiagdeckWindow"));
    ASSERT_NE(open, nullptr);
    RegisterSessionApplication(AddApplication("Diagdeck Plug-in", open, "AppDiagdeckIcons"));

    t_Window *builtin = OpenDiagdeck();
    t_Window *plugin = Start("Diagdeck Plug-in", 100, 100, 200, 60);
    ASSERT_TRUE(IsWindow(plugin));
    EXPECT_NE(plugin, builtin);
    EXPECT_EQ(Start("Diagdeck Plug-in"), nullptr) << "one plug-in Diagdeck";

    Pick(DIAG_DEVICES_ITEM);
    SendWindowMessage(plugin, DIAG_DEVICES_ITEM, APP_MENU_MESSAGE, nullptr);
    t_Window *ours = DiagWindowOfKind(DIAG_DEVICES);
    ASSERT_NE(ours, nullptr);
    t_Window *theirs = ChildTitled(plugin, ours->node.name);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(FindGadgetByItemCode(ours, 2), nullptr) << "the program's window has no sliders";
    for (uint32_t item : {2u, 3u}) {
        t_gadget *slider = FindGadgetByItemCode(theirs, item);
        ASSERT_NE(slider, nullptr) << item;
        EXPECT_EQ(slider->type, GADGET_TYPE_SLIDER);
    }
    SendWindowMessage(plugin, 0, ACT_TERMINATE, nullptr);
    EXPECT_TRUE(IsWindow(builtin)) << "the built-in stays";
}

}  // namespace
