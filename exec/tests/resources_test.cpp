// Resources through a recording handler: sharing and counts, path building, refusals,
// locks, handler registration, trees, owned names and the safe save.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/tests/testing.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

// The t_hresource has to stay the first member: the tests and the handler cast between pointers to
// this record, to T_RESOURCE and to t_hresource. The serial tells records apart when their names
// are equal.
struct T_TEST_RESOURCE {
    t_hresource h;           // hierarchical when asked, plain otherwise
    int serial;
};

struct Call {
    uint32_t command;
    std::string path;        // the text argument (13), or the resource's name during the call
    // 0 where the command carries no existing record, as with create, open and the deletion of a
    // handler.
    int serial;
};

struct Recorder {
    std::vector<Call> calls;
    // Makes the close command return 1, which means refused, and leaves the record allocated.
    bool refuseclose = false;
    // What the lock command returns; 0 stands for a refused lock.
    uintptr_t lockresult = 1;
    bool failsave = false;
    bool writenothing = false;   // claims a save without writing
    std::string savetext = "saved";
    int serials = 0;
    // Serials of the records really released, in order. A refused close appears in the calls but
    // not here.
    std::vector<int> closed;

    int Count(uint32_t command) const {
        int n = 0;
        for (const Call &c : calls) {
            // The comparison adds 1 for a match and 0 otherwise.
            n += c.command == command;
        }
        return n;
    }
};

// The command function is a plain function with no link to the fixture, so it finds the current
// test's recorder through this pointer. It must be set for as long as a handler may be called.
Recorder *recorder = nullptr;

T_TEST_RESOURCE *NewTestResource() {
    auto *r = static_cast<T_TEST_RESOURCE *>(AllocMemC(sizeof(T_TEST_RESOURCE)));
    // Every record gets a valid empty child list, even when it was not created as hierarchical.
    // The tree test relies on this when it hangs a child under a plain resource.
    InitList(&r->h.children, "children", nullptr, 0);
    // Counted up before use, so the first record of a test has serial 1.
    r->serial = ++recorder->serials;
    return r;
}

uintptr_t RecordingCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block) {
    // The argument is a record only for some commands. For open it is the path, so this pointer
    // may be used only in the cases where a record is meant.
    auto *resource = reinterpret_cast<T_TEST_RESOURCE *>(block->argument);
    switch (command) {
        // A create command brings its text in the name field, while open brings it in the
        // argument.
        case RCMD_CREATE: {
            recorder->calls.push_back({command, reinterpret_cast<const char *>(block->name), 0});
            return reinterpret_cast<uintptr_t>(NewTestResource());
        }
        case HCMD_INIT:
            return block->object;
        case RCMD_OPEN: {
            recorder->calls.push_back({command, reinterpret_cast<const char *>(block->argument), 0});
            T_TEST_RESOURCE *r = NewTestResource();
            // A careless handler that keeps the path it was given as the name.
            r->h.resource.node.name = reinterpret_cast<char *>(block->argument);
            return reinterpret_cast<uintptr_t>(r);
        }
        // The call notes the serial of the source; the copy gets a new one of its own.
        case RCMD_DUPLICATE: {
            recorder->calls.push_back({command, "", resource->serial});
            return reinterpret_cast<uintptr_t>(NewTestResource());
        }
        case RCMD_CLOSE:
            // A string cannot be built from a null pointer, so a record without a name is noted
            // with an empty one.
            recorder->calls.push_back({command, resource->h.resource.node.name ? resource->h.resource.node.name : "",
                                       resource->serial});
            if (recorder->refuseclose) {
                return 1;
            }
            // The serial is taken before the record's memory is released in the next step.
            recorder->closed.push_back(resource->serial);
            FreeMem(resource, sizeof(T_TEST_RESOURCE));
            return 0;
        case RCMD_SAVE: {
            // During a save the name field holds the full target path. SaveResource puts the bare
            // name back afterwards.
            const char *path = resource->h.resource.node.name;
            recorder->calls.push_back({command, path, resource->serial});
            if (recorder->failsave) {
                return 0;
            }
            if (recorder->writenothing) {
                return 1;
            }
            // The handler really writes a file, so the safe save has a temporary to work with. The
            // result follows the file layer's error field.
            SaveFile(path, recorder->savetext.data(), uint32_t(recorder->savetext.size()), 0);
            return _ExecBase.lastfileerror == 0 ? 1 : 0;
        }
        case RCMD_LOCK:
            recorder->calls.push_back({command, "", resource->serial});
            return recorder->lockresult;
        case RCMD_UNLOCK:
        case RCMD_REFRESH:
            recorder->calls.push_back({command, "", resource->serial});
            return 1;
        // This concerns the handler and not a resource, so no serial is read from the argument.
        case HCMD_DELETE:
            recorder->calls.push_back({command, "", 0});
            return 0;
        default:
            return 0;
    }
}

