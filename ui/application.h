#pragma once

#include <memory>

namespace dw {

class ShutdownQuery;
class TfMain;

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

private:
    std::unique_ptr<ShutdownQuery> shutdown_;
    std::unique_ptr<TfMain> main_;
    bool modulesUp_ = false;
    bool desktopCaptured_ = false;
    bool shutdownRequested_ = false;
};

} // namespace dw
