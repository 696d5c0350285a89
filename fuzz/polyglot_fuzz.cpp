// libFuzzer target over Polyglot's readers: any bytes as a project script are read or refused
// whole, and a script read encodes to one that reads back the same; the same bytes as a source
// are scanned, named and rewritten in memory, and the rewrite of a text source is undone; a
// text escaped for the XML table decodes back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exec/mtext.h"
#include "fuzz/fuzzing.h"
#include "plugins/polyglot/polyglot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = fuzzing::SetUp();
    if (size > fuzzing::kMaxInput) {
        return 0;
    }
    T_POLYGLOT_PROJECT project;
    std::string error;
    if (DecodePolyglotScript(&project, reinterpret_cast<const char *>(data), size, &error)) {
        const std::string again = EncodePolyglotScript(project);
        T_POLYGLOT_PROJECT second;
        if (!DecodePolyglotScript(&second, again.data(), again.size(), &error) || EncodePolyglotScript(second) != again) {
            std::abort();
        }
    }
    fuzzing::WriteInput("input.cpp", data, size);
    T_POLYGLOT_PROJECT source;
    if (!CreatePolyglotProject(&source, fuzzing::Folder(), "FUZZ", "Fuzz", "FuzzText", 24, 0, {"input.cpp"}, &error)) {
        std::abort();
    }
    if (source.sources[0].loaded && !source.sources[0].binary) {
        const std::string &contents = source.sources[0].contents;
        const std::string rewritten = RewritePolyglotSource(source, 0);
        // Undone exactly unless the source already held a name the build writes.
        if (contents.find("FUZZ") == std::string::npos && contents.find("GetFieldInMText") == std::string::npos &&
            RestorePolyglotSource(source, rewritten) != contents) {
            std::abort();
        }
        (void)PolyglotHeaderText(source);
        (void)PolyglotXmlText(source);
    }
    // Every text the XML table holds reads back as it was written.
    const std::string text(reinterpret_cast<const char *>(data), std::min<size_t>(size, 4096));
    std::string escaped = EscapeXmlText(text);
    escaped.resize(DecodeXmlText(escaped.data(), uint32_t(escaped.size())));
    if (escaped != text) {
        std::abort();
    }
    return 0;
}
