// Enciphered files, certificates and digests through OpenSSL 3 (EVP calls only).
#include "exec/crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "platform/files.h"

namespace {

// Loads two RSA key pairs from a key folder and uses them to encipher and recover data in blocks;
// certificate checks, digests and a reader for secret settings stand beside that. InitExecCrypto
// fills the context first, then the block and file functions pick a pair by mode: 2 is the second,
// anything else the first. The private key enciphers and the public key recovers, so a holder of
// the public key alone can read data but not produce it. FreeExecCrypto gives the keys back.
constexpr uint32_t kPlainSlack = 16;     // a block carries k - 16 plain bytes

// The bytes of a file as stored, or empty.
std::vector<uint8_t> ReadAll(const std::string &path)
{
    uint32_t size = 0;
    uint8_t *data = LoadFileRaw(path.c_str(), &size, 0);
    if (!data) {
        return {};
    }
    std::vector<uint8_t> bytes(data, data + size);
    OPENSSL_cleanse(data, size);
    FreeMem(data, 0);
    return bytes;
}

// The pass phrases of the installation's key files. Wiped when it goes.
struct PassPhrases {
    STRING pem = {};
    STRING p12 = {};
    ~PassPhrases()
    {
        WipeString(&pem);
        WipeString(&p12);
    }
};

void ReadPassPhrases(const std::string &path, PassPhrases &phrases)
{
    const char *const names[] = {"PEM_PASSPHRASE", "P12_PASSPHRASE"};
    STRING values[2] = {};
    ReadSecretSettings(path.c_str(), names, values, 2);
    // phrases takes over both texts and its destructor wipes and frees them, so values is not
    // freed here.
    phrases.pem = values[0];
    phrases.p12 = values[1];
}

int PassPhraseCallback(char *buffer, int size, int rwflag, void *data)
{
    const STRING *phrase = static_cast<const STRING *>(data);
    const size_t length = phrase && phrase->text ? std::strlen(phrase->text) : 0;
    // A phrase that does not fit is refused rather than cut, since a shortened one would be a
    // wrong one. OpenSSL goes by the returned length, so no terminating zero is copied.
    if (length == 0 || length > static_cast<size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, phrase->text, length);
    return static_cast<int>(length);
}

X509 *ReadCertificate(const std::string &path)
{
    std::vector<uint8_t> pem = ReadAll(path);
    if (pem.empty()) {
        return nullptr;
    }
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509 *certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return certificate;
}

EVP_PKEY *PrivateKeyOf(T_CIPHER_CONTEXT *context, uint32_t mode)
{
    return mode == 2 ? context->private2 : context->private1;
}

EVP_PKEY *PublicKeyOf(T_CIPHER_CONTEXT *context, uint32_t mode)
{
    return mode == 2 ? context->public2 : context->public1;
}

// The key's block size, or 0 when it cannot carry plain bytes.
uint32_t BlockSize(EVP_PKEY *key)
{
    const int size = key ? EVP_PKEY_get_size(key) : 0;
    return size > static_cast<int>(kPlainSlack) ? static_cast<uint32_t>(size) : 0;
}

// Takes the pointer by reference and nulls it, so a second FreeExecCrypto finds only nulls, which
// EVP_PKEY_free ignores.
void FreeKey(EVP_PKEY *&key)
{
    EVP_PKEY_free(key);
    key = nullptr;
}

}  // namespace

// ---- the context ------------------------------------------------------------

void LogCryptoErrors()
{
    const char *folder = _ExecBase.logpath.text;
    if (!folder || !folder[0]) {
        // Without a log folder the queue is still emptied, or old errors would turn up in the
        // report of a later failure.
        ERR_clear_error();
        return;
    }
    std::string text;
    ERR_print_errors_cb(
        [](const char *line, size_t length, void *data) {
            static_cast<std::string *>(data)->append(line, length);
            return 1;
        },
        &text);
    platform::ReplaceFile(platform::HostPath((std::string(folder) + "RSA_Log.txt").c_str()), text.data(), text.size());
}

