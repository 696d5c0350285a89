// The main of a bench that runs its benchmarks inside one test (the race seams are test
// fixtures): included once, by the bench's own file. Google Benchmark takes its flags first,
// the test framework the rest.
#pragma once
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
