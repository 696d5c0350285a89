// A library that exports nothing: its one function stays hidden.
#include "application/application.h"

t_Window *OpenNothing(T_CREATE_APPLICATION *)
{
    return nullptr;
}
