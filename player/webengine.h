#pragma once

#include <QString>

namespace dw {

// Settles, before the QApplication is made, what the web engine needs on this machine: no sandbox
// when running as root (the engine refuses otherwise), software rendering where there is no GPU,
// shared GL contexts for the widgets, and the engine switches that keep it lean (joined to the
// user's own QTWEBENGINE_CHROMIUM_FLAGS).
void PrepareWebEngine();
// For a player process of its own (Plasma's, Wayland's), before its QApplication: the page plays
// off screen, since one Qt process has one platform; the web engine is prepared; and SIGTERM,
// SIGINT and SIGHUP arrive as reads of the returned descriptor, so that the end runs in the event
// loop like any other.
int PrepareOffscreenPlayer();
// The engine's switches: `given` (the user's) with ours joined in.
QByteArray WithEngineSwitches(const QByteArray& given);

// Whether the machine has a GPU the web engine can render with.
bool HasRenderGpu();

// The folder holding the installed Ruffle files (ruffle.js, its core scripts and .wasm files),
// next to the program; empty when they are not installed.
QString RuffleFolder();
// Points at another copy of Ruffle (tests, the benchmark); empty goes back to the installed one.
void SetRuffleFolder(const QString& folder);
// Whether `folder` holds a usable Ruffle: ruffle.js and at least one .wasm file.
bool IsRuffleFolder(const QString& folder);

} // namespace dw
