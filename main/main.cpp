// The program entry. For now it brings the exec core up and down.
#include <cstring>

#include "exec/exec.h"

int main(int argc, char **argv)
{
    T_EXEC_INIT init = {};
    init.mainsize = 32u << 20;
    init.memflags = MEMF_SERIALISE;
    init.logmode = 1;
    init.loglevel = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-PATH") == 0) {
            std::strncpy(init.logpath, argv[i + 1], sizeof(init.logpath) - 1);
        }
    }

    InitList(&_ExecBase.anchor, "Anchor", nullptr, 1);
    _ExecBase.anchor.node.type = NT_LIST;
    AddList(&_ExecBase.semaphores, "Semaphore", nullptr, 7);
    _ExecBase.memflags = init.memflags;
    if (!_InitAlloc(init.mainsize, init.debugsize, init.execmemoff)) {
        return -1;
    }
    _ExecBase.logtofile = init.logmode;
    _ExecBase.loglevel = init.loglevel;
    InitLog(&init);
    myprintf(1, "main: exec core up, %u bytes free", AvailableMem(MEMTYPE_MAIN));
    CloseLog();
    _CloseAlloc();
    return 0;
}
