// The program's command line and the exec start record. The arguments sit in at most 32
// slots, slot 0 holding the program name; they come either from one command-line text
// (split once, quotes kept together) or from the process's own argument vector. The
// options then override the start record after the launcher settings were copied in.
// Sections: argument slots, options, the start record.
#pragma once
#include <cstdint>
#include "exec/execbase.h"

// ---- argument slots -----------------------------------------------------------------

constexpr uint32_t ARGUMENT_SLOTS = 32;
constexpr uint32_t COMMAND_LINE_SIZE = 1024;   // bytes of the copy cut into arguments

// Splits a copy of the text (at most 1022 characters) in place: spaces part arguments,
// double quotes hold one together, there are no escapes. Valid for the whole process.
char **SplitCommandLine(const char *commandline, uint32_t *count);
// The same slots filled from the process's arguments (argv[0] aside), at most 31 of them.
char **TakeArguments(int argc, char **argv, uint32_t *count);

// ---- options --------------------------------------------------------------------------

// Names are matched without regard to case (each argument is upper-cased in place); a
// value option takes the next argument, which the options further down are compared with
// too. An unknown argument prints "Wrong Option %s"; -H and ? print the usage table.
void ParseCommandLineOptions(uint32_t count, char **arguments, T_EXEC_INIT *init);

// The application module's debug-applications flag, set by -DEBUG_APPS.
extern uint32_t _ApplicationBase_debugapps;

// ---- the start record -------------------------------------------------------------------

constexpr uint32_t SMALLEST_MAIN_MEMORY = 32u << 20;   // bytes

// First values, then the launcher settings, then the options, then the floor of main memory.
void FillExecInit(uint32_t count, char **arguments, T_EXEC_INIT *init);
