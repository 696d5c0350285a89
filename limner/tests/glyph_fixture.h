// A device on llvmpipe with the font system and a texture list that opens glyph images: the
// fixture of the tests that draw text in the generated fonts.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>
#include "device_fixture.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/bitmap.h"
#include "limner/font.h"
#include "limner/imagefile.h"
#include "limner/state.h"

namespace glyphtest {

// The glyph image as the texture list holds it: the TGA's grey becomes the alpha of a white
// device texture. Only what the font code and the draws read is made.
inline uintptr_t GlyphTextureCommand(t_Handler *, uint32_t command, T_HANDLER_BLOCK *block)
{
    if (command == RCMD_OPEN) {
        T_BITMAP *b = ReadTga(reinterpret_cast<const char *>(block->argument));
        if (b == nullptr) {
            return 0;
        }
        auto *t = static_cast<T_TEXTURE *>(AllocMemC(sizeof(T_TEXTURE)));
        t->width = b->raster.width;
        t->height = b->raster.height;
        t->addressu = t->addressv = 3;
        std::vector<uint32_t> texels(size_t(b->raster.width) * b->raster.height);
        const auto *argb = reinterpret_cast<const uint32_t *>(b->raster.data);
        for (size_t i = 0; i < texels.size(); i++) {
            texels[i] = (argb[i] & 0xFF) << 24 | 0x00FFFFFF;
        }
        gpu::Device *d = _PillState.device;
        d->CreateTexture(t->width, t->height, 1, 0, gpu::FMT_A8R8G8B8, &t->device);
        d->UploadTextureLevel(t->device, 0, texels.data(), t->width * 4);
        FreeBitmapRecord(b);
        return reinterpret_cast<uintptr_t>(t);
    }
    if (command == RCMD_CLOSE) {
        auto *t = reinterpret_cast<T_TEXTURE *>(block->argument);
        SetActiveTexture(0, nullptr);
        _PillState.device->ReleaseTexture(t->device);
        FreeMem(t, sizeof(T_TEXTURE));
        return 0;
    }
    return command == RCMD_LOCK || command == RCMD_UNLOCK ? 1 : 0;
}

class GlyphDeviceTest : public devicetest::DeviceTest {
protected:
    void SetUp() override
    {
        UseOne(devicetest::SmallAdapter(640, 480), gpu::Backend::Gl);
        Open(0, 1);
        const char *root = std::getenv("ZVX_TEST_ROOT");
        InitResourceSystem(root != nullptr ? root : "");
        const T_RESOURCEH_INIT textures = {.type = RT_TEXTURES, .version = 1, .size = sizeof(T_RESOURCE_HANDLER),
                                           .command = GlyphTextureCommand, .name = "Textures",
                                           .folder = "Resources\\Textures\\", .extension = ".tex"};
        ASSERT_NE(NewResourceHandler(&textures), nullptr);
        ASSERT_TRUE(InitFontSystem());
    }
    void TearDown() override
    {
        RemoveFontSystem();
        DelResourceHandler(RT_TEXTURES);
        CloseResourceSystem();
        DeviceTest::TearDown();
    }
};

}  // namespace glyphtest
