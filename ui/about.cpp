/*
 * Draws the frameless about window in code, with clickable labels in place of buttons. The
 * constructor builds the layout at a scale taken from the system font but leaves the labels blank,
 * so ApplyAboutTexts has to run before the window is shown, and again when the language changes.
 * Clicks arrive on two paths: the link labels emit a signal, while the logo and the OK label are
 * watched through the dialog's event filter. Both paths to an address end in one helper that
 * ignores empty strings. InstallStartWindows hands the window and the splash to the application as
 * callbacks, which startUp tests and calls, so it must run before startUp.
 */
#include "ui/about.h"

#include "core/options.h"
#include "platform/shell.h"
#include "resources/icons.h"
#include "ui/application.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/splash.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dw {

namespace {

// The designed sizes.
constexpr int kWidth = 330;
constexpr int kHeight = 233;
constexpr int kBanner = 64;
// Banner and fill add up to the designed height (64 + 169 = 233), so the gradient begins where the
// banner ends.
constexpr int kFill = 169;
const QColor kDesktop(58, 110, 165);
const QColor kOkColor(19, 110, 148);     // 9727507
const QColor kOkHoverColor(16, 84, 114); // 7492624

void setBackground(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void openAddress(const QString& address) {
    // Nothing to open behind an empty link; a failure of the shell is not reported.
    if (!address.isEmpty())
        ShellOpen(address);
}

} // namespace

// Each band's bottom is computed by the same formula as the next band's top, so integer rounding
// leaves neither gaps nor overlaps. With a height of 169 and 50 steps the first edges are 0, 3, 6
// and 10, and the last is exactly 169. A step count of zero or less paints nothing.
void PaintStepGradient(QPainter& p, const QRect& rect, const QColor& from, const QColor& to, int steps) {
    for (int i = 0; i < steps; ++i) {
        const auto mix = [&](int a, int b) {
            // Dividing by steps - 1 makes the last band exactly the end colour; the max keeps a
            // single step from dividing by zero, and it then paints the start colour.
            return a + (b - a) * i / std::max(1, steps - 1);
        };
        const int top = rect.top() + rect.height() * i / steps;
        const int bottom = rect.top() + rect.height() * (i + 1) / steps;
        p.fillRect(
            QRect(rect.left(), top, rect.width(), bottom - top),
            QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue())));
    }
}

