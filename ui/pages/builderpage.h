#pragma once

#include "player/playerwidget.h"
#include "themes/builder.h"

#include <QColor>
#include <QFrame>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QComboBox;
class QProgressBar;
class QThread;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace dw {

class ColorBox;
class FileNameEdit;
class RowModel;
class TLanguage;
class TitleLabel;

// The movie preview inside the builder's frame (the Flash control of the classic builder).
using BuilderPlayer = PlayerWidget;

// Page 3: builds a theme package from a movie and an optional background picture.
class BuilderPage : public QWidget {
    Q_OBJECT
public:
    explicit BuilderPage(QWidget* parent = nullptr);
    // A package still being packed is given up: the work folder is emptied at the end.
    ~BuilderPage() override;

    // What the page works with: the texts, the themes view a new package is listed in, the desktop
    // size and the way to the theme page.
    void setContext(const TLanguage* lang, RowModel* themes, std::function<QSize()> screenSize,
                    std::function<void(int)> showPage);

    // The preview reset and the labels that depend on the language and the screen.
    void applyLanguage(const TLanguage& lang, int screenWidth, int screenHeight);
    void sizeFrame();
    void updateAlignLabel(const TLanguage& lang, int screenWidth, int screenHeight);
    // The movie frame's fill, shown against the preview area.
    void setFrameColor(const QColor& c);
    QColor frameColor() const { return frameColor_; }
    QColor areaColor() const;
    // The colour text of the chosen colour, "#RRGGBB".
    QString colourText() const;

    // --- handlers
    void foeffileChange();
    void cbqualityChange();
    void cebgcolorChange();
    void fobgimgChange();
    void RxSpinEdit1Change();
    // A pointer move over the preview area, the picture or the frame; `pos` in `source`'s coordinates.
    void Panel7MouseMove(QObject* source, QPoint pos, Qt::MouseButtons buttons);
    void bcreateClick(); // BuildTheme
    // The question asked before an installed package of the same name is replaced; true to replace.
    std::function<bool(const QString& question)> confirmReplace;
    // Whether a package is being packed; it is packed on a thread of its own.
    bool isPacking() const { return packing_ != nullptr; }
    // Called on the packing thread at each step it reports, before the page hears of it; `stopped`
    // tells whether the page has asked it to stop.
    std::function<void(double done, const std::function<bool()>& stopped)> onPackingStep;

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
    BuilderPlayer* ShockwaveFlash1;
    QLabel* lbalign;
    QLabel* lbminihelp;
    QLabel* lbnote;
    QPushButton* bcreate;
    QProgressBar* packProgress;

signals:
    // A package was packed, given up or failed; the page has done what follows.
    void packingEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setAccessibleNames(const TLanguage& lang);
    void message(const QString& text);
    void packingStepped(int percent);
    void finishPacking();
    void updateCreateEnabled();

    struct Packing {
        ThemeBuild build;
        bool replacing = false;
        std::atomic_bool stop{false};
        BuildResult result = BuildResult::Stopped;
        std::exception_ptr failure;
        QThread* thread = nullptr;
    };
    std::unique_ptr<Packing> packing_;
    void finishBuild(const Packing& p);

    QColor frameColor_;
    const TLanguage* lang_ = nullptr;
    RowModel* themes_ = nullptr;
    std::function<QSize()> screenSize_;
    std::function<void(int)> showPage_;
};

} // namespace dw
