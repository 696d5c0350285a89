// The sealed password token: "ZVXTOK01", a 12-byte nonce, the 16-byte tag, then the cipher
// text of the token's bytes.
#include "game/online/token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec/log.h"
#include "platform/files.h"

namespace {

// Seals a short password token into a file and opens it again, with a random key kept in a second
// file one folder up. Both directions derive the key's path from the token's path and run through
// the same cipher routine, which binds the user name in. Sealing may create the key; opening only
// reads it, so a token opens only with the key file and user name it was sealed with. Keys and
// decrypted text sit in buffers that are wiped on every return path.
constexpr uint32_t kKeySize = 32;
constexpr uint32_t kNonceSize = 12;
constexpr uint32_t kTagSize = 16;
constexpr uint32_t kTokenMax = 63;
constexpr char kMagic[8] = {'Z', 'V', 'X', 'T', 'O', 'K', '0', '1'};
// 8 + 12 + 16 = 36 bytes, so a sealed file holds 37 to 99 bytes for a token of 1 to 63.
constexpr uint32_t kHeader = sizeof kMagic + kNonceSize + kTagSize;

// Wiped when it goes: keys and plain tokens never stay in freed memory.
struct Secret {
    std::vector<uint8_t> bytes;
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

bool ReadKey(const std::string &path, Secret &key)
{
    // A key of any other length counts as no key, since the cipher reads exactly 32 bytes from the
    // buffer.
    return platform::ReadPrivateFile(path, key.bytes, kKeySize) && key.bytes.size() == kKeySize;
}

// The key file's key, or a new one written in its place.
bool TakeKey(const std::string &path, Secret &key)
{
    if (ReadKey(path, key)) {
        return true;
    }
    // A link is refused before a new key is made. A new key also ends the use of whatever was
    // sealed under the former one.
    if (platform::IsLink(path)) {
        return false;
    }
    key.bytes.assign(kKeySize, 0);
    return RAND_bytes(key.bytes.data(), int(kKeySize)) == 1 &&
           platform::ReplacePrivateFile(path, key.bytes.data(), key.bytes.size());
}

// AES-256-GCM over in (encrypt) or back (decrypt); false when the tag does not match.
bool Crypt(bool encrypt, const Secret &key, const uint8_t *nonce, const char *user, const uint8_t *in, uint32_t size,
           uint8_t *out, uint8_t *tag)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        return false;
    }
    int n = 0;
    // No nonce length is set because GCM's default is 12 bytes, which is kNonceSize.
    bool ok = (encrypt ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce)
                       : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce)) == 1;
    const int userlength = int(std::strlen(user));
    // A null output makes this associated data: the name is authenticated, not encrypted or
    // stored. It must come before the text, and user must not be null.
    ok = ok && (encrypt ? EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t *>(user), userlength)
                        : EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t *>(user), userlength)) == 1;
    ok = ok && (encrypt ? EVP_EncryptUpdate(ctx, out, &n, in, int(size)) : EVP_DecryptUpdate(ctx, out, &n, in, int(size))) == 1;
    if (encrypt) {
        ok = ok && EVP_EncryptFinal_ex(ctx, out + n, &n) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) == 1;
    } else {
        // The expected tag has to be set before the final call, which does the comparison. Until
        // that succeeds, the bytes already in out are unverified and must not be used.
        ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) == 1 &&
             EVP_DecryptFinal_ex(ctx, out + n, &n) == 1;
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

bool Game_OnlineKeyPath(const char *tokenpath, char *out, uint32_t size)
{
    const std::string path = tokenpath != nullptr ? tokenpath : "";
    const size_t file = path.rfind('\\');
    // The test for 0 keeps file - 1 from wrapping round. For "C:\Users\ann\Auth\Enc_Pass.txt" the
    // second search finds the backslash before "Auth", giving "C:\Users\ann\Online.key".
    const size_t folder = file == std::string::npos || file == 0 ? std::string::npos : path.rfind('\\', file - 1);
    const std::string key = folder == std::string::npos ? "" : path.substr(0, folder + 1) + ONLINE_KEY_FILE;
    // A key as long as size is refused too, as its closing zero would not fit.
    if (key.empty() || key.size() >= size) {
        if (size > 0) {
            out[0] = 0;
        }
        return false;
    }
    std::memcpy(out, key.c_str(), key.size() + 1);
    return true;
}

bool Game_SealOnlineToken(const char *tokenpath, const char *user, const char *token)
{
    // Looks at no more than 64 bytes, enough to tell a token of 63 from one too long.
    const size_t length = token != nullptr ? strnlen(token, kTokenMax + 1) : 0;
    char keyname[1024];
    if (length == 0 || length > kTokenMax || user == nullptr || !Game_OnlineKeyPath(tokenpath, keyname, sizeof keyname)) {
        myprintf(1, "Game_SealOnlineToken: The token is not stored");
        return false;
    }
    const std::string tokenfile = platform::HostPath(tokenpath);
    Secret key;
    if (platform::IsLink(tokenfile) || !TakeKey(platform::HostPath(keyname), key)) {
        myprintf(1, "Game_SealOnlineToken: The token's files cannot be written safely");
        return false;
    }
    std::vector<uint8_t> sealed(kHeader + length);
    std::memcpy(sealed.data(), kMagic, sizeof kMagic);
    uint8_t *nonce = sealed.data() + sizeof kMagic;
    uint8_t *tag = nonce + kNonceSize;
    // The key is reused from one seal to the next, so each needs a fresh nonce: GCM breaks down
    // when a key and nonce repeat. The file is replaced only once the whole image is ready.
    const bool ok = RAND_bytes(nonce, int(kNonceSize)) == 1 &&
                    Crypt(true, key, nonce, user, reinterpret_cast<const uint8_t *>(token), uint32_t(length),
                          sealed.data() + kHeader, tag) &&
                    platform::ReplacePrivateFile(tokenfile, sealed.data(), sealed.size());
    if (!ok) {
        myprintf(1, "Game_SealOnlineToken: The token is not stored");
    }
    return ok;
}

uint32_t Game_UnsealOnlineToken(const char *tokenpath, const char *user, char *out, uint32_t size)
{
    if (out == nullptr || size <= kTokenMax) {
        return 0;
    }
    // Gives later failures an empty result and the token its closing zero, as at most 63 of at
    // least 64 bytes get filled.
    std::memset(out, 0, size);
    char keyname[1024];
    Secret key, plain;
    std::vector<uint8_t> sealed;
    // The size limit passed is 36 + 63 = 99; the copy into out relies on it, since length is not
    // checked again.
    if (user == nullptr || !Game_OnlineKeyPath(tokenpath, keyname, sizeof keyname) ||
        !platform::ReadPrivateFile(platform::HostPath(tokenpath), sealed, kHeader + kTokenMax) ||
        sealed.size() <= kHeader || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0 ||
        !ReadKey(platform::HostPath(keyname), key)) {
        return 0;
    }
    const uint32_t length = uint32_t(sealed.size() - kHeader);
    plain.bytes.assign(length, 0);
    uint8_t *nonce = sealed.data() + sizeof kMagic;
    // A zero byte inside the text is refused, because the returned length would then disagree with
    // the string in out.
    if (!Crypt(false, key, nonce, user, sealed.data() + kHeader, length, plain.bytes.data(), nonce + kNonceSize) ||
        std::memchr(plain.bytes.data(), 0, length) != nullptr) {
        myprintf(1, "Game_UnsealOnlineToken: The stored token does not open");
        return 0;
    }
    std::memcpy(out, plain.bytes.data(), length);
    return length;
}
