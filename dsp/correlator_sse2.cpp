/*
 * Runs the shared correlation kernel four lanes wide in four groups: 16 outputs per block.
 */
#include "dsp/correlator_kernel.h"

namespace orvane {

void CorrelateSse2(const float* between, const float* onFilter, const float* taps, int outputs,
                   float* powers) {
    CorrelateLanes<4, 4>(between, onFilter, taps, outputs, powers);
}

}  // namespace orvane
