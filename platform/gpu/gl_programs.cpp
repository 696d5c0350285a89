// The GLSL the GL back-end builds for what its fixed pipeline lacks: the vertex stage of
// point sprites (a size per vertex, scaled by distance), and the texture stages of a bump
// environment map, where a stage moves the next stage's coordinates by its texel.
#include <string>
#include "platform/gpu/device_impl.h"

namespace gpu {

const char *const kSpriteVertexSource = R"(#version 120
attribute float psize;
uniform vec4 sprite;    // per-vertex size on, the state's size, scaling on, viewport height
uniform vec3 scale;     // A, B, C
uniform vec2 limits;    // smallest and largest size, pixels
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = ftransform();
    float size = sprite.x > 0.5 ? psize : sprite.y;
    if (sprite.z > 0.5) {
        float d = length(eye.xyz);
        size = sprite.w * size * sqrt(1.0 / max(scale.x + scale.y * d + scale.z * d * d, 1e-20));
    }
    gl_PointSize = clamp(size, limits.x, limits.y);
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_FrontSecondaryColor = gl_SecondaryColor;
    gl_BackSecondaryColor = gl_SecondaryColor;
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;
    gl_TexCoord[2] = gl_TextureMatrix[2] * gl_MultiTexCoord2;
    gl_TexCoord[3] = gl_TextureMatrix[3] * gl_MultiTexCoord3;
    gl_FogFragCoord = abs(eye.z);
}
)";

namespace {

bool IsBump(uint32_t op)
{
    return op == TOP_BUMPENVMAP || op == TOP_BUMPENVMAPLUMINANCE;
}

std::string Arg(uint32_t arg, const std::string &tex)
{
    std::string v;
    switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: v = "gl_Color"; break;
    case TA_TEXTURE: v = tex; break;
    case TA_TFACTOR: case TA_CONSTANT: v = "tfactor"; break;
    case TA_SPECULAR: v = "gl_SecondaryColor"; break;
    case TA_TEMP: v = "vec4(0.0)"; break;
    default: v = "current"; break;
    }
    // Replication comes before the complement, so both flags together give one minus alpha in all
    // four channels: diffuse alpha 0.25 yields 0.75.
    if (arg & TA_ALPHAREPLICATE) {
        v = "vec4((" + v + ").a)";
    }
    if (arg & TA_COMPLEMENT) {
        v = "(vec4(1.0) - " + v + ")";
    }
    return v;
}

// One operation of a stage over its three arguments, as a vec4 expression.
std::string Op(uint32_t op, const std::string &a0, const std::string &a1, const std::string &a2, const std::string &tex)
{
    switch (op) {
    case TOP_SELECTARG1: return a1;
    case TOP_SELECTARG2: return a2;
    case TOP_MODULATE: return a1 + " * " + a2;
    case TOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case TOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case TOP_ADD: return a1 + " + " + a2;
    case TOP_ADDSIGNED: return a1 + " + " + a2 + " - vec4(0.5)";
    case TOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
    case TOP_SUBTRACT: return a1 + " - " + a2;
    // 0.5 and 0.5 give 0.75: the product term keeps inputs within 0 to 1 from summing past 1.
    case TOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // mix weights its second operand by the third, hence a2 first: alpha 0.25 takes a quarter of
    // a1 and three quarters of a2.
    case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", gl_Color.a)";
    case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", tfactor.a)";
    case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case TOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
    case TOP_DOTPRODUCT3: return "vec4(4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5)))";
    case TOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case TOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return "current";   // the bump stage passes what came in
    }
}

}  // namespace

bool StagesNeedProgram(const uint32_t tss[][TSS_COUNT])
{
    // The first disabled stage ends the chain, so a bump operation set beyond it does not count.
    for (uint32_t s = 0; s < MAX_STAGES && tss[s][TSS_COLOROP] != TOP_DISABLE; s++) {
        if (IsBump(tss[s][TSS_COLOROP])) {
            return true;
        }
    }
    return false;
}

