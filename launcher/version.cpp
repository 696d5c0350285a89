// The product's name and version. There is no executable to probe: the build gives the
// version, so the version word is never 0 and an update check compares against it.
#include <cstdio>
#include <cstring>

#include "launcher/settings.h"

#ifndef ZVX_VERSION_MAJOR
#define ZVX_VERSION_MAJOR 1
#define ZVX_VERSION_MINOR 0
#define ZVX_VERSION_BUILD 0
#define ZVX_VERSION_REVISION 0
#endif

namespace {

constexpr const char *kProduct = "ZVX";
constexpr const char *kKeyBase = "Software\\Velmora\\";

// Major, minor, build and revision, the low byte of each, high to low.
constexpr uint32_t kVersionWord = (uint32_t(ZVX_VERSION_MAJOR & 0xFF) << 24) | (uint32_t(ZVX_VERSION_MINOR & 0xFF) << 16) |
                                  (uint32_t(ZVX_VERSION_BUILD & 0xFF) << 8) | uint32_t(ZVX_VERSION_REVISION & 0xFF);
static_assert(kVersionWord != 0, "a version word of 0 makes every offered version look newer");

}  // namespace

void FindInstallationAndVersion(T_LAUNCHER_SETTINGS *settings)
{
    std::snprintf(settings->keypath, sizeof(settings->keypath), "%s%s", kKeyBase, kProduct);
    std::snprintf(settings->product, sizeof(settings->product), "%s", kProduct);
    std::snprintf(settings->version, sizeof(settings->version), "%u.%u.%u.%u", unsigned(ZVX_VERSION_MAJOR),
                  unsigned(ZVX_VERSION_MINOR), unsigned(ZVX_VERSION_BUILD), unsigned(ZVX_VERSION_REVISION));
    _ExecBase.version = kVersionWord;
}