// Takes the usual set-up for the type and swaps in the recording command. The name is replaced
// only on request, to provoke clashes between handlers.
T_RESOURCEH_INIT InitFor(uint16_t type, const char *name = nullptr) {
    T_RESOURCEH_INIT init = HandlerInitFor(type, 3);
    init.command = RecordingCommand;
    if (name) {
        init.name = name;
    }
    return init;
}

class Resources : public testing::Test {
protected:
    void SetUp() override {
        // Set before the handler is registered, because registering may already call the recording
        // command.
        recorder = &rec;
        root = UniqueTempFolder("resources").string();
        InitResourceSystem(root.c_str());
        const T_RESOURCEH_INIT init = InitFor(RT_TEXTURES);
        handler = NewResourceHandler(&init);
        ASSERT_NE(handler, nullptr);
        AddResourceList(&list, "Textures", nullptr, RT_TEXTURES);
    }
    void TearDown() override {
        // A handler that still refused would keep the list from ever becoming empty, and the loop
        // below would not end.
        rec.refuseclose = false;
        while (!IsListEmpty(&list)) {
            T_RESOURCE *r = reinterpret_cast<T_RESOURCE *>(list.head);
            // Brings a shared resource down to one use, so that a single removal closes it.
            r->usecount = 1;
            RemoveResource(r);
        }
        // Takes the list out of the handler's table while the handler still exists.
        SubResourceList(&list, 0);
        CloseResourceSystem();
        // Cleared only after the system is closed, since closing may still send commands to the
        // handler.
        recorder = nullptr;
        RemoveTempFolder(root);
    }
    std::string System() const { return root + "\\System\\"; }

    Recorder rec;
    std::string root;
    T_RESOURCE_HANDLER *handler = nullptr;
    t_List list = {};
};

TEST_F(Resources, SharedOpensMakeOneRecordAndCloseOnce) {
    T_RESOURCE *a = OpenResource(&list, "wall", RF_SHARE, 7);
    // The name is compared without regard to case, so this finds the first record and raises its
    // count to 2 instead of opening again.
    T_RESOURCE *b = OpenResource(&list, "WALL", RF_SHARE, 7);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->usecount, 2u);
    EXPECT_EQ(rec.Count(RCMD_OPEN), 1);
    EXPECT_EQ(_ResourceBase.openargument, 7u);
    EXPECT_EQ(CountListEntries(&list), 1u);

    EXPECT_TRUE(RemoveResource(a));
    // The first removal only lowers the count from 2 to 1; the handler hears of the second.
    EXPECT_EQ(rec.Count(RCMD_CLOSE), 0);
    EXPECT_TRUE(RemoveResource(b));
    EXPECT_EQ(rec.Count(RCMD_CLOSE), 1);
    EXPECT_TRUE(IsListEmpty(&list));
}

