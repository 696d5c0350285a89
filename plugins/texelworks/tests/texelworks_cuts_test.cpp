// Texture cuts on the recording back-end, as the tool runs them: the grid "Cut" makes, the
// cut window's buttons (presets, Get, Empty Cuts, Put, Centre X Spots, Done), and the
// "texdoc" handler's picks, hot spots and keys on a texture document, with the selection
// dropped wherever the table it points into changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/tests/app_fixture.h"
#include "gadget/gadget.h"
#include "gadget/scrollbar.h"
#include "intuition/input.h"
#include "intuition/intuition.h"
#include "limner/raster.h"
#include "limner/texfile.h"
#include "plugins/texelworks/texelworks.h"
#include "plugins/texelworks/tests/texelworks_fixture.h"

namespace texcuts {

typedef std::vector<T_TEXEL_CUT> Cuts;

class TexelworksCuts : public textest::ToolTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        LoadTool();
    }
    void TearDown() override
    {
        for (t_Window *w : docs) {
            if (IsWindow(w)) {
                w->state &= ~WS_MODIFIED;
            }
        }
        CloseAll();
        AppTest::TearDown();
    }
    // A texture document of a plain texture of that size, shown at (10, 20) scaled to view.
    t_Window *Document(uint16_t w, uint16_t h, int16_t vieww = 128, int16_t viewh = 128)
    {
        T_RASTER r;
        InitRaster(&r);
        AllocRaster(&r, RM_RGB_565, w, h);
        T_TEXTURE *t = r.data != nullptr ? CreateTexture(&r, "Sheet", 0) : nullptr;
        FreeRaster(&r);
        t_Window *window = OpenTextureDocument(tool, t, "Sheet.tex", TEXTURE_NEW_VIEW_FLAGS);
        T_TEXTURE_DOC *doc = FindTextureDoc(window);
        if (doc != nullptr && doc->view != nullptr) {
            RunFrame();
            doc->view->screen = {10, 20, vieww, viewh};
        }
        docs.push_back(window);
        return window;
    }
    static T_TEXTURE *Texture(t_Window *w)
    {
        T_TEXTURE_DOC *doc = FindTextureDoc(w);
        return doc != nullptr ? static_cast<T_TEXTURE *>(doc->resource) : nullptr;
    }
    // A button of the cut window pressed as the gadget layer reports it.
    static void Press(t_Window *cut, uint32_t item)
    {
        SendWindowMessage(cut, item, ACT_LMOUSE_UP, FindGadgetByItemCode(cut, item));
    }
    static uintptr_t Mouse(t_Window *w, int16_t x, int16_t y, uint16_t type)
    {
        T_MOUSE_MSG m{x, y, 0, type};
        return TexDocCommand(&FindTexDocCuts(w)->handler, ICMD_MOUSE, reinterpret_cast<T_HANDLER_BLOCK *>(&m));
    }
    static uintptr_t Key(t_Window *w, uint16_t code)
    {
        T_KEY_MSG k{code, 0};
        return TexDocCommand(&FindTexDocCuts(w)->handler, ICMD_KEY, reinterpret_cast<T_HANDLER_BLOCK *>(&k));
    }
    static int32_t Selected(t_Window *w) { return FindTexDocCuts(w)->selected; }

    std::vector<t_Window *> docs;
};

TEST_F(TexelworksCuts, CutMakesAGridClippedAtTheEdgesAndNeverCoversACutTwice)
{
    const struct {
        uint16_t w, h, cw, ch;
        Cuts before, added;
    } cases[] = {
        {128, 64, 48, 48, {}, {{0, 0, 47, 47}, {48, 0, 95, 47}, {96, 0, 128, 47}, {0, 48, 47, 64}, {48, 48, 95, 64},
                               {96, 48, 128, 64}}},
        {128, 128, 64, 64, {{0, 0, 63, 63}}, {{64, 0, 127, 63}, {0, 64, 63, 127}, {64, 64, 127, 127}}},
        {64, 64, 0, 16, {}, {}},
        {64, 64, 16, 0, {}, {}},
    };
    for (const auto &c : cases) {
        t_Window *w = Document(c.w, c.h);
        T_TEXTURE_DOC *doc = FindTextureDoc(w);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->cutwidth, 16u) << "at opening";
        for (const T_TEXEL_CUT &cut : c.before) {
            AddTexelCut(Texture(w), cut);
        }
        doc->cutwidth = c.cw, doc->cutheight = c.ch;
        CutTextureGrid(doc);
        Cuts expected = c.before;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(TexelCuts(Texture(w)), expected) << c.w << "x" << c.h << " by " << c.cw << "x" << c.ch;
        CutTextureGrid(doc);
        EXPECT_EQ(TexelCuts(Texture(w)).size(), expected.size()) << "pressing again adds none";
    }
}

