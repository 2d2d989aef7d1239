#include "ui/pages/reportpage.h"

#include "ui/language.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace dw {

ReportPage::ReportPage(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    prepalabel = new TitleLabel(this);
    v->addWidget(prepalabel);
    RMemo = new QPlainTextEdit(this);
    RMemo->setReadOnly(true);
    RMemo->setObjectName("RMemo");
    v->addWidget(RMemo, 1);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(4, 4, 4, 4);
    prepBBack = new GlyphButton(34, this);
    prepBBack->setObjectName("prepBBack");
    prepBBack->setGlyph("IDB_BITMAP21");
    bar->addWidget(prepBBack);
    bar->addStretch(1);
    v->addLayout(bar);
}

void ReportPage::applyLanguage(const TLanguage& lang) {
    prepalabel->setText(":: " + lang.LangText[62] + "::");
    prepBBack->setToolTip(lang.LangText[120]);
}

} // namespace dw
