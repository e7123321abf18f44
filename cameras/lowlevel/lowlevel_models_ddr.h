// The DDR reads of the whole-output low-level models (lowlevel_models.cpp): EPIDOTE's, FLUORITE's,
// SALLOWPRO's and the loop GARNET and CALCITE share. PINE's and OSAGE's are beside their classes.
#pragma once

#include "camera/ddr_reader.h"

namespace zv {

inline constexpr DdrReadOptions kDdrFluorite{1, 1, 0, 2048, true, DdrLevelFormat::Bytes3};
inline constexpr DdrReadOptions kDdrEpidote{1, 1, 0, 2048, true, DdrLevelFormat::Bytes3};
// 30 pieces read beyond the level.
inline constexpr DdrReadOptions kDdrSallowPro{1, 1, -30, 2048, true, DdrLevelFormat::Bytes3};
// GARNET's and CALCITE's own loop: margin 110, no head search, the capture left running and no
// date read. The fill counts the frame's own bytes a pixel: an 8-bit frame never fills a 2-byte
// estimate, and its wait would end only at the limit.
inline constexpr DdrReadOptions kDdrGarnetCalcite{.frames = 1,
                                                 .kp1 = 1,
                                                 .kp2 = 0,
                                                 .ddr_unit = 2048,
                                                 .frame_end = true,
                                                 .level_format = DdrLevelFormat::Bytes3,
                                                 .target_margin = 110,
                                                 .head_search = false,
                                                 .stop_capture = false,
                                                 .firmware_date = false,
                                                 .quit_in_wait_returns = true};

}  // namespace zv
