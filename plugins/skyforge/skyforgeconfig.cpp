// The tool's stored block: 1176 bytes, little-endian, written and read field by field.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "application/blocks.h"
#include "exec/files.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "plugins/skyforge/skyforge.h"

namespace {

// A folder below the system root ("System\\" of the installation), without an ending
// backslash: the selector takes it so. A cut folder would name another one: one whose full
// path does not fit is kept below the root, and resolved where it is used (WorldFolder).
void DefaultText(char *dest, const char *folder)
{
    // The destination must hold WORLD_TOOL_PATH bytes, as scenesfolder and texturesfolder are
    // written and read with that size.
    const std::string made = WorldSystemFolder(folder);
    const std::string kept = made.size() < WORLD_TOOL_PATH ? made : std::string(folder);
    dest[0] = 0;
    // The length is tested again because the fallback is a different string. If even that does not
    // fit, the field stays empty.
    if (kept.size() < WORLD_TOOL_PATH) {
        std::memcpy(dest, kept.c_str(), kept.size() + 1);
    }
}

// Replaces NaN and both infinities from a stored block by the default, so that they cannot spread
// through later arithmetic.
float Finite(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// The low half comes first: 1.0 is stored as the words 0 and 0x3FF00000. The two reads are
// separate statements because operands of one expression could be read in either order, and the
// halves are 64 bits wide because shifting a 32-bit value by 32 is undefined.
double ReadF64(T_BLOCK_READER *reader)
{
    const uint64_t low = BlockReadU32(reader);
    const uint64_t high = BlockReadU32(reader);
    return std::bit_cast<double>(low | high << 32);
}

void WriteF64(T_BLOCK_WRITER *writer, double value)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    BlockWriteU32(writer, uint32_t(bits));
    BlockWriteU32(writer, uint32_t(bits >> 32));
}

// A fixed text field, always NUL-ended within it.
void ReadText(T_BLOCK_READER *reader, char *dest, uint32_t size)
{
    BlockReadBytes(reader, dest, size);
    // A stored field may be filled to its last byte, so that byte is given up to the NUL. The size
    // must be at least 1.
    dest[size - 1] = 0;
}

// The size may not exceed WORLD_TOOL_PATH, the length of the local buffer. At most size - 1
// characters are copied into the zeroed buffer, so the field ends in a NUL and the bytes after the
// text are zero rather than leftovers.
void WriteText(T_BLOCK_WRITER *writer, const char *text, uint32_t size)
{
    char field[WORLD_TOOL_PATH] = {};
    std::memcpy(field, text, strnlen(text, size - 1));
    BlockWriteBytes(writer, field, size);
}

// The record passes through a byte array of fixed length, so the stored form does not depend on
// how the compiler lays out T_VP_CONFIG.
void ReadViewPortConfig(T_BLOCK_READER *reader, T_VP_CONFIG *config)
{
    uint8_t bytes[VP_CONFIG_BYTES];
    BlockReadBytes(reader, bytes, sizeof(bytes));
    ReadVPConfig(config, bytes, sizeof(bytes));
}

void WriteViewPortConfig(T_BLOCK_WRITER *writer, const T_VP_CONFIG *config)
{
    uint8_t bytes[VP_CONFIG_BYTES];
    WriteVPConfig(config, bytes);
    BlockWriteBytes(writer, bytes, sizeof(bytes));
}

// The order and widths must mirror WriteWorldToolBlock exactly, since the fields carry no tags; a
// field added to one must be added to the other. The gaps skipped here, of 12, 4, 8, 2 and 4
// bytes, are the ones written there as zeros. Single reads are not checked: ReadWorldToolBlock
// asks once at the end whether the reader had enough data.
void ReadFields(T_BLOCK_READER *r, T_WORLD_TOOL_CONFIG *c, const T_WORLD_TOOL_CONFIG &d)
{
    c->flags = BlockReadU32(r);
    for (T_VP_CONFIG &v : c->viewports) {
        ReadViewPortConfig(r, &v);
    }
    ReadViewPortConfig(r, &c->defaultviewport);
    BlockSkip(r, 12);
    for (int i = 0; i < 2; ++i) {
        const double g = ReadF64(r);
        // Tested in place instead of through Finite, which takes a float and would lose the
        // precision of the double.
        c->globe[i] = std::isfinite(g) ? g : d.globe[i];
    }
    c->placedirection.x = Finite(BlockReadF32(r), d.placedirection.x);
    c->placedirection.y = Finite(BlockReadF32(r), d.placedirection.y);
    c->placedirection.z = Finite(BlockReadF32(r), d.placedirection.z);
    BlockSkip(r, 4);
    c->material.flags = BlockReadU32(r);
    c->material.slot = BlockReadU16(r);
    c->material.colour = BlockReadU16(r);
    for (auto &name : c->material.names) {
        ReadText(r, name, WORLD_TOOL_MATERIAL_NAME);
    }
    c->word728 = BlockReadU32(r);
    BlockSkip(r, 8);
    c->lightsmask = BlockReadU32(r);
    c->smoothmask = BlockReadU32(r);
    c->loadingoptions = BlockReadU32(r);
    c->shadowpasses = BlockReadU16(r);
    c->blurradius = BlockReadU16(r);
    c->currentviewport = BlockReadU16(r);
    if (c->currentviewport >= WORLD_TOOL_VIEWPORTS) {
        c->currentviewport = d.currentviewport;   // it indexes the viewports
    }
    // The signed fields travel as unsigned words and are cast back: -1 is written as 0xFFFF and
    // read as -1 again.
    c->fov = int16_t(BlockReadU16(r));
    BlockSkip(r, 2);
    c->navigationmode = BlockReadU16(r);
    c->sparechoice = BlockReadU16(r);
    c->coordinatesystem = BlockReadU16(r);
    // The values 0 to 6 are kept; 7 and above fall back to the default.
    if (c->coordinatesystem > 6) {
        c->coordinatesystem = d.coordinatesystem;
    }
    c->axisconstraint = BlockReadU16(r);
    c->animationspeed = BlockReadU16(r);
    c->axislength = int16_t(BlockReadU16(r));
    c->normalslength = int16_t(BlockReadU16(r));
    c->loadingthreshold = Finite(BlockReadF32(r), d.loadingthreshold);
    ReadText(r, c->scenesfolder, WORLD_TOOL_PATH);
    ReadText(r, c->worldname, WORLD_TOOL_PATH);
    ReadText(r, c->texturesfolder, WORLD_TOOL_PATH);
    c->clearcolour = BlockReadU32(r);
    c->normalscolour = BlockReadU32(r);
    BlockSkip(r, 4);
}

}  // namespace

