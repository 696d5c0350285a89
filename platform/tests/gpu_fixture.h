// What the device layer's own tests and benchmarks draw on, headless: a windowed GL device
// with a depth buffer on one fake adapter of the frame's size.
#pragma once
#include <cstdint>

#include "platform/gpu/gpu.h"

// Offers `system` (the caller keeps it while the device lives) and opens the device on it;
// null when it cannot be opened.
inline gpu::Device *OpenHeadlessDevice(gpu::FakeSystem &system, uint32_t width, uint32_t height)
{
    gpu::FakeAdapter adapter;
    adapter.description = "headless";
    adapter.modes = {gpu::DisplayMode{width, height, 60, gpu::FMT_X8R8G8B8}};
    system.adapters = {adapter};
    system.backend = gpu::Backend::Gl;
    gpu::UseFakeAdapters(&system);
    gpu::CreateSystem();
    gpu::PresentParameters pp{};
    pp.backbufferwidth = width;
    pp.backbufferheight = height;
    pp.backbufferformat = gpu::FMT_X8R8G8B8;
    pp.enableautodepthstencil = 1;
    pp.autodepthstencilformat = gpu::FMT_D24X8;
    pp.windowed = 1;
    pp.presentationinterval = gpu::PRESENT_INTERVAL_IMMEDIATE;
    gpu::Device *device = nullptr;
    if (gpu::CreateDevice(0, gpu::DEVTYPE_HAL, nullptr, gpu::CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device) != gpu::OK) {
        return nullptr;
    }
    return device;
}

// World and view as they are, through the given projection; unlit, both faces, depth-tested.
inline void SetPlainStates(gpu::Device *device, const gpu::Matrix &projection)
{
    gpu::Matrix identity{};
    identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0f;
    device->SetTransform(gpu::TS_WORLD, &identity);
    device->SetTransform(gpu::TS_VIEW, &identity);
    device->SetTransform(gpu::TS_PROJECTION, &projection);
    device->SetRenderState(gpu::RS_LIGHTING, 0);
    device->SetRenderState(gpu::RS_CULLMODE, gpu::CULL_NONE);
    device->SetRenderState(gpu::RS_ZENABLE, gpu::ZB_TRUE);
}
