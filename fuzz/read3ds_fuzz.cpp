// libFuzzer target over the 3D Studio chunk reader: the input is a scene file walked into
// a fresh scene (meshes built into tables, materials finished) on the recording device,
// then the scene and the load context are freed.
#include <cstddef>
#include <cstdint>

#include "fuzz/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzzing::kMaxInput || !fuzzing::RecordingReady()) {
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
