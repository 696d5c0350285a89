// Stand-ins until their modules exist: the session base that holds the frame words
// (session module) and the program's quit (program start-up).
#include "main/mainloop.h"
#include "limner/mainthread.h"

T_SESSION_BASE _SessionBase;

void RequestQuit()
{
    _MainLoop.running.store(0, std::memory_order_release);
    EndMainThreadRequests();   // a display thread waiting for the main thread goes on at once
}
