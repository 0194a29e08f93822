// The warnings the media readers give when a file turns out damaged while it is read; the
// reading goes on as far as the file allows.
#pragma once

namespace tov {

inline constexpr const char *kMorvelReadWarning =
    "Crashed while reading this Morvel file (possibly corrupted)!!\n\nThe Tov Video Tools will attempt to work "
    "around the crash.";
inline constexpr const char *kVemoReadWarning =
    "Crashed while reading this Vemo file (possibly corrupted)!!\n\nThe Tov Video Tools will attempt to work "
    "around the crash.";
inline constexpr const char *kRlaReadWarning =
    "Crashed while reading this RLA file (possibly corrupted)!!\n\nThe Tov Video Tools will attempt to work around "
    "the crash.";
inline constexpr const char *kAviReadWarning =
    "Windows crashed while reading this AVI file (possibly corrupted)!!\n\nThe Tov Video Tools will attempt to work "
    "around the crash.";
inline constexpr const char *kQuickTimeReadWarning =
    "QuickTime crashed while reading this file (possibly corrupted)!!\n\nThe Tov Video Tools will attempt to work "
    "around the crash.";
inline constexpr const char *kStillReadWarning =
    "Crashed while reading this file (possibly corrupted)!!\n\nThe Tov Video Tools will attempt to work around the "
    "crash.";

}  // namespace tov
