// The installation's test car on the installation's test ring, drawn on llvmpipe: it
// speeds up from the start, brakes hard and stops; the frame shows the car, its ground
// shadow (a soft blob of its map, darkening the road beside the car and nothing further)
// and the braking marks behind it, without and with the scene's programs and with a
// shadow map of its own (whose frustum gives the shadow its ground triangles). Its
// particle systems, loaded by EFFECTS with their generated sprites, draw a dust cloud and
// the jet's exhaust; thrown at the wall, its body throws the burst of its surface pair.
// Golden images were looked at before they were pinned; skipped where there is no video or
// no generated content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "car/careffects.h"
#include "car_fixture.h"
#include "device/device.h"
#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/time.h"
#include "object/geom.h"
#include "limner/imagefile.h"
#include "limner/state.h"
#include "limner/texture.h"
#include "limner/tests/golden_fixture.h"
#include "sfx/particles.h"
#include "vision/material.h"
#include "vision/programs.h"
#include "vision/sceneload.h"
#include "vision/shadowmap.h"
#include "vision/surface.h"
#include "vision/tests/viewport_fixture.h"
#include "vision/tyremarks.h"
#include "vision/userprops.h"
#include "vision/viewport.h"

namespace {

using namespace cartest;

constexpr uint16_t kW = 320, kH = 240;
constexpr uint32_t kClear = 0xFF000000u;
constexpr uint16_t kMarkQuads = 512;

class CarOnRingGlTest : public CarTest {
protected:
    const char *previous = nullptr;
    std::string game;                // the thread's root keeps the text, not a copy
    t_scene *ring = nullptr;
    cDynWorld *ringworld = nullptr;  // freed with the ring
    cCar *car = nullptr;
    T_VIEWPORT *viewport = nullptr;
    std::vector<t_object *> marked;
    t_device nulldevice{};
    bool ready = false;
    uint32_t conversion = 0;         // the texture conversion format before the test

