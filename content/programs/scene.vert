// The scene's vertex program. The letters of a program's name switch its parts on:
// TEXTURE, DIFFUSE, SPECULAR, BUMP, ENV (planar), CUBE (cube map) and SHADOW (receiving);
// the programs without BUMP, ENV and CUBE pass the second texture set on as well.
// Registers: c0-c7 view and projection, c8 the camera position and far distance, c9 the
// fog (density, mode, linear end; zero without a fog), c10-c21
// world, world x view and world x view x projection, c22-c25 the material's ambient,
// diffuse, specular and shininess, c26/c27 and c33/c34 the two lights' direction and
// diffuse colour, c32 the device's ambient (the fixed path's lift of the material's
// ambient in w), c39 the material's emissive colour, c40-c43 the shadow projection x
// world, c44 + 4i how device light i reaches a vertex (position and kind: 0 off, 1 point,
// 2 spot, 3 directional; ambient colour; attenuations and spot exponent; direction and
// the cosine of the spot's cut-off); matrices transposed.
uniform vec4 vc[76];
varying vec4 fogword;          // c9 for the fragment program
#if BUMP
varying vec3 tangentlight;     // the first light's direction towards the light, tangent space
#endif

vec3 Turned(vec3 v)
{
    return vec3(dot(v, vc[10].xyz), dot(v, vc[11].xyz), dot(v, vc[12].xyz));
}

// The share of device light i that reaches the point, as the device weighs it (1 for a
// directional light; else by distance, and for a spot by its cone), and the unit
// direction towards the light.
float Reach(int i, vec3 world, out vec3 towards)
{
    vec4 place = vc[44 + 4 * i];
    vec4 aim = vc[47 + 4 * i];
    if (place.w > 2.5) {
        towards = normalize(-aim.xyz + vec3(1e-20));
        return 1.0;
    }
    vec3 v = place.xyz - world;
    float d = length(v);
    towards = v / max(d, 1e-20);
    if (place.w < 0.5) {
        return 0.0;
    }
    vec4 k = vc[46 + 4 * i];
    float share = 1.0 / max(k.x + k.y * d + k.z * d * d, 1e-20);
    if (place.w > 1.5) {
        float c = dot(-towards, normalize(aim.xyz + vec3(1e-20)));
        share *= c < aim.w ? 0.0 : pow(max(c, 1e-20), k.w);
    }
    return share;
}

void main()
{
    vec4 p = vec4(gl_Vertex.xyz, 1.0);
    gl_Position = vec4(dot(p, vc[18]), dot(p, vc[19]), dot(p, vc[20]), dot(p, vc[21]));
    vec3 world = vec3(dot(p, vc[10]), dot(p, vc[11]), dot(p, vc[12]));
    vec3 n = normalize(Turned(gl_Normal) + vec3(1e-20));
    vec3 eye = normalize(vc[8].xyz - world + vec3(1e-20));
    // The ambient as the fixed path has it: the material's lifted ambient under the
    // device's ambient and every light's share of its ambient.
    vec3 ambient = vc[32].rgb;
    vec3 lit = vc[39].rgb;
    vec3 shine = vec3(0.0);
    vec3 towards0 = vec3(0.0);
    for (int i = 0; i < 8; i++) {
        vec3 towards;
        float share = Reach(i, world, towards);
        ambient += share * vc[45 + 4 * i].rgb;
        if (i >= 2) {
            continue;
        }
        if (i == 0) {
            towards0 = towards;
        }
        vec3 colour = share * vc[27 + 7 * i].rgb;
        float facing = dot(n, towards);
#if DIFFUSE || !BUMP
        lit += max(facing, 0.0) * colour * vc[23].rgb;
#endif
#if SPECULAR
        // No highlight on a face the light is behind, as the device has it.
        vec3 h = normalize(towards + eye + vec3(1e-20));
        shine += step(0.0, facing) * pow(max(dot(n, h), 0.0), max(vc[25].x, 1.0)) * vc[25].y * colour * vc[24].rgb;
#endif
    }
    lit += min(vc[22].rgb + vc[32].w, 1.0) * ambient;
    gl_FrontColor = vec4(clamp(lit, 0.0, 1.0), vc[23].a);
    gl_BackColor = gl_FrontColor;
    gl_FrontSecondaryColor = vec4(clamp(shine, 0.0, 1.0), 0.0);
    gl_BackSecondaryColor = gl_FrontSecondaryColor;
    gl_TexCoord[0] = gl_MultiTexCoord0;
#if !BUMP && !ENV && !CUBE
    gl_TexCoord[1] = gl_MultiTexCoord1;
#endif
#if BUMP
    // The tangent rides in the colour word.
    vec3 t = normalize(Turned(gl_Color.rgb * 2.0 - 1.0) + vec3(1e-20));
    vec3 b = cross(n, t);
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
