// The part of the device that both back-ends share: the kept states, the call log, the
// device lock with the context hand-over, and the loss simulator.
#include "platform/gpu/device_impl.h"
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include "platform/debug.h"

namespace gpu {

// Keeps the state that callers set and passes the real work to the back-end through the Do calls.
// A typical setter checks its arguments, takes the device lock, logs the call, stores the value
// and marks a dirty bit, so a change costs no GL work at that point. Calls that draw or touch
// textures take the lock with the GL context bound on their thread. Enter and Leave may nest on
// one thread, and they also pass the context from one thread to another. The loss state in lost_
// makes drawing calls succeed without effect until Reset clears it.
struct Device::LockState {
    std::mutex mutex;
    // Signalled when the lock becomes free; each waiter then tests its own condition again.
    std::condition_variable changed;
    std::thread::id owner;        // the thread inside the lock
    // Nested Enter calls of the owner. Waiters take 0 to mean that the lock is free.
    uint32_t depth = 0;
    std::thread::id context;      // the thread the GL context is bound on
    // Not zero makes the context's thread give the context up in its outermost Leave.
    uint32_t wanted = 0;          // threads waiting for the context
};

namespace {

// Float states share the uint32_t arrays and the log with integer ones, so they are kept as raw
// bits: 1.0f becomes 0x3F800000.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// The group of GL state each render state belongs to.
uint32_t GroupOf(uint32_t state)
{
    switch (state) {
    case RS_ALPHABLENDENABLE: case RS_SRCBLEND: case RS_DESTBLEND: case RS_BLENDOP:
    case RS_COLORWRITEENABLE:
        return DIRTY_BLEND;
    case RS_ZENABLE: case RS_ZWRITEENABLE: case RS_ZFUNC: case RS_DEPTHBIAS:
    case RS_SLOPESCALEDEPTHBIAS:
        return DIRTY_DEPTH;
    case RS_ALPHATESTENABLE: case RS_ALPHAREF: case RS_ALPHAFUNC:
        return DIRTY_ALPHATEST;
    case RS_CULLMODE:
        return DIRTY_CULL;
    case RS_FOGENABLE: case RS_FOGCOLOR: case RS_FOGTABLEMODE: case RS_FOGSTART:
    case RS_FOGEND: case RS_FOGDENSITY: case RS_RANGEFOGENABLE: case RS_FOGVERTEXMODE:
        return DIRTY_FOG;
    case RS_LIGHTING: case RS_AMBIENT: case RS_COLORVERTEX: case RS_LOCALVIEWER:
    case RS_NORMALIZENORMALS: case RS_DIFFUSEMATERIALSOURCE: case RS_SPECULARMATERIALSOURCE:
    case RS_AMBIENTMATERIALSOURCE: case RS_EMISSIVEMATERIALSOURCE: case RS_SPECULARENABLE:
        return DIRTY_LIGHTING;
    case RS_FILLMODE: case RS_SHADEMODE: case RS_DITHERENABLE: case RS_SCISSORTESTENABLE:
    case RS_MULTISAMPLEANTIALIAS:
        return DIRTY_RASTER;
    case RS_STENCILENABLE: case RS_STENCILFAIL: case RS_STENCILZFAIL: case RS_STENCILPASS:
    case RS_STENCILFUNC: case RS_STENCILREF: case RS_STENCILMASK: case RS_STENCILWRITEMASK:
        return DIRTY_STENCIL;
    case RS_TEXTUREFACTOR:
        return DIRTY_TFACTOR;
    case RS_POINTSIZE: case RS_POINTSIZE_MIN: case RS_POINTSIZE_MAX: case RS_POINTSPRITEENABLE:
    case RS_POINTSCALEENABLE: case RS_POINTSCALE_A: case RS_POINTSCALE_B: case RS_POINTSCALE_C:
        return DIRTY_POINT;
    // States such as RS_LASTPIXEL and RS_CLIPPING have no group: SetRenderState keeps their value
    // but marks nothing dirty.
    default:
        return 0;
    }
}

Matrix Identity()
{
    Matrix m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

}  // namespace

// Holds the device lock for one call; with gl set the context is bound on this thread.
class Lock {
public:
    Lock(Device &device, bool gl) : device_(device) { device_.Enter(gl); }
    ~Lock() { device_.Leave(); }
    // A copy would call Leave a second time for a single Enter and upset the depth count.
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    Device &device_;
};

Device::Device(Backend backend, Window *window, const Caps &caps, const PresentParameters &params)
    : backend_(backend), window_(window), caps_(caps), params_(params), lock_(new LockState)
{
    std::memset(rs_, 0, sizeof(rs_));
    std::memset(tss_, 0, sizeof(tss_));
    std::memset(samp_, 0, sizeof(samp_));
    // Depth testing starts on only when the device has a depth buffer of its own.
    rs_[RS_ZENABLE] = params.enableautodepthstencil ? ZB_TRUE : ZB_FALSE;
    rs_[RS_FILLMODE] = FILL_SOLID;
    rs_[RS_SHADEMODE] = SHADE_GOURAUD;
    rs_[RS_ZWRITEENABLE] = 1;
    rs_[RS_LASTPIXEL] = 1;
    rs_[RS_SRCBLEND] = BLEND_ONE;
    rs_[RS_DESTBLEND] = BLEND_ZERO;
    rs_[RS_CULLMODE] = CULL_CCW;
    rs_[RS_ZFUNC] = CMP_LESSEQUAL;
    rs_[RS_ALPHAFUNC] = CMP_ALWAYS;
    rs_[RS_FOGEND] = FloatBits(1.0f);
    rs_[RS_FOGDENSITY] = FloatBits(1.0f);
    rs_[RS_STENCILFAIL] = rs_[RS_STENCILZFAIL] = rs_[RS_STENCILPASS] = 1;
    rs_[RS_STENCILFUNC] = CMP_ALWAYS;
    rs_[RS_STENCILMASK] = rs_[RS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs_[RS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs_[RS_CLIPPING] = 1;
    rs_[RS_LIGHTING] = 1;
    rs_[RS_COLORVERTEX] = 1;
    rs_[RS_LOCALVIEWER] = 1;
    rs_[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
    rs_[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
    rs_[RS_POINTSIZE] = rs_[RS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs_[RS_POINTSIZE_MAX] = FloatBits(caps.maxpointsize);
    rs_[RS_POINTSCALE_A] = FloatBits(1.0f);
    rs_[RS_MULTISAMPLEANTIALIAS] = 1;
    rs_[RS_COLORWRITEENABLE] = 0xF;
    rs_[RS_BLENDOP] = 1;
    for (uint32_t s = 0; s < MAX_STAGES; s++) {
        // Stage 0 starts out active and the stages after it disabled, so a single texture works
        // without further setup.
        tss_[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        tss_[s][TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        tss_[s][TSS_COLORARG1] = tss_[s][TSS_ALPHAARG1] = TA_TEXTURE;
        tss_[s][TSS_COLORARG2] = tss_[s][TSS_ALPHAARG2] = TA_CURRENT;
        tss_[s][TSS_COLORARG0] = tss_[s][TSS_ALPHAARG0] = TA_CURRENT;
        tss_[s][TSS_RESULTARG] = TA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        tss_[s][TSS_TEXCOORDINDEX] = s;
        samp_[s][SAMP_ADDRESSU] = samp_[s][SAMP_ADDRESSV] = samp_[s][SAMP_ADDRESSW] = TADDRESS_WRAP;
        samp_[s][SAMP_MAGFILTER] = samp_[s][SAMP_MINFILTER] = TEXF_POINT;
        samp_[s][SAMP_MAXANISOTROPY] = 1;
        texmat_[s] = Identity();
        textures_[s] = nullptr;
    }
    world_ = view_ = proj_ = Identity();
    material_ = Material{};
    std::memset(lights_, 0, sizeof(lights_));
    for (bool &on : lighton_) {
        on = false;
    }
    viewport_ = Viewport{0, 0, params.backbufferwidth, params.backbufferheight, 0.0f, 1.0f};
    for (uint32_t i = 0; i < 256; i++) {
        // Multiplying by 257 spreads 8 bits over the full 16: 0 stays 0, 128 becomes 32896 and 255
        // becomes 65535, a straight ramp.
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = uint16_t(i * 257);
    }
    logging_ = backend == Backend::Recording;
}

Device::~Device()
{
    delete lock_;
}

void Device::AddRef()
{
    Lock lock(*this, false);
    refs_++;
}

// Drops one reference and, on the last, stops the back-end and destroys the device. The caller
// must not use the device after giving up its own reference.
Result Device::Release()
{
    bool last;
    {
        // Whether this is the last reference is known only after the decrement, so the context is
        // asked for up front and Stop runs on the thread that has it.
        Lock lock(*this, true);
        last = --refs_ == 0;
        if (last) {
            // The back-end lets its context go itself, before its window goes.
            std::lock_guard<std::mutex> guard(lock_->mutex);
            // With the context marked free, the Leave at the end of this block will not try to
            // unbind it after Stop. Enter has already let go of the mutex, so locking it here
            // cannot block on this same thread.
            lock_->context = std::thread::id();
        }
        if (last) {
            Stop();
        }
    }
    if (last) {
        // The delete waits until the Lock above has gone, because its destructor still uses the
        // device and lock_.
        delete this;
    }
    return OK;
}

// Takes the device lock for this thread, or counts one level deeper if the thread already has it.
// With gl set on the GL back-end, a thread from outside also waits until the context is free or
// its own. The mutex guards only the bookkeeping and is dropped on return; depth and owner are
// what keep other threads out during the call.
void Device::Enter(bool gl)
{
    LockState &l = *lock_;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(l.mutex);
    // The nested case must not wait: depth is already above 0, so the thread would be waiting for
    // itself.
    if (l.owner == self) {
        l.depth++;
    } else {
        bool counted = false, warned = false;
        auto ready = [&] {
            if (l.depth != 0) {
                return false;
            }
            // A call without GL needs just the free lock, so it can go ahead while another thread
            // keeps the context.
            return !gl || backend_ != Backend::Gl || l.context == std::thread::id() || l.context == self;
        };
        while (!ready()) {
            if (gl && !counted && l.context != self && l.context != std::thread::id()) {
                // A context can be unbound only by the thread it is current on, so the waiter
                // cannot take it. It raises wanted once, and the holder's next outermost Leave
                // hands the context over.
                l.wanted++;
                counted = true;
            }
            // The loop tests ready again after each wake-up, so a timeout or a spurious wake-up
            // does not let the thread in. The message is printed at most once per call.
            if (l.changed.wait_for(guard, std::chrono::seconds(2)) == std::cv_status::timeout && !warned) {
                // A thread keeps the context without drawing: it must call ReleaseContext.
                platform::DebugOutput("gpu: waiting for the GL context held by an idle thread\n");
                warned = true;
            }
        }
        if (counted) {
            l.wanted--;
        }
        l.owner = self;
        l.depth = 1;
    }
    // Binds only a free context. If this thread already has it from an earlier call, it is still
    // current and nothing needs doing.
    if (gl && backend_ == Backend::Gl && l.context != self && l.context == std::thread::id()) {
        BindContext();
        l.context = self;
    }
}

// Undoes one Enter. Inner levels just count down; the outermost one frees the lock and, if another
// thread is waiting for the context, gives that up too. Otherwise the context stays bound, so a
// thread drawing alone does not rebind it for each call.
void Device::Leave()
{
    LockState &l = *lock_;
    std::unique_lock<std::mutex> guard(l.mutex);
    if (--l.depth != 0) {
        return;
    }
    // The unbinding happens before the lock is freed and the waiters are woken, so the next thread
    // finds the context ready to bind.
    if (l.wanted != 0 && l.context == std::this_thread::get_id()) {
        UnbindContext();
        l.context = std::thread::id();
    }
    l.owner = std::thread::id();
    // Wakes all waiters, because some need just the lock and others the context as well; waking a
    // single one could pick a thread that still cannot go on.
    l.changed.notify_all();
}

// Notes the calling thread as the one with the context, without binding anything. The context must
// therefore already be current on this thread.
void Device::AdoptContext()
{
    std::lock_guard<std::mutex> guard(lock_->mutex);
    lock_->context = std::this_thread::get_id();
}

void Device::ReleaseContext()
{
    // Taken without GL, as asking for the context would bind it here, or wait for it, just to give
    // it up. Waiting threads are woken by the Leave that ends this scope.
    Lock lock(*this, false);
    if (lock_->context == std::this_thread::get_id()) {
        UnbindContext();
        lock_->context = std::thread::id();
    }
}

// Appends to the log while logging is on. Callers hold the device lock, which keeps the entries in
// the order the calls took effect.
void Device::Record(CallKind kind, uint32_t index, uint32_t state, uint32_t value,
                    uint32_t e0, uint32_t e1, uint32_t e2, uint32_t e3)
{
    if (logging_) {
        log_.push_back(Call{kind, index, state, value, {e0, e1, e2, e3}});
    }
}

void Device::SetLogging(bool on)
{
    Lock lock(*this, false);
    logging_ = on;
}

// ---- frames ----------------------------------------------------------------------------

Result Device::BeginScene()
{
    Lock lock(*this, false);
    // Logged before the check, so the log also shows calls that are refused. Many of the methods
    // below do the same.
    Record(CallKind::BeginScene, 0, 0, 0);
    if (inscene_) {
        return ERR_INVALID_CALL;
    }
    inscene_ = true;
    return OK;
}

Result Device::EndScene()
{
    Lock lock(*this, false);
    Record(CallKind::EndScene, 0, 0, 0);
    if (!inscene_) {
        return ERR_INVALID_CALL;
    }
    inscene_ = false;
    return OK;
}

Result Device::Present()
{
    Lock lock(*this, true);
    Record(CallKind::Present, 0, 0, lost_);
    // Both loss states end here, so a frame whose draws were dropped is reported at Present.
    if (lost_ != 0) {
        return ERR_DEVICE_LOST;
    }
    return DoPresent();
}

Result Device::Clear(uint32_t count, const Rect *rects, uint32_t flags, uint32_t colour,
                     float z, uint32_t stencil)
{
    Lock lock(*this, true);
    if (count != 0 && rects != nullptr) {
        // With rectangles given, the log keeps the first one in place of depth and stencil, as an
        // entry has room for four extra values.
        Record(CallKind::Clear, count, flags, colour, uint32_t(rects[0].left), uint32_t(rects[0].top),
               uint32_t(rects[0].right), uint32_t(rects[0].bottom));
    } else {
        Record(CallKind::Clear, 0, flags, colour, FloatBits(z), stencil);
    }
    // Dropped quietly while the device is lost; Present and TestCooperativeLevel are the calls
    // that report it.
    if (lost_ != 0) {
        return OK;
    }
    // Unlike stencil below, a depth clear without a depth buffer is an error.
    if ((flags & CLEAR_ZBUFFER) != 0 && !params_.enableautodepthstencil) {
        return ERR_INVALID_CALL;
    }
    // A stencil clear on a buffer without stencil has nothing to clear: not an error.
    if (!params_.enableautodepthstencil || StencilBits(params_.autodepthstencilformat) == 0) {
        flags &= ~CLEAR_STENCIL;
    }
    return DoClear(count, rects, flags, colour, z, stencil);
}

// Steps the simulated loss forward by being asked. After SimulateDeviceLoss(2) the first two calls
// answer ERR_DEVICE_LOST, the second of them also moving lost_ from 1 to 2; from the third on the
// answer is ERR_DEVICE_NOT_RESET, until Reset succeeds in clearing it.
Result Device::TestCooperativeLevel()
{
    Lock lock(*this, false);
    Result r = OK;
    if (lost_ == 1) {
        r = ERR_DEVICE_LOST;
        if (lostanswers_ > 0) {
            lostanswers_--;
        }
        if (lostanswers_ == 0) {
            lost_ = 2;
        }
    } else if (lost_ == 2) {
        r = ERR_DEVICE_NOT_RESET;
    }
    Record(CallKind::TestCooperativeLevel, 0, 0, r);
    return r;
}

Result Device::Reset(PresentParameters *params)
{
    // No GL here: the back buffer is rebuilt by the next call that draws, on its thread.
    Lock lock(*this, false);
    Record(CallKind::Reset, 0, 0, params ? params->backbufferwidth : 0,
           params ? params->backbufferheight : 0);
    // A device in state 1 cannot be reset yet; state 2, or one that is not lost at all, goes on.
    if (params == nullptr || lost_ == 1) {
        return params == nullptr ? ERR_INVALID_CALL : ERR_DEVICE_LOST;
    }
    if (params->backbufferwidth == 0 || params->backbufferheight == 0) {
        return ERR_INVALID_CALL;
    }
    // Compared before params_ is overwritten, so that a reset to the same mode leaves the window
    // alone.
    const bool modechanged = params->windowed != params_.windowed ||
                             params->backbufferwidth != params_.backbufferwidth ||
                             params->backbufferheight != params_.backbufferheight ||
                             params->fullscreenrefresh != params_.fullscreenrefresh;
    // Must come before ApplyWindowMode, which takes the new size and mode from params_.
    params_ = *params;
    if (modechanged) {
        ApplyWindowMode();
    }
    lost_ = 0;
    inscene_ = false;
    viewport_ = Viewport{0, 0, params_.backbufferwidth, params_.backbufferheight, 0.0f, 1.0f};
    // Marks everything as changed, so the kept states are sent again after the reset. The render,
    // stage and sampler values themselves are not touched here.
    dirty_ = ~0u;
    stagedirty_ = sampdirty_ = ~0u;
    return DoReset();
}

namespace {
// Starts at 256 MiB. It is atomic because it is shared by all devices and is read and written
// outside their locks.
std::atomic<uint32_t> texturememoryfigure{256u << 20};
}

void SetTextureMemoryFigure(uint32_t bytes)
{
    texturememoryfigure = bytes;
}

void Device::ApplyWindowMode()
{
    // Reset calls this with the lock already held, which works because Enter nests.
    Lock lock(*this, false);
    const PresentParameters &p = params_;
    Record(CallKind::WindowMode, p.windowed, p.backbufferwidth, p.backbufferheight, p.fullscreenrefresh);
    SetWindowMode(window_, p.windowed != 0, int(p.backbufferwidth), int(p.backbufferheight),
                  int(p.fullscreenrefresh));
}

uint32_t Device::GetAvailableTextureMem()
{
    uint32_t reported;
    {
        Lock lock(*this, true);
        reported = TextureMemory();
    }
    // A back-end that reports 0 has no figure to give, so the shared one stands in.
    return reported != 0 ? reported : texturememoryfigure.load();
}

void Device::SimulateDeviceLoss(uint32_t lostanswers)
{
    Lock lock(*this, false);
    // With 0 answers asked for, the device skips state 1 and can be reset at once.
    lost_ = lostanswers == 0 ? 2 : 1;
    lostanswers_ = lostanswers;
}

// ---- states ----------------------------------------------------------------------------

Result Device::SetRenderState(uint32_t state, uint32_t value)
{
    if (state >= RS_COUNT) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    Record(CallKind::RenderState, 0, state, value);
    rs_[state] = value;
    dirty_ |= GroupOf(state);
    return OK;
}

uint32_t Device::GetRenderState(uint32_t state) const
{
    // An unknown state reads as 0, which looks the same as a known state set to 0.
    return state < RS_COUNT ? rs_[state] : 0;
}

Result Device::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value)
{
    if (stage >= MAX_STAGES || state >= TSS_COUNT) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    Record(CallKind::StageState, stage, state, value);
    tss_[stage][state] = value;
    // One bit for each stage, so stage 2 sets bit value 4. Sampler states have a mask of their
    // own.
    stagedirty_ |= 1u << stage;
    return OK;
}

uint32_t Device::GetTextureStageState(uint32_t stage, uint32_t state) const
{
    return stage < MAX_STAGES && state < TSS_COUNT ? tss_[stage][state] : 0;
}

Result Device::SetSamplerState(uint32_t stage, uint32_t state, uint32_t value)
{
    if (stage >= MAX_STAGES || state >= SAMP_COUNT) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    Record(CallKind::SamplerState, stage, state, value);
    samp_[stage][state] = value;
    sampdirty_ |= 1u << stage;
    return OK;
}

uint32_t Device::GetSamplerState(uint32_t stage, uint32_t state) const
{
    return stage < MAX_STAGES && state < SAMP_COUNT ? samp_[stage][state] : 0;
}

Result Device::SetTransform(uint32_t which, const Matrix *m)
{
    if (m == nullptr) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    // Five of the sixteen values are logged: m[0] and m[5] from the diagonal, and m[12] to m[14],
    // the translation.
    Record(CallKind::Transform, 0, which, FloatBits(m->m[0]), FloatBits(m->m[12]),
           FloatBits(m->m[13]), FloatBits(m->m[14]), FloatBits(m->m[5]));
    if (which == TS_WORLD) {
        world_ = *m;
    } else if (which == TS_VIEW) {
        view_ = *m;
        // Light positions end up in view space, so a new view matrix makes the ones already sent
        // out of date.
        dirty_ |= DIRTY_LIGHTS;
    } else if (which == TS_PROJECTION) {
        proj_ = *m;
    } else if (which >= TS_TEXTURE0 && which < TS_TEXTURE0 + MAX_STAGES) {
        // TS_TEXTURE0 + 2, for example, goes to texmat_[2] and marks stage 2. The general
        // transform bit below is set as well.
        texmat_[which - TS_TEXTURE0] = *m;
        stagedirty_ |= 1u << (which - TS_TEXTURE0);
    } else {
        return ERR_INVALID_CALL;
    }
    dirty_ |= DIRTY_TRANSFORM;
    return OK;
}

// Copies the kept matrix out. m must point to a matrix, and an unknown which leaves it unchanged.
Result Device::GetTransform(uint32_t which, Matrix *m) const
{
    if (which == TS_WORLD) {
        *m = world_;
    } else if (which == TS_VIEW) {
        *m = view_;
    } else if (which == TS_PROJECTION) {
        *m = proj_;
    } else if (which >= TS_TEXTURE0 && which < TS_TEXTURE0 + MAX_STAGES) {
        *m = texmat_[which - TS_TEXTURE0];
    } else {
        return ERR_INVALID_CALL;
    }
    return OK;
}

Result Device::SetViewport(const Viewport *vp)
{
    if (vp == nullptr) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    Record(CallKind::Viewport, 0, 0, 0, vp->x, vp->y, vp->width, vp->height);
    // The viewport may touch the edges but not cross them: on a 640-wide buffer x 320 with width
    // 320 is accepted, and width 321 is refused. A refused one leaves the old viewport in force.
    if (vp->width == 0 || vp->height == 0 || vp->x + vp->width > params_.backbufferwidth ||
        vp->y + vp->height > params_.backbufferheight) {
        return ERR_INVALID_CALL;
    }
    viewport_ = *vp;
    dirty_ |= DIRTY_VIEWPORT;
    return OK;
}

Result Device::SetMaterial(const Material *m)
{
    if (m == nullptr) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    Record(CallKind::Material, 0, 0, FloatBits(m->power), FloatBits(m->diffuse.r),
           FloatBits(m->diffuse.g), FloatBits(m->diffuse.b), FloatBits(m->diffuse.a));
    material_ = *m;
    dirty_ |= DIRTY_MATERIAL;
    return OK;
}

Result Device::SetLight(uint32_t index, const Light *light)
{
    if (light == nullptr || index >= 8) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    Record(CallKind::Light, index, light->type, 0);
    lights_[index] = *light;
    dirty_ |= DIRTY_LIGHTS;
    return OK;
}

// The switch is kept apart from the light's data, so a light can be enabled before it is set, and
// keeps its data while off.
Result Device::LightEnable(uint32_t index, bool on)
{
    if (index >= 8) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    Record(CallKind::LightEnable, index, 0, on);
    lighton_[index] = on;
    dirty_ |= DIRTY_LIGHTS;
    return OK;
}

Result Device::SetClipStatus(uint32_t unionflags, uint32_t intersection)
{
    Lock lock(*this, false);
    Record(CallKind::ClipStatus, 0, unionflags, intersection);
    return OK;
}

void Device::SetGammaRamp(uint32_t swapchain, uint32_t flags, const GammaRamp *ramp)
{
    if (ramp == nullptr) {
        return;
    }
    Lock lock(*this, false);
    // One sample per channel stands for the whole ramp in the log. The startup ramp would give
    // 65535, 32896 and 257.
    Record(CallKind::GammaRamp, swapchain, flags, ramp->red[255], ramp->green[128], ramp->blue[1]);
    gamma_ = *ramp;
    DoGamma();
}

// ---- vertices ------------------------------------------------------------------------------

Result Device::SetFVF(uint32_t fvf)
{
    Lock lock(*this, false);
    Record(CallKind::Fvf, 0, 0, fvf);
    // FvfStride gives 0 for formats it cannot lay out; the format in use then stays as it was.
    if (FvfStride(fvf) == 0) {
        return ERR_INVALID_CALL;
    }
    // Leaving a declaration counts as a change even when the FVF value is the same, since the
    // layout came from the declaration until now.
    if (fvf != fvf_ || decl_ != nullptr) {
        dirty_ |= DIRTY_TRANSFORM | DIRTY_FOG | DIRTY_LIGHTING | DIRTY_VIEWPORT;
        stagedirty_ = ~0u;
    }
    fvf_ = fvf;
    // A set declaration wins over the FVF in DrawPrimitiveUP, so it has to be cleared for the new
    // format to count.
    decl_ = nullptr;
    return OK;
}

// Accepts only null, which means going back to the fixed pipeline. The call reaches SetShader only
// when a vertex program is bound.
Result Device::SetVertexShader(void *shader)
{
    {
        Lock lock(*this, false);
        Record(CallKind::VertexShader, 0, 0, shader != nullptr);
        if (shader != nullptr) {
            return ERR_INVALID_CALL;
        }
        if (!IsVertexProgramBound()) {
            return OK;   // the common case: every vertex format set says it again
        }
    }
    return SetShader(false, nullptr);
}

uint32_t DeclTypeBytes(uint8_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1: case DECLTYPE_D3DCOLOR: return 4;
    case DECLTYPE_FLOAT2: return 8;
    case DECLTYPE_FLOAT3: return 12;
    case DECLTYPE_FLOAT4: return 16;
    default: return 0;
    }
}

// Builds a checked copy of the element list, so the caller's array is not needed afterwards. On
// success the caller gets the declaration and gives it back through ReleaseVertexDeclaration; on
// failure out is left alone.
Result Device::CreateVertexDeclaration(const VertexElement *elements, uint32_t count,
                                       VertexDeclaration **out)
{
    if (elements == nullptr || out == nullptr || count == 0) {
        return ERR_INVALID_CALL;
    }
    auto *decl = new VertexDeclaration{std::vector<VertexElement>(elements, elements + count), 0};
    bool position = false;
    // The end element (stream 0xFF) may close the list, as declarations are written.
    const auto end = std::find_if(decl->elements.begin(), decl->elements.end(),
                                  [](const VertexElement &e) { return e.stream == 0xFF; });
    // Drops the end element and whatever follows it; with no end element this erases nothing.
    decl->elements.erase(end, decl->elements.end());
    for (const VertexElement &e : decl->elements) {
        const uint32_t bytes = DeclTypeBytes(e.type);
        if (e.stream != 0 || bytes == 0) {
            delete decl;
            return ERR_INVALID_CALL;   // one stream and the drawn types only
        }
        position = position || e.usage == DECLUSAGE_POSITION || e.usage == DECLUSAGE_POSITIONT;
        // The stride is the furthest end, whatever the order of the elements: FLOAT3 at 0 ends at
        // 12, D3DCOLOR at 12 ends at 16 and FLOAT2 at 16 ends at 24, so the stride is 24.
        decl->stride = std::max(decl->stride, uint32_t(e.offset) + bytes);
    }
    // Also refuses a list that held nothing but the end element.
    if (!position) {
        delete decl;
        return ERR_INVALID_CALL;
    }
    *out = decl;
    return OK;
}

void Device::ReleaseVertexDeclaration(VertexDeclaration *decl)
{
    Lock lock(*this, false);
    // Later draws would otherwise follow a pointer to freed memory. With no declaration set they
    // use fvf_ again.
    if (decl_ == decl) {
        decl_ = nullptr;
    }
    delete decl;
}

Result Device::SetVertexDeclaration(VertexDeclaration *decl)
{
    Lock lock(*this, false);
    Record(CallKind::VertexDeclaration, 0, 0, decl != nullptr);
    if (decl != decl_) {
        dirty_ |= DIRTY_TRANSFORM | DIRTY_FOG | DIRTY_LIGHTING | DIRTY_VIEWPORT;
        stagedirty_ = ~0u;
    }
    // Null goes back to the format last given to SetFVF, which is still kept in fvf_.
    decl_ = decl;
    return OK;
}

Result Device::DrawPrimitiveUP(uint32_t type, uint32_t primitives, const void *vertices, uint32_t stride)
{
    const uint32_t count = VertexCount(type, primitives);
    Lock lock(*this, true);
    Record(CallKind::Draw, type, fvf_, primitives, stride);
    const uint32_t needed = decl_ != nullptr ? decl_->stride : FvfStride(fvf_);
    // The stride may be larger than the format needs, for vertices that carry extra data. These
    // checks come before the loss check, so wrong arguments fail on a lost device too.
    if (vertices == nullptr || count == 0 || stride < needed) {
        return ERR_INVALID_CALL;
    }
    if (lost_ != 0) {
        return OK;
    }
    return DoDraw(type, count, vertices, stride);
}

// ---- textures ----------------------------------------------------------------------------------

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             uint32_t format, Texture **out)
{
    if (out == nullptr || width == 0 || height == 0 || width > caps_.maxtexturewidth ||
        height > caps_.maxtextureheight) {
        return ERR_INVALID_CALL;
    }
    if (format != FMT_A8R8G8B8 && format != FMT_X8R8G8B8 && format != FMT_R5G6B5) {
        return ERR_INVALID_CALL;
    }
    uint32_t most = 1;
    // Counts the halvings of the longer side down to 1: a 256 x 64 texture has 9 levels.
    for (uint32_t s = width > height ? width : height; s > 1; s >>= 1) {
        most++;
    }
    // 0 asks for the full chain, and a number beyond it is cut down to it.
    if (levels == 0 || levels > most) {
        levels = most;
    }
    auto *t = new Texture{width, height, levels, format, usage, 0, 0};
    for (uint32_t l = 0; l < levels; l++) {
        // The shorter side reaches 0 before the longer one reaches 1, so it is held at 1: level 7
        // of 256 x 64 is 2 x 1. A full 4 x 2 chain at 32 bits adds up to 32 + 8 + 4 = 44 bytes.
        const uint32_t w = width >> l ? width >> l : 1, h = height >> l ? height >> l : 1;
        t->bytes += w * h * FormatBits(format) / 8;
    }
    Lock lock(*this, true);
    const Result r = DoCreateTexture(t);
    if (Failed(r)) {
        delete t;
        return r;
    }
    *out = t;
    return OK;
}

void Device::ReleaseTexture(Texture *texture)
{
    if (texture == nullptr) {
        return;
    }
    Lock lock(*this, true);
    // The same texture may be set on several stages, so the search goes through all of them and
    // leaves no pointer to it.
    for (Texture *&bound : textures_) {
        if (bound == texture) {
            bound = nullptr;
        }
    }
    // The back-end still needs the record to find its own texture, so the record is deleted last.
    DoReleaseTexture(texture);
    delete texture;
}

Result Device::UploadTextureLevel(Texture *texture, uint32_t level, const void *texels, uint32_t pitch)
{
    if (texture == nullptr || texels == nullptr || level >= texture->levels) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, true);
    return DoUpload(texture, level, texels, pitch);
}

Result Device::SetTexture(uint32_t stage, Texture *texture)
{
    if (stage >= MAX_STAGES) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, false);
    Record(CallKind::Texture, stage, 0, texture ? texture->name : 0);
    // Keeps the bare pointer and takes no ownership. ReleaseTexture clears it from the stages.
    textures_[stage] = texture;
    stagedirty_ |= 1u << stage;
    // GL keeps filter and address modes in the texture object, so a newly set texture needs the
    // stage's sampler states applied to it.
    sampdirty_ |= 1u << stage;
    return OK;
}

Result Device::ReadBackBuffer(int32_t x, int32_t y, uint32_t width, uint32_t height,
                              void *dest, uint32_t pitch)
{
    if (dest == nullptr || x < 0 || y < 0 || width == 0 || height == 0 ||
        uint32_t(x) + width > params_.backbufferwidth || uint32_t(y) + height > params_.backbufferheight) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, true);
    return DoRead(x, y, width, height, dest, pitch);
}

Result Device::DrawReferenceFrame(Texture *texture, const Matrix &worldviewproj, const void *vertices,
                                  uint32_t triangles, uint32_t perdraw, uint32_t *pixel)
{
    if (perdraw == 0) {
        return ERR_INVALID_CALL;
    }
    Lock lock(*this, true);
    const Result r = DoReference(texture, worldviewproj, vertices, triangles, perdraw, pixel);
    // The reference frame is drawn outside the kept states, so all of them are marked for sending
    // again, even when it failed.
    dirty_ = stagedirty_ = sampdirty_ = ~0u;
    return r;
}

// ---- format and vertex helpers -------------------------------------------------------------

uint32_t FormatBits(uint32_t format)
{
    switch (format) {
    case FMT_A8R8G8B8: case FMT_X8R8G8B8: case FMT_X8L8V8U8: case FMT_Q8W8V8U8: case FMT_V16U16:
    case FMT_D32: case FMT_D24S8: case FMT_D24X8: case FMT_D24X4S4: case FMT_D32F_LOCKABLE:
    case FMT_D24FS8:
        return 32;
    case FMT_R8G8B8:
        return 24;
    case FMT_R5G6B5: case FMT_X1R5G5B5: case FMT_A1R5G5B5: case FMT_A4R4G4B4: case FMT_A8R3G3B2:
    case FMT_X4R4G4B4: case FMT_A8P8: case FMT_A8L8: case FMT_V8U8: case FMT_L6V5U5:
    case FMT_D16_LOCKABLE: case FMT_D15S1: case FMT_D16:
        return 16;
    case FMT_R3G3B2: case FMT_A8: case FMT_P8: case FMT_L8: case FMT_A4L4:
        return 8;
    default:
        return 0;
    }
}

uint32_t DepthBits(uint32_t format)
{
    switch (format) {
    case FMT_D16_LOCKABLE: case FMT_D16: return 16;
    case FMT_D15S1: return 15;
    case FMT_D24S8: case FMT_D24X8: case FMT_D24X4S4: case FMT_D24FS8: return 24;
    case FMT_D32: case FMT_D32F_LOCKABLE: return 32;
    default: return 0;
    }
}

uint32_t StencilBits(uint32_t format)
{
    switch (format) {
    case FMT_D15S1: return 1;
    case FMT_D24X4S4: return 4;
    case FMT_D24S8: case FMT_D24FS8: return 8;
    default: return 0;
    }
}

// Adds up the size of one vertex from its format bits, or gives 0 if the position type or the
// number of texture sets is not supported. XYZ with normal and one two-float set makes 12 + 12 + 8
// = 32 bytes.
uint32_t FvfStride(uint32_t fvf)
{
    uint32_t bytes;
    switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ: bytes = 12; break;
    case FVF_XYZRHW: bytes = 16; break;
    default: return 0;
    }
    if (fvf & FVF_NORMAL) {
        bytes += 12;
    }
    if (fvf & FVF_PSIZE) {
        bytes += 4;
    }
    if (fvf & FVF_DIFFUSE) {
        bytes += 4;
    }
    if (fvf & FVF_SPECULAR) {
        bytes += 4;
    }
    const uint32_t sets = (fvf >> FVF_TEXCOUNT_SHIFT) & 0xF;
    // The count field can hold up to 15, but the size codes fill bits 16 to 31, room for eight
    // sets. A ninth would shift by 32, which is undefined.
    if (sets > 8) {
        return 0;
    }
    for (uint32_t i = 0; i < sets; i++) {
        // Floats per set, indexed by its two-bit code: code 0 means two floats and code 3 means
        // one.
        static const uint32_t sizes[4] = {2, 3, 4, 1};
        bytes += 4 * sizes[(fvf >> (16 + 2 * i)) & 3];
    }
    return bytes;
}

uint32_t VertexCount(uint32_t type, uint32_t primitives)
{
    // Without this a strip or fan of no primitives would come out as 1 or 2 vertices instead of 0,
    // the value DrawPrimitiveUP refuses.
    if (primitives == 0) {
        return 0;
    }
    switch (type) {
    case PT_POINTLIST: return primitives;
    case PT_LINELIST: return primitives * 2;
    case PT_LINESTRIP: return primitives + 1;
    case PT_TRIANGLELIST: return primitives * 3;
    // Each triangle after the first adds one vertex: 10 triangles take 12 here, against 30 as a
    // list.
    case PT_TRIANGLESTRIP: case PT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

}  // namespace gpu
