// The numbers of the GPU layer: result codes, formats, states and the small records passed
// to it. Every value is the one the rendering code was designed against, so that stored
// numbers, logs and tables keep their meaning. Sections: results, formats, render states,
// stage and sampler states, vertex formats, caps, records.
#pragma once
#include <cstdint>

namespace gpu {

// Unsigned, so that the codes with the top bit set stay large positive numbers and compare cleanly
// with the constants below.
typedef uint32_t Result;

// ---- results ------------------------------------------------------------------

constexpr Result OK = 0;
constexpr Result ERR_FAIL = 0x80004005;
constexpr Result ERR_OUT_OF_MEMORY = 0x8007000E;
// The codes that begin with 0x8876 differ from one another just in their low half, so compare the
// whole value and never a truncated one.
constexpr Result ERR_OUT_OF_VIDEO_MEMORY = 0x8876017C;
// This code and the next differ by one and Failed is true for both, so a caller that treats them
// differently has to compare by value.
constexpr Result ERR_DEVICE_LOST = 0x88760868;
constexpr Result ERR_DEVICE_NOT_RESET = 0x88760869;
constexpr Result ERR_NOT_AVAILABLE = 0x8876086A;
constexpr Result ERR_INVALID_CALL = 0x8876086C;

// Tests the top bit alone: 0x8876086C gives true and 0 gives false. A nonzero code with that bit
// clear counts as success, which a test against OK would get wrong.
inline bool Failed(Result r) { return (r & 0x80000000u) != 0; }

// ---- formats --------------------------------------------------------------------

enum Format : uint32_t {
    // Zero, so a record that was zeroed and not filled in reads as having no known format.
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20, FMT_A8R8G8B8 = 21, FMT_X8R8G8B8 = 22, FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24, FMT_A1R5G5B5 = 25, FMT_A4R4G4B4 = 26, FMT_R3G3B2 = 27,
    FMT_A8 = 28, FMT_A8R3G3B2 = 29, FMT_X4R4G4B4 = 30,
    FMT_A8P8 = 40, FMT_P8 = 41, FMT_L8 = 50, FMT_A8L8 = 51, FMT_A4L4 = 52,
    FMT_V8U8 = 60, FMT_L6V5U5 = 61, FMT_X8L8V8U8 = 62, FMT_Q8W8V8U8 = 63, FMT_V16U16 = 64,
    FMT_D16_LOCKABLE = 70, FMT_D32 = 71, FMT_D15S1 = 73, FMT_D24S8 = 75, FMT_D24X8 = 77,
    FMT_D24X4S4 = 79, FMT_D16 = 80, FMT_D32F_LOCKABLE = 82, FMT_D24FS8 = 83,
    // The compressed formats are four-character codes stored low byte first: 0x31545844 is the
    // bytes 44 58 54 31, the letters DXT1. They lie far above the small numbers, so a format can't
    // index an array directly.
    FMT_DXT1 = 0x31545844, FMT_DXT2 = 0x32545844, FMT_DXT3 = 0x33545844,
    FMT_DXT4 = 0x34545844, FMT_DXT5 = 0x35545844,
};

// Takes a plain uint32_t, the type the records below use for a format, so a field such as
// DisplayMode::format passes without a cast.
uint32_t FormatBits(uint32_t format);          // bits per pixel of a colour format, 0 unknown
uint32_t DepthBits(uint32_t format);           // depth bits of a depth format, 0 for others
uint32_t StencilBits(uint32_t format);

enum DevType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2, DEVTYPE_SW = 3, DEVTYPE_NULLREF = 4 };

// Creation behaviour flags.
constexpr uint32_t CREATE_MULTITHREADED = 0x4;
// The creation flags are separate bits and can be joined with OR, unlike the device types above,
// which are plain numbers.
constexpr uint32_t CREATE_PUREDEVICE = 0x10;
constexpr uint32_t CREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t CREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t CREATE_MIXED_VERTEXPROCESSING = 0x80;

constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 1;
// The top bit rather than a count. It fits only an unsigned 32-bit field; in a signed one it would
// turn negative.
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000;

constexpr uint32_t USAGE_RENDERTARGET = 0x1;
constexpr uint32_t USAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t RTYPE_SURFACE = 1;
constexpr uint32_t RTYPE_TEXTURE = 3;

// Separate bits for one combined clear: colour, depth and stencil together make 0x7.
constexpr uint32_t CLEAR_TARGET = 0x1;
constexpr uint32_t CLEAR_ZBUFFER = 0x2;
constexpr uint32_t CLEAR_STENCIL = 0x4;

