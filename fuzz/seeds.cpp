// Writes the seeds that no fixture or installation file provides, with the system's own
// writers: texture files of several formats and versions' features, a texture bank, RNC
// packings of them and of a script text, a small RIFF file, one message of each kind from
// the wire encoder, and the collision database and track information that a first load of
// the generated TestRing writes; and packet lists of the transport's target.
//   fuzz_seeds FOLDER    makes FOLDER/texture, bank, rnc, chunks, wire, cdb, track and transport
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
#include "platform/net/wire.h"
#include "fuzz/recording.h"
#include "track/track.h"
#include "track/trackbuild.h"
#include "vision/sceneload3ds.h"
#include "vision/surface.h"

namespace {

namespace fs = std::filesystem;
using rnctest::Bytes;

// One row describes one texture seed: name becomes the file's stem, format, small, large, aspect
// and flags go unchanged into the T_TEXTURE_DESC that Make fills, and cut asks for a cut position
// on top.
struct Texture {
    const char *name;
    uint32_t format;
    int32_t small, large, aspect;
    uint32_t flags;
    bool cut;
};

// The order and the first name matter: MakeBank takes rows 0 and 1 by index, and MakeTextures
// reads "rgb565.tex" back by name to pack it. A new format is best added at the end.
const Texture kTextures[] = {
    {"rgb565", RM_RGB_565, 0, 3, 0, 0, false},
    {"argb8888_cut", RM_ARGB_8888, 2, 2, 1, TEXF_ALPHA, true},
    {"palette", RM_P_8, 0, 2, -1, 0, false},
    {"dxt1", RM_DXT1, 2, 3, 0, 0, false},
    {"yiq", RM_YIQ_422, 1, 1, 0, 0, false},
    {"cube", RM_ARGB_4444, 0, 1, 0, TEXF_CUBEMAP, false},
};

// Builds a texture record by hand, outside any resource list, so its use count and type are set
// here. It comes back without a file name: SaveTextureAs lends one for the save, and MakeTextures
// frees the record afterwards.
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
    // InitTexture has to run first, since datasize and data come from it. The pattern is fixed, so
    // each run gives the same pixels: 3, 10, 17 and so on, wrapping from 255 at i = 36 to 6 at i =
    // 37, and repeating after 256 bytes.
    for (uint32_t i = 0; i < t->datasize; i++) {
        t->data[i] = uint8_t(i * 7 + 3);
    }
    if (k.cut) {
        const T_TEX_CUT cut = {0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.25f};
        AddCutPosToTexture(t, &cut);
    }
    return t;
}

// A file that cannot be opened gives empty Bytes, not an error.
Bytes ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path &p, const Bytes &b)
{
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read back at once. An existing file is replaced.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Saves through the record's name, which the writers take as the path.
bool SaveTextureAs(T_TEXTURE *t, const std::string &path)
{
    // The lent name points into the caller's string, so the record's own pointer is put back
    // whether or not the save worked; otherwise the record would keep a pointer that dangles once
    // that string is gone.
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
        // The save stands left of the && so that it still runs after an earlier texture has
        // failed; ok only remembers the failure.
        ok = SaveTextureAs(t, path.string()) && ok;
        FreeTexture(t);
    }
    // Packs the file just written by the loop, so this must stay after it. The same packed bytes
    // serve twice, as a texture file that is stored packed and as a plain RNC block.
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
    // The name points into the local path string, which the bank does not own, so it is cleared
    // before the bank is freed.
    b->resource.node.name = nullptr;
    FreeTextureBank(b);
    return ok;
}

