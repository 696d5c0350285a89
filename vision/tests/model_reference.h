// What the command-line tool of Debian's model collection dumps of a model file: each
// animated node's keys, each node's meshes and each mesh's points.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include "exec/tests/testing.h"
#include "geodex/vector.h"

namespace modelref {

namespace fs = std::filesystem;

inline const char *const kTool = "/usr/bin/assimp";

// What the tool's dump writes of a file: each animated node's position and rotation keys
// (a rotation as x y z w), each node's meshes and each mesh's points.
struct DumpKey {
    float time;
    float p[4];
};
struct DumpTrack {
    std::string node;
    std::vector<DumpKey> positions, rotations;
};
struct Dump {
    std::vector<DumpTrack> tracks;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> nodes;  // name, mesh indices
    std::vector<std::vector<fvector>> meshes;                          // points by mesh index
};

// What the tool's "info" writes of a file, with the options given.
inline std::string ToolSummary(const fs::path &file, const std::string &options)
{
    const std::string command = std::string(kTool) + " info '" + file.string() + "'" + options + " 2>/dev/null";
    std::string text;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
            text.append(buffer, n);
        }
        pclose(pipe);
    }
    return text;
}

inline std::string RunTool(const std::string &arguments, const fs::path &out)
{
    const std::string command = std::string(kTool) + " " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? exectest::Read(out) : "";
}

inline Dump ReadDump(const fs::path &file, const fs::path &out)
{
    Dump dump;
    std::istringstream lines(RunTool("dump '" + file.string() + "' '" + out.string() + "'", out));
    std::string line;
    std::vector<DumpKey> *keys = nullptr;
    const auto number = [](const std::string &s) { return uint32_t(std::stoul(s.substr(s.find("num=\"") + 5))); };
    while (std::getline(lines, line)) {
        if (line.find("<NodeAnim node=\"") != std::string::npos) {
            const size_t a = line.find('"') + 1;
            dump.tracks.push_back({line.substr(a, line.find('"', a) - a), {}, {}});
        } else if (line.find("<Node name=\"") != std::string::npos) {
            const size_t a = line.find('"') + 1;
            dump.nodes.push_back({line.substr(a, line.find('"', a) - a), {}});
        } else if (line.find("<MeshRefs") != std::string::npos && !dump.nodes.empty()) {
            std::string indices;
            std::getline(lines, indices);
            std::istringstream in(indices);
            for (uint32_t i; in >> i;) {
                dump.nodes.back().second.push_back(i);
            }
        } else if (line.find("<Mesh ") != std::string::npos) {
            dump.meshes.emplace_back();
        } else if (line.find("<Positions num=") != std::string::npos && !dump.meshes.empty()) {
            for (uint32_t i = number(line); i > 0 && std::getline(lines, line); i--) {
                fvector p = {};
                std::sscanf(line.c_str(), " %f %f %f", &p.x, &p.y, &p.z);
                dump.meshes.back().push_back(p);
            }
        } else if (!dump.tracks.empty() && line.find("<PositionKeyList") != std::string::npos) {
            keys = &dump.tracks.back().positions;
        } else if (!dump.tracks.empty() && line.find("<RotationKeyList") != std::string::npos) {
            keys = &dump.tracks.back().rotations;
        } else if (line.find("KeyList>") != std::string::npos) {
            keys = nullptr;
        } else if (keys != nullptr && line.find("Key time=\"") != std::string::npos) {
            DumpKey k = {};
            k.time = std::stof(line.substr(line.find('"') + 1));
            std::string values;
            std::getline(lines, values);
            std::sscanf(values.c_str(), " %f %f %f %f", &k.p[0], &k.p[1], &k.p[2], &k.p[3]);
            keys->push_back(k);
        }
    }
    return dump;
}

}  // namespace modelref