TEST_F(Resources, OpenWithoutShareLoadsAgain) {
    // Without RF_SHARE the list is not searched for the name, so each open asks the handler for a
    // record of its own.
    T_RESOURCE *a = OpenResource(&list, "wall", 0, 0);
    T_RESOURCE *b = OpenResource(&list, "wall", 0, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(rec.Count(RCMD_OPEN), 2);
}

TEST_F(Resources, OpenBuildsThePathFromFolderNameAndExtension) {
    const T_RESOURCEH_INIT replays = InitFor(RT_REPLAY);
    ASSERT_NE(NewResourceHandler(&replays), nullptr);
    t_List replaylist = {};
    AddResourceList(&replaylist, "Replays", nullptr, RT_REPLAY);

    struct Case {
        t_List *list;
        const char *name;
        uint16_t flags;
        std::string path;
        const char *why;
    };
    // A bare name gets the system folder, the type's folder and the type's extension. A drive
    // letter, a leading double backslash or RF_FULLPATH leaves out the folders, and an extension
    // already there is kept.
    const Case cases[] = {
        {&list, "wall", 0, System() + "Resources\\Textures\\wall.tex", "type folder below the system folder"},
        {&list, "C:\\art\\wall.tga", 0, "C:\\art\\wall.tga", "a drive letter and an extension stand as given"},
        {&list, "\\\\server\\wall", 0, "\\\\server\\wall.tex", "a share path takes only the extension"},
        {&list, "D:/a.b/wall", 0, "D:/a.b/wall.tex", "a dot in a folder is no extension"},
        {&list, "wall", RF_FULLPATH, "wall.tex", "a full path still gets the default extension"},
        {&list, "sub\\wall.png", RF_FULLPATH, "sub\\wall.png", "a full path with an extension is untouched"},
        {&replaylist, "run1", 0, System() + "Resources\\Replays\\run1.replay",
         "a folder stored without its separator still joins as a folder"},
    };
    for (const Case &c : cases) {
        rec.calls.clear();
        T_RESOURCE *r = OpenResource(c.list, c.name, c.flags, 0);
        ASSERT_NE(r, nullptr) << c.why;
        // Exactly one command may have been sent, so the entry read next is the open itself.
        ASSERT_EQ(rec.calls.size(), 1u) << c.why;
        EXPECT_EQ(rec.calls[0].path, c.path) << c.why;
        RemoveResource(r);
    }
    // The handler's table holds the address of this local list, so it is taken out before the list
    // goes out of scope.
    SubResourceList(&replaylist, 0);
}

TEST_F(Resources, ResourceOwnsItsBareName) {
    char caller[64];
    std::strcpy(caller, "C:\\art\\Wall.tga");
    T_RESOURCE *opened = OpenResource(&list, caller, 0, 0);
    T_RESOURCE *created = CreateResource(&list, caller, nullptr, 0);
    // Overwrites the buffer that both names came from. A resource that still pointed into it would
    // now read as a row of x.
    std::memset(caller, 'x', sizeof(caller) - 1);
    for (T_RESOURCE *r : {opened, created}) {
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->node.name, nullptr);
        // Folder and extension are cut off and the case is kept, so "C:\art\Wall.tga" gives
        // "Wall".
        EXPECT_STREQ(r->node.name, "Wall");
        EXPECT_NE(r->namesize, 0);
    }
    // Sharing finds the open one by that bare name.
    EXPECT_EQ(OpenResource(&list, "wall", RF_SHARE, 0), opened);
    // The shared open above raised this one's count to 2, so it takes two removals; the created
    // one takes one.
    RemoveResource(opened);
    RemoveResource(opened);
    RemoveResource(created);
}

TEST_F(Resources, RefusedCloseKeepsTheResourceAtTheEndWithOneUse) {
    T_RESOURCE *a = OpenResource(&list, "a", 0, 0);
    T_RESOURCE *b = OpenResource(&list, "b", 0, 0);
    rec.refuseclose = true;
    EXPECT_FALSE(RemoveResource(a));
    EXPECT_EQ(a->usecount, 1u);
    // The refused resource goes to the tail, which brings b to the front, and its count returns to
    // 1. A later removal can then try again.
    EXPECT_EQ(reinterpret_cast<T_RESOURCE *>(list.tailpred), a);
    EXPECT_EQ(reinterpret_cast<T_RESOURCE *>(list.head), b);
    rec.refuseclose = false;
    EXPECT_TRUE(RemoveResource(a));
    EXPECT_TRUE(RemoveResource(b));
    EXPECT_TRUE(IsListEmpty(&list));
}

TEST_F(Resources, RemoveRejectsWhatIsNotAResource) {
    EXPECT_FALSE(RemoveResource(nullptr));
    T_RESOURCE fake = {};
    // A number outside the resource types. With a count of 1 the removal would go on to close the
    // record, so the type has to be checked first; this one lies on the stack and may not be
    // freed.
    fake.node.type = 300;
    fake.usecount = 1;
    EXPECT_FALSE(RemoveResource(&fake));
    // This number is a valid type, but the fixture registers only textures, so there is no handler
    // to ask and both calls must give up.
    fake.node.type = RT_FONTS;  // no handler registered
    EXPECT_FALSE(RemoveResource(&fake));
    EXPECT_EQ(RefreshResource(&fake), 0u);
    EXPECT_EQ(RefreshResource(nullptr), 0u);
}

