// GPU program build: kinds and profiles of GLSL program texts, the offline build step
// through the validator, and the in-process assembly and compilation to code.
#include "exec/gpubuild.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/tables.h"
#include "platform/files.h"
#include "platform/process.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

namespace {

// Turns GLSL program texts into profiled sources or ready code, with the kind number deciding the
// route. A plain source goes through files: CompileGpuProgram writes it out, BuildGpuProgram runs
// the validator twice through RunCompiler, and the cleaned text is loaded back with its kind read
// from the profile line. A profiled source, or a build whose target wants code, is checked in
// memory by MakeCode and handed over by TakeCode, which also reports. Both routes replace the
// target's data only after success. File builds share the file names in the settings record, so
// they must run one at a time.
constexpr int32_t GPB_FAIL = int32_t(0x80004005);   // the failure answer of assembly and compilation
constexpr const char *ERROR_HEADER = "-------------------- Program Error !!! --------------------";

T_GPU_BUILD_SETTINGS settings;
bool settingsready = false;

template <size_t N>
void Copy(char (&dest)[N], const char *text)
{
    std::snprintf(dest, N, "%s", text != nullptr ? text : "");
}

// The environment is read here, so a later change of the variable counts only when the defaults
// are made again.
void MakeDefaults(T_GPU_BUILD_SETTINGS *s)
{
    const char *compiler = std::getenv("ZVX_GPU_COMPILER");
    Copy(s->compiler, compiler != nullptr && compiler[0] != 0 ? compiler : "glslangValidator");
    Copy(s->include, "Resources\\Programs\\include\\");
    // Names set in place of these two must keep the .vsh and .psh extensions, because
    // LoadGpuProgramSource takes the kind of the built text from them.
    Copy(s->vertexoutput, "Resources\\gpubuild_out.vsh");
    Copy(s->fragmentoutput, "Resources\\gpubuild_out.psh");
    Copy(s->listing, "Resources\\gpubuild_listing.txt");
}

const T_GPU_BUILD_SETTINGS &Settings()
{
    if (!settingsready) {
        MakeDefaults(&settings);
        settingsready = true;
    }
    return settings;
}

bool IsAbsolute(const char *path)
{
    return path[0] == '\\' || path[0] == '/' || (path[0] != 0 && path[1] == ':');
}

// A settings path in full: relative ones sit below the system folder.
std::string SystemFile(const char *path)
{
    if (path[0] == 0 || IsAbsolute(path) || _ResourceBase.systempath.text == nullptr) {
        return path;
    }
    // No separator is put in between, so the system path has to end with its own.
    return std::string(_ResourceBase.systempath.text) + path;
}

bool IsVertexProfile(uint32_t code) { return code >= GPK_VS_1_1 && code <= GPK_VS_3_0; }
bool IsFragmentProfile(uint32_t code)
{
    // PS_1_4 (70) is left out of the range, so it gets no profile name, no build and no code kind.
    return (code >= GPK_PS_1_1 && code <= GPK_PS_1_3) || code == GPK_PS_2_0 || code == GPK_PS_3_0;
}
bool IsProfile(uint32_t code) { return IsVertexProfile(code) || IsFragmentProfile(code); }
// The size test comes first because the subtraction is unsigned. 193 - 128 = 65 is VS_2_0, so 193
// is code; 128 itself leaves 0 and is not.
bool IsCode(uint32_t code) { return code >= GPK_CODE && IsProfile(code - GPK_CODE); }

struct ProfileLine {
    const char *text;
    uint32_t code;
};

constexpr ProfileLine VERTEX_LINES[] = {
    {"//profile vs_1_1", GPK_VS_1_1}, {"//profile vs_2_0", GPK_VS_2_0}, {"//profile vs_3_0", GPK_VS_3_0}};
constexpr ProfileLine FRAGMENT_LINES[] = {
    {"//profile ps_1_1", GPK_PS_1_1}, {"//profile ps_1_2", GPK_PS_1_2}, {"//profile ps_1_3", GPK_PS_1_3},
    {"//profile ps_2_0", GPK_PS_2_0}, {"//profile ps_3_0", GPK_PS_3_0}};

// Without a text or a tag the fallback holds, but a tag whose profile is not in lines gives
// GPK_NONE: "//profile ps_1_4" in a .psh is refused, as is a vs profile there. Only the first tag
// counts.
template <size_t N>
uint32_t KindOfProfileLine(const char *text, uint32_t size, const ProfileLine (&lines)[N], uint32_t fallback)
{
    if (text == nullptr) {
        return fallback;
    }
    const int32_t at = FindStringInBlock(text, size, "//profile");
    if (at < 0) {
        return fallback;
    }
    const uint32_t rest = size - uint32_t(at);
    for (const ProfileLine &line : lines) {
        // Each table text is 16 characters, 9 for the tag, a space and 6 for the profile; the test
        // of rest keeps the compare inside a block that ends sooner.
        if (rest >= 16 && std::memcmp(text + at, line.text, 16) == 0) {
            return line.code;
        }
    }
    return GPK_NONE;
}

// The text part of a data block: its size without a closing NUL.
uint32_t TextLength(const STRING &data)
{
    if (data.text == nullptr) {
        return 0;
    }
    uint32_t n = data.size;
    // Closing NULs are dropped however many there are, so that they do not reach a file or the
    // compiler library: "abc" stored in 5 bytes gives 3.
    while (n > 0 && data.text[n - 1] == 0) {
        n--;
    }
    return n;
}

// Replaces s with a NUL-ended copy of bytes; false when memory is short.
bool SetData(STRING *s, const char *bytes, uint32_t length)
{
    char *copy = static_cast<char *>(AllocMemType(MEMTYPE_MAIN, length + 1));
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, bytes, length);
    copy[length] = 0;
    // The old text is freed only once the copy exists, so a failed allocation leaves s as it was,
    // and bytes may even lie inside s.
    FreeString(s);
    s->text = copy;
    // The size counts the closing NUL: a text of 100 characters gives 101, which is also the size
    // in the build summary.
    s->size = length + 1;
    return true;
}

