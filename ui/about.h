#pragma once

#include <QColor>
#include <QDialog>
#include <QLabel>

class QPainter;

namespace dw {

class DriftwallApplication;
class TfMain;

// The strips that frame the banner windows.
inline const QColor AboutFrameColor = QColor(50, 68, 61);

// A vertical gradient drawn in `steps` bands from `from` (top) to `to` (bottom).
void PaintStepGradient(QPainter& p, const QRect& rect, const QColor& from, const QColor& to, int steps);

// A label that opens an address: underlined while the mouse is over it, reachable with Tab and
// opened with Enter or Space as well as a click.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The about window: banner, logo, two lines of the current language and our addresses (from
// links.ini: the maker's page, the support mail in link5, the home page link0, the logo's link4).
// It lives as long as the main window and is only hidden when closed.
class TfAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfAbout(TfMain& main);

    // The texts of the main window's current language (also while hidden).
    void ApplyAboutTexts();
    // Centred on the main window, modal; returns when it is hidden again.
    void ShowModal();
    // Places it in the centre of the main window.
    void centreOnMain();

    void bOKMouseEnter();
    void bOKMouseExit();
    void LMDLabel5MouseEnter(QLabel* link);
    void LMDLabel5MouseExit(QLabel* link);

    // The support mail address of link5 as shown ("mailto:" and any query taken off).
    static QString SupportMailAddress();

    // The layout's scale: the designed sizes follow the system font.
    double scale() const { return scale_; }

    QLabel* Image1;
    QLabel* Image2;
    QLabel* LMDLabel1;
    QLabel* LMDLabel2;
    LinkLabel* LMDLabel7;
    QLabel* LMDLabel8;
    LinkLabel* LMDLabel6;
    QLabel* LMDLabel4;
    LinkLabel* LMDLabel5;
    QLabel* bOK;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int px(double designed) const;
    TfMain& main_;
    double scale_ = 1.0;
};

// Plugs the splash and the about window into the start-up.
void InstallStartWindows(DriftwallApplication& app);

} // namespace dw
