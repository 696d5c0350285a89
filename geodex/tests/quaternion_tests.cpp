// Quaternions: conversions against GLM, normalisation and interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include "geodex/geodex.h"

namespace {

constexpr float kPi = 3.1415927f;

quaternion RandomUnitQuat()
{
    // The components are in the order w, x, y, z. Braced initialisers are evaluated left to right,
    // so a given seed yields the same quaternion on each run.
    quaternion q = {RandomRange(-1, 1), RandomRange(-1, 1), RandomRange(-1, 1), RandomRange(-1, 1)};
    QuatNormalize(&q, &q);
    return q;
}

// q and -q are the same rotation.
void ExpectSameRotation(const quaternion &a, const quaternion &b, float tol)
{
    // A negative dot product means that b is the far one of the two equivalent forms, so its sign
    // is turned before the components are compared.
    const float sign = (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.w, sign * b.w, tol);
    EXPECT_NEAR(a.x, sign * b.x, tol);
    EXPECT_NEAR(a.y, sign * b.y, tol);
    EXPECT_NEAR(a.z, sign * b.z, tol);
}

}  // namespace

TEST(Quaternion, MatrixRoundTripsAndAgreesWithGlm)
{
    // A fixed seed makes a failure repeatable: the quaternion number in the message leads to the
    // same input on the next run.
    SeedRandom(11);
    for (int i = 0; i < 1000; i++) {
        quaternion q = RandomUnitQuat(), back;
        FMATRIX m;
        QuatToFMatrix(&q, &m);
        // our rows are GLM's columns of the same quaternion's matrix
        const glm::mat3 g = glm::mat3_cast(glm::quat(q.w, q.x, q.y, q.z));
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                ASSERT_NEAR(m.m[r * 4 + c], g[c][r], 1e-5f) << "quaternion " << i;
            }
        }
        // The matrix is 4x4, and QuatToFMatrix has to fill the part outside the rotation as well,
        // since m starts uninitialised.
        EXPECT_EQ(m.m[12], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
        QuatFromFMatrix(&m, &back);
        ExpectSameRotation(back, q, 1e-4f);
    }
}

