#pragma once

#include <chrono>
#include <cstddef>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

namespace cartwell::bench {

// A figure and its baseline timed in turn within the same iterations. Timed seconds apart, as
// two benchmarks run, whatever else the machine did during one side's repetitions (another
// program's memory traffic, a core's neighbour) moved the ratio by tenths; in turn, it falls on
// both alike. The figure's benchmark times its work and then the baseline's in every iteration;
// the baseline's benchmark reports the times taken there, repetition by repetition, and times its
// own work only when run without the figure. Both are registered with UseManualTime() and the
// same Iterations().
class PairedTimes {
public:
    template <class Measured, class Baseline, class Between>
    void runMeasured(benchmark::State& state, Measured&& measured, Baseline&& baseline,
                     Between&& between) {
        std::vector<double>& times = runs_.emplace_back();
        for (auto _ : state) {
            state.SetIterationTime(timed(measured));
            between();
            times.push_back(timed(baseline));
            between();
        }
    }

    template <class Measured, class Baseline>
    void runMeasured(benchmark::State& state, Measured&& measured, Baseline&& baseline) {
        runMeasured(state, measured, baseline, [] {});
    }

    template <class Baseline, class Between>
    void runBaseline(benchmark::State& state, Baseline&& baseline, Between&& between) {
        const std::vector<double>* times = reported_ < runs_.size() ? &runs_[reported_++] : nullptr;
        std::size_t i = 0;
        for (auto _ : state) {
            if (times != nullptr && i < times->size()) {
                state.SetIterationTime((*times)[i++]);
            } else {
                state.SetIterationTime(timed(baseline));
                between();
            }
        }
    }

    template <class Baseline> void runBaseline(benchmark::State& state, Baseline&& baseline) {
        runBaseline(state, baseline, [] {});
    }

private:
    // Work that times itself (in another process, say) returns its seconds.
    template <class Work> static double timed(Work& work) {
        if constexpr (std::is_same_v<std::invoke_result_t<Work&>, double>) {
            return work();
        } else {
            const auto start = std::chrono::steady_clock::now();
            work();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }

    std::vector<std::vector<double>> runs_;
    std::size_t reported_ = 0;
};

} // namespace cartwell::bench
