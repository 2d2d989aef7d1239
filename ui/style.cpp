/*
 * Sets the look of the whole application in three layers: the Fusion style, a light palette on top
 * of it, and a style sheet for strips, bars and buttons. The sheet finds many of its targets by
 * object name, so a name set in a widget's constructor is tied to the rules here.
 */
#include "ui/style.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace dw {

void ApplyDriftwallStyle(QApplication& app) {
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette p = app.palette();
    p.setColor(QPalette::Window, QColor(0xEE, 0xF1, 0xF4));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF7, 0xF9));
    // Table selections repeat this colour as #2A6F97 in the sheet, while the splash takes its
    // background from this role, so a change here reaches the splash but not the tables.
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x6F, 0x97));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Button, QColor(0xE4, 0xE8, 0xEC));
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFB, 0xE6));
    p.setColor(QPalette::ToolTipText, QColor(0x20, 0x20, 0x20));
    app.setPalette(p);
    // Rules of equal weight are settled by order: pressed follows hover so that its background
    // wins while the mouse is over the button.
    app.setStyleSheet(R"(
        QLabel#TitleLabel {
            color: white; font-weight: bold;
            background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1F4E6B, stop:1 #3C86A8);
        }
        QLabel#CaptionStrip { color: #DDE6EC; background: #56636D; }
        QWidget#bPanel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2B3A45, stop:1 #1C262E); }
        QWidget#bPanel QToolButton { border: 1px solid transparent; border-radius: 6px; }
        QWidget#bPanel QToolButton:hover { background: rgba(255,255,255,0.12); border-color: rgba(255,255,255,0.25); }
        QWidget#bPanel QToolButton:pressed { background: rgba(255,255,255,0.22); }
        QWidget#bPanel QToolButton:focus { border: 2px solid #7FC4EA; }
        QLabel#SideLabel { color: #E4ECF1; }
        QWidget#MainToolBar, QWidget#PageToolBar {
            background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FAFBFC, stop:1 #E1E6EA);
            border-bottom: 1px solid #C4CCD3;
        }
        QLabel#SubTitle { color: #1F4E6B; }
        QLabel#StatusPanel { padding: 0 4px; }
        QLabel#SmallButtonLabel { color: #4A5660; }
        QToolButton#bOK { font-weight: bold; }
        QTableView { gridline-color: #D9DEE3; selection-background-color: #2A6F97; }
        QHeaderView::section { padding: 2px 4px; }
    )");
}

} // namespace dw
