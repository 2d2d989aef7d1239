#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>

class QTemporaryDir;
class QWebEngineView;

namespace dw {

class ThemePage;

// Plays one Flash movie inside a widget: the theme builder's preview. The web engine starts with
// the first movie, not before. The movie does not take the pointer or the keyboard, so the widget
// that holds the player gets the pointer moves over it (the builder drags its frame with them).
class PlayerWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlayerWidget(QWidget* parent = nullptr);
    ~PlayerWidget() override;

    // The movie file's path; an empty path stops the player. A file that does not exist shows
    // nothing.
    void setMovie(const QString& path);
    QString movie() const { return movie_; }
    // The quality word as the builder's list shows it (Flash's names: Low, Medium, High, Best,
    // AutoLow, AutoHigh, any case); kept as given, the movie plays with it.
    void setQuality2(const QString& word);
    QString quality2() const { return quality2_; }
    // The colour behind the movie, as a theme's markup gives it (its bgcolor); invalid: the movie's
    // own.
    void setBackgroundColour(const QColor& colour);
    QColor backgroundColour() const { return background_; }

    // The page playing the movie, null while stopped (tests).
    ThemePage* page() const;

signals:
    // The movie's page has loaded (ok false: it could not be shown).
    void movieLoaded(bool ok);

private:
    void reload();

    QString movie_;
    QString quality2_ = QStringLiteral("High");
    QColor background_;
    QWebEngineView* view_ = nullptr;
    std::unique_ptr<QTemporaryDir> frameDir_;
};

} // namespace dw
