// The particle fragment program beside "VP_tparticle": the particle's texture and colour
// lit by the projected light texture on stage 3, then fogged as the fixed path fogs.
uniform sampler2D tex0;
uniform sampler2D tex3;
varying vec4 fogword;          // density, mode (0 none, 1 exp, 2 exp squared, 3 linear), linear end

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
    vec4 c = texture2D(tex0, gl_TexCoord[0].xy) * gl_Color;
    vec4 light = texture2D(tex3, gl_TexCoord[3].xy / max(gl_TexCoord[3].w, 1e-6));
    gl_FragColor = vec4(mix(gl_Fog.color.rgb, c.rgb * light.rgb, Unfogged(gl_FogFragCoord)), c.a);
}
