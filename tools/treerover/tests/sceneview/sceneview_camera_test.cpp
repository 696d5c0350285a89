// The scene walker's camera maths, as numbers: the focus put in front of a camera that keeps
// its place, and the orbit camera linked to an object's frame.
#include <gtest/gtest.h>

#include <cmath>

#include "geodex/matrix.h"
#include "tools/treerover/visionwalker.h"
#include "vision/viewport.h"

namespace {

struct Camera {
    T_VP_CONFIG config{};
    T_VIEWPORT viewport{};

    Camera(float pitch, float yaw, float distance)
    {
        config.pitch = pitch;
        config.yaw = yaw;
        config.distance = distance;
        config.fov = 45.0f;
        viewport.config = &config;
        FMatMakeIdentity(&viewport.context.camera.camera);
    }
    FMATRIX &Matrix() { return viewport.context.camera.camera; }
    fvector Eye() { return {Matrix().m[12], Matrix().m[13], Matrix().m[14]}; }
    void PlaceEye(fvector p)
    {
        Matrix().m[12] = p.x;
        Matrix().m[13] = p.y;
        Matrix().m[14] = p.z;
    }
};

fvector Minus(fvector a, fvector b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Length(fvector v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The camera matrix's third row looks from the eye at the point, its view is its inverse.
void ExpectLooksAt(Camera &c, fvector point, const char *what)
{
    const fvector d = Minus(point, c.Eye());
    const float n = Length(d);
    ASSERT_GT(n, 0.0f) << what;
    EXPECT_NEAR(c.Matrix().m[8], d.x / n, 1e-4f) << what;
    EXPECT_NEAR(c.Matrix().m[9], d.y / n, 1e-4f) << what;
    EXPECT_NEAR(c.Matrix().m[10], d.z / n, 1e-4f) << what;
    FMATRIX both;
    ComposeFMatrix(&c.viewport.context.camera.view, &c.Matrix(), &both);
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(both.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-3f) << what << " camera x view at " << i;
    }
    EXPECT_NEAR(c.viewport.position.x, c.Eye().x, 1e-5f) << what;
}

struct Angles {
    float pitch, yaw, distance;
    float pitchafter, focusdistance;
};

const Angles kAngles[] = {
    {0.0f, 0.0f, 10.0f, 0.0f, 10.0f},
    {0.7f, 1.0f, 25.0f, 0.7f, 25.0f},
    {-1.2f, -2.5f, 1000.0f, -1.2f, 1000.0f},
    {2.0f, 0.3f, 8.0f, 1.553343f, 8.0f},
    {-3.0f, 4.0f, 8.0f, -1.553343f, 8.0f},
    {0.4f, 0.2f, 0.2f, 0.4f, 0.5f},   // a focus nearer than 0.5 is put at 0.5
    {0.4f, 0.2f, 0.0f, 0.4f, 0.5f},
};

TEST(SceneViewCamera, TheFocusIsPutInFrontOfTheCameraWhichKeepsItsPlace)
{
    for (const Angles &a : kAngles) {
        Camera c(a.pitch, a.yaw, a.distance);
        const fvector eye = {1.0f, 2.0f, 3.0f};
        c.PlaceEye(eye);
        CalcViewPortFocus(&c.viewport);
        const std::string what = "pitch " + std::to_string(a.pitch) + " yaw " + std::to_string(a.yaw) +
                                 " distance " + std::to_string(a.distance);
        EXPECT_FLOAT_EQ(c.config.pitch, a.pitchafter) << what;
        EXPECT_NEAR(Length(Minus(c.Eye(), eye)), 0.0f, 1e-4f) << what << ": the eye moved";
        EXPECT_NEAR(Length(Minus(eye, c.config.target)), a.focusdistance, a.focusdistance * 1e-5f) << what;
        ExpectLooksAt(c, c.config.target, what.c_str());
        // Back in an orbit mode at that distance, the orbit camera stands where the eye was.
        c.config.distance = a.focusdistance;
        CalcViewPortCamera(&c.viewport);
        EXPECT_NEAR(Length(Minus(c.Eye(), eye)), 0.0f, a.focusdistance * 1e-4f) << what << ": orbit";
    }
    // Level and at no heading, the focus lies behind the eye along x.
    Camera c(0.0f, 0.0f, 10.0f);
    c.PlaceEye({1.0f, 2.0f, 3.0f});
    CalcViewPortFocus(&c.viewport);
    EXPECT_NEAR(c.config.target.x, -9.0f, 1e-4f);
    EXPECT_NEAR(c.config.target.y, 2.0f, 1e-4f);
    EXPECT_NEAR(c.config.target.z, 3.0f, 1e-4f);
}

TEST(SceneViewCamera, TheLinkedCameraTurnsAndMovesWithTheObject)
{
    struct Object {
        float ax, ay, az;
        fvector at, centre, focus;
    };
    const Object objects[] = {
        {0.0f, 0.0f, 0.0f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {0.0f, 0.0f, 1.5707964f, {5, -3, 2}, {0, 0, 1}, {0, 0, 0}},
        {0.3f, -0.8f, 2.2f, {-40, 12, 7}, {1, 2, -0.5f}, {0.5f, 0, 2}},
    };
    for (const Object &o : objects) {
        for (const Angles &a : kAngles) {
            if (a.distance < 1.0f) {
                continue;
            }
            FMATRIX object;
            FMatMakeIdentity(&object);
            FMatMakeZYXRot(&object, o.ax, o.ay, o.az);
            object.m[12] = o.at.x;
            object.m[13] = o.at.y;
            object.m[14] = o.at.z;
            Camera linked(a.pitch, a.yaw, a.distance);
            linked.config.target = o.focus;
            fvector centre = o.centre;
            LinkViewPortCamera(&object, &centre, &linked.viewport);
            const std::string what = "object " + std::to_string(o.az) + " pitch " + std::to_string(a.pitch);
            EXPECT_FLOAT_EQ(linked.config.pitch, a.pitchafter) << what;
            EXPECT_NE(linked.config.flags & VPF_CAMERA, 0u) << what;

            // The orbit camera of the same angles around the origin, in the object's frame.
            Camera orbit(a.pitchafter, a.yaw, a.distance);
            CalcViewPortCamera(&orbit.viewport);
            fvector arm = orbit.Eye(), turned, world, focus;
            ApplyFMatrixFV(&object, &arm, &turned);
            TransformFMatrixFV(&object, &centre, &world);
            ApplyFMatrixFV(&object, &linked.config.target, &focus);
            const fvector expected = {turned.x + world.x + focus.x, turned.y + world.y + focus.y,
                                      turned.z + world.z + focus.z};
            EXPECT_NEAR(Length(Minus(linked.Eye(), expected)), 0.0f, a.distance * 1e-4f) << what;
            // It looks along the turned arm, towards the object's centre plus its focus.
            const fvector look = Minus(linked.Eye(), turned);
            ExpectLooksAt(linked, look, what.c_str());
        }
    }
}

}  // namespace
