// Enciphered ".crf" files, certificates and digests. A ".crf" file is a run of k-byte
// blocks (k the key's modulus size), each the RSA private-key operation with PKCS #1 v1.5
// type-1 padding over up to k - 16 plain bytes; the matching certificate's public key
// reads it back. Mode 1 uses the first key pair, mode 2 the second. The keys come from
// the folder "Auth" of the resources, checked against its certificate list; their pass
// phrases from the settings file "ExecCrypto.cfg" beside them (never logged).
// Sections: the context, blocks and files, certificates, digests, secret settings.
#pragma once
#include <cstdint>

#include "exec/strings.h"

struct evp_pkey_st;
struct x509_st;

// The exec cipher context: the current mode leads (0 plain, 1, 2).
struct T_CIPHER_CONTEXT {
    uint32_t mode;
    char keyfolder[512];       // with a trailing backslash
    evp_pkey_st *public1;      // of the first certificate
    evp_pkey_st *private1;
    evp_pkey_st *public2;      // of the second certificate
    evp_pkey_st *private2;
};

// ---- the context ------------------------------------------------------------

void InitExecCrypto(T_CIPHER_CONTEXT *context, const char *folder);  // missing keys leave a mode unusable
void FreeExecCrypto(T_CIPHER_CONTEXT *context);
void LogCryptoErrors();                                // the library's error queue into "RSA_Log.txt"

// ---- blocks and files -------------------------------------------------------

bool EncipherBlock(T_CIPHER_CONTEXT *context, const uint8_t *data, uint32_t size, uint8_t *dest,
                   uint32_t *outsize, uint32_t mode);  // dest holds EncipheredSize bytes; adds to *outsize
uint32_t EncipheredSize(T_CIPHER_CONTEXT *context, uint32_t size, uint32_t mode);  // 0 without the key
bool DecipherBlock(T_CIPHER_CONTEXT *context, const uint8_t *data, uint32_t size, uint8_t *dest,
                   uint32_t *outsize, uint32_t mode);  // dest holds DecipheredSize bytes; adds to *outsize
uint32_t DecipheredSize(T_CIPHER_CONTEXT *context, uint32_t size, uint32_t mode);
bool CryptFile(T_CIPHER_CONTEXT *context, const char *input, const char *output, uint32_t mode);

// ---- certificates -----------------------------------------------------------

// Whether the certificate chains up to the certificates of the PEM list at listpath.
bool VerifyCertificate(x509_st *certificate, const char *listpath);
evp_pkey_st *LoadCertificateKey(const char *listpath, const char *certpath);  // a checked public key, or null

// ---- digests ----------------------------------------------------------------

void BinToHex(char *dest, const uint8_t *data, int32_t count);   // lowercase, NUL-ended
void GetMD5String(char *dest, const void *data, uint32_t size);  // 32 characters
void GetSHA1String(char *dest, const void *data, uint32_t size); // 40 characters
bool GetFileDigest(const char *path, char *dest);                // SHA-1 of the (unpacked) file

// ---- secret settings files ----------------------------------------------------
// "NAME=value" lines beside the keys (mode 0600). Each value found replaces values[i]
// for names[i]; every copy made on the way is wiped. Other lines are passed over.
void ReadSecretSettings(const char *path, const char *const *names, STRING *values, uint32_t count);
void WipeString(STRING *text);                                   // cleansed, then freed
