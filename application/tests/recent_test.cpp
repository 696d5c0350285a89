// Recent files, the menu helpers and resource folder names.
#include "application/tests/app_fixture.h"
#include "intuition/menu.h"

namespace {

using apptest::AppTest;

// Starts one application and works on the state that LoadApplication leaves in the record. The
// tests share its window and its list of recent files, which has no types until a test adds one.
class Recent : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        def = AddApplication("Editor", OpenTestWindow, "");
        // LoadApplication looks among the registered applications, so the definition has to be
        // linked to a registered entry before the call below.
        Register("Editor")->definition = def;
        T_CREATE_APPLICATION record{};
        ASSERT_NE(LoadApplication("Editor", &record), nullptr);
        state = record.state;
    }
    // Lists the paths from head to tail, which is oldest first. The type must already have been
    // added: FindRecentFileType returns null for an unknown one, and the result is used unchecked.
    std::vector<std::string> Paths(uint8_t type)
    {
        std::vector<std::string> out;
        T_RECENT_FILE_TYPE *list = FindRecentFileType(&state->recentfiles, type);
        // The node without a successor is the end marker, not an entry, so the loop stops before
        // reading its name.
        for (t_Node *n = list->files.head; n->succ != nullptr; n = n->succ) {
            out.emplace_back(n->name);
        }
        return out;
    }
    T_APPLICATION_DEF *def = nullptr;
    APPLICATION_STATE *state = nullptr;
};

TEST_F(Recent, AFullListDropsItsOldestAndAKnownPathMovesToTheEnd)
{
    EXPECT_EQ(AddRecentFile(state, "C:\\a.txt", 1), nullptr) << "no list of the type yet";
    // The last argument is the capacity: with 4, the fifth path added below pushes out C:\1.
    T_RECENT_FILE_TYPE *list = AddRecentFileType(state, 1, 4);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->node.name, "recent file type list");
    EXPECT_EQ(AddRecentFileType(state, 1, 4), list) << "the same type is the same list";
    AddRecentFileType(state, 2, 9);
    for (const char *p : {"C:\\1", "C:\\2", "C:\\3", "C:\\4"}) {
        ASSERT_NE(AddRecentFile(state, p, 1), nullptr) << p;
    }
    AddRecentFile(state, "C:\\5", 1);
    EXPECT_EQ(Paths(1), (std::vector<std::string>{"C:\\2", "C:\\3", "C:\\4", "C:\\5"}));
    // The lower-case drive letter still matches the stored path. As this moves an entry and adds
    // none, the full list loses nothing.
    T_RECENT_FILE *moved = AddRecentFile(state, "c:\\3", 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved->path.text, "C:\\3") << "the entry kept, not a copy";
    EXPECT_EQ(Paths(1), (std::vector<std::string>{"C:\\2", "C:\\4", "C:\\5", "C:\\3"}));
    EXPECT_TRUE(Paths(2).empty()) << "types keep their own lists";
    EXPECT_EQ(FindRecentFileType(&state->recentfiles, 7), nullptr);
}

TEST_F(Recent, ShortForms)
{
    // A capacity of 10 leaves room for the four cases, so none is dropped while they are checked.
    AddRecentFileType(state, 1, 10);
    struct Case {
        const char *path, *shortform, *why;
    };
    // The short form is up to three leading characters, then two dots and a backslash, then the
    // text after the last backslash. For \x the leading part has just two characters, which gives
    // \x..\x. A path without a backslash is used whole.
    const Case cases[] = {
        {"C:\\Users\\me\\Tracks\\oval.trk", "C:\\..\\oval.trk", "three characters, then ..\\ and the name"},
        {"Tracks\\oval.trk", "Tra..\\oval.trk", "a relative path the same way"},
        {"oval.trk", "oval.trk", "a name without a folder is its own short form"},
        {"\\x", "\\x..\\x", "a short path keeps what it has"},
    };
    for (const Case &c : cases) {
        T_RECENT_FILE *f = AddRecentFile(state, c.path, 1);
        ASSERT_NE(f, nullptr) << c.why;
        EXPECT_STREQ(f->shortform.text, c.shortform) << c.why;
    }
}