TEST_F(Resources, LockOnAddAndLockUnlock) {
    T_RESOURCE *r = OpenResource(&list, "wall", RF_LOCKONADD, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rec.Count(RCMD_LOCK), 1);
    EXPECT_TRUE(r->flags & RF_LOCKED);
    // Locking a locked resource succeeds without another command. The lock is a flag and not a
    // count, so one unlock releases it however often it was locked.
    EXPECT_EQ(LockResource(r), 1u);
    EXPECT_EQ(rec.Count(RCMD_LOCK), 1);
    EXPECT_EQ(UnlockResource(r), 1u);
    EXPECT_EQ(rec.Count(RCMD_UNLOCK), 1);
    // An unlock with nothing locked succeeds too, again without a command.
    EXPECT_EQ(UnlockResource(r), 1u);
    EXPECT_EQ(rec.Count(RCMD_UNLOCK), 1);

    // A lock the handler refuses makes the add fail; the record stays listed.
    rec.lockresult = 0;
    EXPECT_EQ(OpenResource(&list, "other", RF_LOCKONADD, 0), nullptr);
    EXPECT_EQ(CountListEntries(&list), 2u);
    // Put back to 1 so that the refusal stays limited to the open above.
    rec.lockresult = 1;
    RemoveResource(r);
}

TEST_F(Resources, ClosingUnlocksBeforeTheCloseCommand) {
    T_RESOURCE *r = OpenResource(&list, "wall", 0, 0);
    LockResource(r);
    // Drops the open and lock commands, so that the two calls left are those the removal sends.
    rec.calls.clear();
    RemoveResource(r);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].command, RCMD_UNLOCK);
    EXPECT_EQ(rec.calls[1].command, RCMD_CLOSE);
}

TEST_F(Resources, DuplicateClearsOptionsUnlessKept) {
    T_RESOURCE *original = OpenResource(&list, "wall", 0, 0);
    // Kept to show that the duplicate command was given the original and not some other record.
    const int serial = reinterpret_cast<T_TEST_RESOURCE *>(original)->serial;
    struct Case {
        uint16_t flags;
        uint16_t kept;
        const char *why;
    };
    // A copy loses these options unless the matching keep flag comes with them. RF_OPTION4 with
    // RF_KEEPOPTION4 leaves RF_OPTION4; RF_OPTION4 alone leaves nothing.
    const Case cases[] = {
        {RF_OPTION4 | RF_OPTION8 | RF_OPTION10 | RF_LOCKONADD, 0, "every option dropped"},
        {RF_OPTION4 | RF_KEEPOPTION4, RF_OPTION4, "0x0800 keeps option 4"},
        {RF_OPTION8 | RF_OPTION10 | RF_KEEPOPTION8, RF_OPTION8 | RF_OPTION10, "0x1000 keeps options 8 and 0x10"},
        {RF_LOCKONADD | RF_KEEPLOCKONADD, RF_LOCKONADD, "0x2000 keeps the lock on add"},
    };
    for (const Case &c : cases) {
        rec.calls.clear();
        T_RESOURCE *copy = DuplicateResource(&list, original, c.flags, 0);
        ASSERT_NE(copy, nullptr) << c.why;
        EXPECT_NE(copy, original) << c.why;
        EXPECT_EQ(rec.calls[0].command, RCMD_DUPLICATE) << c.why;
        EXPECT_EQ(rec.calls[0].serial, serial) << c.why;
        // The mask limits the comparison to the four options in question, so other bits, such as
        // the locked state, do not disturb it.
        EXPECT_EQ(copy->flags & (RF_OPTION4 | RF_OPTION8 | RF_OPTION10 | RF_LOCKONADD), c.kept) << c.why;
        EXPECT_STREQ(copy->node.name, "wall") << c.why;
        RemoveResource(copy);
    }
    // A shared open with 0x0400 duplicates the one it found.
    rec.calls.clear();
    T_RESOURCE *copy = OpenResource(&list, "wall", RF_SHARE | RF_DUPLICATE, 0);
    EXPECT_NE(copy, original);
    EXPECT_EQ(rec.Count(RCMD_DUPLICATE), 1);
    EXPECT_EQ(rec.Count(RCMD_OPEN), 0);
    // The original was found by name but only copied, so it gains no use and one removal is enough
    // for it.
    EXPECT_EQ(original->usecount, 1u);
    RemoveResource(copy);
    RemoveResource(original);
}

