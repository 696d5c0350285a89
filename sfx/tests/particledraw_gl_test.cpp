// A row of bursts drawn on llvmpipe through a viewport by each path: the quad path (the
// particle programs) against its golden image, the point path covering a similar area, and
// a device whose largest point is 1 pixel drawing nothing while the particles still age.
// ZVX_WRITE_GOLDEN=1 writes the image anew.
#include <cstdlib>
#include <vector>
#include "limner/devres.h"
#include "limner/tests/golden_fixture.h"
#include "sfx/tests/sfx_fixture.h"
#include "vision/tests/viewport_fixture.h"
#include "vision/fog.h"
#include "vision/viewport.h"

namespace {

// Frame size shared by the viewport, the read-back and the golden image. The centre pixel is row
// 60, column 80, so index 60 × 160 + 80 = 9680.
constexpr uint16_t kW = 160, kH = 120;
constexpr uint32_t kClear = 0xFF202830u;

// Fixture with one scene, one viewport and one definition, "Puffs". A test picks a path, then
// calls Emit, ControlParticuleSystem and Frame in that order, so that each picture shows the same
// five particles after a single step. The device, the particle module and the list set up by the
// base class stay in use underneath.
class ParticleDrawGl : public sfxtest::SfxTest {
protected:
    t_scene *scene = nullptr;
    T_VIEWPORT *viewport = nullptr;
    t_Particule_base *d = nullptr;

    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        // Must be chosen before the base SetUp runs, because the fixture otherwise works on a
        // recording device that has no pixels to read.
        backend = gpu::Backend::Gl;
        CopyPrograms();
        sfxtest::SfxTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only; this check stops the
        // rest of the set-up as well.
        ASSERT_FALSE(HasFatalFailure());
        scene = NewScene("Scene");
        ASSERT_NE(scene, nullptr);
        viewport = vistest::NewFrameViewPort(scene, nullptr, kW, kH, kClear);
        ASSERT_NE(viewport, nullptr);
        viewport->config->pitch = -0.3f;   // a positive pitch puts the eye below the target
        viewport->config->yaw = 0.0f;
        viewport->config->distance = 14.0f;
        // Applies the pitch, yaw and distance set above; the eye position checked next comes from
        // this call.
        CalcViewPortCamera(viewport);
        EXPECT_GT(viewport->position.z, viewport->config->target.z) << "the eye above the particles";
        t_List *particles = GetSceneParticleList(scene);
        ASSERT_NE(particles, nullptr);
        d = NewParticuleBase(particles, "Puffs");
        // A definition without a texture emits nothing, so Emit would fail without this one.
        d->texture = CreateTextureFromColour(RM_ARGB_8888, 255, 255, 255, 255);
        d->count = 1;
        // At the fixture's 16 ms per step, 10 s is 625 steps, so no particle dies during a test
        // that takes only a few.
        d->lifetime = 10.0f;
        d->startsize = d->endsize = 1.2f;
        d->states = 2;
        d->packed[0] = 0xFFFF8040u;
        d->packed[1] = 0xFF40A0FFu;
        // Each colour is held twice, packed and as components. Both forms are set together so that
        // they agree whichever one a path reads.
        IntToRGBA(d->packed[0], &d->colours[0]);
        IntToRGBA(d->packed[1], &d->colours[1]);
    }
    void TearDown() override
    {
        // googletest runs TearDown even after SetUp has skipped or failed, and then the scene may
        // still be null.
        if (scene != nullptr) {
            DelViewPort(viewport);
            RemoveResource(&scene->resource.resource);
        }
        sfxtest::SfxTest::TearDown();
    }
    // The installation's programs into the test root, before the module opens them.
    void CopyPrograms()
    {
        const char *installed = std::getenv("ZVX_TEST_ROOT");
        if (installed == nullptr) {
            return;
        }
        // Only the path is noted here. The tests copy the files themselves and then start the
        // particle module again, since the base SetUp has already started it once.
        programs = std::filesystem::path(installed) / "System" / "Resources" / "Programs";
    }
    void Emit()
    {
        // Clears the bursts of an earlier call, so a second Emit in the same test gives five fresh
        // particles again and not ten.
        KillAllParticules(scene->particles);
        for (int i = 0; i < 5; i++) {
            // Gives y = -3, -1.5, 0, 1.5, 3, with the second and fourth lowered by 0.8. The third
            // lies at the origin, and the fog test reads it at the centre of the frame.
            const fvector at = {0.0f, float(i - 2) * 1.5f, -0.8f * float(i % 2)};
            const fvector still = {0, 0, 0};
            ASSERT_NE(NewParticuleElement(d, &at, &still, 1, 0), nullptr);
        }
    }
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
    static uint32_t Covered(const std::vector<uint32_t> &px)
    {
        uint32_t n = 0;
        for (uint32_t p : px) {
            // Alpha is masked out, so 0x00202830 still counts as background while 0xFF202831
            // counts as covered.
            n += (p & 0xFFFFFFu) != (kClear & 0xFFFFFFu) ? 1 : 0;
        }
        return n;
    }

    std::filesystem::path programs;
};

