#ifndef SS_SIM_PATTERN_H
#define SS_SIM_PATTERN_H

#include "ss_mpi_common.h"
#include "ss_sim.h"

namespace sssim {

// Draws the test pattern of one capture into a semi-planar picture: colour bars, a block that
// moves with the frame number and the stamp.
void draw_pattern(const ss_video_frame& frame, const Stamp& stamp);

}  // namespace sssim

#endif
