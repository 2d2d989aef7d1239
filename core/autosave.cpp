#include "core/autosave.h"

#include "core/options.h"
#include "platform/errors.h"
#include "platform/messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace dw {

namespace {
std::unique_ptr<OptionsAutosave> g_autosave;
}

OptionsAutosave::OptionsAutosave() {
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &OptionsAutosave::check);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &OptionsAutosave::check);
}

OptionsAutosave::~OptionsAutosave() = default;

void OptionsAutosave::check() {
    // A report's own event loop comes back here; one save at a time.
    if (saving_)
        return;
    const QByteArray now = OptionsSnapshot();
    if (!failed_.isEmpty() && now == failed_)
        return;
    saving_ = true;
    try {
        SaveOptionsIfChanged();
        failed_.clear();
        reported_ = false;
    } catch (const Error& e) {
        failed_ = now;
        if (!reported_) {
            reported_ = true;
            // Not from inside the event loop's own notification: the box opens a loop of its own.
            QTimer::singleShot(0, this, [text = e.text()] { ReportError(text); });
        }
    }
    saving_ = false;
}

void StartOptionsAutosave() {
    if (QCoreApplication::instance())
        g_autosave = std::make_unique<OptionsAutosave>();
}

void StopOptionsAutosave() {
    g_autosave.reset();
}

} // namespace dw
