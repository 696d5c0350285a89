// Typing into a lines gadget of 10,000 lines, each keystroke through its key function
// with the whole-text snapshot the undo ring takes before every edit, next to the peer a
// game engineer would write: a vector of std::string lines that joins the text into one
// std::string per keystroke as its undo copy. Reports milliseconds per keystroke and the
// ratio of the two times (for the record: the snapshot dominates both).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include "exec/execbase.h"
#include "exec/startup.h"
#include "gadget/gadget.h"
#include "gadget/lines.h"
#include "intuition/intuition.h"

namespace {

constexpr int kLines = 10000;

std::string MakeText()
{
    std::string text;
    for (int i = 0; i < kLines; i++) {
        text += "line " + std::to_string(i) + " of the benchmark text, typed into\r\n";
    }
    return text;
}

bool StartExec()
{
    static bool started = false, ok = false;
    if (!started) {
        started = true;
        T_EXEC_INIT init{};
        init.mainsize = 256u << 20;
        init.loglevel = 0;
        std::strncpy(init.rootpath, "\\tmp\\", sizeof(init.rootpath) - 1);
        std::strncpy(init.logpath, "\\tmp\\", sizeof(init.logpath) - 1);
        ok = InitExec(&init);
        _IntBase.prefs.BLINK_RATE = 500;   // ms, the preference's default; no windowing started
    }
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The peer: lines in a vector, the undo copy one joined string.
struct PeerEditor {
    std::vector<std::string> lines;
    std::vector<std::string> undo;
    size_t line = kLines / 2, column = 0;
    void Type(char c)
    {
        std::string snapshot;
        for (size_t i = 0; i < lines.size(); i++) {
            snapshot += lines[i];
            snapshot += i + 1 < lines.size() ? "\r\n" : "";
        }
        undo[0] = std::move(snapshot);
        lines[line].insert(column++, 1, c);
    }
};

void BM_TypeIntoTenThousandLines(benchmark::State &state)
{
    if (!StartExec()) {
        state.SkipWithError("exec did not start");
        return;
    }
    const std::string text = MakeText();
    t_gadget gadget{};
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LINES;
    init.base_width = 400;
    init.base_height = 300;
    init.data = const_cast<char *>(text.c_str());
    InitLinesGadget(&gadget, &init);
    T_LINES *l = GetLinesGadget(&gadget)->text;
    for (int i = 0; i < kLines / 2; i++) {
        LinesPosDown(&l->cursor);
    }
    PeerEditor peer;
    peer.undo.resize(1);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        peer.lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    peer.lines.emplace_back();
    double ours = 0, theirs = 0;
    int64_t keys = 0;
    for (auto _ : state) {
        T_MOUSE_MSG key = {0, 0, uint16_t(QUAL_KEYBOARD | QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST), 'x'};
        auto t = std::chrono::steady_clock::now();
        ControlLinesGadget(nullptr, &gadget, &key);
        const double a = Seconds(t);
        t = std::chrono::steady_clock::now();
        peer.Type('x');
        const double b = Seconds(t);
        ours += a;
        theirs += b;
        keys++;
        state.SetIterationTime(a);
    }
    state.counters["ms_per_key"] = keys > 0 ? 1000.0 * ours / double(keys) : 0;
    state.counters["peer_ms_per_key"] = keys > 0 ? 1000.0 * theirs / double(keys) : 0;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    RemoveLinesGadget(nullptr, &gadget);
}
BENCHMARK(BM_TypeIntoTenThousandLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