void MakePackedText(const fs::path &rnc)
{
    // The last 39 bytes, from offset 70, repeat the first 39 (the section line and the French
    // line), so the packed block has a real repetition to refer back to.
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
    // The data size and the number of chunks are given before anything is written: 16 + 8 = 24
    // bytes in 2 chunks. Another chunk below must change both.
    T_RFILE *f = OpenRIFFFile(path.c_str(), "w", RT_SND, sizeof(format) + sizeof(samples), 2);
    if (f == nullptr) {
        return false;
    }
    BeginIFFChunk(f, MakeChunkId('f', 'm', 't', ' '), sizeof(format));
    WriteStruct(f, format, sizeof(format));
    bool ok = EndIFFChunk(f);
    BeginIFFChunk(f, MakeChunkId('d', 'a', 't', 'a'), sizeof(samples));
    WriteStruct(f, samples, sizeof(samples));
    // EndIFFChunk is called before ok is looked at, so the second chunk is ended even if the first
    // failed. The return does the same with CloseIFFFile, so the file is closed on either outcome.
    ok = EndIFFChunk(f) && ok;
    return CloseIFFFile(f) && ok;
}

bool MakeWire(const fs::path &folder)
{
    using namespace platform::net;
    Guid guid;
    for (uint8_t i = 0; i < 16; i++) {
        guid.bytes[i] = uint8_t(i * 17 + 1);
    }
    std::vector<std::pair<const char *, std::vector<uint8_t>>> messages;
    // kinds and names are parallel, and the loop below runs to a literal 6: a new kind needs an
    // entry in both arrays and a higher bound.
    const ControlKind kinds[] = {CONTROL_HELLO, CONTROL_WELCOME, CONTROL_REFUSE, CONTROL_JOINED, CONTROL_LEFT,
                                 CONTROL_TERMINATE};
    const char *names[] = {"hello", "welcome", "refuse", "joined", "left", "terminate"};
    for (size_t k = 0; k < 6; k++) {
        Control c{};
        c.kind = kinds[k];
        c.guid = guid;
        // In a refusal the id field carries the reason; the other kinds carry the player id 2
        // here.
        c.id = kinds[k] == CONTROL_REFUSE ? uint32_t(REFUSE_FULL) : 2;
        c.hostid = 1;
        c.maxplayers = 8;
        std::snprintf(c.name, sizeof(c.name), "Player %zu", k);
        // The welcome alone lists players. count must match the entries filled, and the ids agree
        // with the fields above: 1 is hostid and 2 is the id given to the newcomer.
        if (kinds[k] == CONTROL_WELCOME) {
            c.count = 2;
            c.players[0] = {1, "Host"};
            c.players[1] = {2, "Guest"};
        }
        messages.emplace_back(names[k], EncodeControl(c));
    }
    const char payload[] = "game message";
    // sizeof counts the closing NUL, so the payload is 13 bytes, not 12.
    messages.emplace_back("data", EncodeData(2, 0, payload, sizeof(payload)));
    messages.emplace_back("query", EncodeQuery(Query{guid, 0x1234}));
    Response r{};
    // The same token as in the query above, so the two seeds form a matching question and answer.
    r.token = 0x1234;
    r.instance = guid;
    r.players = 2;
    r.maxplayers = 8;
    std::snprintf(r.name, sizeof(r.name), "Evening race");
    messages.emplace_back("response", EncodeResponse(r));
    for (const auto &[name, bytes] : messages) {
        // An empty encoding counts as a failure and ends the function; messages earlier in the
        // list are already on disk by then.
        if (bytes.empty()) {
            return false;
        }
        WriteAll(folder / (std::string(name) + ".bin"), bytes);
    }
    return true;
}

// Inputs of transport_fuzz: packets, each its destination byte, 16-bit length and bytes.
void Packet(std::vector<uint8_t> &input, uint8_t where, const std::vector<uint8_t> &bytes)
{
    // The length goes low byte first: 300 bytes are stored as 0x2C, 0x01. Only 16 bits are kept,
    // so a packet must not exceed 65535 bytes.
    input.push_back(where);
    input.push_back(uint8_t(bytes.size()));
    input.push_back(uint8_t(bytes.size() >> 8));
    input.insert(input.end(), bytes.begin(), bytes.end());
}

