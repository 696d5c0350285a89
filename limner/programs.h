// GPU programs: vertex (282 "VertexPrograms") and fragment (283 "FragmentPrograms")
// programs are resources opened by name from the program folder of the shader model in
// force, kept as their GLSL text, built to code when locked and holding a shader object
// only while locked with RF_OPTION8. A lost device unlocks and locks them again, so the
// shader objects go and come back with the device while the texts stay loaded.
// Sections: records, the systems, program folders, format loaders, module start-up.
#pragma once
#include <cstdint>
#include "exec/gpubuild.h"
#include "exec/resources.h"
#include "exec/strings.h"
#include "limner/devres.h"

// ---- records ------------------------------------------------------------------------

struct T_GPU_PROGRAM {
    T_RESOURCE resource;         // type 282 or 283
    T_PROGRAM_SHADER device;     // the code the device takes and its shader, while locked
    void *data;                  // an extra block, freed with the program
    uint32_t kind;               // GPK_ of the loaded text
    STRING source;               // the file's contents, NUL included in the size
    uint32_t defaultkind;        // GPK_VP_1_1 or GPK_FP_1_1: what the build makes
    STRING code;                 // built or copied code, NUL-ended
};

// The module's program state: the two handlers.
struct T_PROGRAM_BASE {
    T_RESOURCE_HANDLER *vertex;
    T_RESOURCE_HANDLER *fragment;
};

extern T_PROGRAM_BASE _ProgramBase;

T_GPU_PROGRAM *NewProgramObject(uint32_t type, uint32_t defaultKind);   // use count 1, no flags
void FreeProgramObject(T_GPU_PROGRAM *program);     // strings, data, shader and the record

// ---- the systems ----------------------------------------------------------------------

// The handler, the active display's list and the three extensions of each type.
bool InitVertexProgramSystem();
bool InitFragmentProgramSystem();
void RemoveVertexProgramSystem();
void RemoveFragmentProgramSystem();
uintptr_t VertexProgramCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
uintptr_t FragmentProgramCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);

// ---- program folders --------------------------------------------------------------------

// Picks both folders by the shader model asked (1, 2 or 3) and the program versions of
// the active device, and sets the adaptor's display shader level to the model of the
// folders chosen: a model the device lacks falls to the next one, level included; 0 when
// no folders fit.
void SelectProgramFolders(uint32_t adaptor, uint32_t model);

// ---- format loaders: (path, 13 open | 9 save, program) -----------------------------------

uintptr_t VertexProgramFormat(const char *path, uint32_t command, uintptr_t program);
uintptr_t FragmentProgramFormat(const char *path, uint32_t command, uintptr_t program);

// ---- module start-up (startup.cpp) ---------------------------------------------------------

namespace gpu { struct Window; }

// The display interface, then bitmaps, textures, texture banks, draw buffers, vertex and
// fragment programs and fonts. 1, or 0 when the display interface fails.
uint32_t InitLimner(gpu::Window *window);
void RemoveLimner();                    // the reverse order, then every adaptor closed
// The back buffer into a bitmap resource of that name, scaled to width x height, saved
// under the name (its extension picks the format). 0 when it could not be saved.
uint32_t GrabScreenRaster(const char *name, uint16_t width, uint16_t height);