TEST_F(TexelworksCuts, TheCutWindowsButtonsFromTheEditMenu)
{
    t_Window *w = Document(128, 64);
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ActivateDocument(w);
    ASSERT_TRUE(RunTextureToolCommand(tool, TWC_CUT));
    t_Window *cut = doc->cutwindow;
    ASSERT_TRUE(IsWindow(cut));
    EXPECT_EQ(cut->parent, w);
    EXPECT_EQ(cut->pos.w, 340);
    EXPECT_EQ(cut->pos.h, 176);
    EXPECT_NE(doc->view->flags & GADGET_FLAGS_PRESSED, 0u) << "the view shows pressed while it is open";
    for (uint32_t item = 1; item <= 12; ++item) {
        EXPECT_NE(FindGadgetByItemCode(cut, item), nullptr) << item;
    }

    Press(cut, 11);   // 64x64
    EXPECT_EQ(doc->cutwidth, 64u);
    EXPECT_EQ(static_cast<T_SCROLLBAR *>(FindGadgetByItemCode(cut, 2)->typedata)->position, 64);
    Press(cut, 4);
    EXPECT_EQ(TexelCuts(Texture(w)), (Cuts{{0, 0, 63, 63}, {64, 0, 127, 63}}));

    // Get, Empty Cuts, Put: the same cuts in the same order.
    const Cuts made = TexelCuts(Texture(w));
    Press(cut, 6);
    Press(cut, 3);
    EXPECT_TRUE(TexelCuts(Texture(w)).empty());
    Press(cut, 7);
    EXPECT_EQ(TexelCuts(Texture(w)), made);

    // Centre X Spots truncates toward zero.
    AddTexelCut(Texture(w), {10, 10, 41, 25, 0, 0});
    Press(cut, 8);
    EXPECT_EQ(TexelCuts(Texture(w)).back().hx, 15);
    EXPECT_EQ(TexelCuts(Texture(w)).back().hy, 7);

    // A deleted cut and an x1 = x2 = 0 cut are gone after Done; order kept.
    AddTexelCut(Texture(w), {0, 5, 0, 9, 0, 0});
    ASSERT_EQ(Mouse(w, 10 + 64 + 1, 20 + 1, ACT_LMOUSE_DOWN), 1u) << "the second cut picked";
    EXPECT_EQ(Selected(w), 1);
    EXPECT_EQ(Key(w, KEYCODE_DELETE), 1u);
    EXPECT_EQ(Selected(w), 2) << "the next cut";
    Press(cut, 5);
    EXPECT_EQ(TexelCuts(Texture(w)), (Cuts{{0, 0, 63, 63, 31, 31}, {10, 10, 41, 25, 15, 7}}));
    EXPECT_EQ(doc->cutwindow, nullptr);
    EXPECT_EQ(doc->savedcuts, nullptr);
    EXPECT_EQ(doc->view->flags & GADGET_FLAGS_PRESSED, 0u);
    EXPECT_EQ(Selected(w), -1) << "compacting drops the selection";
    EXPECT_EQ(Key(w, KEYCODE_LEFT), 0u) << "no selection, the key goes on";
}