bool ReadWhole(const char *path, std::string *out)
{
    char *text = static_cast<char *>(LoadTextFile(path, 0));
    if (text == nullptr) {
        return false;
    }
    out->assign(text);
    FreeMem(text, 0);
    return true;
}

// The validator's preprocessed text for the driver: the include extension it needs is
// dropped, and "#line n "file"" loses the file name the driver does not take.
std::string CleanPreprocessed(const std::string &text, const char *profile)
{
    // This first line is how the built file carries its profile: after loading, KindOfProfileLine
    // finds it and turns "//profile vs_2_0" into GPK_VS_2_0.
    std::string out = std::string("//profile ") + profile + "\n";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        const std::string body = first == std::string::npos ? std::string() : line.substr(first);
        if (body.rfind("#extension", 0) == 0 && body.find("GL_GOOGLE_include_directive") != std::string::npos) {
            // An emptied line still gets its line end below, which keeps the numbering of the
            // lines after it.
            line.clear();
        } else if (body.rfind("#line", 0) == 0) {
            const size_t quote = line.find('"');
            if (quote != std::string::npos) {
                line.erase(quote);
            }
        }
        out += line;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// The processes get host paths, while ReadWhole and SaveFile take the output path as the caller
// gave it.
int32_t RunCompiler(const char *caller, const char *stage, const char *source, const char *include,
                    const char *output, const char *profile, const char *listing)
{
    const T_GPU_BUILD_SETTINGS &s = Settings();
    const std::string src = platform::HostPath(source);
    const std::string out = platform::HostPath(output);
    const std::string lst = platform::HostPath(listing);
    if (src.empty() || out.empty() || lst.empty()) {
        myprintf(0, "%s: Bad path for %s", caller, source);
        return -1;
    }
    // The stage is named with -S because the source's extension does not tell it; -d makes a text
    // without #version desktop GLSL, matching the 110 that CheckGlsl passes.
    std::vector<std::string> args = {s.compiler, "-S", stage, "-d", "-l"};
    if (include != nullptr && include[0] != 0) {
        const std::string inc = platform::HostPath(include);
        if (!inc.empty()) {
            args.push_back("-I" + inc);
        }
    }
    args.push_back(src);
    const int checked = platform::RunProcess(args, {lst, lst});
    if (checked == platform::PROCESS_NOT_STARTED) {
        myprintf(0, "%s: Could not start the compiler %s", caller, s.compiler);
        return -1;
    }
    if (checked != 0) {
        return checked;
    }
    // The same run again for the text itself, includes expanded.
    args[4] = "-E";
    // Index 4 held -l; the include and source arguments were added behind it, so the slot is
    // fixed. The listing keeps the messages of the first run.
    const int preprocessed = platform::RunProcess(args, {out, std::string()});
    if (preprocessed != 0) {
        myprintf(0, "%s: The compiler could not preprocess %s", caller, source);
        return preprocessed == platform::PROCESS_NOT_STARTED ? -1 : preprocessed;
    }
    std::string text;
    if (!ReadWhole(output, &text)) {
        myprintf(0, "%s: Could not read %s", caller, output);
        return -1;
    }
    const std::string cleaned = CleanPreprocessed(text, profile);
    SaveFile(output, cleaned.data(), uint32_t(cleaned.size()), 0);
    if (_ExecBase.lastfileerror != 0) {
        myprintf(0, "%s: Could not write %s", caller, output);
        return -1;
    }
    return 0;
}

}  // namespace

