/*
 * Builds the image-list page and paints its picture preview. The constructor lays out the buttons,
 * the two list views, the preview and the menus, mostly without texts. applyLanguage(),
 * setListGlyphs(), setPictureGlyphs() and updateRemoveButton() fill in captions, tool-tips and
 * glyphs afterwards and can be run again, since they only overwrite. Both views show row models
 * handed in from outside, and the column captions are written into those same models. Commands are
 * not handled here: the widgets are public members for other code to connect, and the connections
 * made here only open the two context menus.
 */
#include "ui/pages/imagelistspage.h"

#include "core/rowmodel.h"
#include "ui/language.h"
#include "ui/pages/listview.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace dw {

namespace {

// A picture row shows its file name first, so that the pictures of one folder can be told apart;
// the folder follows and the whole path is the tool-tip. The row's caption stays
// the full path, as the list file holds it.
class PictureNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Only the drawn text changes. "/home/a/b.jpg" has its last slash at 7, so mid(8) gives
    // "b.jpg" and left(7) gives "/home/a", joined by a dash. A name without a slash is shown as it
    // is. Code that reads the model still gets the full path.
    QString displayText(const QVariant& value, const QLocale&) const override {
        const QString path = value.toString();
        const int slash = path.lastIndexOf('/');
        return slash < 0 ? path : path.mid(slash + 1) + QStringLiteral("  \u2014  ") + path.left(slash);
    }
    // The base call fills the option's text through displayText(). Cutting in the middle then
    // keeps both the file name at the start and the last folder at the end readable in a narrow
    // column.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip) {
            // The text is read straight from the model, bypassing displayText(), so the tip shows
            // the path in its original order. Returning true ends the handling, and the base class
            // does not put up a tip of its own.
            QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

} // namespace

// The picture is kept outside QLabel and so gives the layout no size hint. The minimum and the
// expanding policy decide the size instead, whatever the picture's dimensions are.
PreviewImage::PreviewImage(QWidget* parent) : QLabel(parent) {
    setMinimumSize(60, 60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// QImage shares its data, so storing it copies no pixels. A null image has the same effect as
// clearPicture(): the caption shows again.
void PreviewImage::setPicture(const QImage& image) {
    image_ = image;
    update();
}

void PreviewImage::clearPicture() {
    image_ = QImage();
    update();
}

// The caption is kept while a picture covers it and appears once the picture is cleared.
void PreviewImage::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

// QLabel's own painting is not called, so a text or pixmap set through the QLabel interface would
// not appear. The aspect ratio is not kept: an 800x600 picture in a 300x300 panel is drawn
// 300x300.
void PreviewImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), image_); // stretched, as the preview shows it
        return;
    }
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, caption_);
}

