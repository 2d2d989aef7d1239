/*
 * Builds a fixed-width column of five glyph buttons, each with a wrapped caption under it. The
 * constructor leaves pictures, captions and tags unset: setGlyphs supplies the pictures, and a
 * button's tag travels with it as a dynamic property.
 */
#include "ui/sidepanel.h"

#include "ui/widgets.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dw {

SidePanel::SidePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("bPanel");
    setFixedWidth(82);
    setAttribute(Qt::WA_StyledBackground);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 8, 2, 4);
    v->setSpacing(2);
    auto cell = [&](GlyphButton*& b, QLabel*& l, const char* name) {
        b = new GlyphButton(44, this);
        b->setObjectName(name);
        l = new QLabel(this);
        l->setObjectName("SideLabel");
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        l->setFont(f);
        l->setFixedWidth(78);
        // Room for two lines plus 2 pixels, so one-line and two-line captions take the same height
        // and the buttons stay evenly spaced.
        l->setMinimumHeight(2 * l->fontMetrics().height() + 2);
        v->addWidget(b, 0, Qt::AlignHCenter);
        v->addWidget(l, 0, Qt::AlignHCenter);
        v->addSpacing(6);
    };
    cell(b5, lb1, "b5");
    cell(b4, lb2, "b4");
    cell(b3, lb3, "b3");
    cell(b2, lb4, "b2");
    cell(b1, lb5, "b1");
    v->addStretch(1);
}

void SidePanel::setGlyphs() {
    b5->setGlyph("IDB_BITMAP3");
    b4->setGlyph("IDB_BITMAP2");
    b3->setGlyph("IDB_BITMAP1");
    b2->setGlyph("IDB_BITMAP5");
    b1->setGlyph("IDB_BITMAP4");
}

// A button whose tag was never set reads as 0, just like page 0.
int SidePanel::tag(const GlyphButton* b) {
    return b->property("tag").toInt();
}

void SidePanel::setTag(GlyphButton* b, int tag) {
    b->setProperty("tag", tag);
}

} // namespace dw
