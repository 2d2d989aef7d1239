#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace dw {

class GlyphButton;
class TLanguage;
class TitleLabel;

// Page 4: the report of one theme, with a way back.
class ReportPage : public QWidget {
    Q_OBJECT
public:
    explicit ReportPage(QWidget* parent = nullptr);
    void applyLanguage(const TLanguage& lang);

    TitleLabel* prepalabel;
    QPlainTextEdit* RMemo;
    GlyphButton* prepBBack;
};

} // namespace dw
