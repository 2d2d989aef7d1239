#include "app/singlecopy.h"

#include "player/pausereasons.h"
#include "player/wallpaperhost.h"
#include "platform/messages.h"
#include "ui/application.h"
#include "ui/language.h"
#include "ui/mainwindow.h"

#include <cstdio>

namespace dw {

namespace {

// How long a sender waits for the running copy: it may still be starting, or be ending after --quit
// (putting the wallpaper back, saving the settings).
constexpr int kAnswerTimeoutMs = 30000;
constexpr int kQuitTimeoutMs = 60000;

// Slots of the language files' [ODD_INPUT] texts.
constexpr int TextInstanceFolderRefused = 460;
constexpr int TextNoCommandSocket = 461;

void print(FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

std::optional<int> HandCommandLineOver(const CommandLine& cl, InstanceLock& lock) {
    if (!cl.error.isEmpty()) {
        print(stderr, "driftwall: " + cl.error + "\n\n" + UsageText());
        return 2;
    }
    if (cl.command == Command::Help) {
        print(stdout, UsageText());
        return 0;
    }
    if (cl.command == Command::Version) {
        print(stdout, VersionText());
        return 0;
    }
    const HandOverResult r =
        HandOverToRunningCopy(InstanceFolder(), CommandWord(cl.command), lock,
                              cl.command == Command::Quit ? kQuitTimeoutMs : kAnswerTimeoutMs);
    switch (r.status) {
    case HandOverResult::Delivered:
        print(r.exitCode == 0 ? stdout : stderr, QString::fromUtf8(r.text));
        return r.exitCode;
    case HandOverResult::Failed:
        print(stderr, "driftwall: " + r.error + '\n');
        return 1;
    case HandOverResult::NoRunningCopy:
        break;
    }
    if (cl.command == Command::Start || cl.command == Command::Show)
        return std::nullopt;
    print(stderr, QStringLiteral("Driftwall is not running.\n"));
    return 1;
}

CommandService::CommandService(DriftwallApplication& application)
    : server_(std::make_unique<InstanceServer>()) {
    TfMain* main = application.mainWindow();
    if (!main)
        return;
    TRemoteControl::Window window;
    window.show = [main] {
        main->TrayIconDblClick();
    };
    window.shown = [main] {
        return main->isVisible();
    };
    window.text = [main](int slot) {
        return main->Language().LangText[size_t(slot)];
    };
    WallpaperHost* host = application.wallpaperHost();
    window.paused = [host] {
        return host ? PauseReasonWords(host->pauseReasons()) : QString();
    };
    text_ = window.text;
    // After the answer has gone out: the close runs the program's normal end.
    window.quit = [main] {
        QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
    };
    control_ = std::make_unique<TRemoteControl>(main->scheduler(), std::move(window));
    server_->setHandler([this](const QByteArray& word) {
        const CommandReply reply = control_->runWord(word);
        if (reply.endsProgram)
            server_->stopListening();
        return InstanceServer::Answer{reply.exitCode, reply.text.toUtf8(), reply.endsProgram};
    });
}

CommandService::~CommandService() = default;

void CommandService::run(Command command) {
    if (control_)
        control_->run(command);
}

bool CommandService::listen() {
    const InstanceFolderChoice where = ChooseInstanceFolder();
    // Started from a menu, nobody reads standard error: what keeps commands away is said in a
    // notice, which holds up neither the start nor anything after it.
    auto tell = [this](const QString& text) {
        if (text_)
            Notice(text, CaptionDriftwall, MessageIcon::Warning);
    };
    QString error;
    if (!control_ || !server_->listen(where.folder, &error)) {
        print(stderr, "driftwall: " + error + '\n');
        if (text_)
            tell(text_(TextNoCommandSocket).arg(error));
        return false;
    }
    if (!where.refused.isEmpty() && text_)
        tell(text_(TextInstanceFolderRefused).arg(where.problem, where.folder));
    return true;
}

} // namespace dw
