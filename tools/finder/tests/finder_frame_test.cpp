// Finder windows drawn on llvmpipe and pinned as golden frames: an empty view in details
// mode with its menu strip, header line, tool bar and column heads; a fixture folder in large
// icons with one object selected, and in details mode with its columns. The texts a details
// view queues are read too.
#include <gtest/gtest.h>

#include <fstream>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/strings.h"
#include "intuition/divider.h"
#include "limner/font.h"
#include "intuition/tests/harness.h"
#include "tools/finder/tests/finder_fixture.h"

namespace {

using findertest::FinderTest;
namespace fs = std::filesystem;

class FinderFrame : public FinderTest {
protected:
    void SetUp() override { StartFinder(gpu::Backend::Gl); }
};

TEST_F(FinderFrame, DetailsModeShowsHeaderLineToolBarAndColumnHeads)
{
    HidePointer();
    // A short path, so that the picture does not depend on the test's temporary folder.
    T_CREATE_APPLICATION record{};
    record.flags = 1;
    record.file = "C:\\Games";
    record.x = 16, record.y = 16, record.width = 300, record.height = 180;
    t_Window *w = LoadApplication("Finder", &record);
    ASSERT_TRUE(IsWindow(w));
    SendWindowMessage(w, FINDER_ITEM_DETAILS, APP_MENU_MESSAGE, nullptr);
    RunFrame();
    RunFrame();
    const T_RPOS p = w->pos;
    ASSERT_LE(p.w, 320);
    ASSERT_LE(p.h, 240);
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("finder_details_golden.tga", Captured(), p.w, p.h);
}

TEST_F(FinderFrame, DetailsModeShowsTheFoldersColumnsAndARowPerObject)
{
    const fs::path dir = places / "details";
    fs::create_directories(dir / "sub");
    Write(dir / "big.bin", std::vector<uint8_t>(2048, 'b'));
    // Sparse: past what a 32-bit size holds, without the disk space.
    const uint64_t huge = 5ull << 30;
    std::ofstream(dir / "huge.img").close();
    fs::resize_file(dir / "huge.img", huge);
    t_Window *w = Shown(inttest::Sys(dir.string()));
    ASSERT_TRUE(IsWindow(w));
    SendWindowMessage(w, FINDER_ITEM_DETAILS, APP_MENU_MESSAGE, nullptr);
    T_FINDER *f = FinderOf(w);
    auto *divider = reinterpret_cast<T_DIVIDER_HANDLER *>(f->divider);
    std::vector<std::pair<std::string, uint32_t>> heads;
    for (t_Node *n = divider->sections.head; n->succ != nullptr; n = n->succ) {
        if (n->name != nullptr) {
            heads.emplace_back(n->name, reinterpret_cast<T_DIVIDER_SECTION *>(n)->itemcode);
        }
    }
    EXPECT_EQ(heads, (std::vector<std::pair<std::string, uint32_t>>{
                         {FinderText(10), 176}, {FinderText(14), 180}, {FinderText(11), 177}, {FinderText(15), 181}}));
    RunFrame();
    // The texts one drawing of the view queues, in order.
    const uint16_t fontmode = _FontBase.mode;
    SetFontMode(0);
    PrepareTextBuffer();
    GadgetHandlerDisplay(&w->gadgets->handler);
    SetFontMode(fontmode);
    std::string texts;
    for (const inttest::Recorded &r : inttest::RecordQueued()) {
        if (r.kind == inttest::Recorded::Text) {
            texts += r.text + "|";
        }
    }
    char size[64];
    MemUnit(2048, size);
    EXPECT_NE(texts.find(std::string(size) + "|" + FinderText(16)), std::string::npos) << texts;
    EXPECT_NE(texts.find(std::string("sub|") + FinderText(35)), std::string::npos) << texts;
    ScaleDiskSpace(huge, size);
    EXPECT_NE(texts.find(std::string("huge.img|") + size + "|" + FinderText(16)), std::string::npos) << texts;
    MemUnit(uint32_t(huge), size);
    EXPECT_EQ(texts.find(std::string("huge.img|") + size + "|"), std::string::npos) << "not cut to 32 bits";
}

// The fixture folder without its links (whose targets hold the test's temporary path) and
// its unreadable shortcut, so that every run draws the same picture.
TEST_F(FinderFrame, AFixtureFolderInLargeIconsAndInDetails)
{
    HidePointer();
    const fs::path dir = places / "fixture";
    fs::create_directories(dir / ".svn");
    fs::create_directories(dir / "Alpha");
    fs::create_directories(dir / "beta");
    Write(dir / "notes.txt", {'h', 'i'});
    Write(dir / "Readme", std::vector<uint8_t>(3000, 'r'));
    Write(dir / "tool.vap", {});
    t_Window *w = Shown(inttest::Sys(dir.string()), 16, 16, 300, 200);
    ASSERT_TRUE(IsWindow(w));
    T_FINDER *f = FinderOf(w);
    SendWindowMessage(w, FINDER_ITEM_TOOL_BAR, APP_MENU_MESSAGE, nullptr);   // the path is the test's
    SendWindowMessage(w, FINDER_ITEM_LARGE, APP_MENU_MESSAGE, nullptr);
    RunFrame();
    const std::vector<t_gadget *> objects = FinderObjects(f);
    ASSERT_EQ(objects.size(), 5u);
    objects[2]->flags |= FINDER_OBJECT_SELECTED;
    SetCurrentGadget(w, objects[2]);
    objects[2]->flags &= ~uint32_t(GADGET_FLAGS_CURRENT);
    FinderSelectionChanged(f);
    RunFrame();
    RunFrame();

    const T_RPOS p = w->pos;
    ASSERT_LE(p.w, 320);
    ASSERT_LE(p.h, 240);
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("finder_icons_golden.tga", Captured(), p.w, p.h);

    SendWindowMessage(w, FINDER_ITEM_DETAILS, APP_MENU_MESSAGE, nullptr);
    RunFrame();
    RunFrame();
    RunFrameDrawing([] {}, p);
    inttest::ExpectGolden("finder_view_details_golden.tga", Captured(), p.w, p.h);
}

}  // namespace
