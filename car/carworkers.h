// The worker threads of the cars' own force steps. The caller and the workers take a run's
// items as they come free, and a run returns when every item is done: what each item
// writes is its own car's, so any worker count, and any taking, gives the same bits. The
// workers spin a while between runs (a sub-step's runs come tens of microseconds apart),
// then sleep; a worker the system has not scheduled leaves its items to the others.
#pragma once
#include <cstdint>

namespace carworkers {

constexpr uint32_t kMaxWorkers = 8;

// 1 (the caller alone, the default) to kMaxWorkers; threads start and stop here only.
void SetCount(uint32_t count);
uint32_t Count();

// job(data, i) once for every i below count (more than 64 run on the caller alone).
void Run(uint32_t count, void (*job)(void *data, uint32_t item), void *data);

}  // namespace carworkers