TEST_F(Recent, RecentFilesRebuiltAtTheEndOfAMenu)
{
    t_Window *w = state->window;
    ASSERT_NE(NewMenuHandler(w), nullptr);
    T_MENU_HANDLER *menus = FindMenuHandler(w);
    t_Menu *file = AddMenu(menus, "File");
    ASSERT_NE(file, nullptr);
    // An ordinary item ahead of the recent files: it has to keep its place through the rebuilds
    // below.
    AddMenu(menus, "Open", file, 1);
    AddRecentFileType(state, 1, 4);
    AddRecentFile(state, "C:\\x\\one.trk", 1);
    AddRecentFile(state, "C:\\x\\two.trk", 1);
    auto names = [](const t_List &items) {
        std::vector<std::string> out;
        for (t_Node *n = items.head; n->succ != nullptr; n = n->succ) {
            out.emplace_back(n->name);
        }
        return out;
    };
    AddRecentFilesToMenu(menus, file, state, 1, 50);
    EXPECT_EQ(names(file->items), (std::vector<std::string>{"Open", "C:\\..\\one.trk", "C:\\..\\two.trk"}));
    // Adding a known path again moves it to the end, so the rebuilt menu must show a new order
    // with the same number of items.
    AddRecentFile(state, "C:\\x\\one.trk", 1);
    AddRecentFilesToMenu(menus, file, state, 1, 50);
    EXPECT_EQ(names(file->items), (std::vector<std::string>{"Open", "C:\\..\\two.trk", "C:\\..\\one.trk"}))
        << "rebuilt, not appended again";
    auto *last = reinterpret_cast<t_Menu *>(file->items.tailpred);
    // The second entry carries the code 50 itself, so the code cannot be read as 50 plus a
    // position. The block pointer tells which file was picked.
    EXPECT_EQ(last->itemcode, 50u);
    EXPECT_EQ(last->block, FindNode(FindRecentFileType(&state->recentfiles, 1)->files.head, "C:\\x\\one.trk"))
        << "a pick's item leads to its recent file";

    // The refresh through the window re-detaches the menu, so that its detached copy shows the entries.
    DetachMenu(w, file, 300, 200);
    AddRecentFile(state, "C:\\x\\three.trk", 1);
    RefreshRecentFilesMenu(w, file, state, 1, 50);
    // Looked up after the refresh, since detaching the menu again may leave a different window
    // from the one DetachMenu made.
    t_Window *detached = FindWindowInTree(&w->children, "File");
    ASSERT_TRUE(IsWindow(detached));
    ASSERT_NE(detached->menus, nullptr);
    const std::vector<std::string> all = {"Open", "C:\\..\\two.trk", "C:\\..\\one.trk", "C:\\..\\three.trk"};
    EXPECT_EQ(names(detached->menus->strip), all);
    EXPECT_EQ(detached->pos.x, 300) << "where it was";
    // This fourth path makes the next three calls testable: if one of them did rebuild the menu,
    // an item for it would appear.
    AddRecentFile(state, "C:\\x\\four.trk", 1);
    RefreshRecentFilesMenu(nullptr, file, state, 1, 50);
    RefreshRecentFilesMenu(w, nullptr, state, 1, 50);
    RefreshRecentFilesMenu(w, file, nullptr, 1, 50);
    EXPECT_EQ(names(file->items), all) << "nothing without a live window, a menu or a state";
}

