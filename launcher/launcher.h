// The launcher: the settings known before the framework starts, the command line, the
// exec start record filled from both, and the dialogs and update check that can run first.
#pragma once
#include "launcher/commandline.h"
#include "launcher/dialogs.h"
#include "launcher/settings.h"
