#pragma once

#include <QByteArray>
#include <QObject>

namespace dw {

// Keeps the settings key in step with the settings, so that an end without the normal exit (a
// lost display, a kill, a crash) loses none of them: after every turn of the event loop, and when
// the application is about to quit, the settings are compared with what the key last received and
// written when they differ. Nobody has to call anything for a change to be kept.
class OptionsAutosave : public QObject {
    Q_OBJECT
public:
    // Watches the event loop of the thread it is made on (the main thread).
    OptionsAutosave();
    ~OptionsAutosave() override;

    // One comparison, and a save when something changed. A failed save is reported once, and not
    // tried again until the settings change or a save succeeds.
    void check();

private:
    QByteArray failed_;
    bool saving_ = false;
    bool reported_ = false;
};

// Module start and end: the one watcher of the process (nothing happens without an event loop).
void StartOptionsAutosave();
void StopOptionsAutosave();

} // namespace dw
