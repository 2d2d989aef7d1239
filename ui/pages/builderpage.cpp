#include "ui/pages/builderpage.h"

#include "platform/files.h"
#include "ui/language.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dw {

namespace {

// The designed width of the builder's label column.
constexpr int kLabelWidth = 118;

} // namespace

FlashPreview::FlashPreview(QWidget* parent) : QFrame(parent) {}

void FlashPreview::setMovie(const QString& path) {
    movie_ = path;
    update();
}

void FlashPreview::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    if (movie_.isEmpty())
        return;
    QPainter p(this);
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    p.setFont(f);
    p.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWrapAnywhere,
               ExtractFileName(movie_));
}

BuilderPage::BuilderPage(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    p4articlelabel = new TitleLabel(this);
    v->addWidget(p4articlelabel);

    auto* body = new QWidget(this);
    auto* g = new QGridLayout(body);
    g->setContentsMargins(6, 6, 6, 6);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(3);
    v->addWidget(body, 1);

    lbffile = new QLabel(body);
    foeffile = new FileNameEdit(body);
    foeffile->setObjectName("foeffile");
    lbbgcolor = new QLabel(body);
    cebgcolor = new ColorBox(body);
    lbbgimg = new QLabel(body);
    fobgimg = new FileNameEdit(body);
    fobgimg->setFilter("JPG (JFIF JPEG)|*.jpg;*.jpeg");
    lbname = new QLabel(body);
    edname = new QLineEdit(body);
    lbauthor = new QLabel(body);
    edauthor = new QLineEdit(body);
    lbdescription = new QLabel(body);
    meDescription = new QPlainTextEdit(body);
    meDescription->setFixedHeight(44);
    lbquality = new QLabel(body);
    cbquality = new QComboBox(body);
    cbquality->addItems({"Low", "Autolow", "Autohigh", "Medium", "High", "Best"});
    lbw = new QLabel(body);
    RxSpinEdit1 = new QSpinBox(body);
    RxSpinEdit1->setRange(1, 100);
    RxSpinEdit1->setValue(50);
    lbh = new QLabel(body);
    RxSpinEdit2 = new QSpinBox(body);
    RxSpinEdit2->setRange(1, 100);
    RxSpinEdit2->setValue(50);

    // Left: what the theme is made of.
    int r = 0;
    auto row = [&](QLabel* label, QWidget* field) {
        label->setWordWrap(true);
        label->setMaximumWidth(kLabelWidth);
        field->setMinimumWidth(140);
        g->addWidget(label, r, 0);
        g->addWidget(field, r, 1);
        ++r;
    };
    row(lbffile, foeffile);
    row(lbbgimg, fobgimg);
    row(lbbgcolor, cebgcolor);
    row(lbname, edname);
    row(lbauthor, edauthor);
    lbdescription->setWordWrap(true);
    lbdescription->setMaximumWidth(kLabelWidth);
    g->addWidget(lbdescription, r, 0, Qt::AlignTop);
    g->addWidget(meDescription, r++, 1);
    row(lbquality, cbquality);
    auto* sizes = new QHBoxLayout();
    sizes->addWidget(lbw);
    sizes->addWidget(RxSpinEdit1);
    sizes->addSpacing(8);
    sizes->addWidget(lbh);
    sizes->addWidget(RxSpinEdit2);
    sizes->addStretch(1);
    g->addLayout(sizes, r++, 0, 1, 2);

    // Right: the screen in small, with the movie's frame that the user drags.
    auto* right = new QVBoxLayout();
    Panel6 = new QFrame(body);
    Panel6->setObjectName("Panel6");
    Panel6->setFrameShape(QFrame::Panel);
    Panel6->setFrameShadow(QFrame::Sunken);
    Panel6->setFixedSize(221, 137);
    Panel6->setAutoFillBackground(true);
    Image1 = new QLabel(Panel6);
    Image1->setGeometry(0, 0, 221, 137);
    Image1->setScaledContents(true);
    panel7 = new QFrame(Panel6);
    panel7->setObjectName("panel7");
    setFrameColor(Qt::white);
    auto* pl = new QVBoxLayout(panel7);
    pl->setContentsMargins(1, 1, 1, 1);
    ShockwaveFlash1 = new FlashPreview(panel7);
    pl->addWidget(ShockwaveFlash1);
    lbalign = new QLabel(body);
    lbminihelp = new QLabel(body);
    lbminihelp->setWordWrap(true);
    lbnote = new QLabel(body);
    lbnote->setWordWrap(true);
    right->addWidget(Panel6, 0, Qt::AlignHCenter);
    right->addWidget(lbalign);
    right->addWidget(lbminihelp);
    right->addWidget(lbnote);
    right->addStretch(1);
    g->addLayout(right, 0, 2, r, 1);

    bcreate = new QPushButton(body);
    bcreate->setObjectName("bcreate");
    bcreate->setMinimumWidth(110);
    g->addWidget(bcreate, r, 2, Qt::AlignRight);
    g->setColumnStretch(1, 1);
    g->setRowStretch(r + 1, 1);
    sizeFrame();
}

