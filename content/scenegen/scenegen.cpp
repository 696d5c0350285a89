// Makes the installation's 3D and vehicle content: the test tracks "TestRing" (with its
// track AI scene) and "TestLoop", the test car "TestCar" with its dashboards and scripts,
// the surface grid "Material_Props.ini", the world tool's scenes, and the procedural source
// maps of the tracks, the car and the world tool's "LightCourt".
// Usage: scenegen <installation root> <content source root>
#include <cstdio>
#include <filesystem>
#include <string>
#include "content/scenegen/car.h"
#include "content/scenegen/preview.h"
#include "content/scenegen/settings.h"
#include "content/scenegen/skyforge.h"
#include "content/scenegen/textures.h"
#include "content/scenegen/tracks.h"
#include "content/scenegen/trophies.h"
#include "exec/resources.h"
#include "exec/script.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: scenegen <installation root> <content source root>\n");
        return 2;
    }
    const std::string root = argv[1], source = argv[2];
    InitResourceSystem(root.c_str());
    AddScriptResourceHandler();
    const std::string game = root + "/ZVX/Resources";
    const std::string system = root + "/System/Resources/Scripts";
    std::error_code error;
    std::filesystem::create_directories(game + "/Scenes/Worlds", error);
    std::filesystem::create_directories(system, error);
    bool ok = scenegen::WriteTrackTextures(source);
    ok = scenegen::WriteCarTextures(source) && ok;
    ok = scenegen::WriteCourtTextures(source) && ok;
    ok = scenegen::WriteTestRing(game + "/Scenes/Worlds") && ok;
    ok = scenegen::WriteTestLoop(game + "/Scenes/Worlds") && ok;
    ok = scenegen::WriteTestCar(game + "/Scenes", game + "/Scripts") && ok;
    ok = scenegen::WriteTrophies(game + "/Scenes") && ok;
    ok = scenegen::WriteMaterialProps(system + "/Material_Props.ini") && ok;
    ok = scenegen::WritePreviewModel(root + "/System/Resources/Models/Gremlins/Sphere.3ds") && ok;
    ok = scenegen::WriteShowMaterial(root + "/System/Resources/Scenes/ShowMaterial.vsf") && ok;
    ok = scenegen::WriteLightCourt(root + "/System/Resources/Scenes/LightCourt.vsf") && ok;
    ok = scenegen::WritePaperTexture(root + "/System/Resources/Textures/Paper.tga") && ok;
    CloseResourceSystem();
    if (!ok) {
        std::fprintf(stderr, "scenegen: the content is incomplete\n");
    }
    return ok ? 0 : 1;
}
