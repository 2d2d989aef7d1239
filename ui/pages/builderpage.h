#pragma once

#include <QColor>
#include <QFrame>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace dw {

class ColorBox;
class FileNameEdit;
class TLanguage;
class TitleLabel;

// The movie preview inside the builder's frame: a Flash player with the two properties it is
// driven by. It shows which movie is loaded until the web engine plays it.
class FlashPreview : public QFrame {
    Q_OBJECT
public:
    explicit FlashPreview(QWidget* parent = nullptr);
    QString Movie() const { return movie_; }
    void setMovie(const QString& path);
    QString Quality2() const { return quality_; }
    void setQuality2(const QString& quality) { quality_ = quality; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString movie_;
    QString quality_;
};

// Page 3: builds a theme package from a movie and an optional background picture.
class BuilderPage : public QWidget {
    Q_OBJECT
public:
    explicit BuilderPage(QWidget* parent = nullptr);

    // The preview reset and the labels that depend on the language and the screen.
    void applyLanguage(const TLanguage& lang, int screenWidth, int screenHeight);
    void sizeFrame();
    void updateAlignLabel(const TLanguage& lang, int screenWidth, int screenHeight);
    // The movie frame's fill, shown against the preview area.
    void setFrameColor(const QColor& c);
    QColor frameColor() const { return frameColor_; }

    QString BackgroundPicture;
    QPoint lastMousePos;

    TitleLabel* p4articlelabel;
    QLabel* lbffile;
    FileNameEdit* foeffile;
    QLabel* lbbgcolor;
    ColorBox* cebgcolor;
    QLabel* lbbgimg;
    FileNameEdit* fobgimg;
    QLabel* lbname;
    QLineEdit* edname;
    QLabel* lbauthor;
    QLineEdit* edauthor;
    QLabel* lbdescription;
    QPlainTextEdit* meDescription;
    QLabel* lbquality;
    QComboBox* cbquality;
    QLabel* lbw;
    QSpinBox* RxSpinEdit1;
    QLabel* lbh;
    QSpinBox* RxSpinEdit2;
    QFrame* Panel6;
    QLabel* Image1;
    QFrame* panel7;
    FlashPreview* ShockwaveFlash1;
    QLabel* lbalign;
    QLabel* lbminihelp;
    QLabel* lbnote;
    QPushButton* bcreate;

private:
    QColor frameColor_;
};

} // namespace dw
