// The sample's menu: an initialiser table of labels and a statement per message.
#include "Polyglot.h"

struct T_MENU_ROW {
    int id;
    unsigned label;
};

static const T_MENU_ROW kMenu[] = {
    {1, "Start race"},
    {2, "Options"},
    {3, "Quit"},
};

void Print(const char *text);

/* Block comments are left alone: "Not a text",
   "Nor this" */
void ShowMenu(int laps)
{
    Print("Choose a race");           // a comment line keeps its literal
    Print("Choose a race");
    Print("Laps: %d");
    Print("\n");
    Print("He said \"go\"");
    (void)laps;
}