// ---- render states --------------------------------------------------------------------

enum RenderState : uint32_t {
    RS_ZENABLE = 7, RS_FILLMODE = 8, RS_SHADEMODE = 9, RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15, RS_LASTPIXEL = 16, RS_SRCBLEND = 19, RS_DESTBLEND = 20,
    RS_CULLMODE = 22, RS_ZFUNC = 23, RS_ALPHAREF = 24, RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26, RS_ALPHABLENDENABLE = 27, RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29, RS_FOGCOLOR = 34, RS_FOGTABLEMODE = 35, RS_FOGSTART = 36,
    RS_FOGEND = 37, RS_FOGDENSITY = 38, RS_RANGEFOGENABLE = 48, RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53, RS_STENCILZFAIL = 54, RS_STENCILPASS = 55, RS_STENCILFUNC = 56,
    RS_STENCILREF = 57, RS_STENCILMASK = 58, RS_STENCILWRITEMASK = 59,
    RS_TEXTUREFACTOR = 60, RS_WRAP0 = 128, RS_CLIPPING = 136, RS_LIGHTING = 137,
    RS_AMBIENT = 139, RS_FOGVERTEXMODE = 140, RS_COLORVERTEX = 141, RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143, RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146, RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148, RS_POINTSIZE = 154, RS_POINTSIZE_MIN = 155,
    RS_POINTSPRITEENABLE = 156, RS_POINTSCALEENABLE = 157, RS_POINTSCALE_A = 158,
    RS_POINTSCALE_B = 159, RS_POINTSCALE_C = 160, RS_MULTISAMPLEANTIALIAS = 161,
    RS_POINTSIZE_MAX = 166, RS_COLORWRITEENABLE = 168, RS_BLENDOP = 171,
    RS_SCISSORTESTENABLE = 174, RS_SLOPESCALEDEPTHBIAS = 175, RS_DEPTHBIAS = 195,
    // Size for a table indexed by render state. The highest state named above is 195, so each of
    // them fits, with unused slots in the gaps.
    RS_COUNT = 256,
};

// Less one, each value is a set of bits: 1 for less, 2 for equal, 4 for greater. CMP_LESSEQUAL is
// 4, and 4 - 1 = 3 = less + equal. Zero is no comparison, so a zeroed state holds none.
enum Compare : uint32_t {
    CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_GREATER = 5,
    CMP_NOTEQUAL = 6, CMP_GREATEREQUAL = 7, CMP_ALWAYS = 8,
};

// From BLEND_SRCCOLOR to BLEND_INVDESTCOLOR each plain factor is odd and its inverse is the next
// number, as 5 and 6 for source alpha. Zero is not a factor.
enum Blend : uint32_t {
    BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5, BLEND_INVSRCALPHA = 6, BLEND_DESTALPHA = 7, BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9, BLEND_INVDESTCOLOR = 10, BLEND_SRCALPHASAT = 11,
};

// No culling is 1 here, not 0, so this state can't be tested as a truth value; fog below does use
// 0 for none.
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum Fog : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
// Three values, not a switch: a test for equality with ZB_TRUE misses ZB_USEW, which is nonzero
// too.
enum ZBuffer : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };
enum Fill : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum Shade : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2 };
enum MaterialSource : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };

// ---- texture stage and sampler states ------------------------------------------------------

constexpr uint32_t MAX_STAGES = 8;

// The numbering has gaps, and the ARG0 states stand apart from ARG1 and ARG2, so an argument's
// state can't be worked out by adding to a base. A table of TSS_COUNT entries for each of the
// eight stages has 8 * 33 = 264 slots.
enum StageState : uint32_t {
    TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5, TSS_ALPHAARG2 = 6, TSS_BUMPENVMAT00 = 7, TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9, TSS_BUMPENVMAT11 = 10, TSS_TEXCOORDINDEX = 11,
    TSS_BUMPENVLSCALE = 22, TSS_BUMPENVLOFFSET = 23, TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_COLORARG0 = 26, TSS_ALPHAARG0 = 27, TSS_RESULTARG = 28, TSS_CONSTANT = 32,
    TSS_COUNT = 33,
};

// Starts at 1 and skips 18 to 21, so a zeroed stage has no valid operation and a table by
// operation needs empty entries.
enum TextureOp : uint32_t {
    TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4,
    TOP_MODULATE2X = 5, TOP_MODULATE4X = 6, TOP_ADD = 7, TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9, TOP_SUBTRACT = 10, TOP_ADDSMOOTH = 11, TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13, TOP_BLENDFACTORALPHA = 14, TOP_BLENDTEXTUREALPHAPM = 15,
    TOP_BLENDCURRENTALPHA = 16, TOP_PREMODULATE = 17, TOP_BUMPENVMAP = 22,
    TOP_BUMPENVMAPLUMINANCE = 23, TOP_DOTPRODUCT3 = 24, TOP_MULTIPLYADD = 25, TOP_LERP = 26,
};

