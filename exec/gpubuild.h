// GPU program build. Vertex and fragment programs are GLSL texts of three kinds: sources
// that need the offline build step (".c", ".cg"), sources whose "//profile" line names
// their profile (".vsh", ".psh"), and ready code (".vp", ".fp"), which the driver takes.
// The offline build step runs the GLSL validator (glslangValidator by default) from an
// argument vector, never through a shell: its listing becomes the build report, and the
// preprocessed text (includes expanded) becomes a profiled source. Assembling a profiled
// source and compiling to ready code happen in-process: the GLSL compiler library checks
// the text for the stage of its kind (its messages become the report), the code is the
// checked text, and the driver compiles it when the shader object is made.
// Sections: kinds and records, settings, kinds and profiles, building.
#pragma once
#include <cstdint>
#include "exec/strings.h"

// ---- kinds and records --------------------------------------------------------

enum : uint32_t {
    GPK_NONE = 0,
    GPK_CPP = 1,
    GPK_SOURCE = 2,         // needs the offline build step
    GPK_A = 16,
    GPK_VS_1_1 = 64, GPK_VS_2_0 = 65, GPK_VS_3_0 = 66,
    GPK_PS_1_1 = 67, GPK_PS_1_2 = 68, GPK_PS_1_3 = 69, GPK_PS_1_4 = 70, GPK_PS_2_0 = 71, GPK_PS_3_0 = 72,
    GPK_CODE = 128,         // ready code: a profile code plus this
    GPK_VP_1_1 = 192, GPK_VP_2_0 = 193, GPK_VP_3_0 = 194,
    GPK_FP_1_1 = 195, GPK_FP_1_2 = 196, GPK_FP_1_3 = 197, GPK_FP_2_0 = 199, GPK_FP_3_0 = 200,
};

struct T_GPU_PROGRAM_SOURCE {
    uint32_t kind;          // GPK_
    STRING data;            // the text (NUL included in the size) or the code
};

// ---- settings (developer set-ups) ------------------------------------------------

// Paths in the system's form; relative ones sit below the system folder. The compiler
// is a host program name or path, looked up in PATH when it has no separator.
struct T_GPU_BUILD_SETTINGS {
    char compiler[512];        // "glslangValidator", or $ZVX_GPU_COMPILER
    char include[512];         // "Resources\Programs\include\": fragment includes
    char vertexoutput[512];    // "Resources\gpubuild_out.vsh"
    char fragmentoutput[512];  // "Resources\gpubuild_out.psh"
    char listing[512];         // "Resources\gpubuild_listing.txt"
};

const T_GPU_BUILD_SETTINGS *GetGpuBuildSettings();
void SetGpuBuildSettings(const T_GPU_BUILD_SETTINGS *settings);   // null: the defaults again

// ---- kinds and profiles ------------------------------------------------------------

// By the name's extension and, for ".vsh" and ".psh", the text's "//profile" line.
uint32_t GetGpuProgramKind(const char *name, const char *text, uint32_t size);
// Loads the file as text into s (a new cleared record when s is null); null when it
// cannot be read, s then unchanged.
T_GPU_PROGRAM_SOURCE *LoadGpuProgramSource(T_GPU_PROGRAM_SOURCE *s, const char *path);
void FreeGpuProgramSource(T_GPU_PROGRAM_SOURCE *s);     // its data, and the record
// "vs_%d_%d" or "ps_%d_%d" for the profile and code kinds; out unchanged for others.
char *MakeProfileName(uint32_t code, char *out);

// ---- building -----------------------------------------------------------------------

// Builds target (whose kind names the profile wanted) from source. Returns the code
// size, or a negative value on failure with target unchanged; report (may be null) gets
// the compiler's messages or a summary.
int32_t CompileGpuProgram(T_GPU_PROGRAM_SOURCE *source, T_GPU_PROGRAM_SOURCE *target, STRING *report);
// The offline step for the GLSL source at path: to a profiled source for profile kinds
// (the compiler's exit status, 0 when built), to code for code kinds (the code size).
int32_t BuildGpuProgram(const char *path, T_GPU_PROGRAM_SOURCE *target, STRING *report);
int32_t ReportGpuProgramBuild(int32_t result, STRING *report, const char *errors, const STRING *code);
// One compiler run: the listing file gets what it said, the output file the
// preprocessed text. The exit status, or -1 when the compiler could not be started.
int32_t RunCgCompilerVertex(const char *source, const char *include, const char *output,
                            const char *profile, const char *listing);
int32_t RunCgCompilerFragment(const char *source, const char *include, const char *output,
                              const char *profile, const char *listing);