TEST_F(Resources, HandlerRegistrationIsCountedAndExclusive) {
    const T_RESOURCEH_INIT fonts = InitFor(RT_FONTS);
    T_RESOURCE_HANDLER *first = NewResourceHandler(&fonts);
    ASSERT_NE(first, nullptr);
    // The same type under the same name is no clash: the existing handler comes back with its user
    // count raised.
    EXPECT_EQ(NewResourceHandler(&fonts), first);
    EXPECT_EQ(first->users, 2);
    EXPECT_EQ(first->handler.node.type, RT_FONTS);
    EXPECT_EQ(GetResourceHandler(RT_FONTS), first);

    const T_RESOURCEH_INIT othername = InitFor(RT_FONTS, "Other Fonts");
    EXPECT_EQ(NewResourceHandler(&othername), nullptr) << "a taken type";
    const T_RESOURCEH_INIT sametitle = InitFor(RT_BITMAP, "Fonts");
    EXPECT_EQ(NewResourceHandler(&sametitle), nullptr) << "a name used by another type";
    // Built for a valid type first and only then given a number outside the range, so the number
    // is the only thing wrong with it.
    T_RESOURCEH_INIT outside = InitFor(RT_FONTS, "Outside");
    outside.type = 300;
    EXPECT_EQ(NewResourceHandler(&outside), nullptr);

    rec.calls.clear();
    // Two registrations need two deletions. The first lowers the count and the handler stays in
    // place; the second sends the delete command and frees the type, so a third finds nothing.
    EXPECT_TRUE(DelResourceHandler(RT_FONTS));
    EXPECT_EQ(GetResourceHandler(RT_FONTS), first);
    EXPECT_EQ(rec.Count(HCMD_DELETE), 0);
    EXPECT_TRUE(DelResourceHandler(RT_FONTS));
    EXPECT_EQ(GetResourceHandler(RT_FONTS), nullptr);
    EXPECT_EQ(rec.Count(HCMD_DELETE), 1);
    EXPECT_FALSE(DelResourceHandler(RT_FONTS));
}

TEST_F(Resources, ListTableReusesFreedSlotsAndGrows) {
    // Sized once and not changed afterwards, because the handler keeps the addresses of its
    // elements.
    std::vector<t_List> lists(20);
    for (t_List &l : lists) {
        AddResourceList(&l, "more", nullptr, RT_TEXTURES);
    }
    // These twenty lists and the one of the fixture.
    EXPECT_EQ(handler->lists.used, 21u);
    EXPECT_GE(handler->lists.capacity, 22u);
    SubResourceList(&lists[3], 0);
    // The fixture's list holds entry 0 and lists[0] entry 1, so lists[3] is entry 4. Removing it
    // clears the entry but does not move the later ones.
    EXPECT_EQ(*static_cast<t_List **>(GetTableEntry(&handler->lists, 4)), nullptr);
    t_List again = {};
    AddResourceList(&again, "again", nullptr, RT_TEXTURES);
    // The new list takes the cleared entry, so the number in use stays at 21.
    EXPECT_EQ(*static_cast<t_List **>(GetTableEntry(&handler->lists, 4)), &again);
    EXPECT_EQ(handler->lists.used, 21u);
}

TEST_F(Resources, TypeWalkerReachesEveryListOfTheTypeAndLaterOnes) {
    // Only its address matters here; the test never has it called.
    const t_ListWalker TypeWalker = [](void *, uint32_t, int16_t, T_TREE_ENTRY *) -> uint16_t { return 1; };
    t_List before = {};
    AddResourceList(&before, "before", nullptr, RT_TEXTURES);
    EXPECT_EQ(before.walker, nullptr) << "InitList clears the word";
    // Setting the walker of a type writes it into each list already registered and keeps it for
    // later ones, as the two halves of this test show.
    ASSERT_TRUE(SetResourceTypeWalker(RT_TEXTURES, TypeWalker));
    EXPECT_EQ(list.walker, TypeWalker);
    EXPECT_EQ(before.walker, TypeWalker);
    t_List after = {};
    AddResourceList(&after, "after", nullptr, RT_TEXTURES);
    EXPECT_EQ(after.walker, TypeWalker) << "a list registered afterwards";
    ASSERT_TRUE(SetResourceTypeWalker(RT_TEXTURES, nullptr));
    EXPECT_EQ(after.walker, nullptr);
    // RT_REPLAY has no handler in this fixture, so there is nowhere to keep a walker.
    EXPECT_FALSE(SetResourceTypeWalker(RT_REPLAY, TypeWalker)) << "no handler";
    SubResourceList(&before, 0);
    SubResourceList(&after, 0);
}