// Expects a zeroed context: a key that cannot be loaded may leave its field untouched. The two
// pairs load independently, so one can be usable without the other.
void InitExecCrypto(T_CIPHER_CONTEXT *context, const char *folder)
{
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    std::string keys = folder ? folder : "";
    if (!keys.empty() && keys.back() != '\\' && keys.back() != '/') {
        keys += '\\';
    }
    if (keys.size() >= sizeof context->keyfolder) {
        myprintf(0, "InitExecCrypto: Key folder too long %s", folder);
        return;
    }
    std::memcpy(context->keyfolder, keys.c_str(), keys.size() + 1);
    const std::string list = keys + "CA_CertList.pem";

    PassPhrases phrases;
    ReadPassPhrases(keys + "ExecCrypto.cfg", phrases);

    context->public1 = LoadCertificateKey(list.c_str(), (keys + "ExecCrypto_cert.pem").c_str());

    std::vector<uint8_t> pem = ReadAll(keys + "ExecCrypto_key.pem");
    if (!pem.empty()) {
        BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        context->private1 = bio ? PEM_read_bio_PrivateKey(bio, nullptr, PassPhraseCallback, &phrases.pem) : nullptr;
        BIO_free(bio);
        OPENSSL_cleanse(pem.data(), pem.size());
    }
    if (!context->private1) {
        LogCryptoErrors();
    }

    std::vector<uint8_t> p12data = ReadAll(keys + "ExecCrypto_RW.p12");
    // d2i_PKCS12 moves the pointer it is given, so it gets a copy of the start address.
    const unsigned char *cursor = p12data.data();
    PKCS12 *p12 = p12data.empty() ? nullptr : d2i_PKCS12(nullptr, &cursor, static_cast<long>(p12data.size()));
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    const bool parsed = p12 && PKCS12_parse(p12, phrases.p12.text ? phrases.p12.text : "", &key, &certificate, nullptr) == 1;
    PKCS12_free(p12);
    OPENSSL_cleanse(p12data.data(), p12data.size());
    // One of the two may be set without the other, so both are freed; OpenSSL's free functions
    // accept null.
    if (!parsed || !key || !certificate) {
        EVP_PKEY_free(key);
        X509_free(certificate);
        LogCryptoErrors();
        return;
    }
    if (VerifyCertificate(certificate, list.c_str())) {
        context->public2 = X509_get_pubkey(certificate);
        // key passes to the context and is not freed here. public2 has a reference of its own, so
        // the certificate can go.
        context->private2 = key;
    } else {
        EVP_PKEY_free(key);
        LogCryptoErrors();
    }
    X509_free(certificate);
}

void FreeExecCrypto(T_CIPHER_CONTEXT *context)
{
    FreeKey(context->public1);
    FreeKey(context->private1);
    FreeKey(context->public2);
    FreeKey(context->private2);
}

// ---- blocks and files -------------------------------------------------------

uint32_t EncipheredSize(T_CIPHER_CONTEXT *context, uint32_t size, uint32_t mode)
{
    const uint32_t k = BlockSize(PrivateKeyOf(context, mode));
    if (k == 0) {
        return 0;
    }
    // An upper bound for EncipherBlock's output. With k = 256, 1000 bytes need 1000 / 240 + 1 = 5
    // blocks, 1280 bytes; 480 bytes get room for 3 blocks though only 2 are written.
    const uint64_t bytes = (uint64_t(size) / (k - kPlainSlack) + 1) * k;
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}

// An upper bound: a block of k bytes never recovers more than k, so the input size is room enough.
uint32_t DecipheredSize(T_CIPHER_CONTEXT *context, uint32_t size, uint32_t mode)
{
    return size;
}

