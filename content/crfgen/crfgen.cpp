// crfgen KEYFOLDER MODE INPUT OUTPUT: writes the enciphered form of INPUT with this build's keys.
// The build uses it to ship the data files that every reader opens enciphered.
#include <cstdio>
#include <cstdlib>

#include "exec/crypto.h"

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: crfgen KEYFOLDER MODE INPUT OUTPUT\n");
        return 2;
    }
    T_CIPHER_CONTEXT context = {};
    InitExecCrypto(&context, argv[1]);
    const bool done = CryptFile(&context, argv[3], argv[4], uint32_t(std::atoi(argv[2])));
    FreeExecCrypto(&context);
    if (!done) {
        std::fprintf(stderr, "crfgen: could not encipher %s\n", argv[3]);
        return 1;
    }
    return 0;
}
