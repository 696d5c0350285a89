// The launcher: the settings known before the framework starts, the command line, and
// the exec start record filled from both.
#pragma once
#include "launcher/commandline.h"
#include "launcher/settings.h"
