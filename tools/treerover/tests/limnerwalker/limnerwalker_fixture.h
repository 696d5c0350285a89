// The limner walker's tests: the Treerover's fixture with the "Limner Walker" window open
// (it opens with the Treerover), textures made by the texture module's own functions, and the
// walker's page printed from (0, 0) as recorded text.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/tables.h"
#include "intuition/tests/harness.h"
#include "limner/clip.h"
#include "limner/font.h"
#include "limner/limner.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "tools/treerover/resourcewalkers.h"
#include "tools/treerover/tests/walker_page_fixture.h"

namespace limnerwalkertest {

class LimnerWalkerTest : public treerovertest::WalkerPageTest {
protected:
    void SetUp() override
    {
        TreeroverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Open(640, 400);
        Pass();
        walker = LimnerWalker();
        ASSERT_NE(walker, nullptr) << "the window opens with the Treerover";
        ASSERT_NE(walker->info, nullptr);
        ASSERT_NE(walker->texture, nullptr);
    }
    void TearDown() override
    {
        if (walker != nullptr && TreeroverWindow() != nullptr) {
            walker->current = nullptr;
        }
        for (T_TEXTURE *t : textures) {
            RemoveResource(&t->resource);
        }
        textures.clear();
        TreeroverTest::TearDown();
    }
    // A texture of the display's list, side by side texels, in the conversion settings given.
    T_TEXTURE *NewTexture(const char *name, uint16_t side, uint32_t levels = 1)
    {
        SetTextureConversionFormat(RM_ARGB_8888);
        SetTextureConversionMipLevel(levels);
        T_RASTER r;
        InitRaster(&r);
        AllocRaster(&r, RM_ARGB_8888, side, side);
        T_TEXTURE *t = r.data != nullptr ? CreateTexture(&r, name, 1) : nullptr;
        FreeRaster(&r);
        ResetTextureConversionSettings();
        if (t != nullptr) {
            textures.push_back(t);
        }
        return t;
    }
    static void SetCuts(T_TEXTURE *t, const std::vector<T_TEX_CUT> &cuts)
    {
        if (t->cuts == nullptr) {
            t->cuts = static_cast<T_TABLE *>(AllocMemC(sizeof(T_TABLE)));
            AddTable(t->cuts, sizeof(T_TEX_CUT), uint32_t(cuts.size()) + 1);
        }
        for (const T_TEX_CUT &c : cuts) {
            AddTableEntryResize(t->cuts, &c, 16);
        }
    }
    // The page of the node, printed from (0, 0), its pieces in order.
    std::string PageOf(void *node)
    {
        walker->current = node;
        return PrintedPage(480, [this] { PrintLimnerWalkerPage(walker, 0, 0); });
    }

    T_LIMNER_WALKER *walker = nullptr;
    std::vector<T_TEXTURE *> textures;
};

}  // namespace limnerwalkertest