// ---- settings -------------------------------------------------------------------

const T_GPU_BUILD_SETTINGS *GetGpuBuildSettings()
{
    return &Settings();
}

void SetGpuBuildSettings(const T_GPU_BUILD_SETTINGS *s)
{
    if (s == nullptr) {
        MakeDefaults(&settings);
    } else {
        Copy(settings.compiler, s->compiler);
        Copy(settings.include, s->include);
        Copy(settings.vertexoutput, s->vertexoutput);
        Copy(settings.fragmentoutput, s->fragmentoutput);
        Copy(settings.listing, s->listing);
    }
    // Set in both cases, or the next Settings call would put the defaults over the values just
    // given.
    settingsready = true;
}

// ---- kinds and profiles -----------------------------------------------------------

uint32_t GetGpuProgramKind(const char *name, const char *text, uint32_t size)
{
    if (name == nullptr) {
        return GPK_NONE;
    }
    // An extension is not longer than its name, so this is room enough. The resize drops the
    // unused NULs, which would make the comparisons below fail.
    std::string ext(std::strlen(name) + 1, '\0');
    GetExtension(ext.data(), name);
    ext.resize(std::strlen(ext.c_str()));
    if (ext == "C" || ext == "CG") {
        return GPK_SOURCE;
    }
    if (ext == "CPP") {
        return GPK_CPP;
    }
    if (ext == "A") {
        return GPK_A;
    }
    if (ext == "VP") {
        return GPK_VP_1_1;
    }
    if (ext == "FP") {
        return GPK_FP_1_1;
    }
    if (ext == "VSH") {
        return KindOfProfileLine(text, size, VERTEX_LINES, GPK_VS_1_1);
    }
    if (ext == "PSH") {
        return KindOfProfileLine(text, size, FRAGMENT_LINES, GPK_PS_1_1);
    }
    return GPK_NONE;
}

// s takes over the loaded text and its old data is freed, so a caller's record must be cleared or
// hold valid data. The file is loaded before s is touched.
T_GPU_PROGRAM_SOURCE *LoadGpuProgramSource(T_GPU_PROGRAM_SOURCE *s, const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    char *text = static_cast<char *>(LoadTextFile(path, 0));
    if (text == nullptr) {
        return nullptr;
    }
    const uint32_t size = GetLoadFileSize();
    if (s == nullptr) {
        s = static_cast<T_GPU_PROGRAM_SOURCE *>(AllocMemC(sizeof(T_GPU_PROGRAM_SOURCE)));
        if (s == nullptr) {
            myprintf(0, "LoadGpuProgramSource: Could not allocate a source for %s", path);
            FreeMem(text, size);
            return nullptr;
        }
    }
    FreeString(&s->data);
    s->data.text = text;
    s->data.size = size;
    s->kind = GetGpuProgramKind(path, text, size);
    return s;
}

// Frees the record too, so it suits records allocated as in LoadGpuProgramSource, not one on the
// stack.
void FreeGpuProgramSource(T_GPU_PROGRAM_SOURCE *s)
{
    if (s != nullptr) {
        FreeString(&s->data);
        FreeMem(s, sizeof(T_GPU_PROGRAM_SOURCE));
    }
}

