// The program entry. For now it brings the exec module up from its start-up record and
// down again; the systems above it join as they are built.
#include <cstring>

#include "exec/exec.h"

namespace {

void CopyOption(char *dest, size_t size, const char *value)
{
    std::strncpy(dest, value, size - 1);
    dest[size - 1] = '\0';
}

}  // namespace

int main(int argc, char **argv)
{
    T_EXEC_INIT init = {};
    init.mainsize = 32u << 20;
    init.memflags = MEMF_SERIALISE;
    init.logmode = 2;
    init.loglevel = 1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-PATH") == 0) {
            CopyOption(init.rootpath, sizeof(init.rootpath), argv[i + 1]);
            CopyOption(init.logpath, sizeof(init.logpath), argv[i + 1]);
        }
    }
    if (!InitExec(&init)) {
        return -1;
    }
    myprintf(1, "main: exec up, %u bytes free", AvailableMem(MEMTYPE_MAIN));
    CloseExec();
    return 0;
}
