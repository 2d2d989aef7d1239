#include "ui/application.h"

#include "core/lifecycle.h"
#include "core/lockscreenmirror.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/power.h"
#include "platform/shutdown.h"
#include "player/attention.h"
#include "player/pausereasons.h"
#include "player/wallpaperhost.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QSessionManager>
#include <QWidget>

namespace dw {

DriftwallApplication::DriftwallApplication() : shutdown_(std::make_unique<ShutdownQuery>()) {
    // A shutdown query that arrives before the window exists ends the program once it is there.
    QObject::connect(shutdown_.get(), &ShutdownQuery::shutdownRequested, [this](int) { endSession(); });
    // The desktop session's end is the same query; the settings are kept first, in case the
    // session does not wait for the window to close.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [this](QSessionManager&) {
            if (modulesUp_)
                Guarded([] { SaveOptionsIfChanged(); });
            endSession();
        });
}

void DriftwallApplication::endSession() {
    shutdownRequested_ = true;
    if (main_)
        main_->close();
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
    const auto text = [this](int slot) {
        if (main_ && !main_->Language().LangText[slot].isEmpty())
            return main_->Language().LangText[slot];
        // The start-up theme may come before the main window has read its language.
        if (const QString own = TLanguage(Options.LanguageFileName).LangText[slot]; !own.isEmpty())
            return own;
        for (const TLanguage::Key& k : TLanguage::Keys())
            if (k.slot == slot)
                return QString::fromUtf8(k.def);
        return QString();
    };
    host_->setTexts(text);
    host_->setStoppedNotice([text] { return text(400); });
    power_ = std::make_unique<PowerWatcher>();
    attention_ = std::make_unique<ThemeAttention>(*host_, *power_);
    try {
        CaptureDesktopState();
        desktopCaptured_ = true;
    } catch (const Error& e) {
        ReportError(e.text());
        return false;
    }
    lockScreen_ = std::make_unique<LockScreenMirror>(LockScreenFor(CurrentDesktopBackend().name()));
    SetDesktopShownHook([this](const DesktopState& s) {
        if (!s.activeDesktop)
            lockScreen_->showPicture(s.wallpaper);
    });
    QObject::connect(host_.get(), &WallpaperHost::stillSet, [this](bool ok) {
        if (ok)
            lockScreen_->showPicture(host_->stillFile());
    });
    QObject::connect(host_.get(), &WallpaperHost::pageShown, [this] { lockScreenFromTheme(); });
    if (Options.ShowAboutWindow && showSplash)
        showSplash();
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setApplicationDisplayName(ApplicationTitle);
    main_ = std::make_unique<TfMain>();
    main_->trayNote = [this] {
        return PauseReasonText(host_->pauseReasons(),
                               [this](int slot) { return main_->Language().LangText[std::size_t(slot)]; });
    };
    main_->optionsStored = [this] {
        attention_->apply();
        const bool was = lockScreen_->active();
        lockScreen_->apply();
        if (!was && lockScreen_->active())
            lockScreenFromTheme();
    };
    QObject::connect(host_.get(), &WallpaperHost::pauseReasonsChanged, main_.get(),
                     [this] { main_->RefreshTrayToolTip(); });
    main_->RefreshTrayToolTip();
    lockScreen_->apply();
    if (createAboutWindow)
        createAboutWindow(*main_);
    // The application's own window carries the tool style, so it has no task-bar entry of its own;
    // it is never shown. The main form stays a normal window that can be minimised.
    appWindow_ = std::make_unique<QWidget>(nullptr, Qt::Tool);
    appWindow_->setObjectName("Application");
    appWindow_->setWindowTitle(ApplicationTitle);
    // A start that would go to the tray shows the window when no tray could hold the icon.
    if (Options.FirstRun || !main_->trayAvailable()) {
        main_->show();
        main_->activateWindow();
    }
    if (shutdownRequested_)
        QMetaObject::invokeMethod(main_.get(), &QWidget::close, Qt::QueuedConnection);
    return true;
}

int DriftwallApplication::exec() {
    return QApplication::exec();
}

void DriftwallApplication::lockScreenFromTheme() {
    if (!Options.advLockScreen || !host_ || host_->page().isEmpty() || host_->windows().isEmpty())
        return;
    lockScreen_->showImage(host_->windows().first()->grab().toImage());
}

void DriftwallApplication::shutDown() {
    CloseNotices();
    main_.reset();
    appWindow_.reset();
    // The desktop's own wallpaper that comes back below is not a picture for the lock screen.
    SetDesktopShownHook(nullptr);
    if (lockScreen_) {
        lockScreen_->restore();
        lockScreen_.reset();
    }
    if (desktopCaptured_) {
        try {
            RestoreDesktopState();
            DiscardDesktopCapture();
        } catch (const Error& e) {
            ReportError(e.text());
        }
        desktopCaptured_ = false;
    }
    // Its pages read the work folder, which the modules empty at the end.
    attention_.reset();
    power_.reset();
    host_.reset();
    if (modulesUp_) {
        FinalizeModules();
        modulesUp_ = false;
    }
}

} // namespace dw
