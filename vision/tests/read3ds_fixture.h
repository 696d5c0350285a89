// Scene files for the reader's tests, written with the project's chunk writer from a
// tree of chunk descriptions, and a scene test that reads bytes with a fresh context.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "vision_fixture.h"

namespace read3dstest {

using namespace visiontest;

// One chunk: its identifier, its own data, then its nested chunks.
struct Chunk {
    uint16_t id;
    // The data leaves out the chunk's header, which the writer adds around it in Emit.
    std::vector<uint8_t> data;
    std::vector<Chunk> children;
};

// The low byte goes first whatever the host's byte order, so 0x4D3C is stored as 3C 4D.
inline void Put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t> &b, uint32_t v)
{
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}
// A user property chunk's data: the text's length, then the text.
inline std::vector<uint8_t> Props(const std::string &text)
{
    std::vector<uint8_t> b;
    // The length has 16 bits, so the text must stay below 65536 bytes. No zero byte follows it,
    // unlike the names written by PutName.
    Put16(b, uint16_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
inline void PutF(std::vector<uint8_t> &b, float f)
{
    uint32_t bits;
    // The float's bits are copied unchanged, so 1.0f becomes 0x3F800000 and is stored as 00 00 80
    // 3F.
    std::memcpy(&bits, &f, 4);
    Put32(b, bits);
}
inline void PutName(std::vector<uint8_t> &b, const std::string &s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

inline std::vector<uint8_t> U16(uint16_t v) { std::vector<uint8_t> b; Put16(b, v); return b; }
inline std::vector<uint8_t> F32(float f) { std::vector<uint8_t> b; PutF(b, f); return b; }
inline std::vector<uint8_t> Name(const std::string &s) { std::vector<uint8_t> b; PutName(b, s); return b; }
inline std::vector<uint8_t> Floats(std::initializer_list<float> fs)
{
    std::vector<uint8_t> b;
    for (float f : fs) {
        PutF(b, f);
    }
    return b;
}
inline std::vector<uint8_t> Points(const std::vector<fvector> &points)
{
    std::vector<uint8_t> b;
    Put16(b, uint16_t(points.size()));
    for (const fvector &p : points) {
        PutF(b, p.x);
        PutF(b, p.y);
        PutF(b, p.z);
    }
    return b;
}
// A count of -1 writes the real number of faces. Another value lets a test store a count that
// disagrees with the records: one face with a count of 5 still gives only 2 + 8 bytes.
inline std::vector<uint8_t> Faces(const std::vector<std::array<uint16_t, 3>> &faces, int count = -1)
{
    std::vector<uint8_t> b;
    Put16(b, uint16_t(count < 0 ? faces.size() : size_t(count)));
    for (const auto &f : faces) {
        Put16(b, f[0]);
        Put16(b, f[1]);
        Put16(b, f[2]);
        Put16(b, 7);
    }
    return b;
}
inline std::vector<uint8_t> Group(const std::string &material, const std::vector<uint16_t> &faces)
{
    std::vector<uint8_t> b = Name(material);
    Put16(b, uint16_t(faces.size()));
    for (uint16_t f : faces) {
        Put16(b, f);
    }
    return b;
}

// A track chunk: each key its frame, then its floats.
inline Chunk KeyTrack(uint16_t id, const std::vector<std::vector<float>> &ks)
{
    // Ten zero bytes come before the 32-bit key count. Each key is a 32-bit frame, a zero word and
    // its floats, so {5, 1, 2, 3} takes 4 + 2 + 12 = 18 bytes. Every key must hold at least its
    // frame, because k[0] is read unchecked.
    std::vector<uint8_t> b(10, 0);
    Put32(b, uint32_t(ks.size()));
    for (const auto &k : ks) {
        Put32(b, uint32_t(k[0]));
        Put16(b, 0);
        for (size_t i = 1; i < k.size(); i++) {
            PutF(b, k[i]);
        }
    }
    return {id, b, {}};
}

inline Chunk Object(const std::string &name, std::vector<Chunk> mesh)
{
    return {0x4000, Name(name), {{0x4100, {}, std::move(mesh)}}};
}
inline Chunk Triangle(const std::string &name, const std::vector<Chunk> &extra = {})
{
    std::vector<Chunk> mesh = {{0x4110, Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {}},
                               {0x4120, Faces({{0, 1, 2}}), {}}};
    // The extra chunks become siblings of the points and faces and follow them, so the reader
    // meets them after the geometry.
    mesh.insert(mesh.end(), extra.begin(), extra.end());
    return Object(name, mesh);
}
inline Chunk Main(std::vector<Chunk> edit, std::vector<Chunk> keyframes = {})
{
    Chunk main = {0x4D4D, {}, {{0x3D3D, {}, std::move(edit)}}};
    // Without keyframes the 0xB000 chunk is left out altogether, not written empty.
    if (!keyframes.empty()) {
        main.children.push_back({0xB000, {}, std::move(keyframes)});
    }
    return main;
}

// A chunk's own data must come before its nested chunks, and each BeginChunk needs its EndChunk
// after the last child. Both passes of WriteChunkFile go through here, so they produce the same
// sequence of chunks.
inline void Emit(T_RFILE *file, const Chunk &c)
{
    BeginChunk(file, c.id);
    if (!c.data.empty()) {
        WriteStruct(file, c.data.data(), uint32_t(c.data.size()));
    }
    for (const Chunk &child : c.children) {
        Emit(file, child);
    }
    EndChunk(file);
}

// The tree in both passes of the writer.
inline bool WriteChunkFile(const fs::path &path, const Chunk &top)
{
    const std::string name = path.string();
    // A chunk's length stands in its header, ahead of the content, so the first pass only finds
    // the sizes.
    T_RFILE *file = OpenChunkFile(name.c_str(), "wps", 0);
    if (file == nullptr) {
        return false;
    }
    Emit(file, top);
    CloseChunkFile(file);
    // GetFirstChunkSize is read once the sizing pass has been closed, and its result opens the
    // pass that writes the file.
    file = OpenChunkFile(name.c_str(), "wp", GetFirstChunkSize());
    if (file == nullptr) {
        return false;
    }
    Emit(file, top);
    CloseChunkFile(file);
    return true;
}

// The system's form of a host path.
inline std::string SystemPath(const fs::path &path)
{
    std::string s = path.string();
    for (char &c : s) {
        if (c == '/') {
            c = '\\';
        }
    }
    return s;
}

class ReadTest : public VisionSceneTest {
protected:
    T_SCENE_LOAD *load = nullptr;
    void TearDown() override
    {
        FreeSceneLoadContext(load);
        load = nullptr;
        // The global still points at the context just freed, so it is cleared before the base
        // takes down the scene.
        _SceneLoad = nullptr;
        VisionSceneTest::TearDown();
    }
    // The bytes walked from offset 0 with a fresh context of those flags.
    T_SCENE_LOAD *ReadBytes(const std::vector<uint8_t> &bytes, uint32_t flags = 0)
    {
        // Each read replaces the context, so pointers obtained from an earlier read in the same
        // test are no longer valid.
        FreeSceneLoadContext(load);
        // The flags are in place before the context is created, not set on it afterwards.
        _ResourceBase.openargument = flags;
        load = NewSceneLoadContext();
        EXPECT_NE(load, nullptr);
        load->scene = scene;
        load->filesize = uint32_t(bytes.size());
        // ReadSceneChunk is not handed the context, so it has to find it through this global.
        _SceneLoad = load;
        uint32_t offset = 0;
        ReadSceneChunk(bytes.data(), uint32_t(bytes.size()), &offset);
        // Whatever sizes and counts the chunks claim, the walk must not end beyond the bytes it
        // was given.
        EXPECT_LE(offset, bytes.size());
        return load;
    }
    T_SCENE_LOAD *Read(const Chunk &top, uint32_t flags = 0)
    {
        EXPECT_TRUE(WriteChunkFile(root / "fixture.vsf", top));
        return ReadBytes(exectest::ReadBytes(root / "fixture.vsf"), flags);
    }
    t_object *Find(const char *name)
    {
        return reinterpret_cast<t_object *>(FindNode(scene->root.resource.children.head, name));
    }
    static uint32_t Triangles(t_object *object)
    {
        T_DOBJECT_INFO info = {};
        GetObjectInfo(object, &info, 0);
        return info.triangles;
    }
    T_LOADED_MATERIAL *Loaded(const char *name)
    {
        // The list ends in a tail node whose succ is null, so the loop stops there without
        // treating it as a material, and an empty list stops at once.
        for (t_Node *n = load->materials.head; n->succ != nullptr; n = n->succ) {
            T_LOADED_MATERIAL *m = reinterpret_cast<T_LOADED_MATERIAL *>(n);
            if (std::strcmp(m->material->resource.node.name, name) == 0) {
                return m;
            }
        }
        return nullptr;
    }
};

}  // namespace read3dstest