// The signal is sent with or without a picture and for whichever button was double-clicked, so a
// receiver that needs a picture must check hasPicture() itself.
void PreviewImage::mouseDoubleClickEvent(QMouseEvent* e) {
    QLabel::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

// Widgets and menus have this page as their ancestor and are deleted with it. The two models are
// not taken over, and each view also uses its model's own selection model, so a selection made
// through the model shows in the view.
ImageListsPage::ImageListsPage(RowModel* lists, RowModel* pictures, QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    p2articlelabel = new TitleLabel(this);
    v->addWidget(p2articlelabel);

    auto* bar = new PageToolBar(this);
    pilTB = bar;
    pilbApplay = bar->addButton("pilbApplay");
    bar->addGap();
    pilbCreate = bar->addButton("pilbCreate");
    pilbAdd = bar->addButton("pilbAdd");
    pilbRemove = bar->addButton("pilbRemove");
    pilbDelete = bar->addButton("pilbDelete");
    bar->addGap();
    pilbDownload = bar->addButton("pilbDownload", 45);
    bar->finish();
    v->addWidget(pilTB);

    LMDGlyphLabel2 = new CaptionStrip(this);
    v->addWidget(LMDGlyphLabel2);

    lvILists = new ReportView(lists, true, this);
    lvILists->setObjectName("lvILists");
    // The fixed height leaves extra window height to the lower part, which is added with a stretch
    // of 1.
    lvILists->setFixedHeight(104);
    // This replaces the NoEditTriggers set by ReportView. SelectedClicked is narrowed further in
    // ReportView::edit(), which lets it through only for a slow second click on the same row.
    lvILists->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    v->addWidget(lvILists);
    pilILPM = new QMenu(this);
    pilILPM1 = pilILPM->addAction(QString());
    pilILPM2 = pilILPM->addAction(QString());
    pilILPM3 = pilILPM->addAction(QString());
    pilILPM4 = pilILPM->addAction(QString());
    // For a scroll area the requested position is in viewport coordinates, so it is mapped through
    // viewport(). Mapping it through the view itself would place the menu too high by the header's
    // height.
    lvILists->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvILists, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pilILPM->popup(lvILists->viewport()->mapToGlobal(p)); });
    pilbRemPM = new QMenu(this);
    pilbRemPM1 = pilbRemPM->addAction(QString());
    pilbRemPM2 = pilbRemPM->addAction(QString());

    p22articlelabel = new TitleLabel(this);
    v->addWidget(p22articlelabel);

    auto* lower = new QHBoxLayout();
    lower->setContentsMargins(0, 2, 0, 0);
    lower->setSpacing(3);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    column->setContentsMargins(2, 2, 0, 0);
    // The button and label pointers are passed by reference, so each call sets the page's members.
    // The calls run in the order shown from top to bottom, and the fixed words stand only until
    // applyLanguage() replaces them.
    auto picture = [&](GlyphButton*& button, QLabel*& label, const char* name, const char* fixed) {
        button = new GlyphButton(24, this);
        button->setObjectName(name);
        label = new QLabel(fixed, this);
        label->setObjectName("SmallButtonLabel");
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * 0.75);
        label->setFont(f);
        label->setFixedWidth(34);
        column->addWidget(button, 0, Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
        column->addSpacing(2);
    };
    picture(pilbIFAdd, Label3, "pilbIFAdd", "ADD.");
    picture(pilbIFRemove, Label4, "pilbIFRemove", "DEL");
    picture(pilbIFWallPaper, Label5, "pilbIFWallPaper", "SET");
    picture(pilbIFMoveUp, Label1, "pilbIFMoveUp", "UP");
    picture(pilbIFMoveDown, Label2, "pilbIFMoveDown", "DOWN");
    column->addStretch(1);
    lower->addLayout(column);

    lvILFiles = new ReportView(pictures, false, this);
    lvILFiles->setObjectName("lvILFiles");
    lvILFiles->setMinimumWidth(297);
    // The view does not take ownership of a column delegate, so the view is made its parent.
    // Column 1 keeps the default delegate.
    lvILFiles->setItemDelegateForColumn(0, new PictureNameDelegate(lvILFiles));
    lvILFiles->setTextElideMode(Qt::ElideMiddle);
    // The names take what the window gives; the size column what its texts need.
    lvILFiles->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvILFiles->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Undoes the clickable headers set by ReportView: row order here is changed by moving pictures
    // up and down, not by a header click.
    lvILFiles->horizontalHeader()->setSectionsClickable(false);
    lower->addWidget(lvILFiles, 1);
    pilIFPM = new QMenu(this);
    pilIFPM0 = pilIFPM->addAction(QString());
    pilIFPM1 = pilIFPM->addAction(QString());
    pilIFPM2 = pilIFPM->addAction(QString());
    pilIFPM3 = pilIFPM->addAction(QString());
    pilIFPM4 = pilIFPM->addAction(QString());
    pilIFPM5 = pilIFPM->addAction(QString());
    lvILFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvILFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pilIFPM->popup(lvILFiles->viewport()->mapToGlobal(p)); });

    pPrewiev = new QFrame(this);
    pPrewiev->setObjectName("pPrewiev");
    pPrewiev->setFrameShape(QFrame::StyledPanel);
    auto* pv = new QVBoxLayout(pPrewiev);
    pv->setContentsMargins(1, 1, 1, 1);
    pv->setSpacing(0);
    p23articlelabel = new TitleLabel(pPrewiev);
    pv->addWidget(p23articlelabel);
    pilprewIMage = new PreviewImage(pPrewiev);
    pv->addWidget(pilprewIMage, 1);
    // List and preview share the spare width equally, but the list never gets narrower than its
    // 297 pixel minimum.
    lower->addWidget(pPrewiev, 1);
    v->addLayout(lower, 1);
}

QList<GlyphButton*> ImageListsPage::buttons() const {
    return {pilbApplay, pilbCreate,   pilbAdd,         pilbRemove,   pilbDelete,    pilbDownload,
            pilbIFAdd,  pilbIFRemove, pilbIFWallPaper, pilbIFMoveUp, pilbIFMoveDown};
}

