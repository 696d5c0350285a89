// Memory draws through the GL device: a frame drawn as many small draws, from one array
// or switching between arrays, strides and pre-transformed vertices, must come out as the
// same frame drawn in one call.
#include "platform/gpu/gpu.h"
#include "platform/tests/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kTriangles = 600;

struct Vertex {
    float x, y, z;
    uint32_t colour;
};

// The same vertex with room after it, for a second stride.
struct WideVertex {
    Vertex v;
    float pad[3];
};

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

class Draws : public testing::Test {
protected:
    gpu::Device *device = nullptr;
    std::vector<Vertex> vertices;

    void SetUp() override
    {
        device = OpenHeadlessDevice(system, kWidth, kHeight);
        ASSERT_NE(device, nullptr);
        // Small triangles over the screen at distinct depths, many overlapping.
        uint32_t seed = 99;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24);
        };
        for (uint32_t t = 0; t < kTriangles; t++) {
            const float cx = next() * 2 - 1, cy = next() * 2 - 1, z = 0.05f + 0.9f * float(t) / kTriangles;
            for (uint32_t k = 0; k < 3; k++) {
                const float a = float(k) * 2.0944f + next();
                vertices.push_back(Vertex{cx + 0.15f * std::cos(a), cy + 0.15f * std::sin(a), z,
                                          0xFF000000 | (seed & 0xFFFFFF)});
            }
        }
    }

    void TearDown() override
    {
        if (device) {
            device->Release();
        }
        gpu::ReleaseSystem();
        gpu::UseFakeAdapters(nullptr);
    }

    // Clears, sets the states, lets `draw` draw, and reads the whole frame back.
    template <typename Draw>
    std::vector<uint32_t> Frame(Draw draw)
    {
        device->Clear(0, nullptr, gpu::CLEAR_TARGET | gpu::CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        gpu::Matrix identity{};
        identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0f;
        SetPlainStates(device, identity);
        device->SetTextureStageState(0, gpu::TSS_COLOROP, gpu::TOP_SELECTARG1);
        device->SetTextureStageState(0, gpu::TSS_COLORARG1, gpu::TA_DIFFUSE);
        device->SetFVF(gpu::FVF_XYZ | gpu::FVF_DIFFUSE);
        draw();
        device->EndScene();
        std::vector<uint32_t> pixels(kWidth * kHeight);
        EXPECT_EQ(device->ReadBackBuffer(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), gpu::OK);
        return pixels;
    }

    void Triangle(const Vertex *at, uint32_t count = 1)
    {
        ASSERT_EQ(device->DrawPrimitiveUP(gpu::PT_TRIANGLELIST, count, at, sizeof(Vertex)), gpu::OK);
    }

    gpu::FakeSystem system;
};

TEST_F(Draws, SmallDrawsMatchOneDraw)
{
    const std::vector<uint32_t> whole = Frame([&] { Triangle(vertices.data(), kTriangles); });
    size_t lit = 0;
    for (uint32_t p : whole) {
        lit += (p & 0xFFFFFF) != 0;
    }
    ASSERT_GT(lit, whole.size() / 4) << "the reference frame should show the triangles";

    // Copies of the vertices elsewhere, and with a wider stride.
    const std::vector<Vertex> copy = vertices;
    std::vector<WideVertex> wide(vertices.size());
    for (size_t i = 0; i < vertices.size(); i++) {
        wide[i].v = vertices[i];
    }
    // The same triangles in screen coordinates, drawn pre-transformed.
    std::vector<ScreenVertex> screen;
    for (const Vertex &v : vertices) {
        screen.push_back(ScreenVertex{(v.x + 1) * 0.5f * kWidth - 0.5f, (1 - v.y) * 0.5f * kHeight - 0.5f, v.z, 1.0f,
                                      v.colour});
    }

    struct Case {
        const char *name;
        int kind;
    };
    const Case cases[] = {
        {"one triangle a draw", 0},
        {"seven a draw", 1},
        {"backwards", 2},
        {"two arrays in turn", 3},
        {"two strides in turn", 4},
    };
    for (const Case &c : cases) {
        const std::vector<uint32_t> frame = Frame([&] {
            switch (c.kind) {
            case 0:
                for (uint32_t t = 0; t < kTriangles; t++) {
                    Triangle(&vertices[t * 3]);
                }
                break;
            case 1:
                for (uint32_t t = 0; t < kTriangles; t += 7) {
                    Triangle(&vertices[t * 3], std::min(7u, kTriangles - t));
                }
                break;
            case 2:
                // Each draw lies before the last one: the arrays must be set again.
                for (uint32_t t = kTriangles; t-- > 0;) {
                    Triangle(&vertices[t * 3]);
                }
                break;
            case 3:
                for (uint32_t t = 0; t < kTriangles; t++) {
                    Triangle(t % 2 ? &vertices[t * 3] : &copy[t * 3]);
                }
                break;
            case 4:
                for (uint32_t t = 0; t < kTriangles; t++) {
                    if (t % 3) {
                        Triangle(&vertices[t * 3]);
                    } else {
                        ASSERT_EQ(device->DrawPrimitiveUP(gpu::PT_TRIANGLELIST, 1, &wide[t * 3], sizeof(WideVertex)),
                                  gpu::OK);
                    }
                }
                break;
            }
        });
        size_t differ = 0;
        for (size_t i = 0; i < frame.size(); i++) {
            differ += frame[i] != whole[i];
        }
        EXPECT_EQ(differ, 0u) << c.name;
    }

    // Pre-transformed draws between ordinary ones leave the ordinary ones' arrays right.
    // Screen vertices may land a pixel off the transformed ones, so this frame is held to
    // one drawn the same way in one pass of each kind.
    const auto mixed = [&](bool small) {
        return Frame([&] {
            for (uint32_t t = 0; t < kTriangles; t++) {
                if (t % 4 == 0) {
                    device->SetFVF(gpu::FVF_XYZRHW | gpu::FVF_DIFFUSE);
                    ASSERT_EQ(device->DrawPrimitiveUP(gpu::PT_TRIANGLELIST, 1, &screen[t * 3], sizeof(ScreenVertex)),
                              gpu::OK);
                    device->SetFVF(gpu::FVF_XYZ | gpu::FVF_DIFFUSE);
                } else if (small || t % 4 == 1) {
                    Triangle(&vertices[t * 3], small ? 1 : 3);
                }
            }
        });
    };
    const std::vector<uint32_t> grouped = mixed(false);
    const std::vector<uint32_t> single = mixed(true);
    size_t differ = 0;
    for (size_t i = 0; i < grouped.size(); i++) {
        differ += grouped[i] != single[i];
    }
    EXPECT_EQ(differ, 0u) << "pre-transformed draws in between";
}

}  // namespace
