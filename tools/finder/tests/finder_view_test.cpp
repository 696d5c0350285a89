// The file view filled from real folders: the scan of a fixture folder (every object type,
// shortcuts that read and that do not, links), a system folder no one here wrote, folders
// that cannot be shown, the four sort words, the layout of the five display modes and the
// handler of a place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "exec/files.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "limner/font.h"
#include "platform/files.h"
#include "tools/finder/finderprivate.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

namespace fs = std::filesystem;

// Fills Finder views from folders on disk and checks the gadgets that result: their order, types,
// icons, sizes, handlers and positions. The usual path is to create a folder, open a window on it
// with Shown, take the T_FINDER behind that window and compare its objects with an expected list.
// Several tests then change the view's path, sort word, mode or filter directly and call the fill,
// sort or layout step again, so they rely on those steps reading the current state each time. The
// sort and layout tests also need the scan's own order as their starting point.
struct Row {
    std::string name;              // the gadget's (a shortcut's own name)
    uint16_t type;
    uint16_t icon;
};

class FinderView : public findertest::FinderTest {
protected:
    // Copies name, type and icon out of the gadgets in view order, so the rows stay valid after a
    // later fill replaces the objects.
    static std::vector<Row> Rows(T_FINDER *f)
    {
        std::vector<Row> rows;
        for (t_gadget *g : FinderObjects(f)) {
            rows.push_back({g->name.text, FinderObjectOf(g)->type, g->icon});
        }
        return rows;
    }
    static std::vector<std::string> Names(T_FINDER *f)
    {
        std::vector<std::string> names;
        for (const Row &r : Rows(f)) {
            names.push_back(r.name);
        }
        return names;
    }
};

// Looks the icon up in the same extension table, so the expected rows follow that table instead of
// repeating its numbers. An unknown extension, or an entry without icons, gives the plain file
// icon.
uint16_t FileIcon(const char *extension)
{
    const T_EXTENSION *e = FindExtension(extension);
    return e != nullptr && e->icons != nullptr ? uint16_t(e->words[0]) : uint16_t(FINDER_ICON_FILE);
}

TEST_F(FinderView, TheScanOfAFixtureFolderListsEachTypeInItsOrder)
{
    const fs::path dir = Fixture("fixture");
    t_Window *w = Shown(inttest::Sys(dir.string()));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    // Types come in runs: folders, files, shortcuts, applications. Names are ordered only within a
    // run, which is why "good" follows "Readme" and "tool.vap" comes last.
    const std::vector<Row> expected = {
        {"Alpha", FINDER_TYPE_FOLDER, FINDER_ICON_FOLDER},
        {"beta", FINDER_TYPE_FOLDER, FINDER_ICON_FOLDER},
        {"linked", FINDER_TYPE_FOLDER, FINDER_ICON_FOLDER},          // a link shows as its folder
        {"broken.short", FINDER_TYPE_FILE, FileIcon("short")},      // not a shortcut: a file
        {"dangling", FINDER_TYPE_FILE, FINDER_ICON_FILE},            // a dangling link is a file
        {"empty.short", FINDER_TYPE_FILE, FileIcon("short")},
        {"notes.txt", FINDER_TYPE_FILE, FileIcon("txt")},
        {"Readme", FINDER_TYPE_FILE, FINDER_ICON_FILE},              // case-folded: after "notes"
        {"good", FINDER_TYPE_SHORTCUT, 6},                           // its own name and icon
        {"tool.vap", FINDER_TYPE_APPLICATION, FileIcon("vap")},
    };
    const std::vector<Row> rows = Rows(f);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].name, expected[i].name) << i;
        EXPECT_EQ(rows[i].type, expected[i].type) << rows[i].name;
        EXPECT_EQ(rows[i].icon, expected[i].icon) << rows[i].name;
    }
    EXPECT_EQ(f->objectcount, expected.size());
    EXPECT_EQ(FinderHeaderText(f), std::to_string(expected.size()) + " objects");
    // The objects' records: links remembered, sizes, handlers by type.
    for (t_gadget *g : FinderObjects(f)) {
        const T_FINDER_OBJECT *o = FinderObjectOf(g);
        // The flag is compared on every object, so it must also be false on those that are not
        // links.
        EXPECT_EQ(o->link, std::string(g->name.text) == "linked" || std::string(g->name.text) == "dangling")
            << g->name.text;
        EXPECT_EQ(o->finder, f);
        if (std::string(g->name.text) == "Readme") {
            EXPECT_EQ(o->size, 300u);
        }
        EXPECT_EQ(o->handler, FindFinderHandler(o->type)) << g->name.text;
        EXPECT_NE(o->handler, nullptr) << g->name.text;
        if (o->type == FINDER_TYPE_SHORTCUT) {
            ASSERT_NE(o->shortcut, nullptr);
            EXPECT_STREQ(o->shortcut->target.text, "notes.txt");
            EXPECT_STREQ(o->name.text, "good.short") << "the object keeps the file's name";
        }
    }
    EXPECT_EQ(w->icon, FINDER_ICON_OPEN_FOLDER) << "a folder decorates its window";
    EXPECT_EQ(GetCurrentGadget(w), FinderObjects(f).front()) << "the first object is current";

    // The filter keeps folders and passes the files it matches.
    std::snprintf(f->filter, sizeof(f->filter), "*.short");
    ASSERT_TRUE(FillFinderView(f));
    // "good" passes because the filter is matched against its file name, "good.short", and not
    // against the name it shows. The folders pass without matching.
    EXPECT_EQ(Names(f), (std::vector<std::string>{"Alpha", "beta", "linked", "broken.short", "empty.short", "good"}));
}