// Joins the folder to the system path with exactly one backslash between them, whether or not the
// path already ends in one: "C:\Sky" and "C:\Sky\" both give "C:\Sky\Resources\Scenes".
std::string WorldSystemFolder(const char *folder)
{
    const char *system = _ResourceBase.systempath.text;
    std::string made = system != nullptr ? system : "";
    // With no system path, no backslash is added; a leading one would turn the relative folder
    // into a path from the root of the drive.
    if (!made.empty() && made.back() != '\\') {
        made += '\\';
    }
    return made + folder;
}

// Turns a stored folder into one that can be used. This is the other half of DefaultText, which
// may have kept a default relative to the root: "D:\Scenes" and an empty text come back unchanged,
// while "Resources\Scenes" gets the system path in front.
std::string WorldFolder(const char *stored)
{
    // The second character is read only when the first is not the NUL, so an empty string is not
    // read past its end.
    const bool full = stored[0] == '\\' || (stored[0] != 0 && stored[1] == ':');
    return stored[0] == 0 || full ? std::string(stored) : WorldSystemFolder(stored);
}

// Fills the whole record, so it can be used on one that was never set. The default folders depend
// on the system path at the time of the call, and the clear colour is the caller's to choose.
void DefaultWorldToolConfig(T_WORLD_TOOL_CONFIG *config, uint32_t clearcolour)
{
    *config = T_WORLD_TOOL_CONFIG{};
    for (T_VP_CONFIG &v : config->viewports) {
        v.realtimelighting = VPL_AUTOMATIC;
    }
    SetDefaultVPConfig(&config->defaultviewport);
    // The tool owns the record: no viewport may free it.
    config->defaultviewport.flags &= ~VPF_OWNED;
    config->word728 = 1;
    config->lightsmask = 0xFFFFFFFF;
    config->loadingoptions = 2;
    config->shadowpasses = 1;
    config->blurradius = 8;
    config->fov = 45;
    config->navigationmode = 0x100;
    config->animationspeed = 1;
    config->axislength = 1;
    config->normalslength = 1;
    DefaultText(config->scenesfolder, "Resources\\Scenes");
    DefaultText(config->texturesfolder, "Resources\\Textures");
    config->clearcolour = clearcolour;
    config->normalscolour = 0x80FF7F7F;
}

