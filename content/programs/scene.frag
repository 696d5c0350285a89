// The scene's fragment program; the same letters as the vertex program's. Registers: c0
// ambient, c1 diffuse, c2 the specular term x the second light, c3 the material diffuse x
// the first light (shininess in w), c4 the bump scale, c5 the second light, c6 and c7
// the lights' diffuse colours, c8 x 1 where stage 1 is a light map read through the second
// texture set, which then stands for the lighting, as on the fixed path; the programs
// without BUMP, ENV and CUBE read it.
#define MULTIPLIED (!BUMP && !ENV && !CUBE)
uniform vec4 pc[9];
uniform sampler2D tex0;
#if MULTIPLIED
uniform sampler2D tex1;
#endif
varying vec4 fogword;          // density, mode (0 none, 1 exp, 2 exp squared, 3 linear), linear end
#if BUMP
uniform sampler2D tex1;
varying vec3 tangentlight;
#endif
#if CUBE
uniform samplerCube ENV_SAMPLER;
#elif ENV
uniform sampler2D ENV_SAMPLER;
#endif
#if SHADOW
uniform sampler2D tex3;
#endif

// The share of the fragment's own colour left by the fog, as the fixed path's fog modes give it.
float Unfogged(float z)
{
    if (fogword.y < 0.5) {
        return 1.0;
    }
    if (fogword.y < 1.5) {
        return exp(-fogword.x * z);
    }
    if (fogword.y < 2.5) {
        return exp(-(fogword.x * z) * (fogword.x * z));
    }
    return clamp((fogword.z - z) / max(fogword.z, 1e-6), 0.0, 1.0);
}

void main()
{
    vec4 base = texture2D(tex0, gl_TexCoord[0].st);
    vec4 colour = base * gl_Color;
#if MULTIPLIED
    if (pc[8].x > 0.5) {
        // The map holds the part's whole lighting: the texture times the map, unlit.
        colour.rgb = base.rgb * texture2D(tex1, gl_TexCoord[1].st).rgb;
    }
#endif
#if BUMP
    vec3 normal = normalize(texture2D(tex1, gl_TexCoord[1].st).rgb * 2.0 - 1.0 + vec3(1e-20));
    float bumped = max(dot(normal, normalize(tangentlight + vec3(1e-20))), 0.0);
    colour.rgb = base.rgb * clamp(pc[0].rgb + pc[3].rgb * mix(1.0, bumped, clamp(pc[4].x + 1.0, 0.0, 1.0)), 0.0, 1.0);
#endif
#if SPECULAR
    colour.rgb += gl_SecondaryColor.rgb;
#endif
#if CUBE
    colour.rgb += textureCube(ENV_SAMPLER, gl_TexCoord[ENV_STAGE].stp).rgb * 0.5;
#elif ENV
    colour.rgb += texture2D(ENV_SAMPLER, gl_TexCoord[ENV_STAGE].st).rgb * 0.5;
#endif
#if SHADOW
    colour.rgb *= texture2DProj(tex3, gl_TexCoord[3]).rgb;
#endif
    colour = clamp(colour, 0.0, 1.0);
    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, Unfogged(gl_FogFragCoord));
    gl_FragColor = colour;
}
