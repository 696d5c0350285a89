#include "x.h"
static const T_ROW kRows[] = {
    {1, "First name"},
};
/* block */
void f()
{
    Show("Hello %d world", "a \"b\" c");
    // "skipped"
}