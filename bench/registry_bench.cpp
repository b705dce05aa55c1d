// Loading a settings file of many values must take time in proportion to its size: a station's
// file is small, but a damaged or hand-made one can hold hundreds of thousands of lines.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/registry_text.h"

namespace {

std::string SettingsText(int values) {
    std::string text = "Orvane Registry Version 1.00\n\n[\\Software\\Veltrand\\Orvane\\1.0]\n";
    for (int i = 0; i < values; ++i) {
        text += "\"Value " + std::to_string(i) + "\"=dword:0000002a\n";
    }
    return text + "; End\n";
}

void BM_ParseSettings(benchmark::State& state) {
    const std::string text = SettingsText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto parsed = orvane::platform::ParseRegistryText(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseSettings)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
