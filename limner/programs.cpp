// GPU programs: the two resource types, their lock (build and shader creation), the
// program folders by shader model, and the format loaders.
#include "limner/programs.h"

#include <cstring>
#include "exec/chunks.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "limner/display.h"

// Both pointers stay null until the Init functions fill them, and SetFolders passes over a null
// one.
T_PROGRAM_BASE _ProgramBase;

namespace {

// Before a display has been made active, the first display slot stands in, so registration has a
// list to use.
T_DISPLAY *ActiveDisplay()
{
    return _LimnerBase.display != nullptr ? _LimnerBase.display : &_PillState.displays[0];
}

// Anything that isn't a vertex program is treated as a fragment program throughout.
bool IsVertex(uint32_t type) { return type == RT_VERTEX_PROGRAMS; }

// The display lists the handlers were registered with; command 1 empties these, even
// when another display has become the active one since.
t_List *vertexlist = nullptr;
t_List *fragmentlist = nullptr;

// Frees what the program holds; its owned name only when the resource system does not.
void FreeProgram(T_GPU_PROGRAM *p, bool withname)
{
    if (p == nullptr) {
        return;
    }
    // The shader goes before the strings, because device.code may still point at the text of code.
    if (p->device.shader != nullptr) {
        ReleaseProgramShader(&p->device);
    }
    FreeString(&p->source);
    FreeString(&p->code);
    FreeMemSafe(p->data);
    if (withname && p->resource.namesize != 0) {
        FreeMem(p->resource.node.name, p->resource.namesize);
    }
    FreeMem(p, sizeof(T_GPU_PROGRAM));
}

// The list's free function: EmptyList leaves the unlinking to it.
void FreeProgramNode(t_Node *node)
{
    // The node lies inside the program's own memory, so it must leave the list before that memory
    // is freed. The cast holds only while the node is the very first thing in T_GPU_PROGRAM.
    SubNode(node);
    FreeProgram(reinterpret_cast<T_GPU_PROGRAM *>(node), true);
}

// Build kinds go through the compiler and code kinds are copied as they are. The range tests rely
// on the order of the GPK_ values.
bool IsVertexBuildKind(uint32_t k) { return k == GPK_SOURCE || (k >= GPK_VS_1_1 && k <= GPK_VS_3_0); }
bool IsVertexCodeKind(uint32_t k) { return k >= GPK_VP_1_1 && k <= GPK_VP_3_0; }
bool IsFragmentBuildKind(uint32_t k)
{
    // Models 2.0 and 3.0 are tested one by one, so a kind lying between them is not accepted.
    return k == GPK_SOURCE || (k >= GPK_PS_1_1 && k <= GPK_PS_1_3) || k == GPK_PS_2_0 || k == GPK_PS_3_0;
}
bool IsFragmentCodeKind(uint32_t k)
{
    return (k >= GPK_FP_1_1 && k <= GPK_FP_1_3) || k == GPK_FP_2_0 || k == GPK_FP_3_0;
}

// The code is the source's bytes as they are, NUL-ended behind its size.
bool CopySourceToCode(T_GPU_PROGRAM *p)
{
    const uint32_t size = p->source.size;
    // The new copy is made before the old code is freed, so running out of memory leaves the
    // program's code as it was.
    char *copy = static_cast<char *>(AllocMemType(MEMTYPE_MAIN, size + 1));
    if (copy == nullptr) {
        return false;
    }
    if (size != 0) {
        std::memcpy(copy, p->source.text, size);
    }
    copy[size] = 0;
    FreeString(&p->code);
    p->code.text = copy;
    // An empty source still yields a code of size 1, the NUL alone.
    p->code.size = size != 0 ? size : 1;
    return true;
}

bool BuildCode(T_GPU_PROGRAM *p)
{
    T_GPU_PROGRAM_SOURCE source = {p->kind, p->source};
    // The target starts with the program's present code, so the compiler call can see and replace
    // it.
    T_GPU_PROGRAM_SOURCE target = {p->defaultkind, p->code};
    STRING report = {nullptr, 0};
    const int32_t result = CompileGpuProgram(&source, &target, &report);
    FreeString(&report);
    // Taken back whatever the result, so that the program keeps hold of the string the call left
    // in target. The report is freed unread.
    p->code = target.data;
    return result >= 0;
}

// Answers 0 after removing the program when its build or shader fails.
uintptr_t Fail(T_GPU_PROGRAM *p)
{
    // The error is set for callers that look at lastfileerror. RemoveResource may free the
    // program, so return at once and don't touch p afterwards.
    _ExecBase.lastfileerror = 2;
    RemoveResource(&p->resource);
    return 0;
}

// Works in two stages: first make the code from the source by kind, then make a shader from it if
// the resource asks for one. A failure in either stage removes the whole resource.
uintptr_t Lock(T_GPU_PROGRAM *p)
{
    const bool vertex = IsVertex(p->resource.node.type);
    const uint32_t k = p->kind;
    if (vertex) {
        // A kind outside the vertex range is refused with 0, but the program stays, unlike after a
        // failed build.
        if (k < GPK_SOURCE || k > GPK_VP_3_0) {
            return 0;
        }
        if (IsVertexBuildKind(k)) {
            if (!BuildCode(p)) {
                return Fail(p);
            }
        } else if (IsVertexCodeKind(k)) {
            if (!CopySourceToCode(p)) {
                return Fail(p);
            }
        } else {
            return 0;
        }
    } else if (IsFragmentBuildKind(k)) {
        if (!BuildCode(p)) {
            return Fail(p);
        }
    } else if (IsFragmentCodeKind(k)) {
        if (!CopySourceToCode(p)) {
            return Fail(p);
        }
    }
    // Without this flag a lock ends with the code alone. The device record borrows the code's text
    // and doesn't own it, so it is set after the build, which may have replaced that text.
    if (p->resource.flags & RF_OPTION8) {
        p->device.code = p->code.text;
        const uint32_t hr = vertex ? CreateVertexProgramShader(&p->device) : CreateFragmentProgramShader(&p->device);
        // A good result with no shader object counts as a failure too.
        if (gpu::Failed(hr) || p->device.shader == nullptr) {
            return Fail(p);
        }
    }
    return 1;
}

uintptr_t Unlock(T_GPU_PROGRAM *p)
{
    ReleaseProgramShader(&p->device);
    // A fragment program gives up its code here, and the borrowed pointer is cleared with it so
    // that it can't dangle. A vertex program keeps its code until the next lock or its release.
    if (!IsVertex(p->resource.node.type)) {
        FreeString(&p->code);
        p->device.code = nullptr;
    }
    return 1;
}

uintptr_t ProgramCommand(uint16_t type, uint32_t command, T_HANDLER_BLOCK *block)
{
    const bool vertex = IsVertex(type);
    // What argument holds depends on the command: a program for close, save, lock and unlock, but
    // a name for open. Use p only in the cases where it is a program.
    T_GPU_PROGRAM *p = reinterpret_cast<T_GPU_PROGRAM *>(block->argument);
    switch (command) {
        case HCMD_CREATE:
            return reinterpret_cast<uintptr_t>(NewProgramObject(type, vertex ? GPK_VP_1_1 : GPK_FP_1_1));
        case HCMD_DELETE: {
            t_List *list = vertex ? vertexlist : fragmentlist;
            // The list is null when this type was never registered, and there is nothing to empty.
            if (list != nullptr && list->head != nullptr) {
                EmptyList(list, 0);
            }
            return 0;
        }
        case HCMD_INIT:
            return block->object;
        case RCMD_CLOSE:
            // The owned name is the resource system's to free.
            FreeProgram(p, false);
            return 0;
        case RCMD_SAVE:
            // Saving goes out through the resource system's formats and comes back to Save by way
            // of the loaders added in Register.
            return p != nullptr ? CallResourceFormat(p->resource.node.name, type, block->argument) : 0;
        case RCMD_LOCK:
            return p != nullptr ? Lock(p) : 0;
        case RCMD_UNLOCK:
            return p != nullptr ? Unlock(p) : 0;
        case RCMD_OPEN:
            return LoadResourceFormat(reinterpret_cast<const char *>(block->argument), type);
        default:
            return 0;
    }
}

uintptr_t Open(uint16_t type, const char *path)
{
    T_GPU_PROGRAM *p = NewProgramObject(type, IsVertex(type) ? GPK_VP_1_1 : GPK_FP_1_1);
    if (p == nullptr) {
        return 0;
    }
    T_GPU_PROGRAM_SOURCE loaded = {};
    if (LoadGpuProgramSource(&loaded, path) == nullptr) {
        // The resource system hasn't seen this program yet, so everything is freed here, name
        // included.
        FreeProgram(p, true);
        return 0;
    }
    // The loader reports the real kind of the text, while defaultkind stays as the target of a
    // later build. The loaded string now belongs to the program.
    p->kind = loaded.kind;
    p->source = loaded.data;
    return reinterpret_cast<uintptr_t>(p);
}

uintptr_t Save(const char *path, T_GPU_PROGRAM *p)
{
    if (p == nullptr || path == nullptr) {
        return 0;
    }
    // Counts up to the first NUL, so the one included in the size isn't written: a size of 101
    // with its NUL last saves 100 bytes. No text gives length 0.
    uint32_t length = p->source.text != nullptr ? uint32_t(strnlen(p->source.text, p->source.size)) : 0;
    SaveFile(path, p->source.text, length, 0);
    return _ExecBase.lastfileerror == 0 ? 1 : 0;
}

uintptr_t Format(uint16_t type, const char *path, uint32_t command, uintptr_t program)
{
    if (command == RCMD_OPEN) {
        return Open(type, path);
    }
    if (command == RCMD_SAVE) {
        return Save(path, reinterpret_cast<T_GPU_PROGRAM *>(program));
    }
    return 0;
}

T_RESOURCE_HANDLER *Register(uint16_t type)
{
    const bool vertex = IsVertex(type);
    T_RESOURCEH_INIT init = {};
    init.type = type;
    init.version = 1;
    init.identifier = vertex ? 0x56545348 : 0x50585348;
    init.size = sizeof(T_RESOURCE_HANDLER);
    init.command = vertex ? VertexProgramCommand : FragmentProgramCommand;
    init.name = vertex ? "VertexPrograms" : "FragmentPrograms";
    // These are the starting folders, in force until SelectProgramFolders chooses others.
    init.folder = vertex ? "Resources\\Programs\\vs_1_1\\" : "Resources\\Programs\\ps_1_3\\";
    init.extension = vertex ? ".vsh" : ".psh";
    init.pri = 7;
    T_RESOURCE_HANDLER *handler = NewResourceHandler(&init);
    if (handler == nullptr) {
        myprintf(0, "%s: Could not register the %s handler",
                 vertex ? "InitVertexProgramSystem" : "InitFragmentProgramSystem", init.name);
        return nullptr;
    }
    if (handler->users > 1) {
        return handler;   // registered already: its list and formats stand
    }
    T_DISPLAY *d = ActiveDisplay();
    if (vertex) {
        vertexlist = &d->vertexprograms;
        AddResourceList(vertexlist, "Vertex Programs", FreeProgramNode, type);
    } else {
        fragmentlist = &d->fragmentprograms;
        AddResourceList(fragmentlist, "Fragment Programs", FreeProgramNode, type);
    }
    // Three extensions share one loader per type. As "cg" is added for both types, the type and
    // not the extension tells vertex from fragment.
    const t_ResourceLoader loader = vertex ? VertexProgramFormat : FragmentProgramFormat;
    AddResourceFormat(type, vertex ? "vsh" : "psh", loader);
    AddResourceFormat(type, vertex ? "vp" : "fp", loader);
    AddResourceFormat(type, "cg", loader);
    return handler;
}

void SetFolders(const char *vertex, const char *fragment)
{
    if (_ProgramBase.vertex != nullptr) {
        AllocString(vertex, &_ProgramBase.vertex->folder);
    }
    if (_ProgramBase.fragment != nullptr) {
        AllocString(fragment, &_ProgramBase.fragment->folder);
    }
}

}  // namespace