// Callers put an initial text in out, since other codes do not write it. The version has the major
// number in its high byte: 0x0200 gives "vs_2_0". The longest result, "vs_255_255", needs 11
// bytes.
char *MakeProfileName(uint32_t code, char *out)
{
    if (out == nullptr) {
        return out;
    }
    const uint32_t profile = code >= GPK_CODE ? code - GPK_CODE : code;
    if (IsVertexProfile(profile)) {
        const uint16_t v = GetVertexProfileVersion(code);
        std::sprintf(out, "vs_%d_%d", v >> 8, v & 0xFF);
    } else if (IsFragmentProfile(profile)) {
        const uint16_t v = GetFragmentProfileVersion(code);
        std::sprintf(out, "ps_%d_%d", v >> 8, v & 0xFF);
    }
    return out;
}

// ---- building -------------------------------------------------------------------------

int32_t ReportGpuProgramBuild(int32_t result, STRING *report, const char *errors, const STRING *code)
{
    // GPB_FAIL has its top bit set and so is negative as an int32_t.
    const bool ok = result >= 0;
    if (report != nullptr) {
        // Messages win over the summary even when the build succeeded, so warnings reach the
        // caller.
        if (errors != nullptr) {
            AllocString(errors, report);
        } else if (ok) {
            char line[64];
            std::snprintf(line, sizeof(line), "0 error(s), code size : %lu Bytes",
                          static_cast<unsigned long>(code != nullptr ? code->size : 0));
            AllocString(line, report);
        } else {
            AllocString((std::string(ERROR_HEADER) + "\n").c_str(), report);
        }
    }
    if (!ok) {
        myprintf(1, "%s", ERROR_HEADER);
        if (errors != nullptr) {
            // The log gives each message its line end.
            std::string text = errors;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            OutputMessage(text.c_str());
        }
    }
    return result;
}

namespace {

// The compiler library's tables are built once for the process; after that every thread
// may check programs at the same time.
void StartGlsl()
{
    static const bool started = glslang::InitializeProcess();
    (void)started;
}

// Whether the GLSL text compiles and links as a program of its stage; log gets what the
// compiler said (errors, or warnings of a program that compiles).
bool CheckGlsl(const char *text, uint32_t length, const char *name, bool vertex, std::string *log)
{
    StartGlsl();
    const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char *texts[] = {text != nullptr ? text : ""};
    const int lengths[] = {text != nullptr ? int(length) : 0};
    const char *names[] = {name};
    shader.setStringsWithLengthsAndNames(texts, lengths, names, 1);
    // Texts without a #version line are GLSL 1.10, as the driver takes them.
    bool ok = shader.parse(GetDefaultResources(), 110, false, EShMsgDefault);
    *log = shader.getInfoLog();
    if (ok) {
        // The inner block destroys the program before the shader, the order the library asks for.
        // Linking finds what parsing does not, such as a stage without a main.
        glslang::TProgram program;
        program.addShader(&shader);
        ok = program.link(EShMsgDefault);
        *log += program.getInfoLog();
    }
    return ok;
}

// The in-process step: the compiler library checks the text for the stage; the code is
// the checked text, which the driver compiles when the shader object is made.
int32_t MakeCode(const char *text, uint32_t length, const char *name, bool vertex, STRING *code,
                 std::string *said)
{
    if (!CheckGlsl(text, length, name, vertex, said)) {
        return GPB_FAIL;
    }
    if (!SetData(code, text, length)) {
        *said = std::string(name) + ": error: out of memory\n";
        return GPB_FAIL;
    }
    return 0;
}

// Reports the build and, when it made code, gives the code to target.
int32_t TakeCode(int32_t result, const std::string &said, const STRING &code, T_GPU_PROGRAM_SOURCE *target,
                 STRING *report)
{
    ReportGpuProgramBuild(result, report, said.empty() ? nullptr : said.c_str(), &code);
    if (result >= 0) {
        // The pointer moves to target, so the caller must not free code afterwards. On failure
        // MakeCode has left code empty and there is nothing to release.
        FreeString(&target->data);
        target->data = code;
    }
    return result;
}

}  // namespace

