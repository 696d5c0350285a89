// The file selector on temporary trees: the list's order and kinds, patterns, keys, picks and
// their results, drives, the bounded copies of names, patterns and folders, damaged folders,
// the external view, and a golden frame on llvmpipe.
#include <sys/stat.h>

#include <cstring>
#include "gadget/string.h"
#include "intuition/input.h"
#include "selector_fixture.h"

namespace {

using namespace seltest;

// Adds nothing to the shared fixture. It gives these tests a suite name of their own.
class FileSelector : public SelectorTest {};

TEST_F(FileSelector, ListsFoldersFirstThenTheMatchingFilesSortedWithoutCase)
{
    // A name that ends in a slash is made as a folder, the others as files.
    for (const char *name : {"b.tex", "A.tex", "c.txt", "zeta/", ".svn/", "Beta.TEX"}) {
        Make(name);
    }
    t_Window *w = OpenFiles("*.tex");
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    // Folders come first whatever their names: zeta stands before A.tex. Among the files, b.tex
    // stands before Beta.TEX because case is ignored and the dot sorts before the e.
    EXPECT_EQ(Names(state), (std::vector<std::string>{"zeta", "A.tex", "b.tex", "Beta.TEX"}))
        << "no .svn, no c.txt; case folded in the order and the pattern";
    const auto *zeta = GetListBoxEntry(state->list, 0);
    const auto *file = GetListBoxEntry(state->list, 1);
    EXPECT_NE(zeta->flags & LISTENTRY_FOLDER, 0) << "a folder carries the folder flag";
    EXPECT_EQ(zeta->icon, FILESEL_FOLDER_ICON);
    EXPECT_EQ(file->flags & LISTENTRY_FOLDER, 0);
    EXPECT_EQ(file->icon, FILESEL_FILE_ICON) << "no registered extension: the file icon";
    EXPECT_EQ(file->iconbank, _IntBase.prefs.iconbank);
    EXPECT_EQ(std::string(state->folder), SysTree()) << "the folder as the system names it, case kept";
    // Listing another folder must not leave the process standing in it, since relative paths used
    // elsewhere would then point to the wrong place.
    EXPECT_EQ(fs::current_path(), processfolder) << "the process's own folder never changes";
}

TEST_F(FileSelector, EncipheredFilesListWithoutTheirCrfWhenAsked)
{
    // The ending comes in both cases, and plain.ini is there to be left out.
    for (const char *name : {"Fountain.ini.crf", "Campfire.INI.CRF", "plain.ini", "x.crf"}) {
        Make(name);
    }
    T_FILE_REQUESTER_INIT init{};
    FillCommon(init, "*.crf");
    init.flags = FILESEL_HIDE_CRF;
    t_Window *w = NewFileSelector(&init);
    RunFrame();
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    // The pattern is matched against the whole name and the ending comes off afterwards. The other
    // way round, Fountain.ini would no longer match *.crf and the list would be empty.
    EXPECT_EQ(Names(state), (std::vector<std::string>{"Campfire.INI", "Fountain.ini", "x"}));
    CloseRequester(w);
    RunFrame();
    w = OpenFiles("*.crf");
    EXPECT_EQ(Names(GetFileSelector(w)), (std::vector<std::string>{"Campfire.INI.CRF", "Fountain.ini.crf", "x.crf"}))
        << "without the flag the names stay whole";
    CloseRequester(w);
    RunFrame();
}

TEST_F(FileSelector, AHiddenFolderListsOnlyAsAMatchingFile)
{
    for (const char *name : {".cache.tex/", ".cache/", "plain/"}) {
        Make(name);
    }
    struct Case {
        const char *pattern;
        std::vector<std::string> names;
        const char *why;
    };
    const Case cases[] = {
        {"*.tex", {"plain", ".cache.tex"}, "folders always; a hidden one only as a matching file"},
        {"*.*", {"plain", ".cache", ".cache.tex"}, "star dot star takes names without a dot too"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        t_Window *w = OpenFiles(c.pattern);
        T_FILE_SELECTOR *state = GetFileSelector(w);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(Names(state), c.names);
        for (int32_t i = 0; i < int32_t(c.names.size()); i++) {
            // The hidden names are made as folders but listed as files, so they must lack the
            // folder flag. A double click would otherwise enter them.
            const bool folder = c.names[size_t(i)] == "plain";
            EXPECT_EQ((GetListBoxEntry(state->list, i)->flags & LISTENTRY_FOLDER) != 0, folder) << c.names[size_t(i)];
        }
        CloseRequester(w);
        RunFrame();
    }
}

TEST_F(FileSelector, APatternIndexAppliesThatPatternAndTheBoxSwitchesIt)
{
    for (const char *name : {"a.txt", "b.tex", "c.bmp"}) {
        Make(name);
    }
    // The selector works from the caller's list, so it is emptied only after the window has closed
    // and a frame has run.
    t_List patterns;
    InitList(&patterns, "Patterns", nullptr, 0);
    char texts[3][8] = {"*.txt", "*.tex", "*.bmp"};
    for (char *t : texts) {
        NewNameTail(&patterns, t, nullptr);
    }
    // The pattern text *.* is overruled by index 2, which counts from 1 and so means *.tex.
    t_Window *w = OpenFiles("*.*", &patterns, 2);
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->pattern, "*.tex");
    EXPECT_EQ(Names(state), std::vector<std::string>{"b.tex"});
    t_gadget *box = FindGadgetByItemCode(w, FILESEL_ITEM_PATTERNS);
    // The box counts from 0 and the index from 1, so pattern 2 is entry 1.
    EXPECT_EQ(GetDropBox(box)->current, 1) << "the box shows the second entry";
    EXPECT_EQ(DropBoxTexts(box), (std::vector<std::string>{"*.txt", "*.tex", "*.bmp"}));
    Choose(w, FILESEL_ITEM_PATTERNS, 2);
    EXPECT_STREQ(state->pattern, "*.bmp");
    // Entry 2 of the box becomes index 3. The state has to keep the 1-based form, since 0 there
    // means the pattern text.
    EXPECT_EQ(state->patternindex, 3u);
    EXPECT_EQ(Names(state), std::vector<std::string>{"c.bmp"});
    CloseRequester(w);
    RunFrame();
    EmptyList(&patterns, 0);
}

TEST_F(FileSelector, BackspaceDeletesInTheNameFieldAndElsewhereGoesToTheParent)
{
    Make("sub/inner.tex");
    // The path in the given name does not choose the folder: it is dropped, and the list still
    // starts in the temporary tree.
    t_Window *w = OpenFiles("*.tex", nullptr, 0, nullptr, "C:\\somewhere\\given.tex");
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->name, "given.tex") << "only the part after the last separator";
    ASSERT_TRUE(EnterFileSelectorFolder(state, "sub"));
    EXPECT_EQ(Names(state), std::vector<std::string>{"inner.tex"});
    ISetActiveWindow(w);

