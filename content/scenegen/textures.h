// The procedural source maps of the generated content, written as TGA files with the
// rendering layer's writer below the content source root ("X:").
#pragma once
#include <string>

namespace scenegen {

// "Textures\TestRing\" below the source root: Asphalt, Grass, Barrier, Sky, Chequer.
bool WriteTrackTextures(const std::string &sourceRoot);
// "Textures\Court\" below the source root: Concrete and the background's maps.
bool WriteCourtTextures(const std::string &sourceRoot);
// "Textures\TestCar\Shadow.tga": the car's ground shadow, a soft dark blob whose alpha falls
// to 0 well inside the border, so that a clamped map leaves the ground beyond it untouched.
bool WriteCarTextures(const std::string &sourceRoot);

}  // namespace scenegen
