#include "player/playerwidget.h"

#include "player/themepage.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace dw {

namespace {

QString htmlAttribute(const QString& s) {
    return s.toHtmlEscaped();
}

} // namespace

PlayerWidget::PlayerWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
}

PlayerWidget::~PlayerWidget() {
    // The page goes before the view it is shown in.
    if (view_)
        delete view_->page();
}

ThemePage* PlayerWidget::page() const {
    return view_ ? qobject_cast<ThemePage*>(view_->page()) : nullptr;
}

void PlayerWidget::setMovie(const QString& path) {
    movie_ = path;
    reload();
}

void PlayerWidget::setQuality2(const QString& word) {
    if (word == quality2_)
        return;
    quality2_ = word;
    if (!movie_.isEmpty())
        reload();
}

void PlayerWidget::setBackgroundColour(const QColor& colour) {
    if (colour == background_)
        return;
    background_ = colour;
    if (!movie_.isEmpty())
        reload();
}

void PlayerWidget::reload() {
    if (view_) {
        ThemePage* old = page();
        view_->setPage(nullptr);
        delete old;
    }
    if (movie_.isEmpty()) {
        // Stopped: the web engine's page and its process go; the view stays for the next movie.
        if (view_)
            view_->hide();
        return;
    }
    if (!view_) {
        view_ = new QWebEngineView(this);
        view_->setFocusPolicy(Qt::NoFocus);
        view_->setContextMenuPolicy(Qt::NoContextMenu);
        view_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(view_);
    }
    // The movie plays from a small page of our own beside nothing else: the page may read the
    // movie file and Ruffle, no other file of the movie's folder.
    frameDir_ = std::make_unique<QTemporaryDir>();
    const QString movie = QFileInfo(movie_).absoluteFilePath();
    const QString url = QUrl::fromLocalFile(movie).toString(QUrl::FullyEncoded);
    const QString q = RuffleQuality(quality2_);
    const QString html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
        "html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden;background:transparent}"
        "embed{display:block;width:100%;height:100%}</style></head><body>"
        "<embed type=\"application/x-shockwave-flash\" src=\"" +
        htmlAttribute(url) + "\" quality=\"" + q + "\"" +
        (background_.isValid() ? " bgcolor=\"" + background_.name(QColor::HexRgb) + "\"" : QString()) +
        " menu=\"false\" width=\"100%\" height=\"100%\">" + "</body></html>";
    const QString frame = frameDir_->path() + "/movie.htm";
    QFile f(frame);
    if (!frameDir_->isValid() || !f.open(QIODevice::WriteOnly) || f.write(html.toUtf8()) < 0) {
        emit movieLoaded(false);
        return;
    }
    f.close();
    auto* p = new ThemePage({frame, movie}, quality2_, view_);
    p->setBackgroundColor(Qt::transparent);
    connect(p, &QWebEnginePage::loadFinished, this, &PlayerWidget::movieLoaded);
    view_->setPage(p);
    view_->show();
    p->load(QUrl::fromLocalFile(frame));
}

} // namespace dw