// Compares the view with an independent listing of a real folder made by the standard library. The
// folder belongs to the system, so the test is skipped where it does not exist.
TEST_F(FinderView, ASystemFolderListsWhatTheDirectoryHoldsSortedCaseFolded)
{
    const fs::path licenses = "/usr/share/common-licenses";
    if (!fs::is_directory(licenses)) {
        GTEST_SKIP() << "base-files' licences are not installed";
    }
    std::vector<std::string> listed;
    for (const fs::directory_entry &e : fs::directory_iterator(licenses)) {
        listed.push_back(e.path().filename().string());
    }
    std::sort(listed.begin(), listed.end(), [](const std::string &a, const std::string &b) {
        std::string la = a, lb = b;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a plain char can hold for bytes above 127.
        std::transform(la.begin(), la.end(), la.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        std::transform(lb.begin(), lb.end(), lb.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return la < lb;
    });
    t_Window *w = Shown(inttest::Sys(licenses.string()));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    EXPECT_EQ(Names(f), listed);
    for (t_gadget *g : FinderObjects(f)) {
        const T_FINDER_OBJECT *o = FinderObjectOf(g);
        EXPECT_EQ(o->type, FINDER_TYPE_FILE) << g->name.text;
        // The entry named "GPL" must be a link whose size is that of GPL-3, not the length of the
        // link's own text.
        if (std::string(g->name.text) == "GPL") {
            EXPECT_TRUE(o->link);
            EXPECT_EQ(o->size, fs::file_size(licenses / "GPL-3")) << "a link shows as the file it points at";
        }
    }
}

// Runs one view through a vanished folder, a plain file and an unreadable folder, then back to a
// good one. Each failed fill must return false, and the first is also checked to leave no objects
// behind and to change the window's colour.
TEST_F(FinderView, PlacesThatCannotBeShownTakeTheEmptyViewsColourAndComeBack)
{
    const fs::path dir = places / "gone";
    fs::create_directories(dir);
    Write(dir / "a.txt", {'a'});
    t_Window *w = Shown(inttest::Sys(dir.string()));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    // Taken while the folder can still be shown, to compare with after the view recovers.
    const uint32_t normal = w->UserAreaColour;
    ASSERT_EQ(f->objectcount, 1u);
    fs::remove_all(dir);
    ASSERT_FALSE(FillFinderView(f)) << "a folder that vanished";
    EXPECT_EQ(f->objectcount, 0u);
    EXPECT_TRUE(FinderObjects(f).empty());
    EXPECT_EQ(w->UserAreaColour, _IntBase.prefs.colours.SYSTEM_BACK);
    Write(dir.parent_path() / "plain", {'x'});
    AllocString(inttest::Sys((dir.parent_path() / "plain").string()).c_str(), &f->path);
    EXPECT_FALSE(FillFinderView(f)) << "a file is no folder";
    // Root can read a folder whatever its permission bits say, so this case would not fail when
    // the tests run as root.
    if (::geteuid() != 0) {
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::none);
        AllocString(inttest::Sys(dir.string()).c_str(), &f->path);
        EXPECT_FALSE(FillFinderView(f)) << "a folder that cannot be read";
        // The permissions are given back because the same folder is filled again below.
        fs::permissions(dir, fs::perms::owner_all);
    }
    // The folder was removed above and is made again only in the branch that root skips, so it is
    // created here for both paths. It is empty, and filling from an empty folder still counts as
    // success.
    fs::create_directories(dir);
    AllocString(inttest::Sys(dir.string()).c_str(), &f->path);
    EXPECT_TRUE(FillFinderView(f));
    EXPECT_EQ(w->UserAreaColour, normal) << "the normal colour is back";
}

// Names that a file system allows but a program may stumble over: 255 characters long, bytes that
// are not valid UTF-8, a comma, printf conversions, and two names that differ only in case. Each
// must appear unchanged in the view.
TEST_F(FinderView, OutsideNamesAreShownAsTextsAndOversizedShortcutsAreNeverRead)
{
    const fs::path dir = places / "odd";
    fs::create_directories(dir);
    const std::vector<std::string> names = {
        std::string(255, 'n'), "bad\xff\xfename", "a,b", "100%s%d%n", "Case", "case", "huge.short",
    };
    for (const std::string &n : names) {
        Write(dir / n, {'x'});
    }
    // Two GiB that the file system does not hold: the reader must not take them in.
    fs::resize_file(dir / "huge.short", uint64_t(2) << 30);
    fs::create_directory_symlink(dir, dir / "loop");
    t_Window *w = Shown(inttest::Sys(dir.string()));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    std::vector<std::string> shown = Names(f);
    // The seven files and the link; anything more would mean that the loop had been followed.
    ASSERT_EQ(shown.size(), names.size() + 1);
    EXPECT_EQ(shown.front(), "loop") << "a link to its own folder is listed, never entered";
    for (const std::string &n : names) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), n), shown.end()) << n;
    }
    for (t_gadget *g : FinderObjects(f)) {
        if (std::string(g->name.text) == "huge.short") {
            EXPECT_EQ(FinderObjectOf(g)->type, FINDER_TYPE_FILE);
            EXPECT_EQ(FinderObjectOf(g)->size, uint64_t(2) << 30);
        }
    }
    // "Case" and "case" fold to one key: the scan's order stays.
    const auto upper = std::find(shown.begin(), shown.end(), "Case"), lower = std::find(shown.begin(), shown.end(), "case");
    // Both iterators point into the same vector, so comparing them compares positions in the view.
    EXPECT_LT(upper, lower);
    // Every mode draws them (their labels are texts, never formats).
    for (uint32_t item : {FINDER_ITEM_LARGE, FINDER_ITEM_SMALL, FINDER_ITEM_LIST, FINDER_ITEM_DETAILS}) {
        SendWindowMessage(w, item, APP_MENU_MESSAGE, nullptr);
        RunFrame();
    }
}

