// One window holding every type of the simple, scroll bar, tab, slider and vu-meter
// gadgets, drawn by its gadget handler on llvmpipe and pinned as a golden image.
#include <gtest/gtest.h>
#include "gadget/tab.h"
#include "gadget/types.h"
#include "intuition/tests/windows_fixture.h"

namespace {

// Holds one window with its gadget handler for a frame that is really rendered. The gadgets are
// made straight through CreateObject, and the picture is then compared as a whole, so any change
// to a position or initial value below changes the golden image.
class GadgetFrame : public inttest::WindowTest {
protected:
    void SetUp() override
    {
        StartWindows(gpu::Backend::Gl);
        // A skip or fatal failure inside StartWindows returns from that function only, so it has
        // to be asked for here before the window is opened.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        window = Open("Gadgets", {0, 0, 320, 240});
        ASSERT_NE(window, nullptr);
        window->UserAreaColour = _IntBase.prefs.colours.WORK_AREA;
        ASSERT_NE(NewGadgetHandler(window), nullptr);
        handler = FindGadgetHandler(window);
    }
    // Returns the bare object pointer because the types differ in what they return: a bitmap gives
    // its t_gadget, a tab its T_TAB, and the caller casts. The init is taken by value, so one
    // filled by the caller can be used for several gadgets.
    void *Make(uint16_t type, const char *name, int16_t x, int16_t y, uint16_t w, uint16_t h,
               T_GADGETOBJECTINIT init = {})
    {
        init.type = type;
        init.x = x, init.y = y, init.base_width = w, init.base_height = h;
        return CreateObject(&handler->handler, const_cast<char *>(name), &init);
    }
    t_Window *window = nullptr;
    t_Gaget_Handler *handler = nullptr;
};

TEST_F(GadgetFrame, EveryTypeMatchesTheGoldenImage)
{
    T_BITMAP picture{};
    AllocRaster(&picture.raster, RM_ARGB_8888, 40, 24);
    for (uint32_t y = 0; y < 24; y++) {
        for (uint32_t x = 0; x < 40; x++) {
            // Four bytes a pixel, 40 pixels a row. Red grows with x and green with y, up to 39 * 6
            // = 234 and 23 * 10 = 230, so neither spills into the next channel. The last pixel is
            // 0xFFEAE680.
            WriteRasterPixel(RM_ARGB_8888, picture.raster.data + 4 * (y * 40 + x),
                             0xFF000000u | (x * 6) << 16 | (y * 10) << 8 | 0x80);
        }
    }
    T_GADGETOBJECTINIT init{};
    Make(GADGET_TYPE_BUTTON, "Button", 10, 8, 70, 18);
    init.flags = GADGET_FLAGS_PRESSED;
    Make(GADGET_TYPE_BUTTON, "Pressed", 90, 8, 70, 18, init);
    init = {};
    init.init_val = 1;
    Make(GADGET_TYPE_CHECK_BOX, "Ticked", 10, 34, 0, 0, init);
    init = {};
    // Both radio buttons share this code and so form a group, in which init_val 2 selects the
    // second, "On".
    init.item_code = 0x9500;
    init.init_val = 2;
    Make(GADGET_TYPE_RADIOBUTTON, "Off", 10, 56, 0, 0, init);
    Make(GADGET_TYPE_RADIOBUTTON, "On", 10, 74, 0, 0, init);
    Make(GADGET_TYPE_GROUP, "Group", 170, 6, 140, 62);
    auto *bitmap = static_cast<t_gadget *>(Make(GADGET_TYPE_BITMAP, "Picture", 180, 28, 40, 24));
    SetBitmapGadgetImage(bitmap, &picture);
    Make(GADGET_TYPE_TEXT, "Label", 232, 32, 0, 0);
    init = {};
    init.max = 100, init.mark_width = 25, init.init_val = 40, init.flags = GADGET_FLAGS_HORIZONTAL;
    Make(GADGET_TYPE_SCROLLBAR, "Across", 10, 214, 270, 0, init);
    // Only the direction changes: the range, mark and value of the horizontal bar stay in init for
    // the vertical one.
    init.flags = 0;
    Make(GADGET_TYPE_SCROLLBAR, "Down", 294, 80, 0, 150, init);
    auto *tab = static_cast<T_TAB *>(Make(GADGET_TYPE_TAB, "Tabs", 10, 100, 160, 60));
    AddTabPage(tab, "One", nullptr);
    AddTabPage(tab, "Two", nullptr);
    init = {};
    init.max = 100, init.init_val = 30, init.step = 10, init.mark_width = 10, init.mark_height = 14;
    Make(GADGET_TYPE_SLIDER, "Slider", 10, 180, 140, 8, init);
    static const int16_t levels[4] = {20, 90, 55, 70};
    init = {};
    init.data = const_cast<int16_t *>(levels);
    // vu_word is the number of values behind data, so it has to match the length of levels.
    init.max = 100, init.vu_word = 4, init.vu_long = 0xFF20C040u;
    Make(GADGET_TYPE_VU_16, "Meter", 190, 100, 80, 60, init);
    ReconstructAllWindows(manager);
    // The drawing function is empty because the windows draw themselves in the frame. The area
    // equals the window's, 320 by 240.
    RunFrameDrawing([] {}, {0, 0, 320, 240});
    inttest::ExpectGolden("gadgets_golden.tga", Captured(), 320, 240);
    // The gadget outlives this function, so the picture is taken from it before the pixels are
    // freed.
    SetBitmapGadgetImage(bitmap, nullptr);
    FreeRaster(&picture.raster);
}

}  // namespace
