// The text gadgets' tests' fixture: keys posted as the translator posts them (typed
// characters as their UTF-8 bytes with the character bits), run through one frame, and
// a string gadget over a buffer the test owns.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "gadget/string.h"
#include "gadget_fixture.h"
#include "intuition/clipboard.h"

namespace texttest {

struct Press {
    uint16_t code;
    uint16_t qualifier;
};

// The messages of one typed text.
inline std::vector<Press> Typed(const std::string &text)
{
    std::vector<Press> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = uint8_t(text[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        for (size_t k = 0; k < n && i + k < text.size(); k++) {
            uint16_t q = QUAL_KEYBOARD | QUAL_PRESSED | QUAL_CHAR;
            q |= k == 0 ? QUAL_CHAR_FIRST : 0;
            q |= k == n - 1 ? QUAL_CHAR_LAST : 0;
            out.push_back({uint8_t(text[i + k]), q});
        }
        i += n;
    }
    return out;
}

inline std::vector<Press> Keys(std::initializer_list<Press> keys)
{
    std::vector<Press> out;
    for (Press p : keys) {
        p.qualifier |= QUAL_KEYBOARD | QUAL_PRESSED;
        out.push_back(p);
    }
    return out;
}

inline std::vector<Press> operator+(std::vector<Press> a, const std::vector<Press> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TextTest : public gadgettest::GadgetTest {
protected:
    void SetUp() override
    {
        GadgetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterClipTypes();
        ASSERT_NE(NewKeyboardHandler(_IntBase.displaylist), nullptr);
        ISetActiveWindow(window);
    }
    // Posts the keys, then one frame dispatches them.
    void Post(const std::vector<Press> &keys)
    {
        for (size_t i = 0; i < keys.size(); i++) {
            PostKeyMessage(keys[i].code, keys[i].qualifier);
            if (i % 100 == 99) {
                RunFrame();
            }
        }
        RunFrame();
    }
    // A string gadget over the buffer (size bytes; 0: not told), holding text.
    t_gadget *AddString(const char *name, char *buffer, uint32_t max, uintptr_t size, uint32_t flags = 0,
                        uint16_t width = 120, uint32_t action = 0)
    {
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_STRING;
        init.data = buffer;
        init.max = int32_t(max);
        init.words[0] = size;
        init.flags = flags;
        init.action = action;
        init.item_code = 0x9001;
        t_gadget *g = Add(name, 10, 10, width, 0, init);
        if (g != nullptr) {
            Rebuild();
            SetCurrentGadget(window, g);
        }
        return g;
    }
    // The gadget's font active, as the handler makes it before each call.
    static void UseFont(const t_gadget *g)
    {
        _FontBase.active = g->font != nullptr ? g->font : _IntBase.prefs.GADGET_FONT;
    }
    static std::string Clip()
    {
        T_CLIP_TYPE *t = FindClipType(CLIP_TEXT);
        const auto *s = t != nullptr ? static_cast<const STRING *>(t->clip) : nullptr;
        return s != nullptr && s->text != nullptr ? s->text : "(empty)";
    }
    static void SetClip(const char *text)
    {
        char copy[256];
        std::snprintf(copy, sizeof(copy), "%s", text);
        T_CLIP_TEXT c = {copy, 0, uint32_t(std::strlen(copy)), uint32_t(sizeof(copy))};
        ClipBoardAction(CLIP_COPY, &c, CLIP_TEXT);
    }
};

// One window with a gadget handler on llvmpipe, for golden frames.
class TextFrame : public inttest::WindowTest {
protected:
    void SetUp() override
    {
        StartWindows(gpu::Backend::Gl);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();
        window = Open("Page", {20, 20, 260, 140});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(NewGadgetHandler(window), nullptr);
        ISetActiveWindow(window);
    }
    t_gadget *Make(const char *name, T_GADGETOBJECTINIT init)
    {
        return static_cast<t_gadget *>(CreateObject(&window->gadgets->handler, const_cast<char *>(name), &init));
    }
    t_Window *window = nullptr;
};

// n letters a to z, again and again, then the terminator.
inline void FillLetters(char *buffer, int n)
{
    for (int i = 0; i < n; i++) {
        buffer[i] = char('a' + i % 26);
    }
    buffer[n] = 0;
}

}  // namespace texttest