// ---------------------------------------------------------------------------------------------

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setTextFormat(Qt::PlainText);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    // The underline is done by the about window, so in any other window the label still works but
    // is not underlined.
    if (auto* about = qobject_cast<TfAbout*>(window()))
        about->LMDLabel5MouseEnter(this);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    if (auto* about = qobject_cast<TfAbout*>(window()))
        about->LMDLabel5MouseExit(this);
    QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the label cancels the click, as with a normal button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        // The key ends here; passing it on would let it travel up to the dialog as well.
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (hasFocus()) {
        // The keyboard's place, without touching the font (the underline belongs to the mouse).
        QPainter p(this);
        QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        p.setPen(pen);
        // With a one-pixel pen drawRect reaches one pixel past the rectangle's width and height,
        // so it is shrunk to keep the right and bottom edges inside the label.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---------------------------------------------------------------------------------------------

TfAbout::TfAbout(TfMain& main) : QDialog(&main), main_(main) {
    setObjectName("fAbout");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The designed layout was drawn for an 8-point system font with 13-pixel lines.
    scale_ = std::max(1.0, QFontMetricsF(QApplication::font()).height() / 13.0);
    // A font sized in pixels reports -1 points, which the lower bound turns into 1.0. A 10-point
    // font gives 1.25, so the labels become 10 points and the links 8.75.
    const double points = std::max(1.0, QApplication::font().pointSizeF() / 8.0);
    // px() reads scale_, so the scale has to be set before this and every later measurement.
    setFixedSize(px(kWidth), px(kHeight));
    setBackground(this, kDesktop);

    QFont plain("Arial");
    plain.setBold(true);
    plain.setPointSizeF(8 * points);
    QFont link = plain;
    link.setPointSizeF(7 * points);
    const QColor text = QApplication::palette().color(QPalette::Base); // the window colour
    const QColor linkText = QApplication::palette().color(QPalette::ToolTipBase);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setScaledContents(true);
    Image1->setPixmap(Banner());
    Image1->setGeometry(0, 0, width(), px(kBanner));

    Image2 = new QLabel(this);
    Image2->setObjectName("Image2");
    Image2->setScaledContents(true);
    Image2->setPixmap(Logo());
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setGeometry(px(2), px(64), px(105), px(81));
    Image2->installEventFilter(this);

    // Gives a label its name, font, colour and place, and lets it run to 4 designed pixels before
    // the right edge. It returns the pointer it was given, which is why the casts back to
    // LinkLabel below are valid.
    auto label = [&](const char* name, int x, int y, const QFont& font, const QColor& color, QLabel* l) {
        l->setObjectName(name);
        l->setFont(font);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
        l->setTextFormat(Qt::PlainText);
        l->move(px(x), px(y));
        l->resize(width() - px(x) - px(4), QFontMetrics(font).height() + 2);
        return l;
    };
    LMDLabel1 = label("LMDLabel1", 112, 64, plain, text, new QLabel(this));
    LMDLabel2 = label("LMDLabel2", 112, 80, plain, text, new QLabel(this));
    LMDLabel7 = static_cast<LinkLabel*>(label("LMDLabel7", 112, 96, link, linkText, new LinkLabel(this)));
    LMDLabel8 = label("LMDLabel8", 113, 112, plain, text, new QLabel(this));
    LMDLabel6 = static_cast<LinkLabel*>(label("LMDLabel6", 113, 128, link, linkText, new LinkLabel(this)));
    LMDLabel4 = label("LMDLabel4", 8, 168, plain, text, new QLabel(this));
    LMDLabel5 = static_cast<LinkLabel*>(label("LMDLabel5", 8, 184, link, linkText, new LinkLabel(this)));
    bOK = label("bOK", 267, 205, plain, text, new QLabel(this));
    // Replaces the full-width size the helper has just set with the button's own.
    bOK->setGeometry(px(267), px(205), px(54), px(21));
    bOK->setAlignment(Qt::AlignCenter);
    bOK->setFrameStyle(QFrame::Panel | QFrame::Raised);
    bOK->setFocusPolicy(Qt::StrongFocus);
    bOK->setCursor(Qt::PointingHandCursor);
    setBackground(bOK, kOkColor);
    bOK->installEventFilter(this);

    // The addresses are read at the moment of the click, not captured here.
    connect(LMDLabel5, &LinkLabel::clicked, this, [] { openAddress(Links[0]); });
    connect(LMDLabel7, &LinkLabel::clicked, this, [] { openAddress(MakerLink); });
    connect(LMDLabel6, &LinkLabel::clicked, this, [] {
        const QString mail = SupportMailAddress();
        openAddress(mail.isEmpty() ? QString() : "mailto:" + mail);
    });
    setTabOrder(bOK, LMDLabel7);
    setTabOrder(LMDLabel7, LMDLabel6);
    setTabOrder(LMDLabel6, LMDLabel5);
    // Focus given to the dialog goes to bOK, so Enter or Space closes the window from there.
    setFocusProxy(bOK);
}

int TfAbout::px(double designed) const {
    return int(std::lround(designed * scale_));
}

void TfAbout::ApplyAboutTexts() {
    const auto& t = main_.Language().LangText;
    setWindowTitle(t[153]);
    LMDLabel1->setText(t[154]);
    LMDLabel2->setText(t[155]);
    LMDLabel4->setText(t[382]);
    LMDLabel8->setText(t[383]);
    bOK->setText(t[384]);
    bOK->setAccessibleName(t[384]);
    Image2->setAccessibleName(t[385]);
    // links.ini is read before the window exists; it is shown here so that every text is set in
    // one place.
    const QString mail = SupportMailAddress();
    // The mail is shown bare; the click handler puts "mailto:" back in front.
    const std::pair<LinkLabel*, QString> links[] = {
        {LMDLabel7, MakerLink}, {LMDLabel6, mail}, {LMDLabel5, Links[0]}};
    for (const auto& [l, text] : links) {
        l->setText(text);
        // Narrows each link to its text, so that the hand cursor, underline and click do not react
        // to the empty space beside it. A long address is still cut at the window's margin.
        l->resize(std::min(width() - l->x() - px(4), QFontMetrics(l->font()).horizontalAdvance(text) + 4),
                  l->height());
        l->setAccessibleName(text);
    }
    // A link that only holds a place leads nowhere: not offered.
    const bool maker = !IsPlaceholderLink(MakerLink);
    const bool writeTo = !mail.isEmpty() && !IsPlaceholderLink("mailto:" + mail);
    const bool home = !IsPlaceholderLink(Links[0]);
    LMDLabel7->setVisible(maker);
    LMDLabel6->setVisible(writeTo);
    LMDLabel5->setVisible(home);
    // Nor their captions, which would head nothing.
    LMDLabel8->setVisible(writeTo);
    LMDLabel4->setVisible(home);
    Image2->setToolTip(maker ? MakerLink : QString());
}

QString TfAbout::SupportMailAddress() {
    QString mail = Links[5].trimmed();
    if (mail.startsWith("mailto:", Qt::CaseInsensitive))
        mail = mail.mid(7);
    // For example "mailto:name@host?subject=x" loses its prefix and its query and becomes
    // "name@host". An empty result hides the mail line and its caption.
    mail = mail.section('?', 0, 0).trimmed();
    // A web page in its place is no address to write to.
    return mail.contains('@') && !mail.contains('/') && !mail.contains(':') ? mail : QString();
}

void TfAbout::centreOnMain() {
    // While the main window is hidden, for instance in the tray, the centre of its screen is used
    // instead.
    const QRect m = main_.isVisible() ? main_.frameGeometry() : main_.screen()->geometry();
    move(m.center() - QPoint(width() / 2, height() / 2));
}

void TfAbout::ShowModal() {
    centreOnMain();
    // A click closes the window with the mouse still over bOK, so the hover colour could otherwise
    // remain from the last showing.
    bOKMouseExit();
    exec();
}

void TfAbout::bOKMouseEnter() {
    setBackground(bOK, kOkHoverColor);
}

void TfAbout::bOKMouseExit() {
    setBackground(bOK, kOkColor);
}

void TfAbout::LMDLabel5MouseEnter(QLabel* link) {
    QFont f = link->font();
    f.setUnderline(true);
    link->setFont(f);
}

void TfAbout::LMDLabel5MouseExit(QLabel* link) {
    QFont f = link->font();
    f.setUnderline(false);
    link->setFont(f);
}

void TfAbout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The gradient goes first because the frame strips are painted over its edges.
    PaintStepGradient(p, QRect(0, height() - px(kFill), width(), px(kFill)), QColor(22, 122, 164),
                      QColor(16, 89, 120), 50);
    const int strip = px(3);
    p.fillRect(QRect(0, px(kBanner), strip, height() - px(kBanner)), AboutFrameColor);
    p.fillRect(QRect(width() - strip, px(kBanner), strip, height() - px(kBanner)), AboutFrameColor);
    p.fillRect(QRect(0, px(kBanner), width(), strip), AboutFrameColor);
}