// The high bit of the sort word reverses the direction and the rest picks the key: 0 for name, 2
// for size. By size the plain word already means largest first, so 0x8002 gives smallest first.
// The folders lead in all four orders.
TEST_F(FinderView, TheFourSortWordsSortWithinTheTypesRuns)
{
    const fs::path dir = places / "sorted";
    fs::create_directories(dir / "small dir");
    fs::create_directories(dir / "Big dir");
    Write(dir / "b.txt", std::vector<uint8_t>(10, 'b'));
    Write(dir / "A.txt", std::vector<uint8_t>(30, 'a'));
    Write(dir / "c.txt", std::vector<uint8_t>(20, 'c'));
    Write(dir / "same1", std::vector<uint8_t>(20, 's'));
    t_Window *w = Shown(inttest::Sys(dir.string()));
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    struct Case {
        uint16_t sort;
        std::vector<std::string> order;
        const char *why;
    };
    const Case cases[] = {
        {0, {"Big dir", "small dir", "A.txt", "b.txt", "c.txt", "same1"}, "by name, case-folded"},
        {0x8000, {"small dir", "Big dir", "same1", "c.txt", "b.txt", "A.txt"}, "by name, descending"},
        {2, {"Big dir", "small dir", "A.txt", "c.txt", "same1", "b.txt"}, "largest first, folders before files, ties kept"},
        {0x8002, {"Big dir", "small dir", "b.txt", "c.txt", "same1", "A.txt"}, "smallest first"},
    };
    for (const Case &c : cases) {
        // Without this reset the previous case would leak into the ties: after the descending name
        // sort "same1" stands before "c.txt", and a stable sort by size would leave it there.
        f->dir->sort = 0;
        ASSERT_TRUE(FillFinderView(f));      // the scan's order again: the sort is stable
        f->dir->sort = c.sort;
        SendFinderObjectCommand(f, FINDER_CMD_SORT);
        EXPECT_EQ(Names(f), c.order) << c.why;
    }
    // Another word sorts nothing.
    f->dir->sort = 4;
    // This is the order the last case left, smallest first.
    const std::vector<std::string> before = Names(f);
    SendFinderObjectCommand(f, FINDER_CMD_SORT);
    EXPECT_EQ(Names(f), before);
    // The column head sorts by size and the view is laid out again.
    f->dir->sort = 0;
    SendWindowMessage(w, FINDER_ITEM_SORT_SIZE2, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(f->dir->sort, FINDER_BY_SIZE);
    // Index 2 is the first place after the two folders. "A.txt" is the largest file and stood last
    // until the message was sent.
    EXPECT_EQ(Names(f)[2], "A.txt");
    EXPECT_EQ(FinderObjects(f)[2]->basey, 6 + 2 * FinderRowHeight()) << "list mode rows";
}

// Gives six objects fixed widths and the view a fixed inner size, then compares every position
// with a table. The row height comes from the font, so the rows of the text modes are written in
// terms of L.
TEST_F(FinderView, LayoutPlacesSixObjectsOfKnownWidthsByTheModesTable)
{
    const std::string folder = Place("layout");
    t_Window *w = Shown(folder);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    const int16_t widths[6] = {40, 60, 150, 40, 100, 70};
    const int16_t L = FinderRowHeight();
    struct Case {
        uint16_t mode;
        int areaw, areah;          // the view's inner size
        int at[6][2];
        const char *why;
    };
    const Case cases[] = {
        {0, 200, 200, {{4, 6}, {52, 6}, {59, 70}, {4, 134}, {52, 134}, {19, 198}},
         "x += w + 8, a row wraps when the next one does not fit"},
        {1, 300, 200, {{8, 6}, {136, 6}, {8, 6 + L}, {8, 6 + 2 * L}, {136, 6 + 2 * L}, {8, 6 + 3 * L}},
         "128 per column; the 150-pixel label takes two"},
        {2, 300, 6 + 3 * L + 17, {{8, 6}, {8, 6 + L}, {8, 6 + 2 * L}, {0, 8}, {0, 8 + L}, {0, 8 + 2 * L}},
         "a column wraps past the view's height by the widest label"},
        {3, 300, 60, {{8, 6}, {8, 6 + L}, {8, 6 + 2 * L}, {8, 6 + 3 * L}, {8, 6 + 4 * L}, {8, 6 + 5 * L}},
         "details never wrap"},
        {4, 64, 200, {{2, 0}, {22, 0}, {42, 0}, {2, 20}, {22, 20}, {42, 20}}, "20 pixels a cell"},
    };
    for (const Case &c : cases) {
        f->dir->mode = c.mode;
        // The mode is set before the objects are made, and the icon size it leaves in the view is
        // used for the expected x below.
        SetFinderDisplayMode(f, c.mode);
        FreeFinderObjects(f);
        f->widest = 0;
        for (int i = 0; i < 6; i++) {
            t_gadget *g = AddFinderObject(f, ("o" + std::to_string(i)).c_str(), FINDER_TYPE_FILE, nullptr, 5);
            ASSERT_NE(g, nullptr);
            FinderObjectOf(g)->width = widths[i];
        }
        // Set after the objects are added because their widths were replaced by hand; list mode
        // takes its column width from this field.
        f->widest = 150;
        // The inner size is written straight into the window and no frame runs before the layout,
        // so the layout works with exactly these numbers.
        w->user.w = int16_t(c.areaw);
        w->user.h = int16_t(c.areah);
        LayoutFinderObjects(f);
        const std::vector<t_gadget *> objects = FinderObjects(f);
        for (int i = 0; i < 6; i++) {
            int x = c.at[i][0];
            if (c.mode == 2 && i >= 3) {
                // The second list column lies past the first one's x of 8, the widest label, the
                // icon and 2 more pixels.
                x = 8 + 150 + f->iconsize + 2;
            }
            EXPECT_EQ(objects[i]->basex, x) << c.why << " object " << i;
            EXPECT_EQ(objects[i]->basey, c.at[i][1]) << c.why << " object " << i;
        }
    }
    // A remembered place is kept in the icon modes, out of the flow.
    SetFinderDisplayMode(f, 0);
    // Wide enough for object 2 to stay in the first row: it starts at 4 + 40 + 8 = 52 and ends at
    // 202.
    w->user.w = 300;
    const std::vector<t_gadget *> objects = FinderObjects(f);
    objects[1]->basex = 150, objects[1]->basey = 120;
    FinderObjectOf(objects[1])->flags |= FINDER_OBJECT_PLACED;
    LayoutFinderObjects(f);
    EXPECT_EQ(objects[1]->basex, 150);
    EXPECT_EQ(objects[1]->basey, 120);
    // Object 2 takes the spot right after object 0, as if the placed object were not there.
    EXPECT_EQ(objects[2]->basex, objects[0]->basex + FinderObjectOf(objects[0])->width + 8);
    EXPECT_EQ(objects[2]->basey, 6);
}

TEST_F(FinderView, APlaceIsServedByNameThenByTheDriveOrFolderHandler)
{
    t_Window *w = Shown(Place("handlers"));
    ASSERT_TRUE(IsWindow(w));
    const auto named = [](const char *name) -> T_FINDER_HANDLER * {
        // The list ends in a tail node without a successor, which is no handler, so the walk stops
        // before it. The cast relies on the node lying at the start of T_FINDER_HANDLER.
        for (t_Node *n = FinderHandlerList()->head; n->succ != nullptr; n = n->succ) {
            if (n->name != nullptr && std::string(n->name) == name) {
                return reinterpret_cast<T_FINDER_HANDLER *>(n);
            }
        }
        return nullptr;
    };
    T_FINDER_HANDLER *computer = named("My Computer");
    ASSERT_NE(computer, nullptr);
    const struct {
        const char *path;
        T_FINDER_HANDLER *handler;
    } cases[] = {
        {"My Computer", computer},
        {"my computer", computer},
        {"C:", FindFinderHandler(FINDER_TYPE_DRIVE)},
        {"D:\\", FindFinderHandler(FINDER_TYPE_DRIVE)},
        {"C:\\a", FindFinderHandler(FINDER_TYPE_FOLDER)},
        {"Desktop", named("Desktop")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FinderPlaceHandler(c.path), c.handler) << c.path;
    }
    // If the drive handler were missing, both sides of the comparisons above would be null and
    // equal, so its presence is checked separately.
    EXPECT_NE(FindFinderHandler(FINDER_TYPE_DRIVE), nullptr);
    // The "My Computer" object of the desktop carries the place's handler, and every type has one.
    for (uint16_t type = FINDER_TYPE_DRIVE; type <= FINDER_TYPE_APPLICATION; type++) {
        EXPECT_NE(FindFinderHandler(type), nullptr) << type;
    }
    // Every command unknown to a handler, and every command without a handler, answers 0.
    EXPECT_EQ(CallFinderHandler(FindFinderHandler(FINDER_TYPE_FOLDER), w, FINDER_CMD_OPEN, nullptr), 0u);
    EXPECT_EQ(CallFinderHandler(FindFinderHandler(FINDER_TYPE_SHORTCUT), w, FINDER_CMD_FILL, nullptr), 0u);
    EXPECT_EQ(CallFinderHandler(nullptr, w, FINDER_CMD_FILL, nullptr), 0u);
    // The drive root's window takes the drive's icon.
    T_FINDER *f = FinderOf(w);
    // Changing the path and filling again must also choose the handler again: the window was
    // opened on a folder and now shows a drive root.
    AllocString("C:\\", &f->path);
    ASSERT_TRUE(FillFinderView(f));
    EXPECT_EQ(f->objects, FindFinderHandler(FINDER_TYPE_DRIVE));
    EXPECT_EQ(w->icon, FINDER_ICON_FIXED_DRIVE);
    EXPECT_GT(f->objectcount, 0u);
}

}  // namespace
