// The program: the process entry that the executable's one-line main calls.
#pragma once
#include <cstdint>

int32_t WinMain(int argc, char **argv);   // 1 after a run, -1 when the program could not start
