// Inside the GPU layer: how the system makes each back-end's device, and the window record.
#pragma once
#include <string>
#include <vector>
#include "platform/gpu/gpu.h"

struct SDL_Window;

namespace gpu {

struct Window {
    SDL_Window *sdl;
};

struct VertexDeclaration {
    std::vector<VertexElement> elements;
    uint32_t stride;                  // bytes: the end of the furthest element
};

// Declaration element types and usages, as the designed declarations give them.
enum : uint8_t {
    DECLTYPE_FLOAT1 = 0, DECLTYPE_FLOAT2 = 1, DECLTYPE_FLOAT3 = 2, DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4, DECLTYPE_UNUSED = 17,
};
enum : uint8_t {
    DECLUSAGE_POSITION = 0, DECLUSAGE_PSIZE = 4, DECLUSAGE_TEXCOORD = 5, DECLUSAGE_NORMAL = 3,
    DECLUSAGE_POSITIONT = 9, DECLUSAGE_COLOR = 10,
};
uint32_t DeclTypeBytes(uint8_t type);   // 0 for types not drawn

// Built-in GLSL for what the fixed pipeline lacks on GL (gl_programs.cpp): the vertex stage
// of point sprites, and the texture stages when one of them is a bump environment map.
extern const char *const kSpriteVertexSource;
bool StagesNeedProgram(const uint32_t tss[][TSS_COUNT]);
std::string StageFragmentSource(const uint32_t tss[][TSS_COUNT], const bool cube[], bool specular, uint32_t fog);

// Both return a device that has not been started.
Device *NewRecordingDevice(Window *window, const Caps &caps, const PresentParameters &params);
Device *NewGlDevice(Window *window, const Caps &caps, const PresentParameters &params);

}  // namespace gpu
