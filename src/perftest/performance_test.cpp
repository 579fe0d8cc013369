#include "perftest/performance_test.hpp"

namespace kelvarin {

// Placeholder until the performance test exists.
void runPerformanceTest() {}

}  // namespace kelvarin
