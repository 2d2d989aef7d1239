#include "ui/application.h"

#include "core/lifecycle.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/shutdown.h"
#include "player/wallpaperhost.h"
#include "ui/language.h"
#include "ui/mainwindow.h"

#include <QApplication>

namespace dw {

DriftwallApplication::DriftwallApplication() : shutdown_(std::make_unique<ShutdownQuery>()) {
    // A shutdown query that arrives before the window exists ends the program once it is there.
    QObject::connect(shutdown_.get(), &ShutdownQuery::shutdownRequested, [this](int) {
        shutdownRequested_ = true;
        if (main_)
            main_->close();
    });
}

DriftwallApplication::~DriftwallApplication() = default;

bool DriftwallApplication::startUp() {
    try {
        InitializeModules();
        modulesUp_ = true;
    } catch (const Error& e) {
        ReportError(e.text());
        return false;
    }
    // The theme the start-up change applies goes on the desktop: the host is there before it.
    host_ = InstallWallpaperHost();
    host_->setStillNotice([this] { return main_ ? main_->Language().LangText[280] : QString(); });
    try {
        CaptureDesktopState();
        desktopCaptured_ = true;
    } catch (const Error& e) {
        ReportError(e.text());
        return false;
    }
    if (Options.ShowAboutWindow && showSplash)
        showSplash();
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setApplicationDisplayName(ApplicationTitle);
    main_ = std::make_unique<TfMain>();
    if (createAboutWindow)
        createAboutWindow(*main_);
    // No task-bar entry: the program lives in the tray.
    main_->setWindowFlag(Qt::Tool, true);
    if (Options.FirstRun)
        main_->show();
    if (shutdownRequested_)
        QMetaObject::invokeMethod(main_.get(), &QWidget::close, Qt::QueuedConnection);
    return true;
}

int DriftwallApplication::exec() {
    return QApplication::exec();
}

void DriftwallApplication::shutDown() {
    main_.reset();
    if (desktopCaptured_) {
        try {
            RestoreDesktopState();
        } catch (const Error& e) {
            ReportError(e.text());
        }
        desktopCaptured_ = false;
    }
    // Its pages read the work folder, which the modules empty at the end.
    host_.reset();
    if (modulesUp_) {
        FinalizeModules();
        modulesUp_ = false;
    }
}

} // namespace dw
