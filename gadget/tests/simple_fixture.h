// The fixture of the tests of the gadget types themselves: the real type table, the
// window's messages with their item codes, the pointer placed by hand for the tracking
// functions, and a sound bank whose members note which sample a gadget played.
#pragma once
#include <vector>
#include "gadget/slider.h"
#include "gadget/tab.h"
#include "gadget_fixture.h"
#include "sound/group.h"
#include "sound/manager.h"

namespace gadgettest {

struct Message {
    uint32_t item, message;
    bool operator==(const Message &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const Message &m)
{
    return o << std::hex << "(" << m.item << ", " << m.message << ")" << std::dec;
}

// A member of the test bank: starting it notes its number.
class NotedSound : public cSound {
public:
    NotedSound(uint8_t n, std::vector<int> *played) : cSound(nullptr), number(n), log(played) {}
    bool Start() override
    {
        log->push_back(number);
        return true;
    }
    uint8_t number;
    std::vector<int> *log;
};

class TypesTest : public GadgetTest {
protected:
    void SetUp() override
    {
        GadgetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        InitGadgetSystem();   // the real types in place of the test type
        window->message = Hear;
        messages.clear();
        played.clear();
    }
    void TearDown() override
    {
        for (t_gadget *g : banked) {
            g->soundbank = nullptr;
        }
        banked.clear();
        sounds.clear();
        bank.reset();
        GadgetTest::TearDown();
    }

    t_gadget *Make(uint16_t type, const char *name, int16_t x, int16_t y, uint16_t w, uint16_t h,
                   T_GADGETOBJECTINIT init = {})
    {
        init.type = type;
        init.x = x, init.y = y, init.base_width = w, init.base_height = h;
        void *made = CreateObject(&handler->handler, const_cast<char *>(name), &init);
        Rebuild();
        return static_cast<t_gadget *>(made);
    }
    // The gadget record of the last gadget made (for types that return their record).
    t_gadget *Last() { return AsGadgetNode(handler->current->tailpred); }
    static t_gadget *AsGadgetNode(t_Node *n) { return reinterpret_cast<t_gadget *>(n); }

    // The pointer where the tracking function reads it, from the user area's corner.
    void PointAt(int16_t x, int16_t y)
    {
        window->mousex = int16_t(window->user.x + x);
        window->mousey = int16_t(window->user.y + y);
    }
    // One frame of the held button: the clock moves on and the tracking function runs.
    void Hold(int64_t ms = 16)
    {
        platform::AdvanceManualClock(ms * 1000000);
        if (window->track != nullptr) {
            window->track(window, window->trackdata);
        }
    }
    void Draw(t_gadget *g)
    {
        EnterGadget(g);
        g->display(window, g);
    }
    // A bank of four noting members for the gadget.
    void GiveSounds(t_gadget *g)
    {
        if (_SoundManager.stopped.head == nullptr) {
            InitList(&_SoundManager.stopped, nullptr, nullptr, 0);
            InitList(&_SoundManager.sounds, nullptr, nullptr, 0);
        }
        if (!bank) {
            holder = {};
            bank = std::make_unique<cSoundBank>(&holder);
            holder.object = bank.get();
            for (uint8_t n = 0; n < 4; n++) {
                sounds.push_back(std::make_unique<NotedSound>(n, &played));
                bank->AddSound(sounds.back().get());
            }
        }
        g->soundbank = &holder;
        banked.push_back(g);
    }
    // Every gadget goes; the ones lent the test bank give it back first.
    void EmptyAll()
    {
        for (t_gadget *g : banked) {
            g->soundbank = nullptr;
        }
        banked.clear();
        GadgetTest::EmptyAll();
    }
    static void EnterGadget(t_gadget *g)
    {
        if (g->font != nullptr) {
            _FontBase.active = g->font;
        }
        SetFontStyle(GadgetFontStyle(g));
    }

    static inline std::vector<Message> messages;
    std::vector<int> played;

private:
    static uint32_t Hear(t_Window *, uint32_t item, uint32_t message, void *)
    {
        messages.push_back({item, message});
        return 0;
    }
    T_SOUND_RESOURCE holder{};
    std::vector<std::unique_ptr<NotedSound>> sounds;
    std::unique_ptr<cSoundBank> bank;
    std::vector<t_gadget *> banked;
};

}  // namespace gadgettest
