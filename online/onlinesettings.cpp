// The online settings; their secrets come from exec's secret settings reader.
#include "online/online.h"

T_ONLINE_SETTINGS _OnlineSettings = {
    "127.0.0.1",   // the default service address
    "127.0.0.1",   // the update host
    10000,
    30000,
    0x0303,        // TLS 1.2
    0,             // a reply may take four socket time-outs
};