// The text depends on operations, arguments, projection flags, cube flags, specular and fog mode.
// The factor and the bump values are uniforms, so changing them leaves the source the same. cube
// needs an entry for each active stage.
std::string StageFragmentSource(const uint32_t tss[][TSS_COUNT], const bool cube[], bool specular, uint32_t fog)
{
    // Both bump arrays are indexed by stage number, so their length must cover MAX_STAGES.
    std::string src = "#version 120\nuniform vec4 tfactor;\nuniform vec4 bumpmat[8];\nuniform vec2 bumplum[8];\n";
    uint32_t stages = 0;
    while (stages < MAX_STAGES && tss[stages][TSS_COLOROP] != TOP_DISABLE) {
        stages++;
    }
    for (uint32_t s = 0; s < stages; s++) {
        src += std::string("uniform ") + (cube[s] ? "samplerCube" : "sampler2D") + " tex" + std::to_string(s) + ";\n";
    }
    // These starting values leave stage 0 unmoved and unscaled, and make current mean the diffuse
    // colour there.
    src += "void main()\n{\n    vec4 current = gl_Color;\n    vec2 bump = vec2(0.0);\n    float lum = 1.0;\n";
    for (uint32_t s = 0; s < stages; s++) {
        const uint32_t *t = tss[s];
        const std::string n = std::to_string(s), tex = "t" + n;
        // Coordinates of this stage, moved by the bump stage before it.
        if (cube[s]) {
            src += "    vec4 " + tex + " = textureCube(tex" + n + ", gl_TexCoord[" + n + "].stp);\n";
        } else {
            // The division by q comes before the bump is added, so the offset is not divided: st
            // (2, 1) with q = 4 samples at (0.5, 0.25) + bump.
            const std::string coords = (t[TSS_TEXTURETRANSFORMFLAGS] & TTFF_PROJECTED) != 0
                                           ? "gl_TexCoord[" + n + "].st / gl_TexCoord[" + n + "].q"
                                           : "gl_TexCoord[" + n + "].st";
            src += "    vec4 " + tex + " = texture2D(tex" + n + ", " + coords + " + bump);\n";
        }
        // Resetting after use limits a bump to the one stage that follows it. This must stay after
        // the sample and ahead of the bump code below, which sets new values. Alpha is not scaled.
        src += "    " + tex + ".rgb *= lum;\n    bump = vec2(0.0);\n    lum = 1.0;\n";
        const uint32_t op = t[TSS_COLOROP];
        // r and g are used as sampled, without recentring. A matrix of (0.1, 0, 0, 0.1) turns r =
        // 0.5, g = -0.5 into an offset of (0.05, -0.05).
        if (IsBump(op)) {
            // du and dv through the stage's 2x2 matrix; luminance scaled and offset.
            src += "    bump = vec2(bumpmat[" + n + "].x * " + tex + ".r + bumpmat[" + n + "].z * " + tex + ".g, bumpmat[" + n +
                   "].y * " + tex + ".r + bumpmat[" + n + "].w * " + tex + ".g);\n";
            if (op == TOP_BUMPENVMAPLUMINANCE) {
                // b = 0.5 with scale 1.5 and offset 0.5 gives 1.25, clamped to 1.
                src += "    lum = clamp(" + tex + ".b * bumplum[" + n + "].x + bumplum[" + n + "].y, 0.0, 1.0);\n";
            }
        }
        const std::string colour = Op(op, Arg(t[TSS_COLORARG0], tex), Arg(t[TSS_COLORARG1], tex),
                                      Arg(t[TSS_COLORARG2], tex), tex);
        const std::string alpha = t[TSS_ALPHAOP] == TOP_DISABLE
                                      ? "current"
                                      : Op(t[TSS_ALPHAOP], Arg(t[TSS_ALPHAARG0], tex), Arg(t[TSS_ALPHAARG1], tex),
                                           Arg(t[TSS_ALPHAARG2], tex), tex);
        // Colour and alpha go into a single assignment so that the alpha expression still reads
        // the incoming current. Clamping at each stage means an overbright result, such as 4 * 0.5
        // * 0.75 = 1.5, enters the next stage as 1.
        src += "    current = clamp(vec4((" + colour + ").rgb, (" + alpha + ").a), 0.0, 1.0);\n";
    }
    // Added after the last stage and before fog, so fog covers the highlight too; alpha stays as
    // the stages left it.
    if (specular) {
        src += "    current.rgb = clamp(current.rgb + gl_SecondaryColor.rgb, 0.0, 1.0);\n";
    }
    if (fog == FOG_LINEAR) {
        // gl_Fog.scale is 1 / (end - start): with start 10, end 50 and coordinate 20, f is 30 / 40
        // = 0.75, which keeps three quarters of the fragment's colour.
        src += "    float f = (gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale;\n";
    } else if (fog == FOG_EXP) {
        src += "    float f = exp(-gl_Fog.density * gl_FogFragCoord);\n";
    } else if (fog == FOG_EXP2) {
        src += "    float f = exp(-pow(gl_Fog.density * gl_FogFragCoord, 2.0));\n";
    }
    // f is declared only by the three branches above, so a further fog mode needs its own branch
    // or the shader will not compile. Clamping here handles linear fog nearer than start or beyond
    // end.
    if (fog != FOG_NONE) {
        src += "    current.rgb = mix(gl_Fog.color.rgb, current.rgb, clamp(f, 0.0, 1.0));\n";
    }
    src += "    gl_FragColor = current;\n}\n";
    return src;
}

}  // namespace gpu