TEST_F(ParticleDrawGl, BothPathsCoverASimilarAreaAndTheQuadsMatchTheirGolden)
{
    if (!programs.empty()) {
        // With an error code the copy reports a failure instead of throwing; the check of
        // vertexprograms below then decides whether the test can go on.
        std::error_code e;
        std::filesystem::copy(programs, root / "System" / "Resources" / "Programs",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, e);
        // The module was started before the programs were copied, so it has to be closed and
        // started again to find them.
        CloseParticules();
        ASSERT_EQ(InitParticules(), 1u);
    }
    if (!_ParticuleBase.vertexprograms) {
        GTEST_SKIP() << "no particle programs installed (ZVX_TEST_ROOT)";
    }
    Emit();
    ControlParticuleSystem(scene->particles);
    const std::vector<uint32_t> quads = Frame();
    const uint32_t quadarea = Covered(quads);
    EXPECT_GT(quadarea, 5u * 20u) << "five particles of some pixels each";
    goldentest::ExpectGolden("particles_quads_golden.tga", quads, kW, kH);

    SetParticulePath(0);
    ASSERT_EQ(_ParticuleBase.vertexprograms, 0u);
    // Emitted anew and stepped once, as for the quads, so both pictures show particles of the same
    // age.
    Emit();
    ControlParticuleSystem(scene->particles);
    const uint32_t pointarea = Covered(Frame());
    // The two paths need not match pixel for pixel. With 400 pixels covered by quads, the points
    // must cover from 201 to 799.
    EXPECT_GT(pointarea, quadarea / 2) << "points " << pointarea << ", quads " << quadarea;
    EXPECT_LT(pointarea, quadarea * 2) << "points " << pointarea << ", quads " << quadarea;
}

// The particles under a red fog. Their drawing modes leave the device fog off, so neither
// path fogs them: the programs' quads and the points show the colour they have without the
// fog. A mode with the fog bit would fog both alike.
TEST_F(ParticleDrawGl, ParticlesInAFogDrawAlikeOnBothPaths)
{
    if (!programs.empty()) {
        std::error_code e;
        std::filesystem::copy(programs, root / "System" / "Resources" / "Programs",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, e);
    }
    // The middle particle's centre pixel on each path, quads first.
    auto centres = [this](uint32_t drawmode) {
        std::vector<uint32_t> pixels;
        for (const bool quads : {true, false}) {
            // Sets the path explicitly on each round, because the previous round or call leaves
            // the module on the point path.
            SetParticulePath(quads ? 1 : 0);
            EXPECT_EQ(_ParticuleBase.vertexprograms != 0, quads);
            d->drawmode = drawmode;
            Emit();
            ControlParticuleSystem(scene->particles);
            const std::vector<uint32_t> px = Frame();
            pixels.push_back(px[size_t(kH / 2) * kW + kW / 2]);
        }
        return pixels;
    };
    CloseParticules();
    ASSERT_EQ(InitParticules(), 1u);
    if (!_ParticuleBase.vertexprograms) {
        GTEST_SKIP() << "no particle programs installed (ZVX_TEST_ROOT)";
    }
    const uint32_t loaded = d->drawmode;
    ASSERT_EQ(loaded & 0x200u, 0u) << "a particle's drawing mode does not fog";
    // The reference pixels have to be taken before the scene gets its fog.
    const std::vector<uint32_t> clear = centres(loaded);
    scene->fog = NewFog();   // the scene frees it
    ASSERT_NE(scene->fog, nullptr);
    scene->fog->colour = 0xFFFF0000;
    scene->fog->density = 0.05f;
    struct Case { uint32_t drawmode; bool fades; const char *why; };
    const Case cases[] = {
        {loaded, false, "the particle's own mode: no fog on either path"},
        {loaded | 0x200u, true, "a fogged mode: both fade towards the fog"},
    };
    for (const Case &c : cases) {
        const std::vector<uint32_t> fogged = centres(c.drawmode);
        // Compares blue, green and red in turn, allowing 4 of 255 steps between the paths. Alpha
        // is left out.
        for (int shift : {0, 8, 16}) {
            const int q = int((fogged[0] >> shift) & 0xFF), p = int((fogged[1] >> shift) & 0xFF);
            EXPECT_LE(std::abs(q - p), 4) << c.why << std::hex << ": " << fogged[0] << " through the programs, "
                                          << fogged[1] << " as points";
            if (!c.fades) {
                EXPECT_EQ(fogged[0], clear[0]) << c.why;
                EXPECT_EQ(fogged[1], clear[1]) << c.why;
            }
        }
        if (c.fades) {
            for (int path = 0; path < 2; path++) {
                // The particle is red already: the red fog takes its green and blue.
                const int green = int((fogged[path] >> 8) & 0xFF), blue = int(fogged[path] & 0xFF);
                // For a clear pixel of 0xFF8040, green must fall from 128 to below 108 and, in the
                // next check, blue from 64 to below 54.
                EXPECT_LT(green, int((clear[path] >> 8) & 0xFF) - 20) << c.why << ": less green";
                EXPECT_LT(blue, int(clear[path] & 0xFF) - 10) << c.why << ": less blue";
            }
        }
    }
}

TEST_F(ParticleDrawGl, APointOfOnePixelAtMostDrawsNothingButTheParticlesAge)
{
    SetParticulePath(0);
    // The limit is global state, so it is put back at the end. A failed ASSERT inside Emit leaves
    // only Emit, and the restoring line is still reached.
    const float saved = _PillState.caps.maxpointsize;
    _PillState.caps.maxpointsize = 1.0f;
    Emit();
    auto *burst = reinterpret_cast<t_Element *>(d->bursts.head);
    const float life = reinterpret_cast<t_Particule *>(burst->particles.data)[0].life;
    ControlParticuleSystem(scene->particles);
    EXPECT_LT(reinterpret_cast<t_Particule *>(burst->particles.data)[0].life, life) << "updated";
    EXPECT_EQ(Covered(Frame()), 0u) << "not drawn";
    _PillState.caps.maxpointsize = saved;
    // The same particles appear once the limit is back, which shows that the empty frame came from
    // the limit and not from missing particles.
    EXPECT_GT(Covered(Frame()), 0u) << "drawn again with larger points";
}

}  // namespace
