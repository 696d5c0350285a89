// The online settings, and the secret settings file beside the certificates: "NAME=value"
// lines, never logged, every copy wiped after use.
#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "exec/files.h"
#include "exec/memory.h"
#include "game/online.h"

// Holds the default online settings and picks named values out of a secret settings file.
// ReadSecretSettings loads the file, splits it into lines and stores the value found for names[i]
// in values[i], so the two arrays must run in parallel. WipeString clears an earlier value before
// a later line replaces it.
T_ONLINE_SETTINGS _OnlineSettings = {
    "127.0.0.1",   // the default service address
    "127.0.0.1",   // the update host
    10000,
    30000,
    0x0303,        // TLS 1.2
};

void WipeString(STRING *text)
{
    if (text->text && text->size) {
        // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be
        // freed.
        OPENSSL_cleanse(text->text, text->size);
    }
    FreeString(text);
}

void ReadSecretSettings(const char *path, const char *const *names, STRING *values, uint32_t count)
{
    uint32_t size = 0;
    uint8_t *data = LoadFileRaw(path, &size, 0);
    if (!data) {
        return;
    }
    const char *text = reinterpret_cast<const char *>(data);
    for (uint32_t at = 0; at < size;) {
        uint32_t end = at;
        while (end < size && text[end] != '\n') {
            ++end;
        }
        std::string line(text + at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        // The first '=' splits the line, so "KEY=a=b" gives "a=b".
        const size_t equals = line.find('=');
        for (uint32_t i = 0; equals != std::string::npos && i < count; ++i) {
            if (line.compare(0, equals, names[i]) == 0 && std::strlen(names[i]) == equals) {
                WipeString(&values[i]);
                AllocString(line.c_str() + equals + 1, &values[i]);
            }
        }
        OPENSSL_cleanse(line.data(), line.size());
        at = end + 1;
    }
    OPENSSL_cleanse(data, size);
    FreeMem(data, 0);
}
