// The sample's race messages; "Quit" and "Options" are shared with the menu.
#include "Polyglot.h"

void Print(const char *text);

void RaceOver(bool won)
{
    Print(won ? "You won" : "You lost");
    Print("Quit");
    Print("options");
}