void TfAbout::keyPressEvent(QKeyEvent* event) {
    // bOK is a plain label that leaves keys unhandled, so they arrive here; the links consume
    // their own Enter and Space.
    const bool onOk = focusWidget() == bOK;
    if (onOk &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        close();
        return;
    }
    QDialog::keyPressEvent(event); // Esc hides it
}

bool TfAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bOK) {
        if (event->type() == QEvent::Enter)
            bOKMouseEnter();
        else if (event->type() == QEvent::Leave)
            bOKMouseExit();
        else if (event->type() == QEvent::MouseButtonRelease)
            close();
    } else if (watched == Image2 && event->type() == QEvent::MouseButtonRelease &&
               !IsPlaceholderLink(Links[4])) {
        openAddress(Links[4]);
    }
    // The filter only watches: the base class lets the event go on to the label.
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

void InstallStartWindows(DriftwallApplication& app) {
    app.showSplash = [] {
        TfSplash::Run();
    };
    // The main window owns the dialog as its parent, so the raw pointer kept in its two callbacks
    // stays valid while that window lives.
    app.createAboutWindow = [](TfMain& main) {
        auto* about = new TfAbout(main);
        main.showAbout = [about] {
            about->ShowModal();
        };
        main.aboutTexts = [about] {
            about->ApplyAboutTexts();
        };
        about->ApplyAboutTexts();
    };
}

} // namespace dw
