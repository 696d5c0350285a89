// Reading a generated 10 MB script through a command table, next to a plain line
// tokenizer over the same text (split at the script separators, no tables, no nodes).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "exec/execbase.h"
#include "exec/script.h"

namespace {

constexpr size_t kTarget = 10u << 20;   // bytes of script text

const std::string &Text()
{
    static const std::string text = [] {
        std::mt19937 rng(106);
        const char *const keys[] = {"POSITION", "COLOUR", "NAME", "FLAGS"};
        std::string t = "[Bench]\r\n// generated\r\n";
        while (t.size() < kTarget) {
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
    }();
    return text;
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

void BM_ReadScript(benchmark::State &state)
{
    const std::string &text = Text();
    t_Script *script = OpenScript("bench.ini", 0, text.data(), uint32_t(text.size()));
    for (auto _ : state) {
        ReadScript(script, "Bench", kTable, Handler, 1);
        benchmark::DoNotOptimize(gSum);
    }
    CloseScript(script);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadScript)->Unit(benchmark::kMillisecond);

void BM_PlainLineTokenizer(benchmark::State &state)
{
    const std::string &text = Text();
    static bool separator[256] = {};
    for (const char c : std::string("\t\n\r ()<=>|,", 11)) {
        separator[uint8_t(c)] = true;
    }
    separator[0] = separator[0x1A] = true;
    for (auto _ : state) {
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
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PlainLineTokenizer)->Unit(benchmark::kMillisecond);

}  // namespace