TEST_F(Resources, TreesReleaseWalkFindAndCountChildrenFirst) {
    T_RESOURCE *parent = CreateResource(&list, "scene", nullptr, RF_HIERARCHICAL);
    T_RESOURCE *child1 = CreateResource(&list, "box", nullptr, 0);
    T_RESOURCE *child2 = CreateResource(&list, "lamp", nullptr, 0);
    T_RESOURCE *grandchild = CreateResource(&list, "bulb", nullptr, 0);
    // Works because a t_hresource begins with its T_RESOURCE.
    auto h = [](T_RESOURCE *r) { return reinterpret_cast<t_hresource *>(r); };
    AddHResourceChild(h(parent), h(child1));
    AddHResourceChild(h(parent), h(child2));
    AddHResourceChild(h(child2), h(grandchild));
    EXPECT_EQ(h(grandchild)->parent, h(child2));
    // Adding a child takes it out of the list and puts it under its parent. Only the scene is
    // still listed, while the count through the tree finds all four.
    EXPECT_EQ(CountListEntries(&list), 1u);
    EXPECT_EQ(CountHResources(&list), 4u);
    EXPECT_EQ(FindHResource(list.head, "BULB"), grandchild);
    EXPECT_EQ(FindHResource(list.head, "none"), nullptr);

    // Static so that the function below can reach it without a capture, which keeps it convertible
    // to a plain function pointer. It outlives one run of the test and is therefore emptied first.
    static std::vector<std::string> order;
    order.clear();
    ApplyFuncToHList(&list, [](T_RESOURCE *r) { order.push_back(r->node.name); });
    // Children come before their parent at every level, so "bulb" stands before "lamp" and "scene"
    // comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"box", "bulb", "lamp", "scene"}));

    rec.closed.clear();
    EXPECT_TRUE(RemoveResource(parent));
    ASSERT_EQ(rec.closed.size(), 4u);
    // Serial 1 is the scene, the first record made with this test's fresh recorder. Closing it
    // earlier would release a parent while its children still point to it.
    EXPECT_EQ(rec.closed.back(), 1) << "the parent closes last";
    EXPECT_TRUE(IsListEmpty(&list));
}

TEST_F(Resources, ExistsLooksForThePlainFileOnly) {
    const fs::path folder = fs::path(root) / "System" / "Resources" / "Textures";
    Write(folder / "rock.tex", "x");
    Write(folder / "sand.tex.crf", "x");
    EXPECT_TRUE(ResourceExists(&list, "rock", 0));
    EXPECT_TRUE(ResourceExists(&list, "ROCK", 0)) << "names are found without regard to case";
    // Only an enciphered copy exists under this name, and the check does not look for one.
    EXPECT_FALSE(ResourceExists(&list, "sand", 0));
    EXPECT_FALSE(ResourceExists(&list, "none", 0));
    EXPECT_EQ(rec.calls.size(), 0u) << "no handler command";
}

std::vector<std::string> FolderNames(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The file system gives the entries in no fixed order, so they are sorted before a test
    // compares them.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Resources, SaveBuildsThePathAndRestoresTheName) {
    fs::create_directories(fs::path(root) / "System" / "Resources" / "Textures");
    T_RESOURCE *r = OpenResource(&list, "wall", 0, 0);
    // The pointer itself is kept, because the comparison below asks for the same string back and
    // not just an equal one.
    char *name = r->node.name;
    EXPECT_EQ(SaveResource(r), 1u);
    EXPECT_EQ(rec.calls.back().path, System() + "Resources\\Textures\\wall.tex");
    EXPECT_EQ(r->node.name, name);
    EXPECT_EQ(Read(fs::path(root) / "System" / "Resources" / "Textures" / "wall.tex"), "saved");

    const std::string as = root + "/elsewhere.bin";
    // The path is used exactly as given, without folder or extension being added.
    EXPECT_EQ(SaveResourceAs(r, as.c_str()), 1u);
    EXPECT_EQ(rec.calls.back().path, as);
    RemoveResource(r);
}