// A hello and game data to the host, a query of its port; a welcome, players joining and
// leaving, data and the end to the joined peer; an answer to the peer's query.
bool MakeTransport(const fs::path &folder)
{
    using namespace platform::net;
    // The low two bits of the destination byte choose the receiver and the next two the delivery:
    // kPeer | kUnreliable is 1 + 8 = 9. Control, query and answer packets leave the delivery bits
    // at zero.
    constexpr uint8_t kHost = 0, kPeer = 1, kQuery = 2, kAnswer = 3;
    constexpr uint8_t kReliable = 1 << 2, kUnreliable = 2 << 2;
    Guid application;
    for (uint8_t i = 0; i < 16; i++) {
        application.bytes[i] = uint8_t(i * 17 + 1);
    }
    const char payload[] = "game message";
    Control hello{};
    hello.kind = CONTROL_HELLO;
    hello.guid = application;
    std::snprintf(hello.name, sizeof(hello.name), "Raw");
    std::vector<uint8_t> host;
    Packet(host, kHost, EncodeControl(hello));
    Packet(host, kHost | kReliable, EncodeData(0, 0, payload, sizeof(payload)));
    Packet(host, kHost | kUnreliable, EncodeData(0, 1, payload, sizeof(payload)));
    Packet(host, kHost | kReliable, EncodeData(0, 7, payload, sizeof(payload)));
    Packet(host, kQuery, EncodeQuery(Query{application, 1}));

    Control welcome{};
    welcome.kind = CONTROL_WELCOME;
    welcome.id = 2;
    welcome.hostid = 1;
    welcome.maxplayers = 8;
    welcome.count = 2;
    welcome.players[0] = {1, "Host"};
    welcome.players[1] = {2, "Guest"};
    Control joined{};
    joined.kind = CONTROL_JOINED;
    joined.id = 3;
    std::snprintf(joined.name, sizeof(joined.name), "Third");
    // Copied from joined, so the player who leaves has the same id 3 and name as the one who came.
    Control left = joined;
    left.kind = CONTROL_LEFT;
    Control end{};
    end.kind = CONTROL_TERMINATE;
    std::vector<uint8_t> peer;
    // The order tells a session: the welcome comes first, the data numbered 3 falls between the
    // joining and leaving of id 3, and the termination is last.
    Packet(peer, kPeer, EncodeControl(welcome));
    Packet(peer, kPeer, EncodeControl(joined));
    Packet(peer, kPeer | kReliable, EncodeData(1, 0, payload, sizeof(payload)));
    Packet(peer, kPeer | kUnreliable, EncodeData(3, 2, payload, sizeof(payload)));
    Packet(peer, kPeer, EncodeControl(left));
    Packet(peer, kPeer, EncodeControl(end));

    Control refuse{};
    refuse.kind = CONTROL_REFUSE;
    refuse.id = REFUSE_FULL;
    std::vector<uint8_t> refused;
    Packet(refused, kPeer, EncodeControl(refuse));

    Response r{};
    r.instance = application;
    r.players = 2;
    r.maxplayers = 8;
    std::snprintf(r.name, sizeof(r.name), "Evening race");
    std::vector<uint8_t> answer;
    // The same answer is put in twice, so the input also covers a repeated response.
    Packet(answer, kAnswer, EncodeResponse(r));
    Packet(answer, kAnswer, EncodeResponse(r));

    for (const auto &[name, bytes] : {std::pair{"host.bin", host}, std::pair{"peer.bin", peer},
                                      std::pair{"refused.bin", refused}, std::pair{"answer.bin", answer}}) {
        WriteAll(folder / name, bytes);
    }
    return true;
}

// Copies every file below from whose name ends with the extension into the folder.
uint32_t CopyEndingWith(const fs::path &from, const char *extension, const fs::path &folder)
{
    uint32_t copied = 0;
    for (const auto &e : fs::recursive_directory_iterator(from)) {
        if (e.is_regular_file() && e.path().extension() == extension) {
            // The tree is flattened into one folder: a later file of the same name replaces the
            // earlier one, yet both are counted.
            fs::copy_file(e.path(), folder / e.path().filename(), fs::copy_options::overwrite_existing);
            copied++;
        }
    }
    return copied;
}