TEST_F(Recent, CheckMarksFromFlags)
{
    ASSERT_NE(NewMenuHandler(state->window), nullptr);
    T_MENU_HANDLER *menus = FindMenuHandler(state->window);
    t_Menu *view = AddMenu(menus, "View");
    for (const char *name : {"a", "b", "c", "d"}) {
        AddMenu(menus, name, view);
    }
    auto *first = reinterpret_cast<t_Menu *>(view->items.head);
    reinterpret_cast<t_Menu *>(view->items.tailpred)->flags |= MENUF_CHECKED;
    const uint32_t masks[] = {0x0, 0x3, 0x4, 0x1};
    // With flags 0x3, mask 0x0 asks for nothing and checks a; 0x3 & 0x3 is 0x3, so b is checked;
    // 0x3 & 0x4 is 0, so c is left clear. The count of 3 ends the walk before d.
    CheckMenuListFromFlags(first, masks, 0x3, 3);
    std::vector<bool> checked;
    for (t_Node *n = view->items.head; n->succ != nullptr; n = n->succ) {
        checked.push_back((reinterpret_cast<t_Menu *>(n)->flags & MENUF_CHECKED) != 0);
    }
    // A zero mask always checks; all bits present checks; a missing bit clears; past count untouched.
    EXPECT_EQ(checked, (std::vector<bool>{true, true, false, true}));
    // The menu and the mask table both have four entries, so the walk has to end with the items:
    // going on to 10 would read past the table.
    CheckMenuListFromFlags(first, masks, 0, 10);   // stops at the end of the menu
}

TEST_F(Recent, HideChildrenSkipsDetachedAndTitledWindows)
{
    t_Window *owner = state->window;
    t_Window *plain = MakeWindow("plain", owner);
    t_Window *titled = MakeWindow("titled", owner);
    titled->flags |= WF_TITLE;
    t_Window *detached = MakeWindow("detached", owner);
    detached->flags |= WF_DEPENDANT;
    // Cleared before each call, so that a rebuild request left by something earlier, such as
    // making the windows, cannot pass for one from HideChildren.
    manager->flags = 0;
    HideChildren(owner);
    // Both bits of the mask must be set on a hidden window, hence the comparison with the mask
    // itself; the exempt windows must have neither.
    EXPECT_EQ(plain->state & 0xA, 0xAu);
    EXPECT_EQ(titled->state & 0xA, 0u);
    EXPECT_EQ(detached->state & 0xA, 0u);
    EXPECT_NE(manager->flags & WMF_REBUILD, 0) << "a change asks for a rebuild";
    manager->flags = 0;
    // The plain window already has both bits, so a second call finds nothing to change and must
    // not ask for a rebuild.
    HideChildren(owner);
    EXPECT_EQ(manager->flags & WMF_REBUILD, 0) << "nothing changed";
}

TEST_F(Recent, ResourceFolderNames)
{
    struct Case {
        const char *path, *folder, *why;
    };
    // The two outcomes differ in form. With a component named exactly Resources, the result is the
    // single folder before it, with its backslash: Tools is dropped from the first path. Otherwise
    // it is everything before the last backslash, without a closing one.
    const Case cases[] = {
        {"Tools\\Finder\\Resources\\Scripts\\Finder.xml", "Finder\\", "the tool's folder"},
        {"Finder\\Resources\\a.bmp", "Finder\\", "at the start"},
        {"Tools\\Finder\\MyResources\\a.bmp", "Tools\\Finder\\MyResources", "only a whole component counts"},
        {"Tools\\Finder\\a.bmp", "Tools\\Finder", "otherwise the folder part"},
        {"a.bmp", "", "no folder"},
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_STREQ(GetResourceFolderName(out, sizeof(out), c.path), c.folder) << c.why;
    }
    char tiny[4];
    // Four bytes hold three characters and the ending zero, so Finder is cut to Fin. The function
    // returns the buffer it was given, which lets the call stand inside the comparison.
    EXPECT_STREQ(GetResourceFolderName(tiny, sizeof(tiny), "Finder\\Resources\\a"), "Fin") << "bounded and ended";
}

}  // namespace
