#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace dw {

class LockScreenMirror;
class PowerWatcher;
class ShutdownQuery;
class TfMain;
class ThemeAttention;
class WallpaperHost;

// The program's start and end around the main window's life.
class DriftwallApplication {
public:
    DriftwallApplication();
    ~DriftwallApplication();

    // Modules, desktop capture, main window; hidden in the tray unless this is the first run.
    // Returns false (after reporting why) when the program cannot start.
    bool startUp();
    // Runs until the main window closes.
    int exec();
    // Restores the desktop and ends the modules (settings saved). Safe to call once after startUp.
    void shutDown();

    TfMain* mainWindow() const { return main_.get(); }
    // The application's own hidden window (tool style, no task-bar entry).
    QWidget* applicationWindow() const { return appWindow_.get(); }
    WallpaperHost* wallpaperHost() const { return host_.get(); }

    // The start-up splash, shown (and waited for) before the main window when the settings ask
    // for it; the about window is made right after the main window. The windows themselves plug in here.
    std::function<void()> showSplash;
    std::function<void(TfMain&)> createAboutWindow;

private:
    // The system's query before shutdown or log-off: close the main window (the program ends).
    void endSession();

    std::unique_ptr<ShutdownQuery> shutdown_;
    std::unique_ptr<WallpaperHost> host_;
    std::unique_ptr<PowerWatcher> power_;
    std::unique_ptr<ThemeAttention> attention_;
    std::unique_ptr<LockScreenMirror> lockScreen_;
    // The theme on show, as a picture for the lock screen.
    void lockScreenFromTheme();
    std::unique_ptr<TfMain> main_;
    std::unique_ptr<QWidget> appWindow_;
    bool modulesUp_ = false;
    bool desktopCaptured_ = false;
    bool shutdownRequested_ = false;
};

} // namespace dw