    void SetUp() override
    {
        if (devicetest::NoVideo()) {
            GTEST_SKIP() << devicetest::kNoVideo;
        }
        const char *installed = std::getenv("ZVX_TEST_ROOT");
        const fs::path from = installed != nullptr ? fs::path(installed) : fs::path();
        if (from.empty() || !fs::exists(from / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing") ||
            !fs::exists(from / "ZVX" / "Resources" / "Textures" / "Dust.tga")) {
            GTEST_SKIP() << "the build makes the content first (target content)";
        }
        backend = gpu::Backend::Gl;
        CarTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const fs::path system = root / "System" / "Resources";
        std::error_code e;
        fs::copy(from / "System" / "Resources" / "Programs", system / "Programs",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
        fs::copy(from / "System" / "Resources" / "Auth", system / "Auth",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
        fs::create_directories(system / "Scripts");
        fs::copy_file(from / "System" / "Resources" / "Scripts" / "Material_Props.ini",
                      system / "Scripts" / "Material_Props.ini", fs::copy_options::overwrite_existing, e);
        fs::copy(from / "ZVX", root / "ZVX", fs::copy_options::recursive);
        std::memset(&_ExecBase.cipher, 0, sizeof _ExecBase.cipher);
        InitExecCrypto(&_ExecBase.cipher, (system / "Auth").string().append("/").c_str());
        if (FindResourceFormat("x.tga", RT_TEXTURES) == nullptr) {
            InitImageFormats();
        }
        ReadSurfaceProps();
        InitList(&_ExecBase.userdata, "UserData", nullptr, 0);
        _ExecBase.controlperiod = 16;
        ASSERT_EQ(InitParticules(), 1u);
        game = (root / "ZVX").string();
        std::replace(game.begin(), game.end(), '/', '\\');
        game += "\\";
        previous = SetThreadResourceRoot(game.c_str());
        conversion = GetTextureConversionFormat();
        ready = true;

        // The ring as the game loads a level: its maps, its collision database and octree.
        std::string file = (root / "ZVX" / "Resources" / "Scenes" / "Worlds" / "TestRing" / "TestRing.vsf").string();
        std::replace(file.begin(), file.end(), '/', '\\');
        ring = reinterpret_cast<t_scene *>(OpenResource(&_VisionBase.scenes, file.c_str(), RF_FULLPATH,
                                                        LOADF_WELD | LOADF_MAPS | LOADF_COLLISION_DB |
                                                            LOADF_INSTANCES | LOADF_STATIC));
        ASSERT_NE(ring, nullptr);
        ASSERT_NE(ring->octree, nullptr);
        ringworld = new cDynWorld(ring);
        auto *ground = new cGeomOctree(ring->octree, 0);
        const T_OCTREE *t = ring->octree;
        ground->centre = FVectorScale(FVectorAdd(t->minimum, t->maximum), 0.5f);
        fvector half = FVectorScale(FVectorSub(t->maximum, t->minimum), 0.5f);
        ground->radius = FVectorNorm(&half);
        ringworld->AddObject(new cObject("World", nullptr, ground, nullptr, nullptr));
        _GameCarBase.world = ringworld;
        _GameCarBase.gamemode = 4;
        _GameDisplayBase.scene = ring;
        _VisionBase.scene = ring;
        SetSceneShadowMapping(ring, 1, 256);

        // Marks on every visible collision mesh, in a dark rubber blended by its colours' alpha.
        T_MATERIAL init = {};
        SetDefaultMaterialParams(&init);
        for (int i = 0; i < 3; i++) {
            init.device[i] = 0.03f;
            init.ambient[i] = 0.03f;
        }
        auto *rubber = reinterpret_cast<T_MATERIAL *>(CreateResource(&ring->materials, "TyreMarks", &init, 0));
        ASSERT_NE(rubber, nullptr);
        InitSceneTyreMarks(ring);
        MarkMeshes(&ring->root.resource.children, rubber);
        ASSERT_FALSE(marked.empty());

        MakeNullDevice(&nulldevice);
    }
    void TearDown() override
    {
        if (ready) {
            if (viewport != nullptr) {
                DelViewPort(viewport);
            }
            delete car;
            for (t_object *o : marked) {
                FreeObjectTyreMarks(o);
            }
            _GameDisplayBase.scene = nullptr;
            _GameEffectsBase = {0, 0};
            KillAllParticules(ring != nullptr ? GetSceneParticleList(ring) : nullptr);
            if (ring != nullptr) {
                RemoveResource(&ring->resource.resource);
            }
            CloseParticules();
            SetShaderModel(0);
            SetTextureConversionFormat(conversion);
            _GameCarBase.world = world;
            SetThreadResourceRoot(previous);
            EmptyList(&_ExecBase.userdata, sizeof(T_USERDATA_OBJECT));
            FreeExecCrypto(&_ExecBase.cipher);
            ResetSurfaceProps();
        }
        CarTest::TearDown();
    }
    void MarkMeshes(t_List *children, T_MATERIAL *rubber)
    {
        for (t_Node *n = children->head; n->succ != nullptr; n = n->succ) {
            auto *o = reinterpret_cast<t_object *>(n);
            if (o->collisionkind == COLLISION_MESH && (o->flags & OBJF_HIDDEN) == 0 &&
                NewObjectTyreMarks(ring, o, rubber, kMarkQuads) != nullptr) {
                marked.push_back(o);
            }
            MarkMeshes(&o->resource.children, rubber);
        }
    }
    // The test car at the ring's start, its engine running in first, on the null device.
    void StartCar()
    {
        car = new cCar("TestCar", "Default");
        ASSERT_NE(car->display, nullptr);
        MoveObjectToScene(car->display, ring);
        car->input.input = &nulldevice;
        car->input.SetDevice(CONTROL_NONE);
        static const T_PLAYER_CONFIG config = {{0, 0, 0, 0}, 1, 1, 0};
        car->SetConfig(&config);
        ringworld->ResetObjects();
        auto *start = reinterpret_cast<t_object *>(FindHResource(ring->root.resource.children.head, "Start01"));
        ASSERT_NE(start, nullptr);
        FMATRIX m = start->local;   // a top-level object
        m.m[14] += car->mechanics.wheels[0].radius - car->mechanics.suspensions[0].lower + 0.05f;
        car->body->ResetToMatrix(&m);
        car->motor.state = MOTOR_RUNNING;
        car->motor.rpm = car->motor.idlerpm;
        car->gearbox.gear = GEAR_FIRST;
    }
    // Control ticks, each with the display phase and the marks' upload of a frame.
    void Ticks(uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            ringworld->Step();
            ringworld->UpdateDisplay();
            UploadTyreMarks(ring);
        }
    }
    uint32_t MarkVertices() const
    {
        uint32_t n = 0;
        for (const t_object *o : marked) {
            n += o->tyremarks != nullptr && o->tyremarks->table != nullptr ? o->tyremarks->table->vertexcount : 0;
        }
        return n;
    }
    // A camera behind and above the car, looking along it.
    void Camera(float distance, float pitch, float yaw = 0.0f)
    {
        if (viewport == nullptr) {
            viewport = vistest::NewFrameViewPort(ring, nullptr, kW, kH, kClear);
            ASSERT_NE(viewport, nullptr);
        }
        const FMATRIX &m = car->body->matrix;
        viewport->config->target = {m.m[12], m.m[13], m.m[14]};
        // The orbit's eye lies along +x turned by the yaw: put it behind the car (+y).
        viewport->config->yaw = std::atan2(m.m[5], m.m[4]) + 3.14159265f + yaw;
        viewport->config->pitch = pitch;
        viewport->config->distance = distance;
        CalcViewPortCamera(viewport);
    }
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(BeginScene(), 1);
        RenderViewPort(viewport);
        EndScene();
        return goldentest::ReadBack(Dev(), 0, 0, kW, kH);
    }
};

// What the shadow did to a frame drawn without it: the pixels it darkened, and the least
// share of its brightness that a darkened pixel kept.
struct T_SHADE {
    uint32_t darkened = 0, lightened = 0;
    float kept = 1.0f;
};
T_SHADE Shade(const std::vector<uint32_t> &without, const std::vector<uint32_t> &with)
{
    auto brightness = [](uint32_t p) { return float(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)); };
    T_SHADE s;
    for (size_t i = 0; i < without.size() && i < with.size(); i++) {
        const float a = brightness(without[i]), b = brightness(with[i]);
        if (b < a) {
            s.darkened++;
            s.kept = std::min(s.kept, b / a);
        } else if (b > a) {
            s.lightened++;
        }
    }
    return s;
}

TEST_F(CarOnRingGlTest, TheCarItsShadowAndItsBrakingMarks)
{
    // The car's maps convert as the scene load has them, whatever the global format.
    SetTextureConversionFormat(RM_RGB_565);
    StartCar();
    _GameEffectsBase = {0, kMarkQuads};
    car->input.accelerator = 255;
    // The 5 cm drop onto the road may leave a dab, a quad a wheel, where the tyres touch.
    Ticks(15);
    const uint32_t dropped = MarkVertices();
    EXPECT_LE(dropped, 16u) << "a dab at most";
    Ticks(135);
    const float speed = car->ForwardSpeed();
    EXPECT_GT(speed, 8.0f) << "m/s after two and a half seconds";
    EXPECT_EQ(MarkVertices(), dropped) << "no marks while the tyres grip";
    car->input.accelerator = 0;
    car->input.brake = 255;
    Ticks(90);
    EXPECT_LT(car->ForwardSpeed(), speed * 0.5f) << "braked";
    EXPECT_GT(MarkVertices(), dropped + 8u) << "the locked wheels left marks";

    // The shadow's material: a soft blob map kept with its alpha, clamped, blended.
    const t_object *shadow = car->cardisplay.shadow;
    ASSERT_NE(shadow, nullptr);
    const t_vt *table = reinterpret_cast<const t_vt *>(shadow->vtlist->head);
    const T_MATERIAL *m = table->material;
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->maps[0], nullptr) << "the car scene's maps were loaded";
    EXPECT_EQ(m->maps[0]->format, uint32_t(RM_DXT5)) << "a diffuse map converts with its alpha";
    EXPECT_EQ(m->maps[0]->flags & (TEXF_ALPHA | TEXF_HARD_ALPHA), TEXF_ALPHA) << "soft alpha";
    EXPECT_EQ(m->maps[0]->addressu, 3u) << "clamped: no copies of the blob around it";
    EXPECT_EQ(m->maps[0]->addressv, 3u);
    EXPECT_LT(m->alpha, 255u) << "translucent";
    EXPECT_EQ(table->mode & 0x1FC00, uint32_t(DM_TEXALPHA)) << "blended by the map's alpha";

