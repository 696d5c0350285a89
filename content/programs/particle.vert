// The particle vertex program: each corner of a particle's quad is placed, sized, turned
// and coloured at the particle's age the way the CPU path moves particles.
// Registers: c0-c3 view x projection (with the attached object's matrix first), c4-c7
// view, c8 the camera position, c10-c21 world, world x view and world x view x projection,
// c9 the fog (density, mode, linear end; zero without a fog), c22 the definition's seventh
// colour, c40-c43 the projected light (TPARTICLE only);
// matrices transposed.
// A corner: position = the start point; colour, secondary colour = this and the next
// state's colour; set 0 = corner u, v, age (0 to 1), size rate (a fraction of the start
// size); set 1 = velocity x lifetime, angular speed (rad/s); set 2 = lifetime (s), 0,
// weight x lifetime² / 2, angular acceleration (rad, over the life); set 3 = size, size,
// angle of the corner (rad), the burst's fraction of its colour state.
uniform vec4 vc[44];
varying vec4 fogword;          // c9 for the fragment program

void main()
{
    float age = gl_MultiTexCoord0.z;
    float life = gl_MultiTexCoord2.x;
    vec3 at = gl_Vertex.xyz + gl_MultiTexCoord1.xyz * age + vec3(0.0, 0.0, gl_MultiTexCoord2.z * age * age);
    float size = gl_MultiTexCoord3.x * (1.0 + gl_MultiTexCoord0.w * age);
    float angle = gl_MultiTexCoord3.z + (gl_MultiTexCoord1.w * age + gl_MultiTexCoord2.w * age * age) * life;
    // Half the diagonal of a square of side `size`, turned in the camera's plane.
    vec3 corner = (vc[4].xyz * cos(angle) + vc[5].xyz * sin(angle)) * size * 0.70710678;
    vec4 p = vec4(at + corner, 1.0);
    gl_Position = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));
    gl_FrontColor = mix(gl_Color, gl_SecondaryColor, clamp(gl_MultiTexCoord3.w, 0.0, 1.0));
    gl_BackColor = gl_FrontColor;
    gl_TexCoord[0] = vec4(gl_MultiTexCoord0.xy, 0.0, 1.0);
    // The eye distance, for the fragment program and for the device's fog without one.
    gl_FogFragCoord = length(vec3(dot(p, vc[4]), dot(p, vc[5]), dot(p, vc[6])));
    fogword = vc[9];
#if TPARTICLE
    vec4 world = vec4(dot(p, vc[10]), dot(p, vc[11]), dot(p, vc[12]), 1.0);
    gl_TexCoord[3] = vec4(dot(world, vc[40]), dot(world, vc[41]), dot(world, vc[42]), dot(world, vc[43]));
#endif
}
