// libFuzzer target over the 3D Studio chunk reader: the input is a scene file walked into
// a fresh scene (meshes built into tables, materials finished) on the recording device,
// then the scene and the load context are freed.
#include <cstddef>
#include <cstdint>

#include "fuzzing.h"
#include "geodex/geodex.h"
#include "limner/display.h"
#include "limner/limner.h"
#include "limner/state.h"
#include "platform/gpu/gpu.h"
#include "vision/vision.h"

namespace {

bool Ready()
{
    static const bool ready = [] {
        fuzzing::SetUp();
        InitGeodex();
        static gpu::FakeSystem system;
        gpu::FakeAdapter a;
        a.description = "Fuzz adapter";
        a.desktop = gpu::DisplayMode{640, 480, 60, gpu::FMT_X8R8G8B8};  // the smallest that enumeration keeps
        a.modes = {a.desktop};
        system.adapters = {a};
        system.backend = gpu::Backend::Recording;
        gpu::UseFakeAdapters(&system);
        if (InitLimner(nullptr) != 1) {
            return false;
        }
        OpenScreen(0, 1, 0, 0, 0);
        InitVision();
        return _PillState.device != nullptr;
    }();
    return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzzing::kMaxInput || !Ready()) {
        return 0;
    }
    t_scene *scene = reinterpret_cast<t_scene *>(CreateResource(&_VisionBase.scenes, "Fuzz", nullptr, 0));
    if (scene == nullptr) {
        return 0;
    }
    _ResourceBase.openargument = 0;
    T_SCENE_LOAD *load = NewSceneLoadContext();
    if (load != nullptr) {
        load->scene = scene;
        load->filesize = uint32_t(size);
        _SceneLoad = load;
        uint32_t offset = 0;
        ReadSceneChunk(data, uint32_t(size), &offset);
        FreeSceneLoadContext(load);
    }
    RemoveResource(&scene->resource.resource);
    return 0;
}