// Adds to *outsize rather than setting it, so the caller zeroes it first; dest needs
// EncipheredSize bytes. After a failure dest and *outsize still hold the blocks done so far.
bool EncipherBlock(T_CIPHER_CONTEXT *context, const uint8_t *data, uint32_t size, uint8_t *dest,
                   uint32_t *outsize, uint32_t mode)
{
    EVP_PKEY *key = PrivateKeyOf(context, mode);
    const uint32_t k = BlockSize(key);
    if (k == 0) {
        return false;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
    for (uint32_t at = 0; ok && at < size; at += k - kPlainSlack) {
        const uint32_t piece = size - at < k - kPlainSlack ? size - at : k - kPlainSlack;
        size_t length = k;
        // Blocks must be exactly k bytes, since DecipherBlock finds them by stepping k at a time.
        // No digest is set, so the piece itself goes into the signature.
        ok = EVP_PKEY_sign(ctx, dest, &length, data + at, piece) == 1 && length == k;
        if (ok) {
            dest += k;
            *outsize += k;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        LogCryptoErrors();
    }
    return ok;
}

// Undoes EncipherBlock with the public key of the same mode, and likewise adds to *outsize. The
// padding shows how many plain bytes a block held, so a short last piece comes back at its own
// length.
bool DecipherBlock(T_CIPHER_CONTEXT *context, const uint8_t *data, uint32_t size, uint8_t *dest,
                   uint32_t *outsize, uint32_t mode)
{
    EVP_PKEY *key = PublicKeyOf(context, mode);
    const uint32_t k = BlockSize(key);
    if (k == 0) {
        return false;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = ctx && EVP_PKEY_verify_recover_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
    std::vector<uint8_t> block(k);
    // A short last block is damage, not data.
    ok = ok && size % k == 0;
    for (uint32_t at = 0; ok && at < size; at += k) {
        size_t length = k;
        ok = EVP_PKEY_verify_recover(ctx, block.data(), &length, data + at, k) == 1 && length <= k;
        if (ok) {
            std::memcpy(dest, block.data(), length);
            dest += length;
            *outsize += static_cast<uint32_t>(length);
        }
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        char text[256];
        // Read before LogCryptoErrors empties the queue. A size that is no multiple of k queues no
        // OpenSSL error, hence the fallback text.
        const unsigned long error = ERR_peek_last_error();
        ERR_error_string_n(error, text, sizeof text);
        myprintf(0, "DecipherBlock: %s", error ? text : "Damaged enciphered data");
        LogCryptoErrors();
    }
    return ok;
}

bool CryptFile(T_CIPHER_CONTEXT *context, const char *input, const char *output, uint32_t mode)
{
    uint32_t size = 0;
    uint8_t *plain = LoadFileRaw(input, &size, 0);
    if (!plain) {
        return false;
    }
    const uint32_t capacity = EncipheredSize(context, size, mode);
    uint8_t *block = capacity ? static_cast<uint8_t *>(AllocMem(capacity)) : nullptr;
    uint32_t written = 0;
    // written, not capacity, is saved, because the capacity can be a block too large.
    const bool ok = block && EncipherBlock(context, plain, size, block, &written, mode) &&
                    platform::ReplaceFile(platform::HostPath(output), block, written);
    FreeMemSafe(block);
    FreeMem(plain, 0);
    return ok;
}

// ---- certificates -----------------------------------------------------------

bool VerifyCertificate(X509 *certificate, const char *listpath)
{
    if (!certificate) {
        return false;
    }
    std::vector<uint8_t> pem = ReadAll(listpath);
    if (pem.empty()) {
        return false;
    }
    X509_STORE *store = X509_STORE_new();
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    int trusted = 0;
    while (store && bio) {
        X509 *ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (!ca) {
            ERR_clear_error();   // the end of the list
            break;
        }
        trusted += X509_STORE_add_cert(store, ca) == 1;
        X509_free(ca);
    }
    BIO_free(bio);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    // No extra chain certificates are passed, so the issuers have to come from the list.
    const bool ok = trusted > 0 && ctx && X509_STORE_CTX_init(ctx, store, certificate, nullptr) == 1 &&
                    X509_verify_cert(ctx) == 1;
    // Freed before the store, to which it holds a plain pointer.
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return ok;
}

EVP_PKEY *LoadCertificateKey(const char *listpath, const char *certpath)
{
    X509 *certificate = ReadCertificate(certpath);
    EVP_PKEY *key = nullptr;
    if (certificate && VerifyCertificate(certificate, listpath)) {
        // X509_get_pubkey returns a reference of the caller's own, so key outlives the certificate
        // freed below.
        key = X509_get_pubkey(certificate);
    }
    if (!key) {
        LogCryptoErrors();
    }
    X509_free(certificate);
    return key;
}

// ---- digests ----------------------------------------------------------------

void BinToHex(char *dest, const uint8_t *data, int32_t count)
{
    // Each byte becomes two digits, high half first, so 0x3f gives 3f. dest needs 2 * count + 1
    // bytes: 33 for MD5, 41 for SHA-1.
    static const char digits[] = "0123456789abcdef";
    for (int32_t i = 0; i < count; ++i) {
        *dest++ = digits[data[i] >> 4];
        *dest++ = digits[data[i] & 15];
    }
    *dest = 0;
}

static void DigestString(char *dest, const void *data, uint32_t size, const EVP_MD *md)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, md, nullptr) != 1) {
        dest[0] = 0;
        return;
    }
    BinToHex(dest, digest, static_cast<int32_t>(length));
}

