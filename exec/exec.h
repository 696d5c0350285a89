// The exec module: memory, log, lists, handlers, tables, strings, files, resources,
// scripts, time, tasks, languages. Every other module stands on it.
#pragma once
#include "exec/lists.h"
#include "exec/memory.h"
#include "exec/log.h"
#include "exec/handlers.h"
#include "exec/tables.h"
#include "exec/strings.h"
#include "exec/tasks.h"
#include "exec/crypto.h"
#include "exec/execbase.h"