    Camera(9.0f, -0.6f, -1.0f);
    SetShaderModel(0);
    SetSceneShadowMapping(ring, 0, 256);
    const std::vector<uint32_t> bare = Frame();
    SetSceneShadowMapping(ring, 1, 256);
    const std::vector<uint32_t> fixed = Frame();
    EXPECT_GT(table->vertexcount, 0u) << "the ground under the car became the shadow's triangles";
    EXPECT_EQ(table->vertexcount % 3, 0u);
    EXPECT_EQ(CarShadowTriangles, 0u) << "the fixed-function shadow counts nothing";
    // The triangles reach metres beyond the car: only the blob under it darkens the road,
    // and the road shows through it.
    const T_SHADE shade = Shade(bare, fixed);
    EXPECT_GT(shade.darkened, 300u) << "the shadow shows beside the car";
    EXPECT_LT(shade.darkened, uint32_t(kW) * kH / 20) << "and nowhere else";
    EXPECT_EQ(shade.lightened, 0u);
    EXPECT_GT(shade.kept, 0.1f) << "translucent";
    goldentest::ExpectGolden("car_on_ring_fixed_golden.tga", fixed, kW, kH);

    // The programs' shadow: the triangles under the car counted, the blob drawn alike. The
    // programs load from the installation's folders, as at start-up.
    SetThreadResourceRoot(previous);
    SetShaderModel(1);
    SetThreadResourceRoot(game.c_str());
    ASSERT_NE(_ScenePrograms.shadowvertex[1], nullptr) << "the scene's shadow programs";
    const std::vector<uint32_t> programs = Frame();
    EXPECT_GT(CarShadowTriangles, 0u) << "the shadow counted its ground triangles";
    goldentest::ExpectGolden("car_on_ring_programs_golden.tga", programs, kW, kH);