// ---- records ------------------------------------------------------------------------

T_GPU_PROGRAM *NewProgramObject(uint32_t type, uint32_t defaultKind)
{
    // The memory has to come cleared: the strings, data and shader aren't set here, yet
    // FreeProgram and BuildCode read them.
    T_GPU_PROGRAM *p = static_cast<T_GPU_PROGRAM *>(AllocMemC(sizeof(T_GPU_PROGRAM)));
    if (p == nullptr) {
        myprintf(0, "NewProgramObject: Could not allocate a program");
        return nullptr;
    }
    p->resource.node.type = uint16_t(type);
    p->resource.usecount = 1;
    p->defaultkind = defaultKind;
    return p;
}

void FreeProgramObject(T_GPU_PROGRAM *program)
{
    FreeProgram(program, true);
}

// ---- the systems ----------------------------------------------------------------------

uintptr_t VertexProgramCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    return ProgramCommand(RT_VERTEX_PROGRAMS, command, block);
}

uintptr_t FragmentProgramCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block)
{
    return ProgramCommand(RT_FRAGMENT_PROGRAMS, command, block);
}

bool InitVertexProgramSystem()
{
    _ProgramBase.vertex = Register(RT_VERTEX_PROGRAMS);
    return _ProgramBase.vertex != nullptr;
}