// For a profiled source the kind in target is ignored and becomes the source's kind plus 128, such
// as 65 to 193; for a plain source target's kind picks the route in BuildGpuProgram.
int32_t CompileGpuProgram(T_GPU_PROGRAM_SOURCE *source, T_GPU_PROGRAM_SOURCE *target, STRING *report)
{
    if (source == nullptr || target == nullptr) {
        return -1;
    }
    const uint32_t kind = source->kind;
    if (kind == GPK_SOURCE) {
        // The .c extension matters: BuildGpuProgram refuses a path whose kind is not GPK_SOURCE.
        const std::string temp = SystemFile("Resources\\temp.c");
        SaveFile(temp.c_str(), source->data.text, TextLength(source->data), 0);
        if (_ExecBase.lastfileerror != 0) {
            myprintf(0, "CompileGpuProgram: Could not write %s", temp.c_str());
            return -1;
        }
        const int32_t result = BuildGpuProgram(temp.c_str(), target, report);
        RemoveFile(temp.c_str());
        return result;
    }
    if (!IsProfile(kind)) {
        return -1;
    }
    STRING code = {nullptr, 0};
    std::string errors;
    const int32_t result =
        MakeCode(source->data.text, TextLength(source->data), "program", IsVertexProfile(kind), &code, &errors);
    if (TakeCode(result, errors, code, target, report) < 0) {
        return result;
    }
    target->kind = kind + GPK_CODE;
    return int32_t(code.size);
}

int32_t BuildGpuProgram(const char *path, T_GPU_PROGRAM_SOURCE *target, STRING *report)
{
    if (path == nullptr || target == nullptr || GetGpuProgramKind(path, nullptr, 0) != GPK_SOURCE) {
        return -1;
    }
    const T_GPU_BUILD_SETTINGS &s = Settings();
    const std::string listing = SystemFile(s.listing);
    // A listing from an earlier run would otherwise be taken for this run's messages when the
    // compiler does not start.
    RemoveFile(listing.c_str());
    const uint32_t profile = target->kind;
    char name[16] = "";
    MakeProfileName(profile, name);

    if (IsProfile(profile)) {
        const bool vertex = IsVertexProfile(profile);
        const std::string output = SystemFile(vertex ? s.vertexoutput : s.fragmentoutput);
        const std::string include = SystemFile(s.include);
        int32_t status = vertex
            ? RunCgCompilerVertex(path, include.c_str(), output.c_str(), name, listing.c_str())
            : RunCgCompilerFragment(path, include.c_str(), output.c_str(), name, listing.c_str());
        std::string said;
        // A listing becomes the report whether or not the build succeeded; the header text is for
        // a failure that left none.
        if (ReadWhole(listing.c_str(), &said)) {
            if (report != nullptr) {
                AllocString(said.c_str(), report);
            }
        } else if (status != 0 && report != nullptr) {
            AllocString((std::string(ERROR_HEADER) + "\nCould not run " + s.compiler + "\n").c_str(), report);
        }
        if (status == 0) {
            // Starts cleared because LoadGpuProgramSource frees the data it finds. Loading into a
            // local record first keeps target whole when the output cannot be read.
            T_GPU_PROGRAM_SOURCE built = {};
            if (LoadGpuProgramSource(&built, output.c_str()) != nullptr) {
                FreeString(&target->data);
                *target = built;
            } else {
                myprintf(0, "BuildGpuProgram: Could not read %s", output.c_str());
                status = -1;
            }
        }
        RemoveFile(output.c_str());
        return status;
    }
    if (IsCode(profile)) {
        std::string text;
        STRING code = {nullptr, 0};
        std::string errors;
        int32_t result = GPB_FAIL;
        // For code kinds no process runs and no include is expanded: the file's text is checked as
        // it stands, and target keeps its kind.
        if (!ReadWhole(path, &text)) {
            errors = std::string(path) + ": error: cannot read the file\n";
        } else {
            result = MakeCode(text.data(), uint32_t(text.size()), path, IsVertexProfile(profile - GPK_CODE), &code,
                              &errors);
        }
        return TakeCode(result, errors, code, target, report);
    }
    return -1;
}

int32_t RunCgCompilerVertex(const char *source, const char *include, const char *output,
                            const char *profile, const char *listing)
{
    return RunCompiler("RunCgCompilerVertex", "vert", source, include, output, profile, listing);
}

int32_t RunCgCompilerFragment(const char *source, const char *include, const char *output,
                              const char *profile, const char *listing)
{
    return RunCompiler("RunCgCompilerFragment", "frag", source, include, output, profile, listing);
}
