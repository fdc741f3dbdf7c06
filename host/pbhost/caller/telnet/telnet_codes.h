// Telnet's command and option bytes, as the wire carries them.
#pragma once

namespace pbhost::telnet {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;

inline constexpr unsigned char kOptBinary = 0;
inline constexpr unsigned char kOptEcho = 1;
inline constexpr unsigned char kOptSga = 3;
inline constexpr unsigned char kOptTerminalType = 24;
inline constexpr unsigned char kOptNaws = 31;

// TERMINAL-TYPE subnegotiation verbs.
inline constexpr unsigned char kTtypeIs = 0;
inline constexpr unsigned char kTtypeSend = 1;

}  // namespace pbhost::telnet