    t_gadget *name = FindGadgetByItemCode(w, FILESEL_ITEM_NAME);
    SetCurrentGadget(w, name);
    T_STRING_GADGET *field = GetStringGadget(name);
    // All three positions are put at the end of the text, so nothing is marked and Backspace
    // removes one character rather than a selection.
    field->cursor = field->anchor = field->mark = int16_t(std::strlen(state->name));
    Key(KEYCODE_BACKSPACE);
    EXPECT_STREQ(state->name, "given.te") << "the field took the key";
    // The same key means two things, so the folder must stay put while the field has it.
    EXPECT_EQ(std::string(state->folder), SysTree() + "\\sub");

    // Taking the current gadget away lets the key fall through to the window.
    SetCurrentGadget(w, nullptr);
    Key(KEYCODE_BACKSPACE);
    EXPECT_EQ(std::string(state->folder), SysTree()) << "no gadget took it: the parent folder";
    EXPECT_EQ(Names(state), std::vector<std::string>{"sub"});
    SendWindowMessage(w, FILESEL_ITEM_PARENT, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(std::string(state->folder), "C:" + Sys(tree.parent_path().string())) << "the parent button does the same";
    EXPECT_EQ(fs::current_path(), processfolder);
}

TEST_F(FileSelector, AClickPreviewsAndFillsTheNameADoubleClickClosesWithOk)
{
    for (const char *name : {"one.tex", "two.tex", "sub/"}) {
        Make(name);
    }
    t_Window *w = OpenFiles("*.tex");
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    ListEvent(w, IndexOf(state, "two.tex"), ACT_LMOUSE_DOWN);
    EXPECT_STREQ(state->name, "two.tex");
    // The preview comes with the selector's state as its data, from which an owner can read the
    // name.
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_PREVIEW), (std::vector<Pick>{{"Owner", kItem, ACT_REQUESTER_PREVIEW, state}}));
    EXPECT_TRUE(Shown(w));

    // Entering a folder is not a choice: the window stays open and the list is filled again from
    // inside it.
    ListEvent(w, IndexOf(state, "sub"), ACT_LMOUSE_DBL);
    EXPECT_EQ(std::string(state->folder), SysTree() + "\\sub") << "a double click on a folder enters it";
    EXPECT_TRUE(Names(state).empty());
    SendWindowMessage(w, FILESEL_ITEM_PARENT, ACT_LMOUSE_UP, nullptr);

    picks.clear();
    std::string chosen;
    // The name is read while the OK message is being delivered. The selector closes right after,
    // so an owner has to take what it needs at this moment, and the test does the same.
    onmessage = [&](t_Window *who, uint32_t message, void *) {
        // Other windows and messages pass through here as well, so both are checked before the
        // state is read.
        if (who == owner && message == ACT_REQUESTER_OK) {
            chosen = GetFileSelector(w)->name;
        }
    };
    ListEvent(w, IndexOf(state, "one.tex"), ACT_LMOUSE_DBL);
    EXPECT_EQ(chosen, "one.tex");
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_OK).size(), 1u);
    EXPECT_FALSE(Shown(w)) << "the selector closed";
    RunFrame();
}