// pilbRemove is left out because its glyph depends on the state passed to updateRemoveButton().
void ImageListsPage::setListGlyphs() {
    pilbApplay->setGlyph("IDB_BITMAP6");
    pilbAdd->setGlyph("IDB_BITMAP7");
    pilbCreate->setGlyph("IDB_BITMAP5");
    pilbDelete->setGlyph("IDB_BITMAP10");
    pilbDownload->setGlyph("IDB_BITMAP8");
}

void ImageListsPage::setPictureGlyphs() {
    pilbIFAdd->setGlyph("IDB_BITMAP13");
    pilbIFRemove->setGlyph("IDB_BITMAP14");
    pilbIFWallPaper->setGlyph("IDB_BITMAP15");
    pilbIFMoveUp->setGlyph("IDB_BITMAP17");
    pilbIFMoveDown->setGlyph("IDB_BITMAP18");
}

// Glyph and tool-tip change together: slot 92 when recycledLists is true, slot 87 otherwise.
void ImageListsPage::updateRemoveButton(const TLanguage& lang, bool recycledLists) {
    pilbRemove->setGlyph(recycledLists ? "IDB_BITMAP11" : "IDB_BITMAP12");
    pilbRemove->setToolTip(lang.LangText[recycledLists ? 92 : 87]);
}

// The texts are picked by slot number, up to 111, so the language table must reach that far.
void ImageListsPage::applyLanguage(const TLanguage& lang, bool recycledLists) {
    const auto& t = lang.LangText;
    p2articlelabel->setText(":: " + t[59] + "::");
    LMDGlyphLabel2->setText("  " + t[12]);
    p22articlelabel->setText(":: " + t[63] + " ::");
    p23articlelabel->setText(":: " + t[64] + "::");
    for (int c = 0; c < 3; ++c)
        lvILists->rowModel()->setHeaderCaption(c, t[71 + c]);
    for (int c = 0; c < 2; ++c)
        lvILFiles->rowModel()->setHeaderCaption(c, t[74 + c]);
    pilprewIMage->setCaption(t[76]);
    // Slots 21 to 25 follow the button column from top to bottom; the label numbers do not.
    Label3->setText(t[21]);
    Label4->setText(t[22]);
    Label5->setText(t[23]);
    Label1->setText(t[24]);
    Label2->setText(t[25]);
    pilbApplay->setToolTip(t[85]);
    pilbAdd->setToolTip(t[86]);
    pilbDelete->setToolTip(t[88]);
    pilbCreate->setToolTip(t[89]);
    pilbDownload->setToolTip(t[91]);
    // The entries reuse the tool-tip slots of the buttons. The third stays at slot 87 even while
    // pilbRemove shows slot 92.
    pilILPM1->setText(NoAccel(t[89]));
    pilILPM2->setText(NoAccel(t[86]));
    pilILPM3->setText(NoAccel(t[87]));
    pilILPM4->setText(NoAccel(t[88]));
    pilbRemPM1->setText(NoAccel(t[110]));
    pilbRemPM2->setText(NoAccel(t[111]));
    pilbIFAdd->setToolTip(t[93]);
    pilbIFRemove->setToolTip(t[94]);
    pilbIFWallPaper->setToolTip(t[95]);
    pilbIFMoveUp->setToolTip(t[97]);
    pilbIFMoveDown->setToolTip(t[98]);
    pilIFPM0->setText(NoAccel(t[93]));
    pilIFPM1->setText(NoAccel(t[94]));
    pilIFPM2->setText(NoAccel(t[95]));
    // Slot 96 belongs to the one entry that has no button beside the list.
    pilIFPM3->setText(NoAccel(t[96]));
    pilIFPM4->setText(NoAccel(t[97]));
    pilIFPM5->setText(NoAccel(t[98]));
    // Only the description is translated. The part after the bar holds the patterns, separated by
    // semicolons, which is not Qt's own filter form, so it needs converting before a Qt dialog can
    // use it.
    listOpenFilter = t[106] + " (*.lst)|*.lst";
    pictureOpenFilter = t[107] + " (*.bmp, *.jpg, *.jpeg)|*.bmp;*.jpg;*.jpeg";
    updateRemoveButton(lang, recycledLists);
}

} // namespace dw
