// The inspector's preview model: the scene walker shows a chosen material on it.
#pragma once
#include <string>

namespace scenegen {

// A sphere of one material with one camera and one light, as a 3D Studio file at the path.
bool WritePreviewModel(const std::string &path);

}  // namespace scenegen