TEST_F(FileSelector, RealClicksOnTheListPreviewAndChoose)
{
    for (const char *name : {"first.tex", "second.tex"}) {
        Make(name);
    }
    t_Window *w = OpenFiles("*.tex");
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    const t_gadget *list = FindGadgetByItemCode(w, FILESEL_ITEM_LIST);
    // The height of a list line as drawn: the font's height and the spacing below it. Taking it
    // from the preferences keeps the click on target if the font changes.
    const int16_t line = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + LISTBOX_SPACING);
    // One and a half lines down is the middle of the second line. With lines of 16 pixels that is
    // 24 below the top of the list.
    const int16_t x = int16_t(list->screen.x + 40), y = int16_t(list->screen.y + line + line / 2);
    MoveTo(x, y);
    Click(ACT_LMOUSE_DOWN, x, y);
    Click(ACT_LMOUSE_UP, x, y);
    EXPECT_STREQ(state->name, "second.tex") << "the second line";
    // Press and release together give one preview, not one for each.
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_PREVIEW).size(), 1u);
    picks.clear();
    // Sends the same preview that a click does, without any change in the list.
    GenerateRequesterPreview(w);
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_PREVIEW), (std::vector<Pick>{{"Owner", kItem, ACT_REQUESTER_PREVIEW, state}}))
        << "an external view's way to say the selection changed";
    Click(ACT_LMOUSE_DBL, x, y);
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_OK).size(), 1u);
    EXPECT_FALSE(Shown(w));
    RunFrame();
}

