// The benchmark runner: Google Benchmark's flags plus --corpus_dir=DIR, where the corpus files
// corpus-64k.txt, corpus-1m.txt and corpus-5m.txt lie (scripts/run-bench generates them).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_host.h"

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const char *flag = "--corpus_dir=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            ekbench::setCorpusDir(argv[i] + std::strlen(flag));
        } else {
            std::fprintf(stderr, "ek_bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    ekbench::nsPerTick();  // calibrate before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
