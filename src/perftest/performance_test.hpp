#pragma once

namespace kelvarin {

// Times the kernels on one block of random data and shows the result beside
// the reference processors; returns after a key.
void runPerformanceTest();

}  // namespace kelvarin
