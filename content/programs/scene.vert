// The scene's vertex program. The letters of a program's name switch its parts on:
// TEXTURE, DIFFUSE, SPECULAR, BUMP, ENV (planar), CUBE (cube map) and SHADOW (receiving).
// Registers: c0-c7 view and projection, c8 the camera position and far distance, c9 the
// fog (density, mode, linear end; zero without a fog), c10-c21
// world, world x view and world x view x projection, c22-c25 the material's ambient,
// diffuse, specular and shininess, c26/c27 and c33/c34 the two lights' direction and
// diffuse colour, c40-c43 the shadow projection x world; matrices transposed.
uniform vec4 vc[44];
varying vec4 fogword;          // c9 for the fragment program
#if BUMP
varying vec3 tangentlight;     // the first light's direction towards the light, tangent space
#endif

vec3 Turned(vec3 v)
{
    return vec3(dot(v, vc[10].xyz), dot(v, vc[11].xyz), dot(v, vc[12].xyz));
}

void main()
{
    vec4 p = vec4(gl_Vertex.xyz, 1.0);
    gl_Position = vec4(dot(p, vc[18]), dot(p, vc[19]), dot(p, vc[20]), dot(p, vc[21]));
    vec3 world = vec3(dot(p, vc[10]), dot(p, vc[11]), dot(p, vc[12]));
    vec3 n = normalize(Turned(gl_Normal) + vec3(1e-20));
    vec3 eye = normalize(vc[8].xyz - world + vec3(1e-20));
    vec3 lit = vc[22].rgb;
    vec3 shine = vec3(0.0);
    for (int i = 0; i < 2; i++) {
        vec3 towards = -vc[26 + 7 * i].xyz;
        vec3 colour = vc[27 + 7 * i].rgb;
#if DIFFUSE || !BUMP
        lit += max(dot(n, towards), 0.0) * colour * vc[23].rgb;
#endif
#if SPECULAR
        vec3 h = normalize(towards + eye + vec3(1e-20));
        shine += pow(max(dot(n, h), 0.0), max(vc[25].x, 1.0)) * vc[25].y * colour * vc[24].rgb;
#endif
    }
    gl_FrontColor = vec4(clamp(lit, 0.0, 1.0), vc[23].a);
    gl_BackColor = gl_FrontColor;
    gl_FrontSecondaryColor = vec4(clamp(shine, 0.0, 1.0), 0.0);
    gl_BackSecondaryColor = gl_FrontSecondaryColor;
    gl_TexCoord[0] = gl_MultiTexCoord0;
#if BUMP
    // The tangent rides in the colour word.
    vec3 t = normalize(Turned(gl_Color.rgb * 2.0 - 1.0) + vec3(1e-20));
    vec3 b = cross(n, t);
    vec3 towards0 = -vc[26].xyz;
    tangentlight = vec3(dot(towards0, t), dot(towards0, b), dot(towards0, n));
    gl_TexCoord[1] = gl_MultiTexCoord0;
#endif
#if ENV || CUBE
    vec3 r = reflect(-eye, n);
#if CUBE
    gl_TexCoord[ENV_STAGE] = vec4(r, 1.0);
#else
    // Sphere-map coordinates of the reflection seen from the camera.
    vec3 rc = vec3(dot(vec4(r, 0.0), vc[0]), dot(vec4(r, 0.0), vc[1]), dot(vec4(r, 0.0), vc[2]));
    float m = 2.0 * sqrt(rc.x * rc.x + rc.y * rc.y + (rc.z + 1.0) * (rc.z + 1.0)) + 1e-20;
    gl_TexCoord[ENV_STAGE] = vec4(rc.x / m + 0.5, 0.5 - rc.y / m, 0.0, 1.0);
#endif
#endif
#if SHADOW
    gl_TexCoord[3] = vec4(dot(p, vc[40]), dot(p, vc[41]), dot(p, vc[42]), dot(p, vc[43]));
#endif
    // The eye distance, as the device's range fog measures it.
    gl_FogFragCoord = length(vc[8].xyz - world);
    fogword = vc[9];
}