TEST_F(Resources, SafeSaveReplacesOnlyAfterASuccessfulSave) {
    T_RESOURCE *r = OpenResource(&list, "wall", 0, 0);
    const fs::path target = fs::path(root) / "wall.tga";
    const std::string path = target.string();

    // No file yet: one save, nothing left beside it.
    EXPECT_EQ(SaveResourceAsSafe(r, path.c_str()), 1u);
    // The handler saves once, to a temporary name beside the target, which then takes the target's
    // name. An exact listing of the folder shows that nothing else stays behind.
    EXPECT_EQ(rec.Count(RCMD_SAVE), 1);
    EXPECT_EQ(Read(target), "saved");
    EXPECT_NE(rec.calls.back().path.find(".tga"), std::string::npos) << "the temporary keeps the extension";
    EXPECT_EQ(FolderNames(root), (std::vector<std::string>{"wall.tga"}));

    // A failed save leaves the original as it was, and no temporary.
    rec.failsave = true;
    rec.savetext = "broken";
    EXPECT_EQ(SaveResourceAsSafe(r, path.c_str()), 0u);
    EXPECT_EQ(Read(target), "saved");
    EXPECT_EQ(FolderNames(root), (std::vector<std::string>{"wall.tga"}));

    // A handler that says it saved but wrote nothing is a failure too.
    rec.failsave = false;
    rec.writenothing = true;
    // The handler's answer alone is not enough: without a written temporary there is nothing to
    // put in the target's place.
    EXPECT_EQ(SaveResourceAsSafe(r, path.c_str()), 0u);
    EXPECT_EQ(Read(target), "saved");

    rec.writenothing = false;
    rec.savetext = "second";
    // With the handler working again, the same call replaces the file that is already there.
    EXPECT_EQ(SaveResourceAsSafe(r, path.c_str()), 1u);
    EXPECT_EQ(Read(target), "second");
    EXPECT_EQ(FolderNames(root), (std::vector<std::string>{"wall.tga"}));
    RemoveResource(r);
}

TEST_F(Resources, SafeSaveIntoAMissingFolderFailsCleanly) {
    T_RESOURCE *r = OpenResource(&list, "wall", 0, 0);
    const std::string path = root + "/missing/wall.tga";
    EXPECT_EQ(SaveResourceAsSafe(r, path.c_str()), 0u);
    // The save neither creates the missing folder nor leaves a part of one.
    EXPECT_FALSE(fs::exists(root + "/missing"));
    RemoveResource(r);
}

TEST(ResourceTypes, TableHoldsTheRegisteredNumbers) {
    struct Case {
        uint16_t type;
        const char *folder;
        const char *extension;
        uint32_t identifier;
    };
    // Types 268 and 284 share folder, extension and identifier, so none of these can tell the two
    // apart; only the type number does. Type 277 has no folder of its own.
    const Case cases[] = {
        {256, "Resources\\Fonts\\", ".fnt", 0x00464E54},
        {257, "Resources\\Textures\\", ".tex", 0x00544558},
        {260, "Resources\\Palettes\\", ".pal", 0x0050414C},
        {267, "Resources\\Scenes\\", ".vsf", 0x00004D4D},
        {277, "", ".ini", 0x5B53435D},
        {284, "Resources\\Samples\\", ".wav", 0x45564157},
        {268, "Resources\\Samples\\", ".wav", 0x45564157},
        {269, "Resources\\Samples\\", ".sbk", 0x4B4E4253},
    };
    for (const Case &c : cases) {
        const T_RESOURCE_TYPE_INFO *info = GetResourceTypeInfo(c.type);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->folder, c.folder);
        EXPECT_STREQ(info->extension, c.extension);
        EXPECT_EQ(info->identifier, c.identifier);
    }
    // Numbers without a type give a null pointer, also where they lie between used ones, as 263
    // does.
    for (uint16_t free : {263, 279, 289}) {
        EXPECT_EQ(GetResourceTypeInfo(free), nullptr) << free;
    }
}

TEST(ResourceSystem, RootAndSystemFolderEndWithSeparators) {
    // This test has no fixture, so it starts and closes the system itself. The root is passed
    // without a final separator, and both stored paths must have one, because names are appended
    // to them directly.
    InitResourceSystem("C:\\Game");
    EXPECT_STREQ(_ResourceBase.rootpath.text, "C:\\Game\\");
    EXPECT_STREQ(_ResourceBase.systempath.text, "C:\\Game\\System\\");
    CloseResourceSystem();
    // Closing clears the pointer as well as the text, so nothing refers to the old path
    // afterwards.
    EXPECT_EQ(_ResourceBase.rootpath.text, nullptr);
}

}  // namespace
