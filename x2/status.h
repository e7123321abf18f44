// The host's status numbers the plug-in answers with; library results never pass through.
#pragma once

namespace zv::x2 {

inline constexpr int kOk = 0;
inline constexpr int kNotConnected = 200;     // pixel size asked while not linked
inline constexpr int kOpenFailed = 201;       // the selected camera did not open or prepare
inline constexpr int kCommandFailed = 206;    // ERR_CMDFAILED
inline constexpr int kNoDialog = 211;         // the host made no dialog
inline constexpr int kNoLink = 215;           // ERR_NOLINK: not linked, or no camera detected
inline constexpr int kNoCameraSelected = 225;
inline constexpr int kNotOffered = 11000;

inline constexpr int kDeviceKindCamera = 3;

}  // namespace zv::x2
