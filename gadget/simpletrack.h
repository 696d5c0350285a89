// What the gadget types of this module share inside it: the window's tracking function
// bound to one gadget, the pointer test, the colour scheme and the label text.
#pragma once
#include "gadget/gadget.h"
#include "intuition/intuition.h"

// The window's tracking function runs F on the gadget every frame.
template <void (*F)(t_Window *, t_gadget *)>
void TrackGadgetThunk(t_Window *window, void *data)
{
    F(window, static_cast<t_gadget *>(data));
}

template <void (*F)(t_Window *, t_gadget *)>
void StartGadgetTrack(t_Window *window, t_gadget *gadget)
{
    window->track = TrackGadgetThunk<F>;
    window->trackdata = gadget;
}

inline void StopGadgetTrack(t_Window *window)
{
    window->track = nullptr;
    window->trackdata = nullptr;
}

inline bool IsGadgetKey(const T_MOUSE_MSG *m)
{
    return (m->qualifier & QUAL_KEYBOARD) != 0;
}

// The window's pointer of the last drawing on the gadget (passive ones too).
inline bool PointerInGadget(t_Window *window, t_gadget *gadget)
{
    return GadgetCollisionCheck(window, gadget, window->mousex, window->mousey, 1) != 0;
}

inline bool PointInGadget(t_Window *window, t_gadget *gadget, const T_MOUSE_MSG *m)
{
    return GadgetCollisionCheck(window, gadget, m->x, m->y, 1) != 0;
}

// Pressed while the pointer is on it, or while the keys hold it.
inline void TrackPressedLook(t_Window *window, t_gadget *gadget)
{
    gadget->flags &= ~GADGET_FLAGS_CURRENT;
    if (PointerInGadget(window, gadget) || (gadget->flags & GADGET_FLAGS_FROM_KEYBOARD) != 0) {
        gadget->flags |= GADGET_FLAGS_CURRENT;
    }
}

inline const T_WINCOLOURS &Scheme()
{
    return _IntBase.prefs.colours;
}

inline const char *GadgetLabel(const t_gadget *gadget)
{
    return gadget->name.text != nullptr ? gadget->name.text : "";
}
