// The selector tests' fixture: the windows with input, menus and the real gadget types on the
// generated root, the selector texts, an owner window that notes what it hears, a temporary
// folder tree made per test, and the file list read back as names.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "exec/files.h"
#include "gadget/dropbox.h"
#include "gadget/listbox.h"
#include "intuition/tests/requester_fixture.h"
#include "platform/files.h"
#include "selectors/selectors.h"

namespace seltest {

namespace fs = std::filesystem;
using namespace inttest;

class SelectorTest : public RequesterTest {
protected:
    void StartSelectors(gpu::Backend backend)
    {
        processfolder = fs::current_path();
        systemfolder = platform::CurrentFolder();
        StartRequesters(backend);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitSelectorTexts();
        owner = OpenWindow("Owner", {20, 20, 600, 440});
        ASSERT_NE(owner, nullptr);
        tree = fs::temp_directory_path() / ("zvx-selectors-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(tree);
        fs::create_directories(tree);
        RunFrame();
        picks.clear();
    }
    void SetUp() override { StartSelectors(gpu::Backend::Recording); }
    void TearDown() override
    {
        FreeSelectorTexts();
        RequesterTest::TearDown();
        platform::SetCurrentFolder(systemfolder);
        std::error_code e;
        fs::permissions(tree, fs::perms::owner_all, fs::perm_options::add, e);
        fs::remove_all(tree, e);
    }

    // A file or folder (a trailing slash) below the tree.
    void Make(const std::string &name) const
    {
        const fs::path p = tree / name;
        if (!name.empty() && name.back() == '/') {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            std::ofstream(p) << "x";
        }
    }
    // The tree's folder as the system names it.
    std::string SysTree() const { return "C:" + Sys(tree.string()); }

    // The fields every selector's record shares: the owner, the item code, a title, the
    // tree as the folder, an OK label and the pattern text.
    template <typename Init>
    void FillCommon(Init &init, const char *pattern)
    {
        folder = SysTree();
        init.owner = owner;
        init.item = kItem;
        init.title = "Open";
        init.folder = folder.c_str();
        init.ok = "OK";
        init.pattern = pattern;
    }

    // A file selector on the tree with the pattern text (or the list and index).
    t_Window *OpenFiles(const char *pattern, t_List *patterns = nullptr, uint32_t index = 0,
                        t_WindowMessage callback = nullptr, const char *name = nullptr)
    {
        T_FILE_REQUESTER_INIT init{};
        FillCommon(init, pattern);
        init.cancel = "Cancel";
        init.name = name;
        init.patterns = patterns;
        init.patternindex = index;
        init.callback = callback;
        t_Window *w = NewFileSelector(&init);
        RunFrame();
        picks.clear();
        return w;
    }

    static std::vector<std::string> Names(T_FILE_SELECTOR *state)
    {
        std::vector<std::string> names;
        for (t_Node *n = state->list->contents.head; n != nullptr && n->succ != nullptr; n = n->succ) {
            names.emplace_back(reinterpret_cast<T_LISTBOX_ENTRY *>(n)->text);
        }
        return names;
    }
    static int32_t IndexOf(T_FILE_SELECTOR *state, const std::string &name)
    {
        int32_t i = 0;
        for (const std::string &n : Names(state)) {
            if (n == name) {
                return i;
            }
            i++;
        }
        return -1;
    }
    // What the list box reports about entry n (it is made the current entry first).
    static void ListEvent(t_Window *w, int32_t n, uint32_t message)
    {
        T_FILE_SELECTOR *state = GetFileSelector(w);
        ASSERT_NE(state, nullptr);
        state->list->current = n;
        SendWindowMessage(w, FILESEL_ITEM_LIST, message, FindGadgetByItemCode(w, FILESEL_ITEM_LIST));
    }
    // A drop box's choice of entry n, as its popup reports it.
    static void Choose(t_Window *w, uint32_t item, int32_t n)
    {
        t_gadget *g = FindGadgetByItemCode(w, item);
        ASSERT_NE(g, nullptr);
        UpdateDropBox(g, uint32_t(n));
        SendWindowMessage(w, item, ACT_LMOUSE_UP, g);
    }
    static std::vector<std::string> DropBoxTexts(t_gadget *g)
    {
        std::vector<std::string> texts;
        T_DROP_BOX *db = GetDropBox(g);
        for (t_Node *n = db != nullptr ? db->contents.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
            texts.emplace_back(reinterpret_cast<T_DROPBOX_ENTRY *>(n)->text.text);
        }
        return texts;
    }
    // Whether a window is among the owner's children: a closed one's record may be freed, so
    // its pointer is compared and never read.
    bool Shown(const t_Window *w) const { return IsChildOf(owner, w); }

    static std::vector<Pick> OwnerPicks(uint32_t message)
    {
        std::vector<Pick> out;
        for (const Pick &p : PicksOf(message)) {
            if (p.window == "Owner") {
                out.push_back(p);
            }
        }
        return out;
    }

    static constexpr uint32_t kItem = 0x55;
    t_Window *owner = nullptr;
    fs::path tree;
    std::string folder;
    fs::path processfolder;
    std::string systemfolder;
};

}  // namespace seltest
