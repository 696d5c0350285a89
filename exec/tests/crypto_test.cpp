// The cipher against throw-away keys made by the openssl command, and the digests against
// md5sum and sha1sum.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "exec/tests/testing.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

// The first word a command prints.
std::string FirstWordOf(const std::string &command, const fs::path &out)
{
    if (std::system((command + " > '" + out.string() + "' 2>/dev/null").c_str()) != 0) {
        return "failed: " + command;
    }
    const std::string text = Read(out);
    return text.substr(0, text.find_first_of(" \n"));
}

std::string Plain(size_t size)
{
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    return s;
}

class Crypto : public testing::Test {
protected:
    fs::path dir;
    fs::path keys;
    std::string sys;   // keys in the system's form

    void SetUp() override
    {
        dir = UniqueTempFolder("crypto");
        keys = dir / "Auth";
        ASSERT_TRUE(MakeTestKeys(keys));
        sys = Sys(keys) + "\\";
        std::memset(&_ExecBase.cipher, 0, sizeof _ExecBase.cipher);
    }
    void TearDown() override
    {
        FreeExecCrypto(&_ExecBase.cipher);
        FreeString(&_ExecBase.logpath);
        RemoveTempFolder(dir);
    }
    void Init() { InitExecCrypto(&_ExecBase.cipher, sys.c_str()); }
    std::string P(const fs::path &p) const { return p.string(); }
};

TEST_F(Crypto, KeysLoadAndCheckAgainstTheList)
{
    Init();
    EXPECT_NE(_ExecBase.cipher.public1, nullptr);
    EXPECT_NE(_ExecBase.cipher.private1, nullptr);
    EXPECT_NE(_ExecBase.cipher.public2, nullptr);
    EXPECT_NE(_ExecBase.cipher.private2, nullptr);
    EXPECT_EQ(std::string(_ExecBase.cipher.keyfolder), sys);
    FreeExecCrypto(&_ExecBase.cipher);

    // A certificate of another authority is refused; so is a damaged one.
    const std::string list = sys + "CA_CertList.pem";
    EXPECT_EQ(LoadCertificateKey(list.c_str(), (sys + "rogue_cert.pem").c_str()), nullptr);
    Write(keys / "damaged.pem", Read(keys / "k1.pem").substr(0, 300));
    EXPECT_EQ(LoadCertificateKey(list.c_str(), (sys + "damaged.pem").c_str()), nullptr);
    EXPECT_EQ(LoadCertificateKey((sys + "rogue_ca.pem").c_str(), (sys + "ExecCrypto_cert.pem").c_str()), nullptr);

    // Wrong pass phrases leave the private keys out, and the failures go to the error log.
    AllocString((dir.string() + "/").c_str(), &_ExecBase.logpath);
    Write(keys / "ExecCrypto.cfg", "PEM_PASSPHRASE=wrong123\nP12_PASSPHRASE=00\n");
    Init();
    EXPECT_NE(_ExecBase.cipher.public1, nullptr);
    EXPECT_EQ(_ExecBase.cipher.private1, nullptr);
    EXPECT_EQ(_ExecBase.cipher.private2, nullptr);
    EXPECT_EQ(_ExecBase.cipher.public2, nullptr);
    EXPECT_FALSE(Read(dir / "RSA_Log.txt").empty());
    FreeExecCrypto(&_ExecBase.cipher);

    // Damaged key files and no settings at all: no keys, no crash.
    fs::remove(keys / "ExecCrypto.cfg");
    Write(keys / "ExecCrypto_RW.p12", Read(keys / "ExecCrypto_RW.p12").substr(0, 100));
    Write(keys / "ExecCrypto_key.pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n");
    Init();
    EXPECT_EQ(_ExecBase.cipher.private1, nullptr);
    EXPECT_EQ(_ExecBase.cipher.private2, nullptr);
    EXPECT_EQ(EncipheredSize(&_ExecBase.cipher, 10, 1), 0u);
}

