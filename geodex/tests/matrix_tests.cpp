// Matrix builders, products and inverses, against GLM (column-major: a GLM matrix built
// from our sixteen floats is the column-vector form of the same transform).
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include "geodex/geodex.h"

namespace {

float Rand(float lo, float hi) { return RandomRange(lo, hi); }

FMATRIX RandomMatrix()
{
    FMATRIX m;
    for (float &e : m.m) {
        e = Rand(-2.0f, 2.0f);
    }
    return m;
}

// A rotation from a random unit quaternion, and a random translation.
FMATRIX RandomRigid()
{
    // The order in which constructor arguments are evaluated is unspecified, so which draw lands
    // in which component can differ between compilers. The checks hold for any rotation.
    glm::quat q(Rand(-1, 1), Rand(-1, 1), Rand(-1, 1), Rand(-1, 1));
    q = glm::normalize(q);
    glm::mat4 g = glm::mat4_cast(q);
    // g[3] is GLM's fourth column, which lands in elements 12 to 14, where FMATRIX keeps its
    // translation.
    g[3] = glm::vec4(Rand(-50, 50), Rand(-50, 50), Rand(-50, 50), 1.0f);
    FMATRIX m;
    std::copy(glm::value_ptr(g), glm::value_ptr(g) + 16, m.m);
    return m;
}

// Takes the sixteen floats in order, so g[r][c] is m.m[r * 4 + c]. In this form a product a * b
// applies b to a point first.
glm::mat4 ToGlm(const FMATRIX &m) { return glm::make_mat4(m.m); }

void ExpectNear(const FMATRIX &m, const glm::mat4 &g, float tol, const char *why)
{
    const float *r = glm::value_ptr(g);
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(m.m[i], r[i], tol) << why << ", element " << i;
    }
}

// Gives a matrix of one known value, so that elements a function should leave alone, or should
// write, can be told apart afterwards.
FMATRIX Filled(float v)
{
    FMATRIX m;
    for (float &e : m.m) {
        e = v;
    }
    return m;
}

}  // namespace

TEST(MatrixGlm, ComposeMulAndRigidInverseOverRandomInputs)
{
    SeedRandom(7);
    for (int i = 0; i < 200; i++) {
        FMATRIX a = RandomMatrix(), b = RandomMatrix(), out;
        ComposeFMatrix(&a, &b, &out);
        ExpectNear(out, ToGlm(a) * ToGlm(b), 1e-5f, "compose");

        // the 3x3 product, and everything else of the output untouched
        FMATRIX mul = Filled(9.0f);
        MulFMatrix(&a, &b, &mul);
        const glm::mat3 g3 = glm::mat3(ToGlm(a)) * glm::mat3(ToGlm(b));
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                // GLM's first index is the column, which matches the row index of the flat layout
                // here. The last row and column must still hold the fill value 9.
                const float want = (r < 3 && c < 3) ? g3[r][c] : 9.0f;
                EXPECT_NEAR(mul.m[r * 4 + c], want, 1e-5f) << "mul " << r << "," << c;
            }
        }

        // The input is a rotation plus translation, unlike the arbitrary matrices used for the
        // products above.
        FMATRIX rigid = RandomRigid(), inv;
        InvertFMatrix(&rigid, &inv);
        ExpectNear(inv, glm::inverse(ToGlm(rigid)), 1e-4f, "rigid inverse");   // translations up to 50
    }
}

TEST(MatrixGlm, OutputsMayAliasInputs)
{
    SeedRandom(8);
    FMATRIX a = RandomMatrix(), b = RandomMatrix(), ref;
    ComposeFMatrix(&a, &b, &ref);
    FMATRIX x = a;
    // The tolerance of 0 below asks for the same result as with a separate output, so inputs have
    // to be read before they are overwritten.
    ComposeFMatrix(&x, &b, &x);
    ExpectNear(x, ToGlm(ref), 0.0f, "compose into a");
    x = b;
    ComposeFMatrix(&a, &x, &x);
    ExpectNear(x, ToGlm(ref), 0.0f, "compose into b");

    FMATRIX rigid = RandomRigid(), inv;
    InvertFMatrix(&rigid, &inv);
    // Comes after the call with a separate output, because this one replaces the input.
    InvertFMatrix(&rigid, &rigid);
    ExpectNear(rigid, ToGlm(inv), 0.0f, "invert in place");
}