    // With a shadow map of its own the car takes the ground in its map's frustum.
    SetSceneShadowMapping(ring, 2, 256);
    BuildSceneShadows(ring);
    ASSERT_NE(car->display->shadownode, nullptr) << "the car casts into a map";
    const std::vector<uint32_t> mapped = Frame();
    EXPECT_GT(CarShadowTriangles, 0u);
    EXPECT_GT(car->cardisplay.shadowgeometry->neighbourcount, 0u) << "the frustum's triangles";
    goldentest::ExpectGolden("car_on_ring_shadowmap_golden.tga", mapped, kW, kH);
}

// The car's particle files, read by EFFECTS, bring the seven surface systems and the jet,
// each with its generated sprite; a dust cloud behind the car and the jet's exhaust from
// its nozzle draw through the particle programs.
TEST_F(CarOnRingGlTest, ItsDustCloudAndJetExhaustDraw)
{
    if (!_ParticuleBase.vertexprograms) {
        GTEST_SKIP() << "no particle programs installed";
    }
    _GameEffectsBase = {8, 0};
    // Sprites convert as the game's texture settings have it: with their alpha.
    SetTextureConversionFormat(RM_ARGB_8888);
    StartCar();
    const cCarEffects &e = car->effects;
    ASSERT_EQ(e.systemcount, 7u) << "TestCar.par";
    ASSERT_NE(e.jet, nullptr) << "TestCarJet.par";
    for (uint32_t i = 0; i < e.systemcount; i++) {
        EXPECT_NE(e.systems[i]->texture, nullptr) << e.systems[i]->node.name << ": its sprite opened";
    }
    EXPECT_NE(e.jet->texture, nullptr);
    Ticks(30);                       // settled on its wheels
    EXPECT_EQ(e.systems[1]->texture->format, RM_ARGB_8888) << "the sprite keeps its alpha";
    KillAllParticules(GetSceneParticleList(ring));
    // A puff of dust where the car stands, and the jet at full speed for a few frames.
    const FMATRIX &m = car->body->matrix;
    t_Particule_base *dust = e.systems[1];
    for (int k = 0; k < 3; k++) {
        const fvector at = {m.m[12] + m.m[4] * (2.5f + 1.5f * float(k)), m.m[13] + m.m[5] * (2.5f + 1.5f * float(k)),
                            m.m[14] - 0.2f};
        const fvector up = {0.0f, 0.0f, 0.5f};
        ASSERT_NE(NewParticuleElement(dust, &at, &up, 0, 0), nullptr);
    }
    ASSERT_GT(car->cardisplay.nozzlecount, 0u);
    car->jet.maxrpm = std::max<int32_t>(car->jet.maxrpm, 10000);
    car->jet.rpm = car->jet.maxrpm;
    for (int frame = 0; frame < 6; frame++) {
        ControlParticuleSystem(GetSceneParticleList(ring));
    }
    car->effects.Update(car);
    EXPECT_GT(e.jet->livebursts, 0u) << "the exhaust";
    SetSceneShadowMapping(ring, 0, 256);   // the particles alone on the road
    Camera(7.0f, -0.4f, 2.3f);
    SetShaderModel(1);
    const std::vector<uint32_t> frame = Frame();
    goldentest::ExpectGolden("car_particles_golden.tga", frame, kW, kH);
}

