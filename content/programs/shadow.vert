// The shadow and render-to-texture vertex programs. MAP draws a caster into its shadow map
// (white on the map's black); PROJECTED carries the shadow map's coordinates, the shadow
// projection x world at c40-c43, for a caster's "Shadow" object; otherwise the object's own
// texture coordinates. Registers as the scene's programs: c18-c21 world x view x
// projection, c23 the material's diffuse colour; matrices transposed.
uniform vec4 vc[44];
// c9, the fog word, for a scene fragment program drawn after these: it never fogs by
// what another program left.
varying vec4 fogword;

void main()
{
    vec4 p = vec4(gl_Vertex.xyz, 1.0);
    gl_Position = vec4(dot(p, vc[18]), dot(p, vc[19]), dot(p, vc[20]), dot(p, vc[21]));
#if MAP
    gl_FrontColor = vec4(1.0);
#else
    gl_FrontColor = vc[23];
#endif
    gl_BackColor = gl_FrontColor;
#if PROJECTED
    gl_TexCoord[0] = vec4(dot(p, vc[40]), dot(p, vc[41]), dot(p, vc[42]), dot(p, vc[43]));
#else
    gl_TexCoord[0] = gl_MultiTexCoord0;
#endif
    fogword = vc[9];
    gl_FogFragCoord = 0.0;
}
