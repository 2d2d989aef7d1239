#pragma once

#include <QWidget>

class QLabel;

namespace dw {

class GlyphButton;

// The column of five large page buttons at the left of the window.
class SidePanel : public QWidget {
    Q_OBJECT
public:
    explicit SidePanel(QWidget* parent = nullptr);

    GlyphButton* b5; // themes
    GlyphButton* b4; // image lists
    GlyphButton* b3; // options
    GlyphButton* b2; // builder
    GlyphButton* b1; // help
    QLabel* lb1;
    QLabel* lb2;
    QLabel* lb3;
    QLabel* lb4;
    QLabel* lb5;

    QList<GlyphButton*> buttons() const { return {b5, b4, b3, b2, b1}; }
    void setGlyphs();
    // The tag of each button (its page, or 4 for help); set when the language is applied.
    static int tag(const GlyphButton* b);
    static void setTag(GlyphButton* b, int tag);
};

} // namespace dw
