#include "engine/block_dispatch.hpp"

#include "engine/agreement_kernels.hpp"

namespace kelvarin::engine {

void runBlockKernel(BlockKernel kernel, SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators) {
  // There is no default: a value outside the four kernels would match no case and leave areas and
  // accumulators untouched.
  switch (kernel) {
    case BlockKernel::One:
      correlateOne(areas, zeroBitTable, accumulators);
      return;
    case BlockKernel::OneMmx:
      correlateOneMmx(areas, zeroBitTable, accumulators);
      return;
    case BlockKernel::Two:
      correlateTwo(areas, zeroBitTable, accumulators);
      return;
    case BlockKernel::Three:
      correlateThree(areas, zeroBitTable, accumulators);
      return;
  }
}

}  // namespace kelvarin::engine