TEST_F(FileSelector, EnterInTheNameFieldIsOkAndEscapeIsCancel)
{
    Make("a.tex");
    struct Case {
        std::function<void(t_Window *)> act;
        uint32_t result;
        const char *why;
    };
    // Both ways close the window but report differently. Enter is sent as the double-click message
    // of the name field, while Escape goes in as a real key.
    const Case cases[] = {
        {[](t_Window *w) { SendWindowMessage(w, FILESEL_ITEM_NAME, ACT_LMOUSE_DBL, nullptr); }, ACT_REQUESTER_OK,
         "Enter in the name field"},
        {[](t_Window *w) {
             // Escape reaches the selector only if its window is active and no gadget takes the
             // key first.
             ISetActiveWindow(w);
             SetCurrentGadget(w, nullptr);
             Key(KEYCODE_ESCAPE);
         },
         ACT_REQUESTER_CANCEL, "Escape"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        t_Window *w = OpenFiles("*.tex");
        c.act(w);
        EXPECT_EQ(OwnerPicks(c.result).size(), 1u);
        EXPECT_FALSE(Shown(w));
        RunFrame();
        // Cleared for the next round, whose count must start from nothing.
        picks.clear();
    }
}

// A global, because the callback is a plain function pointer and cannot capture the test's locals.
// The test sets it to 0 before use.
uint32_t heardthird = 0;
// Counts the third button's item and lets all other messages pass. It returns 0 for everything,
// the third button included, and the owner is still told.
uint32_t NoteThird(t_Window *, uint32_t item, uint32_t message, void *)
{
    heardthird += item == 0x8008 ? 1 : 0;
    return 0;
}

TEST_F(FileSelector, TheThirdButtonTellsTheCallbackThenTheOwner)
{
    T_FILE_REQUESTER_INIT init{};
    FillCommon(init, "*.*");
    init.ok = "Load";
    init.third = "Merge";
    init.callback = NoteThird;
    heardthird = 0;
    t_Window *w = NewFileSelector(&init);
    const t_gadget *ok = FindGadgetByItemCode(w, 0x8001);
    const t_gadget *third = FindGadgetByItemCode(w, 0x8008);
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(third, nullptr);
    // The place follows from the OK button: a margin of 4, its width, then a gap of 8. An OK
    // button 60 wide would put the third one at 72.
    EXPECT_EQ(third->basex, 4 + ok->width + 8) << "beside the OK button";
    EXPECT_EQ(FindGadgetByItemCode(w, 0x8002), nullptr) << "no Cancel label, no Cancel button";
    SendWindowMessage(w, 0x8008, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(heardthird, 1u);
    EXPECT_EQ(OwnerPicks(FILESEL_RESULT_THIRD).size(), 1u);
    // The third button reports and leaves the window open, so the test has to close it.
    EXPECT_TRUE(Shown(w));
    CloseRequester(w);
    RunFrame();
}

TEST_F(FileSelector, TheDrivesAreTheDriveListAndChoosingOneEntersIt)
{
    t_Window *w = OpenFiles("*.*");
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    t_gadget *drives = FindGadgetByItemCode(w, FILESEL_ITEM_DRIVES);
    const std::vector<std::string> texts = DropBoxTexts(drives);
    // Stops the test here if the box is empty, as the next line reads the first entry.
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], std::string(GetFirstDrive()->node.name) + " (C:)") << "drive 3 is C:";
    EXPECT_EQ(GetDropBox(drives)->current, 0) << "the tree lies on the root drive";
    Choose(w, FILESEL_ITEM_DRIVES, 0);
    EXPECT_STREQ(state->folder, "C:\\");
    // IndexOf gives -1 for a name that is not listed.
    EXPECT_NE(IndexOf(state, "tmp"), -1) << "the root's folders";
    EXPECT_EQ(fs::current_path(), processfolder);
    CloseRequester(w);
    RunFrame();
}

TEST_F(FileSelector, WhatDoesNotFitIsRefusedAndChangesNothing)
{
    Make("a.tex");
    // A folder deeper than the state's 512 bytes.
    std::string deep = tree.string();
    // Each round adds a separator and 60 letters, until the path is longer than the folder field
    // can hold.
    while (deep.size() <= FILESEL_FOLDER_SIZE) {
        deep += "/" + std::string(60, 'd');
    }
    fs::create_directories(deep);
    t_Window *w = OpenFiles("*.tex", nullptr, 0, nullptr, std::string(300, 'n').c_str());
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->name, "") << "a 300-character name does not fit the name field";
    const std::vector<std::string> before = Names(state);
    // The folder exists and can be entered, so it is its length alone that gets it refused.
    EXPECT_FALSE(EnterFileSelectorFolder(state, Sys(deep).c_str()));
    EXPECT_EQ(std::string(state->folder), SysTree());
    // The refusal comes after the system has already moved into the folder, so it must move back.
    // Otherwise the state would name one folder while the system stood in another.
    EXPECT_EQ(platform::CurrentFolder(), tree.string()) << "the system's folder is put back";
    EXPECT_FALSE(SetFileSelectorPattern(state, std::string(200, '*').c_str()));
    EXPECT_STREQ(state->pattern, "*.tex");
    EXPECT_FALSE(EnterFileSelectorFolder(state, "missing"));
    EXPECT_EQ(Names(state), before) << "the list stays as it was";
    // 127 characters of two bytes each still fit.
    std::string wide;
    // 127 characters of two bytes make 254 bytes. The limit is on characters, not bytes, so this
    // is as full as the field gets.
    for (int i = 0; i < 127; i++) {
        wide += "\xC3\xA9";
    }
    EXPECT_TRUE(SetFileSelectorName(state, wide.c_str()));
    // One more character makes 128 and is refused, even though it adds a single byte. The earlier
    // name stays whole and is not cut short.
    EXPECT_FALSE(SetFileSelectorName(state, (wide + "x").c_str()));
    EXPECT_EQ(std::string(state->name), wide);
    // The name alone takes 254 bytes, so no folder could make the joined path fit in 64.
    char path[64];
    EXPECT_FALSE(JoinFileSelectorPath(state, path, sizeof(path))) << "a join that does not fit is refused";
    EXPECT_TRUE(Logged("too long"));
    CloseRequester(w);
    RunFrame();
}

