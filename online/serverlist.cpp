// The server list: "servers.ini" fetched over HTTP and run as a script, and the texts of
// the update dialog.
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/startup.h"
#include "online/online.h"
#include "platform/socket/socket.h"

namespace {

// ServersCommand uses these codes only to find the command's name for its log lines; SERVER and
// UPDATE take the same parameters and fill the same list.
enum : uint16_t {
    SERVERS_SERVER = 0,
    SERVERS_UPDATE = 1,
};

const T_SCRIPT_COMMAND kServersCommands[] = {
    {"SERVER", SERVERS_SERVER, SCRIPT_ALL_PARAMS},
    {"UPDATE", SERVERS_UPDATE, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

enum : uint32_t {
    PARAM_ADRESS = 0,
    PARAM_PORT = 1,
    PARAM_VERSION = 2,
    PARAM_UPDATE = 3,
};

// A named parameter of both commands and the number of values behind its name.
struct T_SERVERS_PARAM {
    const char *name;
    // How many values ServersCommand collects after the name. Its values array holds six, so a
    // larger count here needs a larger array there.
    uint32_t count;
    uint32_t index;
};

const T_SERVERS_PARAM kServersParams[] = {
    {"ADRESS", 1, PARAM_ADRESS},
    {"PORT", 1, PARAM_PORT},
    {"VERSION", 4, PARAM_VERSION},
    {"UPDATE", 6, PARAM_UPDATE},
};

// The match is exact and case-sensitive; null tells ServersCommand that the name is unknown.
const T_SERVERS_PARAM *FindServersParam(const char *name)
{
    for (const T_SERVERS_PARAM &param : kServersParams) {
        if (std::strcmp(param.name, name) == 0) {
            return &param;
        }
    }
    return nullptr;
}

// The values only ever name the verifying client's peer: a dotted address and a real port.
void ApplyServersParam(cServerList *list, uint32_t index, const char *const *values)
{
    switch (index) {
        case PARAM_ADRESS: {
            // The number serves only as a check: the text is what gets stored, and
            // cSSLClient::Connect parses it again. A bad address leaves the earlier one in place.
            uint32_t address = 0;
            if (platform::ParseIPv4(values[0], &address)) {
                AllocString(values[0], &list->address);
            } else {
                myprintf(1, "cServerList: ADRESS %s is no dotted IPv4 address", values[0]);
            }
            break;
        }
        case PARAM_PORT: {
            const int32_t port = AsciiToNumber(values[0]);
            if (port >= 1 && port <= 65535) {
                list->port = static_cast<uint32_t>(port);
            } else {
                myprintf(1, "cServerList: PORT %s is out of range", values[0]);
            }
            break;
        }
        case PARAM_VERSION: {
            uint32_t version = 0;
            // The first value ends up in the top byte, so 1 2 3 4 becomes 0x01020304. Each value
            // is cut to its low eight bits: 300 counts as 44.
            for (uint32_t i = 0; i < 4; ++i) {
                version = version << 8 | (static_cast<uint32_t>(AsciiToNumber(values[i])) & 0xFF);
            }
            list->version = version;
            break;
        }
        case PARAM_UPDATE: {
            // Only the fifth and sixth values are used, with the language's LCID between them:
            // "a/", an LCID of 1036 and "b" give "a/1036/b".
            const std::string page = std::string(values[4]) + std::to_string(GetLanguageLCID(_ExecBase.language)) +
                                     "/" + values[5];
            AllocString(page.c_str(), &list->updatepage);
            break;
        }
    }
}

void ServersCommand(uint32_t code, t_sList *params)
{
    t_sNode *cursor = params->head;
    // A node without a successor is the end of the list and no parameter, so it is ruled out
    // before user1 or a text is read from it.
    if (!cursor->succ) {
        return;
    }
    auto *list = reinterpret_cast<cServerList *>(reinterpret_cast<T_SCRIPT_PARAM *>(cursor)->user1);
    const char *command = GetScriptCommandName(code, kServersCommands);
    while (cursor->succ) {
        const char *name = reinterpret_cast<T_SCRIPT_PARAM *>(cursor)->text.text;
        cursor = cursor->succ;
        const T_SERVERS_PARAM *param = FindServersParam(name);
        // Without a known name the number of values to skip is unknown too, so the rest of the
        // command is dropped. Parameters applied before this point stay applied.
        if (!param) {
            myprintf(0, "cServerList: Unknown parameter %s of %s", name, command);
            return;
        }
        const char *values[6] = {};
        for (uint32_t i = 0; i < param->count; ++i) {
            if (!cursor->succ) {
                myprintf(0, "cServerList: Missing values of %s in %s", param->name, command);
                return;
            }
            values[i] = reinterpret_cast<T_SCRIPT_PARAM *>(cursor)->text.text;
            cursor = cursor->succ;
        }
        // Reached only when all the values are there, so ApplyServersParam can index up to count -
        // 1 without a null check.
        ApplyServersParam(list, param->index, values);
    }
}

// The built-in texts of the update dialog for languages 1 to 4.
const char *const kUpdateTexts[4][2] = {
    {"Une mise à jour est disponible, voulez vous la télécharger ?", "Pas de mise à jour disponible."},
    {"Ein Update steht zur Verfügung, möchten Sie es herunterladen ?", "Keine Updates verfügbar"},
    {"Доступно обновление, хотите загрузить ?", "Обновлений нет."},
    {"Aktualizacje dostępne, czy chcesz je pobrać ?", "Brak dostępnych aktualizacji."},
};

}  // namespace

cServerList::cServerList() : address{}, port(ONLINE_DEFAULT_PORT), version(0), updatepage{}
{
    AllocString(_OnlineSettings.defaultaddress, &address);
}

cServerList::~cServerList()
{
    FreeString(&address);
    FreeString(&updatepage);
}

// Gives 1 when the fetched text could be loaded as a script, 0 when the fetch or the load failed.
// Bad parameters inside the script are only logged and do not change the result. The path doubles
// as the script's name.
uint32_t cServerList::Download(const char *host, const char *path)
{
    const char *data = http.Fetch(host, path);
    return data && RunServersScript(this, path, data, http.resultlength) ? 1 : 0;
}

bool RunServersScript(cServerList *list, const char *name, const char *data, uint32_t size)
{
    t_Script *script = LoadScript(name, 0, data, size);
    if (!script) {
        return false;
    }
    // Set before ReadScript, because ServersCommand gets its target list through user1 while the
    // script is being read.
    script->user1 = reinterpret_cast<uintptr_t>(list);
    ReadScript(script, "Servers", kServersCommands, ServersCommand, 1);
    RemoveResource(&script->resource);
    return true;
}

const char *GetOnlineUpdateText(uint32_t id, uint32_t fromfile)
{
    const uint32_t language = _ExecBase.language;
    // The language picks the row and the id's distance from TEXT_UPDATE_AVAILABLE the column, so
    // the two ids must stay adjacent and in this order. Other ids, other languages and a set
    // fromfile go to the loaded texts.
    if (!fromfile && (id == TEXT_UPDATE_AVAILABLE || id == TEXT_NO_UPDATE) && language >= 1 && language <= 4) {
        return kUpdateTexts[language - 1][id - TEXT_UPDATE_AVAILABLE];
    }
    return GetFieldInMText(_OnlineBase.texts, id);
}
