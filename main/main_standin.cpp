// The record of stand-ins called, named as the real functions, until their modules exist.
// Every stand-in of the start-up has been replaced; the record stays for those to come.
#include "main/program.h"

T_STANDIN_RECORD _StandIns;
