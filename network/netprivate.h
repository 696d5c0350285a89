// What the layer's sources share and no one else sees.
#pragma once
#include "exec/lists.h"
#include "platform/net/net.h"

platform::net::Settings TransportSettings();   // from _NetBase.settings
bool ProviderIsOurs(const t_Node *connection);

#include <cstring>

// Copies at most size - 1 bytes of the text and ends it.
inline void CopyText(char *out, size_t size, const char *text)
{
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}
