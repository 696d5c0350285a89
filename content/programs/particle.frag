// The particle fragment program beside "VP_tparticle": the particle's texture and colour
// lit by the projected light texture on stage 3.
uniform sampler2D tex0;
uniform sampler2D tex3;

void main()
{
    vec4 c = texture2D(tex0, gl_TexCoord[0].xy) * gl_Color;
    vec4 light = texture2D(tex3, gl_TexCoord[3].xy / max(gl_TexCoord[3].w, 1e-6));
    gl_FragColor = vec4(c.rgb * light.rgb, c.a);
}
