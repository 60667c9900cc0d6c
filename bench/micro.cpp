// Micro-benchmarks of the drawing and parsing paths, on a dummy-driver screen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor/main.h"
#include "ui/xgrafi.h"

namespace {

// The first benchmark to run does the setup, outside its timed loop. Later ones find screen set
// and return, so they all draw on the same panel and inherit what earlier ones left there.
void Open() {
    if (screen != nullptr) return;
    // SDL reads the driver names from the environment when it starts, so they must be set before
    // init.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!init(800, 600) || !load_files(nullptr, nullptr, "setam.ttf")) abort();
    CrearPanel();
    Sdesplazamiento->SetValue(100);
    ModifiG();
}

void Bar(benchmark::State& state) {
    Open();
    setcolor(255, 255, 255);
    for (auto _ : state) bar(0, 0, 800, 450);
    // Items are pixels here: 800 * 450 = 360,000 for each call.
    state.SetItemsProcessed(state.iterations() * 800 * 450);
}
BENCHMARK(Bar)->Name("bar(0,0,800,450)");

void LineVertical(benchmark::State& state) {
    Open();
    for (auto _ : state) line(400, 0, 400, 450);
    state.SetItemsProcessed(state.iterations() * 451);
}
BENCHMARK(LineVertical)->Name("line/vertical 451 px");

void LineHorizontal(benchmark::State& state) {
    Open();
    for (auto _ : state) line(0, 300, 799, 300);
    state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(LineHorizontal)->Name("line/horizontal 800 px");

void LineGeneral(benchmark::State& state) {
    Open();
    for (auto _ : state) line(98, 140, 100, 222);
    // The line spans 82 steps in y and only 2 in x, so with both ends it has 83 pixels.
    state.SetItemsProcessed(state.iterations() * 83);
}
BENCHMARK(LineGeneral)->Name("line/general 83 px (a trace segment)");

// One record as the tick hands it over: VARI holds the line. A poll at 100 records a second
// holds nine, and publishes after the last.
void Analizar(benchmark::State& state) {
    Open();
    int i = 0;
    for (auto _ : state) {
        // Samples climb from 400 to 699 and start over, with a beat on every 60th record from the
        // first. Formatting the line is part of the measured time.
        snprintf(VARI, sizeof VARI, "%d,72,%d", 400 + i % 300, i % 60 == 0);
        analizar();
        if (++i % 9 == 0) Publish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Analizar)->Name("analizar per record (a publish every nine)");

void PintarPunto(benchmark::State& state) {
    Open();
    int i = 0;
    for (auto _ : state) {
        // Setting val0 directly keeps parsing out of this figure.
        val0 = 400 + i++ % 300;
        pintarPunto();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PintarPunto)->Name("pintarPunto per record");

void RepaintPanel(benchmark::State& state) {
    Open();
    for (auto _ : state) Repaint();
}
BENCHMARK(RepaintPanel)->Name("Repaint");

void Assembler(benchmark::State& state) {
    Open();
    const std::string bytes = "512,72,0\n";
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Ensamblar(bytes[at]));
        // The index wraps after the newline at 8, so complete nine-byte lines follow one another.
        at = at + 1 == bytes.size() ? 0 : at + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Assembler)->Name("line assembler per byte");

}  // namespace

BENCHMARK_MAIN();