// Slammed sideways into the ring's wall, the car's body throws the bursts of the system
// its surfaces against the wall's name in the surface grid: here one no other pair takes.
TEST_F(CarOnRingGlTest, SlammedIntoTheWallItThrowsTheBurstsOfItsSurfacePair)
{
    _GameEffectsBase = {8, 0};
    StartCar();
    const cCarEffects &e = car->effects;
    ASSERT_EQ(e.systemcount, 7u) << "TestCar.par";
    const uint32_t chosen = e.systemcount - 1;
    for (const char *body : {"Metal", "Bumper"}) {
        GetSurfacePairPropsForEdit(GetSurfaceTypeCode(body), GetSurfaceTypeCode("Barrier"))->particles = chosen;
    }
    t_Particule_base *system = e.systems[chosen];
    Ticks(30);
    KillAllParticules(GetSceneParticleList(ring));
    // Turned to its left and 8 m across from the start spot, 6 m short of the wall, at 54 km/h.
    FMATRIX m = car->body->matrix;
    const fvector left = {m.m[0], m.m[1], m.m[2]}, back = {m.m[4], m.m[5], m.m[6]};
    for (int k = 0; k < 3; k++) {
        m.m[k] = (&back.x)[k];
        m.m[4 + k] = -(&left.x)[k];
        m.m[12 + k] += 8.0f * (&left.x)[k];
    }
    m.m[14] += 0.05f;
    car->body->ResetToMatrix(&m);
    car->body->velocity = FVectorScale(left, 15.0f);
    car->body->localvelocity = {0.0f, -15.0f, 0.0f};
    for (uint32_t tick = 0; tick < 60 && system->livebursts == 0; tick++) {
        Ticks(1);
    }
    EXPECT_GT(system->livebursts, 0u) << "the wall's impact: \"" << system->node.name << "\"";
    EXPECT_LT(car->ForwardSpeed(), 10.0f) << "the wall stopped the car";
    const fvector moved = FVectorSub(car->body->position, {m.m[12], m.m[13], m.m[14]});
    EXPECT_GT(FVectorDot(moved, left), 4.0f) << "no burst before the body reached the wall";
}

}  // namespace
