// Shared by the fuzz targets: a quiet system rooted in a temporary folder of the process's
// own (removed at exit), the input written to a file there for the loaders that take a path,
// and a read stream over the input for those that take a stream.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compression/compression.h"
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/rfile.h"
#include "exec/tests/testing.h"

namespace fuzzing {

// Inputs larger than this are skipped: a loader may honestly allocate what a header asks.
constexpr size_t kMaxInput = 1u << 22;

inline std::string &Folder()
{
    static std::string folder;
    return folder;
}

inline void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
}

inline void Quiet(char *) {}

// Once per process: the temporary root, the log formatted but sent nowhere, no "Log.txt".
// Returns the root in the system's form (backslashes, trailing backslash).
inline std::string SetUp()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    std::string pattern;
    std::error_code e;
    do {
        pattern = (base / ("zvx_fuzz_" + std::to_string(random()))).string();
    } while (!std::filesystem::create_directory(pattern, e) && !e);
    if (e) {
        std::fprintf(stderr, "fuzz: no temporary folder in %s\n", base.c_str());
        std::abort();
    }
    Folder() = pattern;
    std::atexit(RemoveFolder);
    _ExecBase.logtofile = 0;
    _ExecBase.loglevel = 5;
    SetPrintfPipe(Quiet);
    const std::string root = exectest::Sys(pattern + "/");
    InitResourceSystem(root.c_str());
    return root;
}

// The bytes as the file at the host path.
inline void WriteFile(const std::string &path, const void *data, size_t size)
{
    // A new file each time: truncating a written one makes the file system flush it.
    std::remove(path.c_str());
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror("fuzz: input file");
        std::abort();
    }
    if (size != 0 && std::fwrite(data, 1, size, f) != size) {
        std::perror("fuzz: input file");
        std::abort();
    }
    std::fclose(f);
}

// The input as the file `name` of the temporary folder; returns its host path.
inline std::string WriteInput(const char *name, const uint8_t *data, size_t size)
{
    const std::string path = Folder() + "/" + name;
    WriteFile(path, data, size);
    return path;
}

// A read stream over the input itself, as ROpen makes for a loaded file.
inline T_RFILE MemoryStream(const uint8_t *data, size_t size, uint16_t type)
{
    static const uint8_t none = 0;
    T_RFILE f{};
    f.buffer = const_cast<uint8_t *>(size != 0 ? data : &none);
    f.cursor = reinterpret_cast<uintptr_t>(f.buffer);
    f.size = uint32_t(size);
    f.flags = RFF_READ;
    f.name = "fuzz";
    f.type = type;
    return f;
}

constexpr size_t kMaxSectionName = 160;

// The names between "[" and "]" in the text, at most a few.
inline std::vector<std::string> SectionNames(const uint8_t *data, size_t size)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < size && names.size() < 4; i++) {
        if (data[i] != '[') {
            continue;
        }
        size_t j = i + 1;
        while (j < size && data[j] != ']' && data[j] != '\n' && j - i <= kMaxSectionName) {
            j++;
        }
        if (j < size && data[j] == ']') {
            names.emplace_back(reinterpret_cast<const char *>(data + i + 1), j - i - 1);
            i = j;
        }
    }
    return names;
}

// A handler record of the type as the type table gives it, with no command of its own.
inline void AddPlainHandler(uint16_t type, uint16_t version)
{
    const T_RESOURCEH_INIT init = exectest::HandlerInitFor(type, version);
    NewResourceHandler(&init);
}

}  // namespace fuzzing
