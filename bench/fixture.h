// What the drawing benchmarks share: one adapter of a chosen size, offered to the device
// layer in place of the host's, on the GL back-end or the recording one.
#pragma once
#include <cstdint>

#include "platform/gpu/gpu.h"

inline void UseBenchAdapter(uint32_t width, uint32_t height, gpu::Backend backend = gpu::Backend::Gl)
{
    static gpu::FakeSystem system;
    gpu::FakeAdapter a;
    a.description = "Bench adapter";
    a.desktop = gpu::DisplayMode{width, height, 60, gpu::FMT_X8R8G8B8};
    a.modes = {a.desktop};
    system.adapters = {a};
    system.backend = backend;
    gpu::UseFakeAdapters(&system);
}
