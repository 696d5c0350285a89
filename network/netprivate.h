// What the layer's sources share and no one else sees.
#pragma once
#include <cstring>

#include "exec/lists.h"
#include "network/network.h"
#include "platform/net/net.h"

platform::net::Settings TransportSettings();   // from _NetBase.settings
bool ProviderIsOurs(const t_Node *connection);

inline platform::net::Guid TransportGuid(const T_GUID &guid)
{
    platform::net::Guid out;
    std::memcpy(out.bytes, guid.bytes, sizeof(out.bytes));
    return out;
}

// Copies at most size - 1 bytes of the text and ends it.
inline void CopyText(char *out, size_t size, const char *text)
{
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}
