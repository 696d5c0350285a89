// The program entry. For now it brings the exec core up and down.
#include "exec/exec.h"

int main(int argc, char **argv)
{
    return 0;
}