// The ring opened from a copy of the generated one, as the game opens a world: the load
// builds and writes its collision database, the track build of its AI scene its ".tti".
bool MakeTestRing(const fs::path &cdb, const fs::path &track)
{
    const fs::path generated = fs::path(ZVX_FUZZ_ROOT);
    // The ring is copied into the temporary folder because the load writes its files beside the
    // scene; the generated original stays as it was.
    const fs::path ring = fs::path(fuzzing::Folder()) / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing";
    const fs::path scripts = fs::path(fuzzing::Folder()) / "System" / "Resources" / "Scripts";
    std::error_code e;
    fs::create_directories(ring, e);
    fs::create_directories(scripts, e);
    fs::copy(generated / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing", ring,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
    fs::copy_file(generated / "System" / "Resources" / "Scripts" / "Material_Props.ini", scripts / "Material_Props.ini",
                  fs::copy_options::overwrite_existing, e);
    if (e || !fuzzing::RecordingReady()) {
        return false;
    }
    // Reads the Material_Props.ini copied above, so the copy must come first.
    ReadSurfaceProps();
    const uint32_t flags = LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB | LOADF_INSTANCES | LOADF_STATIC;
    auto *scene = reinterpret_cast<t_scene *>(OpenResource(
        &_VisionBase.scenes, exectest::Sys((ring / "TestRing.vsf").string()).c_str(), RF_FULLPATH, flags));
    if (scene != nullptr) {
        RemoveResource(&scene->resource.resource);
    }
    auto *ai = reinterpret_cast<t_scene *>(OpenResource(
        &_VisionBase.scenes, exectest::Sys((ring / "TestRing_IA.vsf").string()).c_str(), RF_FULLPATH, LOADF_STATIC));
    if (ai != nullptr) {
        // The AI scene comes from "TestRing_IA.vsf" but is given the ring's own name before its
        // tracks are built.
        SetResourceName(&ai->resource.resource, "TestRing");
        T_TABLE tracks;
        InitTable(&tracks, sizeof(T_TRACK));
        BuildWorldTracks(ai, &tracks);
        FreeWorldTracks(&tracks);
        RemoveResource(&ai->resource.resource);
    }
    // A scene that does not open causes no early return above; the result rests on finding at
    // least one file of each kind. Without a ".cdb" the ".tti" files are not copied either.
    return CopyEndingWith(fuzzing::Folder(), ".cdb", cdb) != 0 && CopyEndingWith(fuzzing::Folder(), ".tti", track) != 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    // Must come first: MakeTestRing builds its paths from the temporary folder, and RecordingReady
    // skips its own SetUp once that folder is set.
    fuzzing::SetUp();
    const fs::path out = argv[1];
    for (const char *sub : {"texture", "bank", "rnc", "chunks", "wire", "cdb", "track", "transport"}) {
        fs::create_directories(out / sub);
    }
    // The ring first: the rendering layer's start registers the texture and bank handlers.
    bool ok = MakeTestRing(out / "cdb", out / "track");
    // RecordingReady keeps its first result, so this is no second try: if the rendering layer
    // failed, the two handlers are registered here and the texture and bank seeds can still be
    // written.
    if (!fuzzing::RecordingReady()) {
        InitTextureSystem();
        InitTextureBankSystem();
    }
    // The first maker to fail stops those after it, but the ring's result stands last, so a failed
    // ring still lets the others run and only changes the exit code.
    ok = MakeTextures(out / "texture", out / "rnc") && MakeBank(out / "bank") && MakeRiff(out / "chunks") &&
         MakeWire(out / "wire") && MakeTransport(out / "transport") && ok;
    MakePackedText(out / "rnc");
    if (!ok) {
        std::fprintf(stderr, "fuzz_seeds: could not write the seeds in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
