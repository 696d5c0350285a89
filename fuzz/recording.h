// Shared by the targets and seeds that need the rendering layer: the quiet system of
// fuzzing.h, then the recording back-end opened on one fake adapter, the image loaders and
// the vision module, as the program starts them. Once per process; false when it failed.
// The shared normalisation cube map that bump-mapped materials take is made here and held:
// in the game a loaded world keeps it, while a target that frees its scene after every input
// would otherwise build its 1.5 MB again for each (nine tenths of the time of an input).
#pragma once
#include "fuzz/fuzzing.h"
#include "geodex/geodex.h"
#include "limner/display.h"
#include "limner/imagefile.h"
#include "limner/limner.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "platform/gpu/gpu.h"
#include "vision/vision.h"

namespace fuzzing {

// The recording back-end on one fake adapter, for InitLimner to open.
inline void UseRecordingAdapter()
{
    static gpu::FakeSystem system;
    gpu::FakeAdapter a;
    a.description = "Fuzz adapter";
    a.desktop = gpu::DisplayMode{640, 480, 60, gpu::FMT_X8R8G8B8};  // the smallest that enumeration keeps
    a.modes = {a.desktop};
    system.adapters = {a};
    system.backend = gpu::Backend::Recording;
    gpu::UseFakeAdapters(&system);
}

inline bool RecordingReady()
{
    static const bool ready = [] {
        if (Folder().empty()) {
            SetUp();
        }
        InitGeodex();
        UseRecordingAdapter();
        if (InitLimner(nullptr) != 1) {
            return false;
        }
        OpenScreen(0, 1, 0, 0, 0);
        InitImageFormats();
        InitVision();
        if (_PillState.device == nullptr || MakeNormalizeMap(256) == nullptr) {
            return false;
        }
        return true;
    }();
    return ready;
}

}  // namespace fuzzing
