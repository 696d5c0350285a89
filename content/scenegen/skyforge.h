// The world tool's installed content: the material preview scene "ShowMaterial", the sample
// world "LightCourt" and the grid world's texture "Paper".
#pragma once
#include <string>

namespace scenegen {

// A sphere standing on a floor, one camera and one light, as a 3D Studio file at the path.
bool WriteShowMaterial(const std::string &path);
// Light-mapped slabs, a block casting a shadow on them, a sun, a camera and a background
// whose maps are in "X:\Textures\Court\", as a 3D Studio file at the path.
bool WriteLightCourt(const std::string &path);
// A 64 x 64 off-white paper with faint fibres and a ruled line every 16 texels, as TGA.
bool WritePaperTexture(const std::string &path);

}  // namespace scenegen