TEST_F(Crypto, EncipheredBlocksAreWhatOpensslRecovers)
{
    Init();
    EXPECT_EQ(EncipheredSize(&_ExecBase.cipher, 224, 1), 384u) << "room for one more block";
    const std::string plain = Plain(224);
    Write(dir / "plain.bin", plain);
    ASSERT_TRUE(CryptFile(&_ExecBase.cipher, P(dir / "plain.bin").c_str(), P(dir / "out.crf").c_str(), 1));
    const std::string enciphered = Read(dir / "out.crf");
    ASSERT_EQ(enciphered.size(), 256u) << "two blocks of 112 plain bytes";

    std::string recovered;
    for (int b = 0; b < 2; ++b) {
        Write(dir / "block", enciphered.substr(b * 128, 128));
        const std::string command = "openssl pkeyutl -verifyrecover -pubin -inkey '" + P(keys / "k1_pub.pem") +
                                    "' -pkeyopt rsa_padding_mode:pkcs1 -in '" + P(dir / "block") + "' -out '" +
                                    P(dir / "piece") + "'";
        ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0);
        recovered += Read(dir / "piece");
    }
    EXPECT_TRUE(recovered == plain);

    // The other way: blocks signed by openssl read back through LoadFile.
    const std::string text = "A text enciphered by the reference tool, in pieces of at most 112 bytes, so that it "
                             "takes more than one block to hold all of it.";
    std::string crf;
    for (size_t at = 0; at < text.size(); at += 112) {
        Write(dir / "piece", text.substr(at, 112));
        // pkeyutl takes at most a digest's length; rsautl signs the whole 112 bytes.
        const std::string command = "openssl rsautl -sign -inkey '" + P(keys / "k1.key") + "' -in '" +
                                    P(dir / "piece") + "' -out '" + P(dir / "block") + "'";
        ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0);
        crf += Read(dir / "block");
    }
    Write(dir / "text.txt.crf", crf);
    char *loaded = static_cast<char *>(LoadTextFile(P(dir / "text.txt").c_str(), 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GetLoadFileSize(), text.size() + 1) << "the NUL is added on the .crf path too";
    EXPECT_STREQ(loaded, text.c_str());
    FreeMem(loaded, 0);
}

TEST_F(Crypto, SavedFilesReadBackOnlyInTheirMode)
{
    Init();
    const std::string plain = Plain(1000);
    const std::string path = P(dir / "data.bin");
    SaveFile(path.c_str(), plain.data(), static_cast<uint32_t>(plain.size()), 2);
    ASSERT_EQ(_ExecBase.lastfileerror, 0u);
    EXPECT_FALSE(fs::exists(dir / "data.bin")) << "only the .crf form is written";
    EXPECT_EQ(fs::file_size(dir / "data.bin.crf") % 128, 0u);

    void *data = LoadFile(path.c_str(), 2);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GetLoadFileSize(), plain.size());
    EXPECT_EQ(std::memcmp(data, plain.data(), plain.size()), 0);
    FreeMem(data, 0);
    EXPECT_EQ(LoadFile(path.c_str(), 1), nullptr) << "the other key pair cannot read it";

    // Damaged: cut inside a block, a changed byte, and an empty file.
    const std::string stored = Read(dir / "data.bin.crf");
    std::string flipped = stored;
    flipped[200] ^= 0x40;
    for (const std::string &damaged : {stored.substr(0, 300), flipped, std::string()}) {
        Write(dir / "data.bin.crf", damaged);
        void *bad = LoadFile(path.c_str(), 2);
        if (damaged.empty()) {
            EXPECT_NE(bad, nullptr) << "no blocks, no data";
            EXPECT_EQ(GetLoadFileSize(), 0u);
        } else {
            EXPECT_EQ(bad, nullptr);
        }
        FreeMemSafe(bad);
    }
}

TEST_F(Crypto, Digests)
{
    char text[48];
    const uint8_t bytes[] = {0x0A, 0xFF};
    BinToHex(text, bytes, 2);
    EXPECT_STREQ(text, "0aff");
    BinToHex(text, bytes, 0);
    EXPECT_STREQ(text, "");
    BinToHex(text, bytes, -3);
    EXPECT_STREQ(text, "");

    GetMD5String(text, "abc", 3);
    EXPECT_STREQ(text, "900150983cd24fb0d6963f7d28e17f72");
    GetSHA1String(text, "abc", 3);
    EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");

    for (const char *file : {"/usr/share/common-licenses/GPL-3", "/bin/true"}) {
        ASSERT_TRUE(GetFileDigest(file, text)) << file;
        EXPECT_EQ(std::string(text), FirstWordOf(std::string("sha1sum '") + file + "'", dir / "sum")) << file;
        uint32_t size = 0;
        uint8_t *data = LoadFileRaw(file, &size, 0);
        ASSERT_NE(data, nullptr);
        GetMD5String(text, data, size);
        EXPECT_EQ(std::string(text), FirstWordOf(std::string("md5sum '") + file + "'", dir / "sum")) << file;
        FreeMem(data, 0);
    }

    // A packed file is hashed as it unpacks.
    std::string packed = std::string("RNC") + '\0' + std::string("\0\0\0\3\0\0\0\3", 8) + std::string(6, '\0') + "abc";
    Write(dir / "packed.rnc", packed);
    ASSERT_TRUE(GetFileDigest(P(dir / "packed.rnc").c_str(), text));
    EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");

    std::strcpy(text, "unchanged");
    EXPECT_FALSE(GetFileDigest(P(dir / "missing").c_str(), text));
    EXPECT_STREQ(text, "unchanged");
}

}  // namespace