bool InitFragmentProgramSystem()
{
    _ProgramBase.fragment = Register(RT_FRAGMENT_PROGRAMS);
    return _ProgramBase.fragment != nullptr;
}

void RemoveVertexProgramSystem()
{
    DelResourceHandler(RT_VERTEX_PROGRAMS);
    // The handler may outlive the delete, for instance while it has other users, so the pointer is
    // dropped only once the lookup no longer finds it.
    if (GetResourceHandler(RT_VERTEX_PROGRAMS) == nullptr) {
        _ProgramBase.vertex = nullptr;
    }
}

void RemoveFragmentProgramSystem()
{
    DelResourceHandler(RT_FRAGMENT_PROGRAMS);
    if (GetResourceHandler(RT_FRAGMENT_PROGRAMS) == nullptr) {
        _ProgramBase.fragment = nullptr;
    }
}

// ---- program folders --------------------------------------------------------------------

void SelectProgramFolders(uint32_t adaptor, uint32_t model)
{
    // An adaptor out of range falls back to the first display.
    T_DISPLAY &d = _PillState.displays[adaptor < MAX_ADAPTORS ? adaptor : 0];
    const uint32_t vs = GetVertexProgramVersion();
    const uint32_t ps = GetFragmentProgramVersion();
    // Cleared first, so a model outside 1 to 3, or a device below the lowest step, leaves level 0
    // and the folders as they were.
    d.shaderlevel = 0;
    if (model < 1 || model > 3) {
        return;
    }
    // The level is the model whose folders were chosen: a model asked for but not
    // offered falls back to the next lower one, level included.
    if (model >= 3 && vs >= 0x300 && ps >= 0x300) {
        SetFolders("Resources\\Programs\\vs_3_0\\", "Resources\\Programs\\ps_3_0\\");
        d.shaderlevel = 3;
    } else if (model >= 2 && vs >= 0x200 && ps >= 0x200) {
        SetFolders("Resources\\Programs\\vs_2_0\\", "Resources\\Programs\\ps_2_0\\");
        d.shaderlevel = 2;
    } else if (vs >= 0x100 && ps >= 0x103) {
        SetFolders("Resources\\Programs\\vs_1_1\\", "Resources\\Programs\\ps_1_3\\");
        d.shaderlevel = 1;
    }
}

// ---- format loaders -------------------------------------------------------------------

uintptr_t VertexProgramFormat(const char *path, uint32_t command, uintptr_t program)
{
    return Format(RT_VERTEX_PROGRAMS, path, command, program);
}

uintptr_t FragmentProgramFormat(const char *path, uint32_t command, uintptr_t program)
{
    return Format(RT_FRAGMENT_PROGRAMS, path, command, program);
}
