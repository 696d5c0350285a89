#include "main/program.h"

// The host's exit status: the designed 1 of a normal end is 0, the designed -1 is 255.
int main(int argc, char **argv) { return WinMain(argc, argv) == 1 ? 0 : 255; }
