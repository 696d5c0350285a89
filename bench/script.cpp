// Reading a generated script (10 MB, and small ones) through a command table, next to a
// plain line tokenizer over the same text (split at the script separators, no tables, no
// nodes), the two in turn; "ratio" is ours / tokenizer.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "exec/execbase.h"
#include "exec/script.h"

namespace {

constexpr size_t kTarget = 10u << 20;   // bytes of script text

std::string MakeText(size_t target)
{
    std::mt19937 rng(106);
    const char *const keys[] = {"POSITION", "COLOUR", "NAME", "FLAGS"};
    std::string t = "[Bench]\r\n// generated\r\n";
    while (t.size() < target) {
        const uint32_t k = rng() % 4;
        t += keys[k];
        t += '=';
        switch (k) {
            case 0: t += std::to_string(rng() % 2000) + "," + std::to_string(rng() % 2000) + ",12.5"; break;
            case 1: t += "0x" + std::to_string(rng() % 0xFFFFFF) + ",255"; break;
            case 2: t += "\"a name " + std::to_string(rng()) + "\""; break;
            default: t += std::to_string(rng()) + ",'it\\'s'," + std::to_string(rng() % 7); break;
        }
        t += "\r\n";
    }
    return t;
}

const std::string &Text(size_t target)
{
    static std::map<size_t, std::string> texts;
    auto found = texts.find(target);
    if (found == texts.end()) {
        found = texts.emplace(target, MakeText(target)).first;
    }
    return found->second;
}

const T_SCRIPT_COMMAND kTable[] = {
    {"POSITION", 0, 3},
    {"COLOUR", 1, 2},
    {"NAME", 2, 1},
    {"FLAGS", 3, SCRIPT_ALL_PARAMS},
    {nullptr, 0, 0},
};

uint64_t gSum = 0;

void Handler(uint32_t code, t_sList *params)
{
    t_sNode *p = params->head;
    gSum += code + static_cast<uint32_t>(GetIntParam(&p));
}

// The plain tokenizer: words split at the script separators, counted.
uint64_t CountWords(const std::string &text)
{
    static const auto separator = [] {
        std::array<bool, 256> table{};
        for (const char c : std::string("\t\n\r ()<=>|,", 11)) {
            table[uint8_t(c)] = true;
        }
        table[0] = table[0x1A] = true;
        return table;
    }();
    uint64_t words = 0;
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        while (p < end && separator[uint8_t(*p)]) {
            ++p;
        }
        const char *start = p;
        while (p < end && !separator[uint8_t(*p)]) {
            ++p;
        }
        words += p > start;
    }
    return words;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ReadScript and the tokenizer in turn over the same text; "ratio" is ours / tokenizer.
void RunAgainstTokenizer(benchmark::State &state, const std::string &text)
{
    t_Script *script = OpenScript("bench.ini", 0, text.data(), uint32_t(text.size()));
    double ours = 0;
    double peer = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ReadScript(script, "Bench", kTable, Handler, 1);
        benchmark::DoNotOptimize(gSum);
        ours += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CountWords(text));
        peer += Seconds(t0);
    }
    CloseScript(script);
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.counters["ours_ms"] = ours / double(state.iterations()) * 1e3;
    state.counters["tokenizer_ms"] = peer / double(state.iterations()) * 1e3;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ReadScriptVsTokenizer(benchmark::State &state) { RunAgainstTokenizer(state, Text(kTarget)); }
BENCHMARK(BM_ReadScriptVsTokenizer)->Unit(benchmark::kMillisecond);

// Small scripts, as most configuration files are: the per-read costs show.
void BM_SmallScriptVsTokenizer(benchmark::State &state) { RunAgainstTokenizer(state, Text(size_t(state.range(0)))); }
BENCHMARK(BM_SmallScriptVsTokenizer)->Arg(1024)->Arg(4096);

}  // namespace
