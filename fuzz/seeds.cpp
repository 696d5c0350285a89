// Writes the seeds that no fixture or installation file provides, with the system's own
// writers: texture files of several formats and versions' features, a texture bank, RNC
// packings of them and of a script text, and a small RIFF file.
//   fuzz_seeds FOLDER    makes FOLDER/texture, FOLDER/bank, FOLDER/rnc and FOLDER/chunks
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exec/chunks.h"
#include "exec/memory.h"
#include "fuzzing.h"
#include "limner/bank.h"
#include "compression/tests/rnc_fixture.h"
#include "limner/texfile.h"
#include "limner/texture.h"

namespace {

namespace fs = std::filesystem;
using rnctest::Bytes;

struct Texture {
    const char *name;
    uint32_t format;
    int32_t small, large, aspect;
    uint32_t flags;
    bool cut;
};

const Texture kTextures[] = {
    {"rgb565", RM_RGB_565, 0, 3, 0, 0, false},
    {"argb8888_cut", RM_ARGB_8888, 2, 2, 1, TEXF_ALPHA, true},
    {"palette", RM_P_8, 0, 2, -1, 0, false},
    {"dxt1", RM_DXT1, 2, 3, 0, 0, false},
    {"yiq", RM_YIQ_422, 1, 1, 0, 0, false},
    {"cube", RM_ARGB_4444, 0, 1, 0, TEXF_CUBEMAP, false},
};

T_TEXTURE *Make(const Texture &k)
{
    auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
    t->resource.usecount = 1;
    t->resource.node.type = RT_TEXTURES;
    T_TEXTURE_DESC d = {};
    d.flags = k.flags;
    d.smalllod = k.small;
    d.largelod = k.large;
    d.aspect = k.aspect;
    d.format = k.format;
    d.bumpscale = 1.0f;
    InitTexture(t, &d);
    for (uint32_t i = 0; i < t->datasize; i++) {
        t->data[i] = uint8_t(i * 7 + 3);
    }
    if (k.cut) {
        const T_TEX_CUT cut = {0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.25f};
        AddCutPosToTexture(t, &cut);
    }
    return t;
}

Bytes ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path &p, const Bytes &b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Saves through the record's name, which the writers take as the path.
bool SaveTextureAs(T_TEXTURE *t, const std::string &path)
{
    char *kept = t->resource.node.name;
    t->resource.node.name = const_cast<char *>(path.c_str());
    const bool ok = SaveTexture(t) != 0;
    t->resource.node.name = kept;
    return ok;
}

bool MakeTextures(const fs::path &folder, const fs::path &rnc)
{
    bool ok = true;
    for (const Texture &k : kTextures) {
        T_TEXTURE *t = Make(k);
        const fs::path path = folder / (std::string(k.name) + ".tex");
        ok = SaveTextureAs(t, path.string()) && ok;
        FreeTexture(t);
    }
    const Bytes packed = rnctest::PackRepeating(ReadAll(folder / "rgb565.tex"), 2);
    WriteAll(folder / "rgb565_packed.tex", packed);
    WriteAll(rnc / "rgb565_tex.rnc", packed);
    return ok;
}

bool MakeBank(const fs::path &folder)
{
    auto *b = static_cast<T_TEXTURE_BANK *>(AllocMemC(sizeof(T_TEXTURE_BANK)));
    const T_TEXTURE_BANK_INIT init = {2, 0};
    InitTextureBank(b, &init);
    AddTextureToBank(b, Make(kTextures[0]));
    AddTextureToBank(b, Make(kTextures[1]));
    const std::string path = (folder / "two.bnk").string();
    b->resource.node.name = const_cast<char *>(path.c_str());
    const bool ok = _SaveTextureBank(b) != 0;
    b->resource.node.name = nullptr;
    FreeTextureBank(b);
    return ok;
}

void MakePackedText(const fs::path &rnc)
{
    const std::string text = "[Exec]\nLANG French Francais 1 1 0 1036\nLANG German Deutsch 0 2 0 1031\n"
                             "[Exec]\nLANG French Francais 1 1 0 1036\n";
    WriteAll(rnc / "script.rnc", rnctest::PackRepeating(Bytes(text.begin(), text.end()), 38));
}

bool MakeRiff(const fs::path &folder)
{
    fuzzing::AddPlainHandler(RT_SND, 1);
    const std::string path = (folder / "small.wav").string();
    const uint8_t format[16] = {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
    const uint8_t samples[8] = {0, 0, 0xFF, 0x7F, 0, 0x80, 0x10, 0};
    T_RFILE *f = OpenRIFFFile(path.c_str(), "w", RT_SND, sizeof(format) + sizeof(samples), 2);
    if (f == nullptr) {
        return false;
    }
    BeginIFFChunk(f, MakeChunkId('f', 'm', 't', ' '), sizeof(format));
    WriteStruct(f, format, sizeof(format));
    bool ok = EndIFFChunk(f);
    BeginIFFChunk(f, MakeChunkId('d', 'a', 't', 'a'), sizeof(samples));
    WriteStruct(f, samples, sizeof(samples));
    ok = EndIFFChunk(f) && ok;
    return CloseIFFFile(f) && ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    fuzzing::SetUp();
    InitTextureSystem();
    InitTextureBankSystem();
    const fs::path out = argv[1];
    for (const char *sub : {"texture", "bank", "rnc", "chunks"}) {
        fs::create_directories(out / sub);
    }
    const bool ok = MakeTextures(out / "texture", out / "rnc") && MakeBank(out / "bank") && MakeRiff(out / "chunks");
    MakePackedText(out / "rnc");
    if (!ok) {
        std::fprintf(stderr, "fuzz_seeds: could not write the seeds in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
