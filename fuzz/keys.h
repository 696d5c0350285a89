// Shared by the targets that read enciphered files: the script handler and the
// installation's keys, as the program starts them; aborts without the keys, since every
// input would then stop at the cipher.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/script.h"

namespace fuzzing {

inline void UseInstallationKeys(const char *target)
{
    AddScriptResourceHandler();
    const std::string auth = std::string(ZVX_FUZZ_ROOT) + "/System/Resources/Auth/";
    InitExecCrypto(&_ExecBase.cipher, auth.c_str());
    const T_CIPHER_CONTEXT &c = _ExecBase.cipher;
    if (c.public1 == nullptr || c.public2 == nullptr || c.private1 == nullptr || c.private2 == nullptr) {
        std::fprintf(stderr, "%s: no keys in %s (build the content_keys target)\n", target, auth.c_str());
        std::abort();
    }
}

}  // namespace fuzzing