void BuilderPage::setFrameColor(const QColor& c) {
    frameColor_ = c;
    panel7->setStyleSheet(QString("QFrame#panel7 { border: 1px solid red; background: %1; }").arg(c.name()));
}

void BuilderPage::sizeFrame() {
    const int w = int(std::nearbyint(RxSpinEdit1->value() * Panel6->width() / 100.0));
    const int h = int(std::nearbyint(RxSpinEdit2->value() * Panel6->height() / 100.0));
    panel7->resize(w, h);
}

void BuilderPage::updateAlignLabel(const TLanguage& lang, int screenWidth, int screenHeight) {
    const int x = int(std::nearbyint(double(screenWidth) * panel7->x() / Panel6->width()));
    const int y = int(std::nearbyint(double(screenHeight) * panel7->y() / Panel6->height()));
    lbalign->setText(lang.LangText[170] + ": X=" + QString::number(x) + "  Y=" + QString::number(y));
}

void BuilderPage::applyLanguage(const TLanguage& lang, int screenWidth, int screenHeight) {
    const auto& t = lang.LangText;
    p4articlelabel->setText(":: " + t[61] + "::");
    // The preview starts black with a frame in the complementary colour.
    cebgcolor->setColor(Qt::black);
    QPalette pal = Panel6->palette();
    pal.setColor(QPalette::Window, Qt::black);
    Panel6->setPalette(pal);
    const QRgb area = pal.color(QPalette::Window).rgb() & 0xffffff;
    setFrameColor(QColor::fromRgb((~area ^ 5) & 0xffffff));
    sizeFrame();

    lbffile->setText(t[168]);
    lbbgcolor->setText(t[169]);
    lbquality->setText(t[171]);
    lbdescription->setText(t[172]);
    lbname->setText(t[173]);
    lbauthor->setText(t[174]);
    lbminihelp->setText(t[175]);
    bcreate->setText(NoAccel(t[176]));
    bcreate->setToolTip(t[176]);
    lbw->setText(t[177]);
    lbh->setText(t[178]);
    lbnote->setText(t[179]);
    lbbgimg->setText(t[180]);
    // The entries keep their order and values; only their names follow the language.
    for (int i = 0; i < cebgcolor->count() && i < 16; ++i)
        cebgcolor->setItemText(i, t[360 + i]);
    for (int i = 0; i < cbquality->count() && i < 6; ++i)
        cbquality->setItemText(i, t[376 + i]);
    foeffile->setFilter(t[105] + " (*.swf)|*.swf");
    // The label column is as wide as its longest label needs, up to the designed limit, so a
    // caption wraps only where it must.
    if (auto* grid = qobject_cast<QGridLayout*>(lbffile->parentWidget()->layout())) {
        int widest = 0;
        for (QLabel* l : {lbffile, lbbgimg, lbbgcolor, lbname, lbauthor, lbdescription, lbquality})
            widest = std::max(widest, l->fontMetrics().horizontalAdvance(l->text()) + 2);
        grid->setColumnMinimumWidth(0, std::min(widest, kLabelWidth));
    }
    updateAlignLabel(lang, screenWidth, screenHeight);
}

} // namespace dw
