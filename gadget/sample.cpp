// The gadgets' sounds: the bank a gadget names and the sounds it plays from it.
#include "gadget/gadget.h"
#include "sound/csound.h"
#include "sound/group.h"
#include "sound/manager.h"

t_List *GadgetSoundBanks()
{
    t_List *banks = &_SoundManager.banks;
    return banks->head != nullptr ? banks : nullptr;
}

void PlayGadgetSample(t_gadget *gadget, uint8_t n)
{
    if (gadget == nullptr || gadget->soundbank == nullptr) {
        return;
    }
    auto *bank = static_cast<cSoundBank *>(gadget->soundbank->object);
    if (cSound *sound = bank != nullptr ? bank->Member(n) : nullptr) {
        sound->Start();
    }
}
