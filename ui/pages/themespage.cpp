#include "ui/pages/themespage.h"

#include "core/rowmodel.h"
#include "player/themepreviews.h"
#include "player/webengine.h"
#include "themes/previews.h"
#include "ui/language.h"
#include "ui/pages/listview.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace dw {

namespace {

constexpr QSize kRowPreview(64, 48);
constexpr int kIconCannotBeShown = 5;

// The theme's preview in place of its style icon, once there is one; a theme that can never be
// shown keeps its icon that says so.
class PreviewDelegate : public QStyledItemDelegate {
public:
    PreviewDelegate(const ThemesPage* page, RowModel* model, QObject* parent)
        : QStyledItemDelegate(parent), page_(page), model_(model) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The end of a path names the package.
        if (index.column() == 2)
            option->textElideMode = Qt::ElideMiddle;
        if (index.column() != 0 || index.row() >= model_->count())
            return;
        option->decorationSize = kRowPreview;
        const QPixmap p = model_->row(index.row()).icon == kIconCannotBeShown
                              ? QPixmap()
                              : page_->preview(model_->subItem(index.row(), 1));
        if (!p.isNull()) {
            option->icon = QIcon(p.scaled(kRowPreview, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
    }

private:
    const ThemesPage* page_;
    RowModel* model_;
};

} // namespace

ThemesPage::ThemesPage(RowModel* themes, QWidget* parent)
    : QWidget(parent), themes_(themes), previews_(new ThemePreviewMaker(this)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    p1articlelabel = new TitleLabel(this);
    v->addWidget(p1articlelabel);

    auto* bar = new PageToolBar(this);
    padvTB = bar;
    padvbApplay = bar->addButton("padvbApplay");
    bar->addGap();
    padvbCreate = bar->addButton("padvbCreate");
    padvbOpen = bar->addButton("padvbOpen");
    padvbRemove = bar->addButton("padvbRemove");
    padvbDelete = bar->addButton("padvbDelete");
    bar->addGap();
    padvbReport = bar->addButton("padvbReport");
    bar->addGap();
    padvbDownload = bar->addButton("padvbDownload", 45);
    bar->finish();
    v->addWidget(padvTB);

    LMDGlyphLabel3 = new CaptionStrip(this);
    v->addWidget(LMDGlyphLabel3);

    auto* h = new QHBoxLayout();
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    lvAdvanc = new ReportView(themes, true, this);
    lvAdvanc->setObjectName("lvAdvanc");
    lvAdvanc->setItemDelegate(new PreviewDelegate(this, themes, lvAdvanc));
    lvAdvanc->verticalHeader()->setDefaultSectionSize(kRowPreview.height() + 4);
    QHeaderView* header = lvAdvanc->horizontalHeader();
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column == 1)
            fitColumns();
    });
    lvAdvanc->viewport()->installEventFilter(this);
    h->addWidget(lvAdvanc, 1);

    pPreview = new QWidget(this);
    pPreview->setObjectName("pPreview");
    auto* pv = new QVBoxLayout(pPreview);
    pv->setContentsMargins(0, 4, 4, 4);
    previewPicture = new QLabel(pPreview);
    previewPicture->setObjectName("previewPicture");
    previewPicture->setAlignment(Qt::AlignCenter);
    previewPicture->setFixedSize(ThemePreviewMaker::previewWidth / 2 + 20,
                                 ThemePreviewMaker::previewWidth * 3 / 8 + 20);
    previewPicture->setFrameShape(QFrame::StyledPanel);
    previewPicture->setWordWrap(true);
    pv->addWidget(previewPicture);
    previewName = new QLabel(pPreview);
    previewName->setObjectName("previewName");
    previewName->setWordWrap(true);
    previewName->setTextFormat(Qt::PlainText);
    previewName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    previewName->setMaximumWidth(previewPicture->width());
    pv->addWidget(previewName);
    pv->addStretch(1);
    previewProgress = new QLabel(pPreview);
    previewProgress->setObjectName("previewProgress");
    previewProgress->setWordWrap(true);
    previewProgress->setTextFormat(Qt::PlainText);
    previewProgress->setMaximumWidth(previewPicture->width());
    previewProgress->hide();
    pv->addWidget(previewProgress);
    h->addWidget(pPreview);
    v->addLayout(h, 1);

    connect(previews_, &ThemePreviewMaker::made, this, [this](const QString& package, const QImage& image) {
        if (!image.isNull())
            thumbs_.insert(package, QPixmap::fromImage(image));
        lvAdvanc->viewport()->update();
        updateSelectedPreview();
    });
    connect(previews_, &ThemePreviewMaker::progress, this, [this](int done, int total) {
        progress_ = {done, total};
        showProgress();
    });
    connect(themes, &QAbstractItemModel::modelReset, this, &ThemesPage::requestPreviews);
    connect(themes, &QAbstractItemModel::rowsInserted, this, &ThemesPage::requestPreviews);
    connect(themes, &QAbstractItemModel::dataChanged, this, &ThemesPage::updateSelectedPreview);
    connect(themes->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ThemesPage::updateSelectedPreview);
    connect(themes->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ThemesPage::updateSelectedPreview);

    padvNoThemes = new QLabel(this);
    padvNoThemes->setObjectName("padvNoThemes");
    padvNoThemes->setWordWrap(true);
    padvNoThemes->setMargin(8);
    v->addWidget(padvNoThemes);
    const auto showHint = [this, themes] {
        padvNoThemes->setVisible(themes->count() == 0);
    };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(themes, signal, this, showHint);
    connect(themes, &QAbstractItemModel::modelReset, this, showHint);
    showHint();

    padvlvPopup = new QMenu(this);
    padvPM0 = padvlvPopup->addAction(QString());
    padvPM1 = padvlvPopup->addAction(QString());
    padvPM2 = padvlvPopup->addAction(QString());
    padvPM3 = padvlvPopup->addAction(QString());
    lvAdvanc->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvAdvanc, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { padvlvPopup->popup(lvAdvanc->viewport()->mapToGlobal(p)); });

    padvbRemPM = new QMenu(this);
    padvbRemPM1 = padvbRemPM->addAction(QString());
    padvbRemPM2 = padvbRemPM->addAction(QString());
}

void ThemesPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Not before: a program that stays in the tray never plays its themes for previews.
    if (!shown_) {
        shown_ = true;
        requestPreviews();
    }
}

bool ThemesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvAdvanc->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

void ThemesPage::fitColumns() {
    QHeaderView* h = lvAdvanc->horizontalHeader();
    const int preview = kRowPreview.width() + 8;
    const int rest = lvAdvanc->viewport()->width() - h->sectionSize(1) - preview;
    h->resizeSection(0, std::max(h->minimumSectionSize(), preview + rest / 2));
}

void ThemesPage::showProgress() {
    const auto [done, total] = progress_;
    previewProgress->setVisible(done < total);
    previewProgress->setText(QString(progressText_)
                                 .replace("%1", QString::number(done + 1))
                                 .replace("%2", QString::number(total)));
}

void ThemesPage::requestPreviews() {
    QStringList missing;
    for (int i = 0; i < themes_->count(); ++i) {
        const QString package = themes_->subItem(i, 1);
        if (themes_->row(i).icon == kIconCannotBeShown || thumbs_.contains(package))
            continue;
        const QImage kept = LoadThemePreview(package);
        if (!kept.isNull())
            thumbs_.insert(package, QPixmap::fromImage(kept));
        else
            missing << package;
    }
    // Without the Flash player a theme's page would show nothing of its movie.
    if (shown_ && !RuffleFolder().isEmpty())
        previews_->request(missing);
    lvAdvanc->viewport()->update();
    updateSelectedPreview();
}

void ThemesPage::updateSelectedPreview() {
    int row = themes_->focused();
    if (row < 0 || !themes_->isSelected(row))
        row = themes_->firstSelected();
    if (row < 0 || row >= themes_->count()) {
        previewPicture->clear();
        previewName->clear();
        return;
    }
    previewName->setText(themes_->caption(row));
    const QPixmap p = thumbs_.value(themes_->subItem(row, 1));
    if (p.isNull()) {
        previewPicture->setPixmap(QPixmap());
        previewPicture->setText(noPreviewText_);
    } else {
        previewPicture->setPixmap(
            p.scaled(previewPicture->size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

QList<GlyphButton*> ThemesPage::buttons() const {
    return {padvbApplay, padvbCreate, padvbOpen, padvbRemove, padvbDelete, padvbReport, padvbDownload};
}

void ThemesPage::setGlyphs() {
    padvbApplay->setGlyph("IDB_BITMAP6");
    padvbOpen->setGlyph("IDB_BITMAP7");
    padvbCreate->setGlyph("IDB_BITMAP5");
    padvbDelete->setGlyph("IDB_BITMAP10");
    padvbReport->setGlyph("IDB_BITMAP9");
    padvbDownload->setGlyph("IDB_BITMAP8");
}

void ThemesPage::updateRemoveButton(const TLanguage& lang, bool recycledThemes) {
    padvbRemove->setGlyph(recycledThemes ? "IDB_BITMAP11" : "IDB_BITMAP12");
    padvbRemove->setToolTip(lang.LangText[recycledThemes ? 84 : 79]);
}

void ThemesPage::applyLanguage(const TLanguage& lang, bool recycledThemes) {
    const auto& t = lang.LangText;
    p1articlelabel->setText(":: " + t[58] + "::");
    lvAdvanc->setAccessibleName(t[58]);
    LMDGlyphLabel3->setText("  " + t[11]);
    for (int c = 0; c < 3; ++c)
        lvAdvanc->rowModel()->setHeaderCaption(c, t[65 + c]);
    padvbApplay->setToolTip(t[77]);
    padvbOpen->setToolTip(t[78]);
    padvbDelete->setToolTip(t[80]);
    padvbCreate->setToolTip(t[81]);
    padvbReport->setToolTip(t[82]);
    padvbDownload->setToolTip(t[83]);
    padvPM0->setText(NoAccel(t[77]));
    padvPM1->setText(NoAccel(t[79]));
    padvPM2->setText(NoAccel(t[80]));
    padvPM3->setText(NoAccel(t[82]));
    padvbRemPM1->setText(NoAccel(t[108]));
    padvbRemPM2->setText(NoAccel(t[109]));
    advOpenDialogFilter = t[104] + " (*.vlq)|*.vlq";
    progressText_ = t[574];
    noPreviewText_ = t[575];
    showProgress();
    updateSelectedPreview();
    padvNoThemes->setText(t[420]);
    updateRemoveButton(lang, recycledThemes);
}

} // namespace dw
