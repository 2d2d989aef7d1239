#pragma once

#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

namespace dw {

// Lets a page load local files only below its allowed folders (a folder or a single file each),
// plus data: and blob: URLs; everything else (other files, http, https, ws, ftp, ...) is refused.
class UrlGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit UrlGuard(const QStringList& allowed, QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    bool allows(const QUrl& url) const;
    const QStringList& roots() const { return roots_; }

private:
    QStringList roots_; // canonical, without a trailing slash
};

// Flash quality words (Flash's own names, any case) as Ruffle takes them.
QString RuffleQuality(const QString& flashQuality);

// The engine's profile for one theme, shared by all of its pages and nothing else. Its guard sees
// everything the engine loads for it, whatever asks: pages, frames, dedicated, shared and service
// workers, and Ruffle's own files. Off the record with its cache in memory: nothing reaches the
// disk, and what a theme stores goes with its profile, so the next theme finds none of it.
class ThemeProfile : public QWebEngineProfile {
    Q_OBJECT
public:
    // `allowed`: the folders (or files) the theme may read; Ruffle's folder is added.
    explicit ThemeProfile(const QStringList& allowed, QObject* parent = nullptr);
    ~ThemeProfile() override;
    const UrlGuard& guard() const { return *guard_; }

private:
    UrlGuard* guard_;
};

// A theme's profile as its pages hold it: it goes when the last of them has gone.
using ThemeProfilePtr = std::shared_ptr<ThemeProfile>;
ThemeProfilePtr MakeThemeProfile(const QStringList& allowed);

// A theme's page: outside input. Ruffle is injected and plays Flash markup by itself, on its own,
// without a splash or a button to press; the page may read its allowed folders and Ruffle's files
// and nothing else, reaches no network, opens no windows, gets no permission, and its dialogs do
// not block.
class ThemePage : public QWebEnginePage {
    Q_OBJECT
public:
    // `profile`: the theme's, which the page keeps until it has gone itself. `quality`: the quality
    // for movies whose markup names none (Flash's words), empty for Ruffle's default.
    explicit ThemePage(ThemeProfilePtr profile, const QString& quality = QString(),
                       QObject* parent = nullptr);
    // A page with a profile of its own, which may read `allowed` besides Ruffle's files.
    ThemePage(const QStringList& allowed, const QString& quality = QString(), QObject* parent = nullptr);

    const UrlGuard& guard() const { return guard_; }
    // Stops or restarts every movie of the page, and freezes or wakes the page with it. A frozen
    // page runs no script at all; the engine only allows it while the page is not visible.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // At most `fps` animation frames a second (0: as many as the page asks for). Takes effect with
    // the next load.
    void setFrameRateCap(int fps);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& origin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    const UrlGuard& guard_;
    QString quality_;
    bool paused_ = false;
};

} // namespace dw
