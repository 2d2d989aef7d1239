#pragma once

#include <QString>

namespace dw::env {

// Environment variables that redirect Driftwall's files and desktop (headless runs, tests).
inline constexpr const char* Home = "DRIFTWALL_HOME";
inline constexpr const char* Registry = "DRIFTWALL_REGISTRY";
inline constexpr const char* Screen = "DRIFTWALL_SCREEN";
inline constexpr const char* Desktop = "DRIFTWALL_DESKTOP";
inline constexpr const char* MessageLog = "DRIFTWALL_MESSAGE_LOG";

QString value(const char* name);

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
QString configHome();

} // namespace dw::env