TEST(Quaternion, FromMatrixBranches)
{
    struct Case { quaternion q; const char *why; };
    // The trace of the rotation part is 4 w w - 1, so a half turn, with w = 0, has trace -1 and
    // can't use the positive-trace path. The last case has the diagonal -0.28, 0.28, -1, so m5 is
    // its largest entry although x is not zero.
    const Case cases[] = {
        {{1, 0, 0, 0}, "identity: positive trace"},
        {{0, 1, 0, 0}, "half turn about X: the m0 branch"},
        {{0, 0, 1, 0}, "half turn about Y: the m5 branch"},
        {{0, 0, 0, 1}, "half turn about Z: the m10 branch"},
        {{0, 0.6f, 0.8f, 0}, "half turn about an axis in the XY plane"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        quaternion q = c.q, back;
        FMATRIX m;
        QuatToFMatrix(&q, &m);
        QuatFromFMatrix(&m, &back);
        ExpectSameRotation(back, c.q, 1e-6f);
    }
    FMATRIX identity;
    FMatMakeIdentity(&identity);
    quaternion q;
    QuatFromFMatrix(&identity, &q);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
}

TEST(Quaternion, NormalizeAndAxisAngle)
{
    // The output starts at 5 so that a zero result proves a write. A vector behaves differently:
    // FVectorNormal leaves its output alone when the length is zero.
    quaternion zero = {0, 0, 0, 0}, out = {5, 5, 5, 5};
    EXPECT_EQ(QuatNormalize(&zero, &out), 0.0f);
    EXPECT_EQ(out.w, 0.0f) << "out takes q unchanged";
    quaternion unit = {1, 0, 0, 0};
    EXPECT_EQ(QuatNormalize(&unit, &out), 1.0f);
    // The length is the root of 9 + 16, so z becomes 4 / 5.
    quaternion big = {0, 3, 0, 4};
    EXPECT_FLOAT_EQ(QuatNormalize(&big, &out), 5.0f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);

    fvector axis = {0, 0, 1};
    QuatFromAxisAngle(&axis, &out, 0.0f);
    EXPECT_EQ(out.w, 1.0f);
    EXPECT_EQ(out.z, 0.0f);
    // A quaternion holds half the rotation angle, so a quarter turn of pi/2 gives the cosine and
    // sine of pi/4.
    QuatFromAxisAngle(&axis, &out, kPi / 2);
    EXPECT_FLOAT_EQ(out.w, std::cos(kPi / 4));
    EXPECT_FLOAT_EQ(out.z, std::sin(kPi / 4));

    quaternion c;
    QuatConjugate(&out, &c);
    EXPECT_EQ(c.z, -out.z);
    EXPECT_EQ(c.w, out.w);
    EXPECT_FLOAT_EQ(QuatDot(&out, &out), 1.0f);
}

TEST(Quaternion, SlerpPathAndEnds)
{
    fvector axis = {0, 1, 0};
    quaternion a = {1, 0, 0, 0}, quarter, eighth, out;
    QuatFromAxisAngle(&axis, &quarter, kPi / 2);
    QuatFromAxisAngle(&axis, &eighth, kPi / 4);
    // Both rotations share the Y axis, so halfway to the quarter turn has to be the eighth turn.
    QuatSlerp(&a, &quarter, 0.5f, &out);
    ExpectSameRotation(out, eighth, 1e-6f);
    QuatSlerp(&a, &quarter, 0.0f, &out);
    EXPECT_EQ(out.w, 1.0f);
    QuatSlerp(&a, &quarter, 1.0f, &out);
    EXPECT_EQ(out.y, quarter.y);

    // The dot product with a is exactly 1, and the result is then a itself, even at t = 0.7, with
    // no blending.
    quaternion close = {1, 0.0005f, 0, 0};
    QuatSlerp(&a, &close, 0.7f, &out);
    EXPECT_EQ(out.x, 0.0f) << "nearly equal inputs give a";

    // no sign flip: from a to -quarter runs the long way, through the half turn's far side
    quaternion far = {-quarter.w, -quarter.x, -quarter.y, -quarter.z};
    // The dot product of a and far is -0.707, an angle of 135 degrees between the quaternions.
    // Halfway is 67.5 degrees on the negative side, so y is about -0.92. Taking the shorter way
    // would give a positive y.
    QuatSlerp(&a, &far, 0.5f, &out);
    EXPECT_NEAR(QuatDot(&out, &out), 1.0f, 1e-6f);
    EXPECT_LT(out.y, 0.0f);
}

TEST(Quaternion, SlerpOfOppositeOrNonUnitInputsIsDefined)
{
    SeedRandom(12);
    for (int i = 0; i < 100; i++) {
        quaternion a = RandomUnitQuat();
        // Opposite inputs have the dot product -1 and the sine of their angle is zero, so the
        // usual slerp weights would divide by zero. The direction of the path is open too, which
        // is why only the length and the angle from a are checked.
        quaternion b = {-a.w, -a.x, -a.y, -a.z};
        for (float t : {0.25f, 0.5f, 0.9f}) {
            quaternion out;
            QuatSlerp(&a, &b, t, &out);
            ASSERT_TRUE(std::isfinite(out.w) && std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
            EXPECT_NEAR(QuatDot(&out, &out), 1.0f, 1e-5f) << "stays a unit quaternion";
            // the path leaves a at the angle t pi
            EXPECT_NEAR(QuatDot(&out, &a), std::cos(t * kPi), 1e-5f);
        }
    }
    struct Case { quaternion a, b; const char *why; };
    // Dot products of 4 and -4 lie outside the domain of the arc cosine, which would return NaN.
    // Here the result only has to be finite; its value is checked below for the parallel pair.
    const Case cases[] = {
        {{2, 0, 0, 0}, {2, 0.1f, 0, 0}, "dot past 1, inputs parallel"},
        {{-2, 0, 0, 0}, {2, 0, 0, 0}, "opposite and longer than 1"},
        {{0, 0, 0, 0}, {0, 1, 0, 0}, "a zero input"},
    };
    for (const Case &c : cases) {
        quaternion a = c.a, b = c.b, out;
        QuatSlerp(&a, &b, 0.5f, &out);
        EXPECT_TRUE(std::isfinite(out.w) && std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z))
            << c.why;
    }
    // Halfway along the straight line, w stays 2 and x is 0.5 x 0.1 = 0.05, and the result is not
    // normalised.
    quaternion a = {2, 0, 0, 0}, b = {2, 0.1f, 0, 0}, out;
    QuatSlerp(&a, &b, 0.5f, &out);
    EXPECT_FLOAT_EQ(out.w, 2.0f) << "parallel inputs blend along the line";
    EXPECT_FLOAT_EQ(out.x, 0.05f);
}