TEST(MatrixGlm, AimFTargetIsTheInverseOfALookAt)
{
    SeedRandom(9);
    int checked = 0;
    // Counts the accepted draws rather than the attempts, so skipped directions do not reduce the
    // 200 checks.
    while (checked < 200) {
        FMATRIX m = RandomRigid();
        fvector target = {Rand(-100, 100), Rand(-100, 100), Rand(-100, 100)};
        const glm::vec3 eye(m.m[12], m.m[13], m.m[14]);
        const glm::vec3 to(target.x, target.y, target.z);
        // Within about 8 degrees of the z axis the up vector passed to lookAtLH is nearly parallel
        // to the view direction, and their cross product becomes too small to compare.
        if (std::fabs(glm::normalize(to - eye).z) > 0.99f) {
            continue;   // the vertical case has its own test
        }
        AimFTarget(&m, &target);
        EXPECT_FLOAT_EQ(m.m[12], eye.x) << "translation kept";
        FMATRIX view;
        // AimFTarget writes the pose of the object in the world, while lookAtLH gives the
        // world-to-view transform, so one is inverted before comparing.
        InvertFMatrix(&m, &view);
        ExpectNear(view, glm::lookAtLH(eye, to, glm::vec3(0, 0, -1)), 1e-4f, "aim");
        checked++;
    }
}

TEST(MatrixGlm, PerspectiveAndOrtho)
{
    SeedRandom(10);
    for (int i = 0; i < 200; i++) {
        const float fov = Rand(0.1f, 2.5f), aspect = Rand(0.5f, 2.5f);
        // zf is at least 1 above zn, which keeps zf - zn, a divisor in both projections, away from
        // zero.
        const float zn = Rand(0.1f, 10.0f), zf = zn + Rand(1.0f, 1000.0f);
        FMATRIX m = Filled(5.0f);
        FMatMakePerspective(&m, fov, aspect, zn, zf);
        // Element 14 is -zf * zn / (zf - zn) and grows with zn, so the tolerance grows with it.
        ExpectNear(m, glm::perspectiveLH_ZO(fov, aspect, zn, zf), 1e-5f * std::max(1.0f, zn), "perspective");

        const float w = Rand(1.0f, 500.0f), h = Rand(1.0f, 500.0f);
        // m still holds the perspective matrix, with 1 in element 11 and 0 in element 15; the
        // orthographic one needs these the other way round, so it has to write them.
        FMatMakeOrtho(&m, w, h, zn, zf);
        ExpectNear(m, glm::orthoLH_ZO(-w / 2, w / 2, -h / 2, h / 2, zn, zf), 1e-5f, "ortho");
    }
}

TEST(Matrix, PerspectiveWithZeroFovUsesTheSmallestAngle)
{
    FMATRIX a, b;
    FMatMakePerspective(&a, 0.0f, 1.0f, 1.0f, 100.0f);
    // A zero angle would make the cotangent infinite. With 0.0001 the scale in element 5 is 1 /
    // tan(0.00005), about 20000.
    FMatMakePerspective(&b, 0.0001f, 1.0f, 1.0f, 100.0f);
    EXPECT_EQ(a.m[5], b.m[5]);
    EXPECT_TRUE(std::isfinite(a.m[5]));
}

TEST(Matrix, AxisRotationsFollowTheRowLayout)
{
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    // rows lists the 3x3 part row by row, and row r is the image of axis r. About Z, the X axis
    // goes to (c, s, 0).
    struct Case { void (*make)(FMATRIX *, float); float rows[9]; const char *why; };
    const Case cases[] = {
        {FMatMakeXRot, {1, 0, 0, 0, c, s, 0, -s, c}, "about X"},
        {FMatMakeYRot, {c, 0, -s, 0, 1, 0, s, 0, c}, "about Y"},
        {FMatMakeZRot, {c, s, 0, -s, c, 0, 0, 0, 1}, "about Z"},
    };
    for (const Case &k : cases) {
        FMATRIX m = Filled(7.0f);
        k.make(&m, 0.3f);
        for (int r = 0; r < 3; r++) {
            for (int col = 0; col < 3; col++) {
                EXPECT_FLOAT_EQ(m.m[r * 4 + col], k.rows[r * 3 + col]) << k.why;
            }
            // The fourth column is written as well, while the translation in the last row keeps
            // the fill value.
            EXPECT_EQ(m.m[r * 4 + 3], 0.0f) << k.why;
        }
        EXPECT_EQ(m.m[12], 7.0f) << k.why << ": translation kept";
        EXPECT_EQ(m.m[15], 1.0f) << k.why;
    }
}

