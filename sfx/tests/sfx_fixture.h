// The particle module over the vision fixture (recording device unless a test asks for
// GL), with cipher keys of the test's own so that fixture scripts go enciphered.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "geodex/numbers.h"
#include "limner/texture.h"
#include "sfx/effecttexture.h"
#include "sfx/sfx.h"
#include "vision/tests/vision_fixture.h"

namespace sfxtest {

class SfxTest : public visiontest::VisionTest {
protected:
    uint32_t savedperiod = 0;

    void SetUp() override
    {
        visiontest::VisionTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        const auto resources = root / "System" / "Resources";
        std::filesystem::create_directories(resources / "Scripts");
        ASSERT_TRUE(exectest::MakeTestKeys(resources / "Auth"));
        std::memset(&_ExecBase.cipher, 0, sizeof _ExecBase.cipher);
        InitExecCrypto(&_ExecBase.cipher, MakeResourcePath("Auth"));
        savedperiod = _ExecBase.controlperiod;
        _ExecBase.controlperiod = 16;
        SeedRandom(1234);
        ASSERT_EQ(InitParticules(), 1u);
        InitList(&list, "Particules", RemoveParticuleBase, 0);
    }
    void TearDown() override
    {
        if (_ParticuleBase.started) {
            EmptyList(&list, 0);
            CloseParticules();
        }
        FreeExecCrypto(&_ExecBase.cipher);
        _ExecBase.controlperiod = savedperiod;
        visiontest::VisionTest::TearDown();
    }
    // Saves the text enciphered as "<name>.crf" in the scripts folder; its system path.
    std::string SaveScript(const std::string &name, const std::string &text)
    {
        const std::string path = std::string(MakeResourcePath("Scripts")) + name;
        SaveFile(path.c_str(), text.data(), uint32_t(text.size()), 1);
        EXPECT_EQ(_ExecBase.lastfileerror, 0u);
        return path;
    }
    // A definition with a plain white texture, ready to emit.
    t_Particule_base *Definition(const char *name, uint16_t count, float lifetime)
    {
        t_Particule_base *d = NewParticuleBase(&list, name);
        d->texture = CreateTextureFromColour(RM_ARGB_8888, 255, 255, 255, 255);
        d->count = count;
        d->lifetime = lifetime;
        return d;
    }
    static t_Particule *Particles(t_Element *burst)
    {
        return reinterpret_cast<t_Particule *>(burst->particles.data);
    }
    static void Frames(t_List *l, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            ControlParticuleSystem(l);
        }
    }

    t_List list{};
};

}  // namespace sfxtest
