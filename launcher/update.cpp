// The update check: the server list of the "Update Host" setting, a question when it offers
// a newer version, and the page opened by a spawned opener. The list comes over plain HTTP
// from whoever answers, so its address is trusted no further than a checked https address
// given to the opener as one argument, never to a shell.
#include <cstring>
#include <string>

#include "exec/execbase.h"
#include "exec/mtext.h"
#include "online/online.h"
#include "launcher/dialogs.h"
#include "platform/process.h"

namespace {

constexpr const char *kServersScript = "servers.ini";
constexpr const char *kTitle = "Zorvex";
constexpr const char *kHttps = "https://";

// Until the game's text file ships, the table has no texts 546 and 547.
const char *const kEnglish[] = {
    "A newer version of Zorvex is available. Do you want to open its download page?",
    "Your version of Zorvex is up to date.",
};

std::string gOpener = "xdg-open";

const char *UpdateText(uint32_t id)
{
    if ((_ExecBase.language >= 1 && _ExecBase.language <= 4) || (_OnlineBase.texts != nullptr && CountMTextFields(_OnlineBase.texts) > id)) {
        return GetOnlineUpdateText(id, 0);
    }
    return kEnglish[id - TEXT_UPDATE_AVAILABLE];
}

}  // namespace

bool IsSafeUpdateAddress(const char *address)
{
    const size_t length = address ? std::strlen(address) : 0;
    const size_t prefix = std::strlen(kHttps);
    if (length <= prefix || length > UPDATE_ADDRESS_MAX || std::strncmp(address, kHttps, prefix) != 0) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (c <= ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

void SetUpdateOpener(const char *program)
{
    gOpener = program && *program ? program : "xdg-open";
}

uint32_t CheckForUpdate(uint32_t quiet, uintptr_t owner)
{
    const char *host = GetSelectedSettingItem(&_LauncherSettings.updatehost);
    if (!host || !*host) {
        return 0;
    }
    cServerList list;
    if (!list.Download(host, kServersScript)) {
        return 0;
    }
    if (list.version > _ExecBase.version) {
        const char *address = list.updatepage.text;
        if (!IsSafeUpdateAddress(address)) {
            return 0;
        }
        const std::string question = std::string(UpdateText(TEXT_UPDATE_AVAILABLE)) + "\n" + address;
        if (LauncherMessageBox(owner, question.c_str(), kTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return 0;
        }
        return platform::RunProcess({ gOpener, address }, {}) != platform::PROCESS_NOT_STARTED ? 1 : 0;
    }
    if (!quiet) {
        LauncherMessageBox(owner, UpdateText(TEXT_NO_UPDATE), kTitle, MB_OK | MB_ICONINFORMATION);
    }
    return 0;
}