// Writes the fields in the order ReadFields takes them. The destination must have room for
// WORLD_TOOL_BLOCK_SIZE bytes, all of which are overwritten.
void WriteWorldToolBlock(const T_WORLD_TOOL_CONFIG *c, uint8_t *out)
{
    T_BLOCK_WRITER w;
    InitBlockWriter(&w);
    BlockWriteU32(&w, c->flags);
    for (const T_VP_CONFIG &v : c->viewports) {
        WriteViewPortConfig(&w, &v);
    }
    WriteViewPortConfig(&w, &c->defaultviewport);
    BlockWriteZeros(&w, 12);
    WriteF64(&w, c->globe[0]);
    WriteF64(&w, c->globe[1]);
    BlockWriteF32(&w, c->placedirection.x);
    BlockWriteF32(&w, c->placedirection.y);
    BlockWriteF32(&w, c->placedirection.z);
    BlockWriteZeros(&w, 4);
    BlockWriteU32(&w, c->material.flags);
    BlockWriteU16(&w, c->material.slot);
    BlockWriteU16(&w, c->material.colour);
    for (const auto &name : c->material.names) {
        WriteText(&w, name, WORLD_TOOL_MATERIAL_NAME);
    }
    BlockWriteU32(&w, c->word728);
    BlockWriteZeros(&w, 8);
    BlockWriteU32(&w, c->lightsmask);
    BlockWriteU32(&w, c->smoothmask);
    BlockWriteU32(&w, c->loadingoptions);
    BlockWriteU16(&w, c->shadowpasses);
    BlockWriteU16(&w, c->blurradius);
    BlockWriteU16(&w, c->currentviewport);
    BlockWriteU16(&w, uint16_t(c->fov));
    BlockWriteZeros(&w, 2);
    BlockWriteU16(&w, c->navigationmode);
    BlockWriteU16(&w, c->sparechoice);
    BlockWriteU16(&w, c->coordinatesystem);
    BlockWriteU16(&w, c->axisconstraint);
    BlockWriteU16(&w, c->animationspeed);
    BlockWriteU16(&w, uint16_t(c->axislength));
    BlockWriteU16(&w, uint16_t(c->normalslength));
    BlockWriteF32(&w, c->loadingthreshold);
    WriteText(&w, c->scenesfolder, WORLD_TOOL_PATH);
    WriteText(&w, c->worldname, WORLD_TOOL_PATH);
    WriteText(&w, c->texturesfolder, WORLD_TOOL_PATH);
    BlockWriteU32(&w, c->clearcolour);
    BlockWriteU32(&w, c->normalscolour);
    BlockWriteZeros(&w, 4);
    // The layout is fixed: a writer short of memory leaves a cleared block, never a partial one.
    std::memset(out, 0, WORLD_TOOL_BLOCK_SIZE);
    // Comparing the size also catches a field added or widened without the block size being
    // changed to match.
    if (w.failed == 0 && w.size == WORLD_TOOL_BLOCK_SIZE) {
        std::memcpy(out, w.data, WORLD_TOOL_BLOCK_SIZE);
    }
    FreeBlockWriter(&w);
}

// Reads into a local record and copies it over only when the block proved complete, so on false
// the caller's configuration is untouched. The configuration must already hold a clear colour,
// because the defaults are built from it.
bool ReadWorldToolBlock(T_WORLD_TOOL_CONFIG *config, const uint8_t *block, uint32_t size)
{
    if (block == nullptr || size != WORLD_TOOL_BLOCK_SIZE) {
        return false;
    }
    T_WORLD_TOOL_CONFIG defaults;
    DefaultWorldToolConfig(&defaults, config->clearcolour);
    T_WORLD_TOOL_CONFIG read = defaults;
    T_BLOCK_READER reader;
    InitBlockReader(&reader, block, size);
    ReadFields(&reader, &read, defaults);
    if (!BlockReadComplete(&reader)) {
        return false;
    }
    *config = read;
    return true;
}

// Leaves a usable configuration in every case: the defaults are set first and ReadWorldToolBlock
// replaces them only on success. The result says whether the stored settings were taken.
bool LoadWorldToolConfig(T_WORLD_TOOL_CONFIG *config, const T_TOOL_SETUP *setup, bool stored, uint32_t clearcolour)
{
    DefaultWorldToolConfig(config, clearcolour);
    const bool taken = stored && setup != nullptr &&
        ReadWorldToolBlock(config, static_cast<const uint8_t *>(setup->config), setup->configsize);
    // StoreWorldToolConfig applies the same mask when writing; repeating it here drops any other
    // bits that a block from elsewhere may carry.
    config->flags &= WORLD_TOOL_FLAG_MASK;
    return taken;
}

bool StoreWorldToolConfig(const T_WORLD_TOOL_CONFIG *config, T_TOOL_SETUP *setup)
{
    // Sub-windows come back through the set-up's commands: no open bit is kept.
    T_WORLD_TOOL_CONFIG masked = *config;
    // The mask is applied to a copy, because the running tool still needs its own bits.
    masked.flags &= WORLD_TOOL_FLAG_MASK;
    uint8_t block[WORLD_TOOL_BLOCK_SIZE];
    WriteWorldToolBlock(&masked, block);
    // A null set-up gives false, and the write is not attempted.
    return setup != nullptr && WriteToolConfig(setup, block, sizeof(block));
}
