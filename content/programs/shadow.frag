// The shadow and render-to-texture fragment programs. MAP gives the caster's white;
// PROJECTED darkens what lies under the white of a caster's map, through the object's
// alpha; otherwise the texture times the colour.
uniform sampler2D tex0;

void main()
{
#if MAP
    gl_FragColor = gl_Color;
#elif PROJECTED
    float shade = texture2DProj(tex0, gl_TexCoord[0]).r;
    gl_FragColor = vec4(0.0, 0.0, 0.0, 0.6 * shade * gl_Color.a);
#else
    gl_FragColor = texture2D(tex0, gl_TexCoord[0].st) * gl_Color;
#endif
}
