#include "ui/pages/themespage.h"

#include "core/rowmodel.h"
#include "ui/language.h"
#include "ui/pages/listview.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace dw {

ThemesPage::ThemesPage(RowModel* themes, QWidget* parent) : QWidget(parent) {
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

    lvAdvanc = new ReportView(themes, true, this);
    lvAdvanc->setObjectName("lvAdvanc");
    v->addWidget(lvAdvanc, 1);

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
    padvNoThemes->setText(t[420]);
    updateRemoveButton(lang, recycledThemes);
}

} // namespace dw