TEST_F(TexelworksCuts, PicksHotSpotsAndKeysOnTheView)
{
    t_Window *w = Document(32, 32);   // shown four times its size
    T_TEXTURE *t = Texture(w);
    AddTexelCut(t, {8, 8, 15, 15, 0, 0});
    AddTexelCut(t, {20, 20, 20, 28, 0, 0});   // no width: never hit
    AddTexelCut(t, {30, 30, 24, 24, 0, 0});   // inverted: never hit
    // The texel under the pointer (11, 13), relative to the cut.
    EXPECT_EQ(Mouse(w, 10 + 4 * 11 + 2, 20 + 4 * 13 + 1, ACT_RMOUSE_DOWN), 0u) << "a right press goes on";
    EXPECT_EQ(GetTexelCut(t, 0).hx, 3);
    EXPECT_EQ(GetTexelCut(t, 0).hy, 5);
    EXPECT_EQ(Selected(w), -1);
    EXPECT_EQ(Mouse(w, 10 + 4 * 20, 20 + 4 * 24, ACT_LMOUSE_DOWN), 0u);
    EXPECT_EQ(Mouse(w, 10 + 4 * 26, 20 + 4 * 26, ACT_LMOUSE_DOWN), 0u);
    EXPECT_EQ(Mouse(w, 10 + 4 * 9, 20 + 4 * 9, ACT_LMOUSE_DBL), 1u);
    EXPECT_EQ(Selected(w), 0);
    for (uint16_t k : {KEYCODE_RIGHT, KEYCODE_RIGHT, KEYCODE_DOWN, KEYCODE_LEFT, KEYCODE_UP, KEYCODE_UP}) {
        EXPECT_EQ(Key(w, k), 1u);
    }
    EXPECT_EQ(GetTexelCut(t, 0).hx, 4);
    EXPECT_EQ(GetTexelCut(t, 0).hy, 4);
    EXPECT_EQ(Key(w, 'a'), 0u);

    // Through the window's handlers as the pointer and the keys reach them: the cuts before
    // the gadgets, which take every press on the view.
    T_MOUSE_MSG right{int16_t(10 + 4 * 12), int16_t(20 + 4 * 12), 0, ACT_RMOUSE_DOWN};
    DispatchMouseToHandlers(&w->handlers, &right);
    EXPECT_EQ(GetTexelCut(t, 0).hx, 4);
    EXPECT_EQ(GetTexelCut(t, 0).hy, 4);
    T_KEY_MSG key{KEYCODE_RIGHT, 0};
    DispatchWindowKey(w, &key);
    EXPECT_EQ(GetTexelCut(t, 0).hx, 5) << "the selected cut's hot spot, not the texture's";
    EXPECT_EQ(t->hotx, 0);

    // Typed hot spots stop at the 16-bit range.
    SetTexelCut(t, 0, {8, 8, 15, 15, 32767, -32768});
    Key(w, KEYCODE_RIGHT);
    Key(w, KEYCODE_UP);
    EXPECT_EQ(GetTexelCut(t, 0).hx, 32767);
    EXPECT_EQ(GetTexelCut(t, 0).hy, -32768);

    // Delete on the last cut leaves no selection.
    ASSERT_EQ(Mouse(w, 10 + 4 * 9, 20 + 4 * 9, ACT_LMOUSE_DOWN), 1u);
    FindTexDocCuts(w)->selected = 2;
    EXPECT_EQ(Key(w, KEYCODE_DELETE), 1u);
    EXPECT_EQ(Selected(w), -1);
    RunFrame();   // the cuts drawn with the emptied ones left out
}

TEST_F(TexelworksCuts, TheSelectionIsDroppedWhenTheTableChanges)
{
    t_Window *w = Document(64, 64);
    T_TEXTURE_DOC *doc = FindTextureDoc(w);
    ActivateDocument(w);
    t_Window *cut = OpenCutWindow(w, tool);
    ASSERT_NE(cut, nullptr);
    const auto select = [&] {
        Press(cut, 4);
        return Mouse(w, 10 + 1, 20 + 1, ACT_LMOUSE_DOWN) == 1 && Selected(w) == 0;
    };
    ASSERT_TRUE(select());
    Press(cut, 3);
    EXPECT_EQ(Selected(w), -1) << "Empty Cuts";
    EXPECT_EQ(Key(w, KEYCODE_LEFT), 0u);
    ASSERT_TRUE(select());
    Press(cut, 6);
    Press(cut, 7);
    EXPECT_EQ(Selected(w), -1) << "Put";
    EXPECT_EQ(Key(w, KEYCODE_DELETE), 0u);
    ASSERT_TRUE(select());
    Press(cut, 5);
    EXPECT_EQ(Selected(w), -1) << "Done";

    // A reconversion replaces the texture: a document of the generated checker.
    t_Window *file = OpenDocumentFile(tool, inttest::Sys(inttest::TestRoot() + "/Resources/Textures/Texelworks/Checker.tga").c_str());
    T_TEXTURE_DOC *fdoc = FindTextureDoc(file);
    ASSERT_NE(fdoc, nullptr);
    docs.push_back(file);
    RunFrame();
    fdoc->view->screen = {10, 20, 128, 64};
    fdoc->cutwidth = fdoc->cutheight = 32;
    CutTextureGrid(fdoc);
    ASSERT_EQ(Mouse(file, 10 + 1, 20 + 1, ACT_LMOUSE_DOWN), 1u);
    const Cuts cuts = TexelCuts(Texture(file));
    EXPECT_EQ(cuts.size(), 2u);
    const uint32_t format = Texture(file)->format == RM_ARGB_4444 ? RM_RGB_565 : RM_ARGB_4444;
    SendWindowMessage(file, TWC_FORMAT + format, APP_MENU_MESSAGE, nullptr);
    EXPECT_EQ(Texture(file)->format, format);
    EXPECT_EQ(Selected(file), -1) << "a reconversion";
    EXPECT_EQ(TexelCuts(Texture(file)), cuts) << "the cuts go with the texture";
    EXPECT_EQ(Key(file, KEYCODE_DOWN), 0u);
    (void)doc;
}

}  // namespace texcuts