TEST_F(FileSelector, DamagedFoldersListOrAreRefusedCleanly)
{
    Make("ok.tex");
    // Neither byte can occur in UTF-8, so the name cannot be decoded and has to be carried through
    // as it is.
    Make("\xFF\xFE.tex");
    Make("locked/inside.tex");
    Make("real/");
    fs::create_directory_symlink(tree / "real", tree / "link.tex");
    // Two links that point at each other never lead to a file. Asking for the target's kind fails,
    // yet both must still be listed.
    fs::create_symlink(tree / "loop2.tex", tree / "loop1.tex");
    fs::create_symlink(tree / "loop1.tex", tree / "loop2.tex");
    t_Window *w = OpenFiles("*.tex");
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    // The link to a folder is listed among the files, after the real folders, and so cannot be
    // entered by a double click.
    EXPECT_EQ(Names(state), (std::vector<std::string>{"locked", "real", "link.tex", "loop1.tex", "loop2.tex", "ok.tex",
                                                      "\xFF\xFE.tex"}))
        << "links are not folders; a name that is not UTF-8 lists as its bytes";
    RunFrame();
    ListEvent(w, IndexOf(state, "link.tex"), ACT_LMOUSE_DOWN);
    EXPECT_STREQ(state->name, "link.tex");
    chmod((tree / "locked").c_str(), 0);
    // A process with enough rights reads the folder in spite of its mode, for example when the
    // tests run as root. The checks for an empty list apply only where the system really refuses.
    const bool readable = access((tree / "locked").c_str(), R_OK) == 0;
    ListEvent(w, IndexOf(state, "locked"), ACT_LMOUSE_DBL);
    if (!readable) {
        EXPECT_TRUE(Names(state).empty()) << "an unreadable folder lists nothing";
        EXPECT_TRUE(Logged("can't read"));
    }
    RunFrame();
    CloseRequester(w);
    RunFrame();
}

// One call to the view. The records are copied, and the pattern is kept as a string, because the
// pointers in them may show something else by the time the test looks.
struct ViewCall {
    uint32_t command;
    T_SELECTION_VIEW_INIT create;
    T_SELECTION_VIEW_AREA area;
    std::string pattern;
};
std::vector<ViewCall> viewcalls;
// Its address serves as the view's handle: something that is not null and that no other object
// shares.
int viewhandle;

// Stands in for an external view: it notes each call and draws nothing. The command decides what
// the record points at, so it is cast for the two commands the tests look into and left alone for
// the rest.
void *View(void *record, uint32_t command)
{
    ViewCall c{command, {}, {}, ""};
    if (command == SELECTION_CREATE) {
        c.create = *static_cast<T_SELECTION_VIEW_INIT *>(record);
    } else if (command == SELECTION_AREA) {
        c.area = *static_cast<T_SELECTION_VIEW_AREA *>(record);
        c.pattern = c.area.pattern != nullptr ? c.area.pattern : "";
    }
    viewcalls.push_back(c);
    return &viewhandle;
}

