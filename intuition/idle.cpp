/*
 * Keeps one application callback in an atomic pointer: setting publishes it, running loads it once
 * and calls it, clearing removes it only on a match.
 */
#include "intuition/idle.h"

#include <atomic>

namespace {

std::atomic<t_IdleHook> IdleHook{nullptr};

}  // namespace

void SetIdleHook(t_IdleHook hook)
{
    IdleHook.store(hook, std::memory_order_release);
}

void ClearIdleHook(t_IdleHook hook)
{
    t_IdleHook installed = hook;
    IdleHook.compare_exchange_strong(installed, nullptr, std::memory_order_acq_rel);
}

void RunIdleHook()
{
    if (t_IdleHook hook = IdleHook.load(std::memory_order_acquire)) {
        hook();
    }
}
