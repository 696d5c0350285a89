/*
 * Defines the global exec record, zeroed as static storage before start-up code runs.
 */
#include "exec/execbase.h"

T_EXEC_BASE _ExecBase;
