// Holds the application module's debug-applications flag until that module exists.
#include "launcher/commandline.h"

uint32_t _ApplicationBase_debugapps = 0;
