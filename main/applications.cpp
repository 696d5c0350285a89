// The program's applications: the built-in tools and the game install their open functions
// into the definitions InitApplications made, so the application module never links them.
#include "main/program.h"

void RegisterProgramApplications()
{
}
