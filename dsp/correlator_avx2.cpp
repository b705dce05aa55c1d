/*
 * Runs the shared correlation kernel eight lanes wide in four groups: 32 outputs per block.
 */
#include "dsp/correlator_kernel.h"

namespace orvane {

void CorrelateAvx2(const float* between, const float* onFilter, const float* taps, int outputs,
                   float* powers) {
    CorrelateLanes<8, 4>(between, onFilter, taps, outputs, powers);
}

}  // namespace orvane