// The low four bits choose the source and the two higher bits modify it. TA_TEXTURE with
// TA_COMPLEMENT is 0x12; masking with TA_SELECTMASK gives back 2. Mask before comparing with a
// source.
enum TextureArg : uint32_t {
    TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_SPECULAR = 4,
    TA_TEMP = 5, TA_CONSTANT = 6, TA_SELECTMASK = 0xF, TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};

constexpr uint32_t TTFF_DISABLE = 0;
constexpr uint32_t TTFF_COUNT2 = 2;
constexpr uint32_t TTFF_COUNT3 = 3;
// A flag above the coordinate count: three coordinates with projection make 0x103, so strip this
// bit before reading the count.
constexpr uint32_t TTFF_PROJECTED = 0x100;
constexpr uint32_t TSS_TCI_PASSTHRU = 0;
// These modes are numbers held in the upper half, not separate bits: 0x30000 equals 0x10000 and
// 0x20000 joined. Compare the whole upper half; a bit test would take a reflection vector for a
// normal.
constexpr uint32_t TSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr uint32_t TSS_TCI_CAMERASPACEPOSITION = 0x20000;
constexpr uint32_t TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
constexpr uint32_t TSS_TCI_SPHEREMAP = 0x40000;

// SAMP_COUNT leaves 11 to 13 without a name, so a table of that size has slots no state here uses.
enum SamplerState : uint32_t {
    SAMP_ADDRESSU = 1, SAMP_ADDRESSV = 2, SAMP_ADDRESSW = 3, SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5, SAMP_MINFILTER = 6, SAMP_MIPFILTER = 7, SAMP_MIPMAPLODBIAS = 8,
    SAMP_MAXMIPLEVEL = 9, SAMP_MAXANISOTROPY = 10, SAMP_COUNT = 14,
};

enum TextureFilter : uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2, TEXF_ANISOTROPIC = 3 };
// Wrapping is 1, so a zeroed sampler state is no address mode, while the filters above do accept 0
// as TEXF_NONE.
enum TextureAddress : uint32_t {
    TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4,
    TADDRESS_MIRRORONCE = 5,
};

// The values are sparse. Adding a stage number from 0 to 7 to TS_TEXTURE0 gives 16 to 23, well
// clear of TS_WORLD.
enum Transform : uint32_t { TS_VIEW = 2, TS_PROJECTION = 3, TS_TEXTURE0 = 16, TS_WORLD = 256 };

// ---- vertex formats and primitives -------------------------------------------------------

constexpr uint32_t FVF_XYZ = 0x2;
constexpr uint32_t FVF_XYZRHW = 0x4;
// Covers the whole position field. Compare the masked value with FVF_XYZ or FVF_XYZRHW, since the
// field holds one kind of position at a time.
constexpr uint32_t FVF_POSITION_MASK = 0xE;
constexpr uint32_t FVF_NORMAL = 0x10;
constexpr uint32_t FVF_PSIZE = 0x20;
constexpr uint32_t FVF_DIFFUSE = 0x40;
constexpr uint32_t FVF_SPECULAR = 0x80;
// The set count is a number from bit 8 up, not a group of flags: one set is 0x100, two are 0x200,
// and joining both would read as three. A format of 0x142 is position 0x2, diffuse 0x40 and one
// texture set.
constexpr uint32_t FVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t FVF_TEX1 = 0x100;
constexpr uint32_t FVF_TEX2 = 0x200;
constexpr uint32_t FVF_TEXCOORDSIZE3_0 = 0x10000;   // three coordinates in set 0
// Check for 0 before dividing a buffer's size by the stride.
uint32_t FvfStride(uint32_t fvf);                  // bytes per vertex, 0 for unsupported

// The type decides how many vertices a primitive costs: ten triangles need 30 as a list, but 12 as
// a strip or fan, where each one after the first adds a single vertex.
enum PrimitiveType : uint32_t {
    PT_POINTLIST = 1, PT_LINELIST = 2, PT_LINESTRIP = 3, PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5, PT_TRIANGLEFAN = 6,
};
uint32_t VertexCount(uint32_t type, uint32_t primitives);

// ---- caps -----------------------------------------------------------------------------