void GetMD5String(char *dest, const void *data, uint32_t size)
{
    DigestString(dest, data, size, EVP_md5());
}

void GetSHA1String(char *dest, const void *data, uint32_t size)
{
    DigestString(dest, data, size, EVP_sha1());
}

bool GetFileDigest(const char *path, char *dest)
{
    void *data = LoadFile(path, 0);
    if (!data) {
        return false;
    }
    // GetLoadFileSize takes no path, so it has to follow its LoadFile with no other load in
    // between.
    GetSHA1String(dest, data, GetLoadFileSize());
    FreeMem(data, 0);
    return true;
}

// ---- secret settings files ----------------------------------------------------

void WipeString(STRING *text)
{
    if (text->text && text->size) {
        // OPENSSL_cleanse is used because a plain memset before a free may be optimised away.
        OPENSSL_cleanse(text->text, text->size);
    }
    FreeString(text);
}

// Fills values[i] from the line NAME=value whose name equals names[i]. Names not found, and a
// missing file, leave their entries as they were, so the caller sets them up first.
void ReadSecretSettings(const char *path, const char *const *names, STRING *values, uint32_t count)
{
    uint32_t size = 0;
    uint8_t *data = LoadFileRaw(path, &size, 0);
    if (!data) {
        return;
    }
    const char *text = reinterpret_cast<const char *>(data);
    for (uint32_t at = 0; at < size;) {
        uint32_t end = at;
        while (end < size && text[end] != '\n') {
            ++end;
        }
        std::string line(text + at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        // The first = splits the line, so KEY=a=b gives a=b. Spaces before it count as part of the
        // name, so KEY =x does not match KEY.
        const size_t equals = line.find('=');
        for (uint32_t i = 0; equals != std::string::npos && i < count; ++i) {
            if (line.compare(0, equals, names[i]) == 0 && std::strlen(names[i]) == equals) {
                // A repeated name replaces the earlier value, which is wiped first.
                WipeString(&values[i]);
                AllocString(line.c_str() + equals + 1, &values[i]);
            }
        }
        OPENSSL_cleanse(line.data(), line.size());
        at = end + 1;
    }
    OPENSSL_cleanse(data, size);
    FreeMem(data, 0);
}
