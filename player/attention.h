#pragma once

#include <QObject>

namespace dw {

class PowerWatcher;
class WallpaperHost;

// Puts the theme settings about power and attention into effect on the host: pausing on battery
// and in power-saver mode as the watcher reports them, pausing every screen for a full-screen
// window, and the frame-rate cap.
class ThemeAttention : public QObject {
    Q_OBJECT
public:
    ThemeAttention(WallpaperHost& host, PowerWatcher& power, QObject* parent = nullptr);
    // Reads the settings again (after the options page stored them).
    void apply();

private:
    WallpaperHost& host_;
    PowerWatcher& power_;
};

} // namespace dw