constexpr uint32_t DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
// The prefix of a caps bit tells which Caps field it is tested against. The fields share one
// integer type, so the compiler won't notice a bit tested in the wrong one.
constexpr uint32_t PTEXTURECAPS_ALPHA = 0x4;
constexpr uint32_t PTEXTURECAPS_ALPHAPALETTE = 0x80;
constexpr uint32_t PTEXTURECAPS_CUBEMAP = 0x800;
constexpr uint32_t PRASTERCAPS_MIPMAPLODBIAS = 0x2000;
constexpr uint32_t PRASTERCAPS_WBUFFER = 0x40000;
constexpr uint32_t PRASTERCAPS_DEPTHBIAS = 0x4000000;
constexpr uint32_t CAPS2_FULLSCREENGAMMA = 0x20000;

// The device's abilities, one table for every adapter and device type.
struct Caps {
    uint32_t devtype;
    uint32_t adapter;
    uint32_t caps2;
    uint32_t devcaps;
    uint32_t rastercaps;
    uint32_t texturecaps;
    uint32_t textureopcaps;
    uint32_t maxtexturewidth;        // texels
    uint32_t maxtextureheight;       // texels
    uint32_t maxtextureaspectratio;  // largest side ratio; never 0
    uint32_t maxtextureblendstages;
    uint32_t maxsimultaneoustextures;
    uint32_t maxactivelights;
    float maxpointsize;              // pixels
    // Version 3.0 is 0xFFFE0300. The major number lies above the minor, so two versions of this
    // kind can be ordered with a plain unsigned comparison.
    uint32_t vertexshaderversion;    // 0xFFFE0000 + major * 256 + minor
    // Version 1.4 is 0xFFFF0104. The different upper half makes a pixel version larger than a
    // vertex version, so never compare the two kinds.
    uint32_t pixelshaderversion;     // 0xFFFF0000 + major * 256 + minor
};

// ---- records -------------------------------------------------------------------------------

struct AdapterIdentifier {
    // The texts lie inside the record, so copying it copies them. A writer must leave room for the
    // closing zero in each array.
    char driver[512];
    char description[512];
    char devicename[32];
    uint64_t driverversion;
    uint32_t vendorid, deviceid, subsysid, revision;
    uint8_t guid[16];
    uint32_t whqllevel;
};

struct DisplayMode {
    uint32_t width, height;   // pixels
    uint32_t refresh;         // Hz, 0 unknown
    uint32_t format;
    bool windowonly;          // a size only a window takes: the display itself lists no such mode
};

// Declared without its members, so this header needs nothing from SDL. Code that knows just this
// line can pass pointers around but not look inside.
struct Window;   // a main window the device renders into

struct PresentParameters {
    uint32_t backbufferwidth, backbufferheight;   // pixels
    uint32_t backbufferformat;
    uint32_t backbuffercount;
    uint32_t multisampletype, multisamplequality;
    uint32_t swapeffect;
    // A plain pointer: copies of the record share the window, and dropping a record doesn't free
    // it.
    Window *devicewindow;
    uint32_t windowed;
    uint32_t enableautodepthstencil;
    uint32_t autodepthstencilformat;
    uint32_t flags;
    uint32_t fullscreenrefresh;   // Hz
    // Takes the PRESENT_INTERVAL values and must stay unsigned to hold 0x80000000.
    uint32_t presentationinterval;
};

struct Viewport {
    uint32_t x, y, width, height;   // pixels
    float minz, maxz;
};

// Holds edges, whereas Viewport holds a corner and a size: left 10 and right 110 are 100 wide.
// Signed, so an edge may lie left of or above the origin.
struct Rect { int32_t left, top, right, bottom; };

// Red comes first and alpha last, unlike the order in names such as FMT_A8R8G8B8, so convert by
// component and not by position.
struct ColourValue { float r, g, b, a; };
struct Vector3 { float x, y, z; };

struct Material {
    ColourValue diffuse, ambient, specular, emissive;
    float power;
};

enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

// The colours run diffuse, specular, ambient, while Material has ambient second. Initialise by
// name, or a list copied from one to the other swaps two of them.
struct Light {
    uint32_t type;
    ColourValue diffuse, specular, ambient;
    Vector3 position, direction;
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

// 256 entries per channel, each over the full 16 bits: a straight ramp is i * 257, from 0 to 65535
// at entry 255.
struct GammaRamp { uint16_t red[256], green[256], blue[256]; };

// A 4x4 matrix as the rendering code lays it out: row vectors, translation in 12..14.
struct Matrix { float m[16]; };

}  // namespace gpu
