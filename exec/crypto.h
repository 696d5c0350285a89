// Enciphered ".crf" files, certificates and digests.
#pragma once
#include <cstdint>

// The exec cipher context: the current mode leads (0 plain, 1, 2).
struct T_CIPHER_CONTEXT {
    uint32_t mode;
};