TEST_F(FileSelector, ASelectionHandlerReplacesTheListWithItsOwnView)
{
    // The calls are kept in a global, so earlier ones are dropped first.
    viewcalls.clear();
    SetIntuitionSelectionHandler(View);
    t_List patterns;
    InitList(&patterns, "Patterns", nullptr, 0);
    char texts[2][8] = {"*.tex", "*.bmp"};
    for (char *t : texts) {
        NewNameTail(&patterns, t, nullptr);
    }
    t_Window *w = OpenFiles("*.*", &patterns, 1);
    // Taken away before the first check that can end the test, as the handler is global and would
    // otherwise stay set for the tests that follow.
    SetIntuitionSelectionHandler(nullptr);
    T_FILE_SELECTOR *state = GetFileSelector(w);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->external, 1u);
    EXPECT_EQ(state->view, &viewhandle);
    EXPECT_EQ(FindGadgetByItemCode(w, FILESEL_ITEM_LIST), nullptr) << "no list gadgets";
    ASSERT_GE(viewcalls.size(), 1u);
    EXPECT_EQ(viewcalls[0].command, SELECTION_CREATE);
    const T_SELECTION_VIEW_INIT &c = viewcalls[0].create;
    EXPECT_EQ(c.window, w);
    // The view gets the addresses of the selector's own fields, not copies, so the two share one
    // folder and one name.
    EXPECT_EQ(c.folder, state->folder);
    EXPECT_EQ(c.name, state->name);
    // Inside the user area, 4 pixels in, above the name field and the buttons.
    const auto inside = R(4, 4, int16_t(w->user.w - 8), int16_t(w->user.h - state->bottommargin - 8));
    EXPECT_LT(w->user.h, 300) << "the user area is below the title";
    EXPECT_EQ(R(c.x, c.y, c.w, c.h), inside);
    EXPECT_EQ(c.namechars, 128u);
    EXPECT_EQ(c.foldersize, 256u);

    // Set again for the next two actions, which are sent to the view through the handler.
    SetIntuitionSelectionHandler(View);
    viewcalls.clear();
    Choose(w, FILESEL_ITEM_PATTERNS, 1);
    ISetActiveWindow(w);
    SetCurrentGadget(w, nullptr);
    Key(KEYCODE_BACKSPACE);
    SetIntuitionSelectionHandler(nullptr);
    // Exactly one call for the pattern and one for the key. The check also guards the indexing
    // below.
    ASSERT_EQ(viewcalls.size(), 2u);
    EXPECT_EQ(viewcalls[0].command, SELECTION_AREA);
    EXPECT_EQ(viewcalls[0].pattern, "*.bmp");
    EXPECT_EQ(viewcalls[0].area.handle, &viewhandle);
    EXPECT_EQ(R(viewcalls[0].area.x, viewcalls[0].area.y, viewcalls[0].area.w, viewcalls[0].area.h),
              inside);
    EXPECT_EQ(viewcalls[1].command, SELECTION_PARENT) << "Backspace asks the view for the parent";
    EXPECT_EQ(std::string(state->folder), SysTree()) << "the selector's folder is the view's business";
    CloseRequester(w);
    RunFrame();
    EmptyList(&patterns, 0);
}

// Draws on the GL backend, since a golden image needs real frames.
class FileSelectorFrame : public SelectorTest {
protected:
    void SetUp() override { StartSelectors(gpu::Backend::Gl); }
};

TEST_F(FileSelectorFrame, MatchesTheGoldenImage)
{
    // The pointer is hidden, or it could be drawn into the crops.
    reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->flags |= MDF_HIDDEN;
    for (const char *name : {"Track one.tex", "track two.tex", "Sky.tex", "notes.txt", "cars/", "scenes/"}) {
        Make(name);
    }
    t_Window *w = OpenFiles("*.tex");
    ASSERT_NE(w, nullptr);
    // Place and size are fixed, so the crops below always cut the same parts of the window.
    IMoveWindow(w, 100, 60, 1);
    SizeWindow(w, 312, 300);
    // Entry 3 is "Track one.tex": cars and scenes come first as folders, then Sky.tex, and
    // notes.txt does not match. The image thus shows a highlighted line and a filled name field.
    ListEvent(w, 3, ACT_LMOUSE_DOWN);
    T_FILE_SELECTOR *state = GetFileSelector(w);
    // The folder's own name varies; the field shows a fixed one.
    std::snprintf(state->folder, sizeof(state->folder), "C:\\tmp\\tracks");
    RunFrame();
    RunFrame();
    // Two crops: the folder and list, and the name, pattern and buttons along the bottom.
    const T_RPOS p = w->pos;
    // The crops are 320 wide with 4 pixels on either side, which fits a window of exactly 312.
    ASSERT_EQ(p.w, 312);
    RunFrameDrawing([] {}, {int16_t(p.x - 4), int16_t(p.y - 4), 320, 240});
    ExpectGolden("filesel_top_golden.tga", Captured(), 320, 240);
    // Starts 76 rows above the window's lower edge and is 80 high, so 4 rows below the window are
    // in the image too.
    RunFrameDrawing([] {}, {int16_t(p.x - 4), int16_t(p.y + p.h - 76), 320, 80});
    ExpectGolden("filesel_bottom_golden.tga", Captured(), 320, 80);
    CloseRequester(w);
    RunFrame();
}

}  // namespace
