// Materials (resource type 265 "Materials"): colours, the device material block, up to
// six map textures and the drawing mode that every vertex table using the material takes
// over. Sections: the record, the resource type, defaults.
#pragma once
#include <cstdint>
#include "exec/resources.h"
#include "limner/texture.h"

// ---- the record ----------------------------------------------------------------------

constexpr uint32_t MATERIAL_MAPS = 6;    // texture, normalisation, opacity, lookup, bump, environment
constexpr uint32_t MATERIAL_STAGES = 4;

struct T_MATERIAL {
    T_RESOURCE resource;
    uint32_t mode;                       // drawing mode given to the tables
    float device[17];                    // diffuse, ambient, specular, emissive (r g b a each), power
    float ambient[4];                    // source ambient colour
    float specular[3];                   // source specular colour
    float mixcopy;
    uint32_t diffuse;                    // ARGB
    uint8_t shading;                     // 0, 2 or 4
    uint8_t shininess;
    uint16_t specularstrength;
    uint8_t alpha;                       // opacity 0-255
    uint8_t selfillum;                   // 0-255
    uint8_t byte0;
    uint8_t surface;                     // surface id from "World.ini"
    uint8_t byte1[2];
    uint8_t twosided;
    uint8_t byte2;
    uint8_t depthbias;
    uint8_t stagecount;                  // 0-4
    uint8_t amounts[MATERIAL_MAPS];      // percent per map slot
    float lodbias[MATERIAL_MAPS];
    T_TEXTURE *stages[MATERIAL_STAGES];
    T_TEXTURE *maps[MATERIAL_MAPS];
    float mixfactor;
    float words[2];
    float advertweight;
    uint32_t mapmask;                    // bit i: map slot i was given a texture
    uint32_t specularprogram;            // CalcMaterialProgramFlags
    uint32_t bumpprogram;
    t_TextureFunction lookup;
};

// ---- the resource type (265) -------------------------------------------------------------

// 0 a zeroed material; 2 the properties of the record given (a T_MATERIAL whose fields
// after the resource header are copied); 3 FreeMaterial.
uintptr_t MaterialResourceCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
void FreeMaterial(T_MATERIAL *material);

// ---- defaults --------------------------------------------------------------------------------

void SetDefaultMaterialParams(T_MATERIAL *material);
void CalcMaterialMode(T_MATERIAL *material);
T_TEXTURE *CreateParamStepTexture();     // "ParamStep", 256 x 256