TEST(Matrix, EulerBuildersTurnInTheirOrder)
{
    const float ax = 0.4f, ay = -0.7f, az = 1.1f;
    // The rotation builders leave the translation alone, so it stays unset in rx, ry and rz. That
    // does no harm because ApplyFMatrixFV uses the rotation only: t has a translation of 3 below
    // and still has to match.
    FMATRIX rx, ry, rz, t;
    FMatMakeXRot(&rx, ax);
    FMatMakeYRot(&ry, ay);
    FMatMakeZRot(&rz, az);
    fvector p = {1.0f, 2.0f, 3.0f}, want, got;

    // XYZ: a point turns about Z first, then Y, then X
    ApplyFMatrixFV(&rz, &p, &want);
    ApplyFMatrixFV(&ry, &want, &want);
    ApplyFMatrixFV(&rx, &want, &want);
    t = Filled(3.0f);
    FMatMakeXYZRot(&t, ax, ay, az);
    ApplyFMatrixFV(&t, &p, &got);
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
    EXPECT_EQ(t.m[13], 3.0f) << "translation kept";

    // The reverse order for ZYX: X first, then Y, then Z.
    ApplyFMatrixFV(&rx, &p, &want);
    ApplyFMatrixFV(&ry, &want, &want);
    ApplyFMatrixFV(&rz, &want, &want);
    FMatMakeZYXRot(&t, ax, ay, az);
    ApplyFMatrixFV(&t, &p, &got);
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(Matrix, PartialWritersKeepWhatTheyDoNotOwn)
{
    FMATRIX src;
    for (int i = 0; i < 16; i++) {
        // Each element holds its index plus one, so a value tells where it came from: 5 in
        // dst.m[1] is src.m[4].
        src.m[i] = float(i + 1);
    }
    FMATRIX dst = Filled(-1.0f);
    TransposeFMatrix(&src, &dst);
    EXPECT_EQ(dst.m[1], 5.0f);
    EXPECT_EQ(dst.m[4], 2.0f);
    EXPECT_EQ(dst.m[3], 0.0f);
    EXPECT_EQ(dst.m[15], 1.0f);
    EXPECT_EQ(dst.m[12], -1.0f) << "translation of the destination kept";

    TransposeFMatrixFull(&src, &dst);
    // The full transpose also swaps the last row and column: 13 comes from src.m[12], and 4 from
    // src.m[3].
    EXPECT_EQ(dst.m[3], 13.0f);
    EXPECT_EQ(dst.m[12], 4.0f);

    dst = Filled(-1.0f);
    FMatMakeIdentityRot(&dst);
    EXPECT_EQ(dst.m[0], 1.0f);
    EXPECT_EQ(dst.m[1], 0.0f);
    EXPECT_EQ(dst.m[14], -1.0f);

    FMATRIX a = src, b = src;
    a.m[12] = 10; a.m[13] = 20; a.m[14] = 30;
    b.m[12] = 1;  b.m[13] = 2;  b.m[14] = 3;
    fvector d;
    SubFMatrixTranslation(&a, &b, &d);
    EXPECT_EQ(d.x, 9.0f);
    EXPECT_EQ(d.z, 27.0f);
    // Adds d = (9, 18, 27) to the translation of b and stores the sum in dst, so element 12 is 1 +
    // 9 = 10 and element 14 is 3 + 27 = 30.
    AddFMatrixTranslation(&b, &dst, &d);
    EXPECT_EQ(dst.m[12], 10.0f);
    EXPECT_EQ(dst.m[14], 30.0f);
    CopyFMatrixTranslation(&a, &dst);
    EXPECT_EQ(dst.m[13], 20.0f);
}

TEST(Matrix, MakeOrthogonalRepairsDriftedRows)
{
    FMATRIX m;
    FMatMakeXYZRot(&m, 0.3f, 0.2f, 0.1f);
    // Stretching one element and shifting another leaves rows that are neither unit length nor
    // perpendicular.
    m.m[0] *= 1.01f;
    m.m[5] += 0.02f;
    m.m[12] = 8.0f;
    MakeOrthogonalFMatrix(&m, &m);
    for (int r = 0; r < 3; r++) {
        for (int k = 0; k < 3; k++) {
            // The dot product of rows r and k: 1 for a row with itself and 0 for two different
            // rows, within the tolerance.
            const float dot = m.m[r * 4] * m.m[k * 4] + m.m[r * 4 + 1] * m.m[k * 4 + 1] + m.m[r * 4 + 2] * m.m[k * 4 + 2];
            EXPECT_NEAR(dot, r == k ? 1.0f : 0.0f, 1e-6f);
        }
    }
    EXPECT_EQ(m.m[12], 8.0f);
}

TEST(Matrix, AimFTargetVerticalAndDegenerate)
{
    FMATRIX m;
    FMatMakeIdentity(&m);
    m.m[12] = 1.0f;
    fvector above = {1.0f, 0.0f, 50.0f};
    AimFTarget(&m, &above);
    // Z straight up, so the reference is +Y: X = Y x Z = (1, 0, 0)
    EXPECT_FLOAT_EQ(m.m[8 + 2], 1.0f);
    EXPECT_FLOAT_EQ(m.m[0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[5], 1.0f);

    fvector below = {1.0f, 0.0f, -50.0f};
    // m keeps its position (1, 0, 0) from the call before, so this target is straight below it.
    AimFTarget(&m, &below);
    EXPECT_FLOAT_EQ(m.m[10], -1.0f);
    EXPECT_FLOAT_EQ(m.m[0], 1.0f) << "reference -Y: X = -Y x -Z";

    fvector self = {1.0f, 0.0f, 0.0f};
    AimFTarget(&m, &self);
    // Of elements 0 to 10, skipping 3 and 7 leaves the nine of the 3x3 part.
    for (int i = 0; i < 11; i++) {
        if (i % 4 != 3) {
            EXPECT_EQ(m.m[i], 0.0f) << "aiming at its own position leaves no rotation, element " << i;
        }
    }
}

TEST(Matrix, StackIsGuardedAtBothEnds)
{
    FMATRIX m = Filled(0.0f), out = Filled(-3.0f);
    // The stack is shared state, so the loops count from the depth found here; the failed pop
    // below still requires it to be empty.
    const uint32_t base = GetFMatrixStackDepth();
    EXPECT_FALSE(PopFMatrix(&out)) << "empty stack";
    EXPECT_EQ(out.m[0], -3.0f) << "a failed pop leaves the output";
    for (uint32_t i = base; i < FMATRIX_STACK_DEPTH; i++) {
        m.m[0] = float(i);
        EXPECT_TRUE(PushFMatrix(&m));
    }
    m.m[0] = 999.0f;
    EXPECT_FALSE(PushFMatrix(&m)) << "33rd push";
    EXPECT_EQ(GetFMatrixStackDepth(), FMATRIX_STACK_DEPTH);
    // The comparison happens before the decrement, so the body sees the top index first and base
    // last, and the unsigned counter stops there even when base is 0.
    for (uint32_t i = FMATRIX_STACK_DEPTH; i-- > base;) {
        ASSERT_TRUE(PopFMatrix(&out));
        EXPECT_EQ(out.m[0], float(i)) << "last in, first out; the refused push left no trace";
    }
    EXPECT_FALSE(PopFMatrix(&out));
}

TEST(Points, TransformsAndTheirW)
{
    FMATRIX m;
    FMatMakePerspective(&m, 1.0f, 1.0f, 1.0f, 100.0f);
    fvector p = {1.0f, 2.0f, 10.0f}, out;
    // The return value is w. The perspective matrix copies z into it, so z = 10 gives 10, and out
    // is left undivided.
    EXPECT_FLOAT_EQ(TransformFMatrixFV(&m, &p, &out), 10.0f);
    const glm::vec4 g = ToGlm(m) * glm::vec4(1, 2, 10, 1);
    EXPECT_FLOAT_EQ(out.x, g.x);
    EXPECT_FLOAT_EQ(out.z, g.z);
    FMatrixTransformCoord(&out, &m, &p);
    EXPECT_FLOAT_EQ(out.x, g.x / g.w);
    EXPECT_FLOAT_EQ(out.z, g.z / g.w);

    // with w exactly 1 there is no division: p x m as it is
    FMATRIX aff;
    FMatMakeXYZRot(&aff, 0.1f, 0.2f, 0.3f);
    aff.m[12] = 5;
    fvector direct;
    // Taken before the next call, which overwrites p with its own result.
    TransformFMatrixFV(&aff, &p, &direct);
    FMatrixTransformCoord(&p, &aff, &p);
    EXPECT_EQ(p.x, direct.x);
    EXPECT_EQ(p.y, direct.y);
}
