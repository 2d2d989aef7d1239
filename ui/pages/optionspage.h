#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace dw {

class PowerOptionsBox;
class RadioGroup;
class TLanguage;
class TitleLabel;

// Page 2: the options, on three sub-pages.
class OptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);

    void applyLanguage(const TLanguage& lang);

    // What the page needs of the window around it.
    struct Host {
        std::function<int()> activePage;         // the main window's page shown
        std::function<void(int)> showPage;       // shows a main window page
        std::function<void()> setTimerIntervals; // both change timers from the settings
    };
    Host host;

    // Settings -> controls (drops unsaved edits, keeps the per-range styles being edited).
    void LoadOptionsPage();
    // Controls -> settings; the start-up shortcut is written or removed to match.
    void SaveOptionsPage();
    // The enabled state of the whole page from the controls.
    void rg1Change();
    // The size-range label and the style box follow the track bar.
    void tb1Change();
    // The style box edits the style of the range the track bar shows.
    void cb2Change();
    void sesec2Change() {}
    const TLanguage* language = nullptr;

    TitleLabel* p3articlelabel;
    QTabWidget* PCOptions;
    QWidget* tsPrg;
    QWidget* tsAdv;
    QWidget* tsSlS;
    QLabel* lbOp1;
    QLabel* lbOp2;
    QLabel* lbOp3;
    QCheckBox* cbsAbout;
    QCheckBox* cbAutoRun;
    RadioGroup* rg1;
    RadioGroup* rg2;
    QGroupBox* gbTime;
    PowerOptionsBox* gbPower;
    QSpinBox* seMin;
    QSpinBox* seSec;
    QLabel* lbmin;
    QLabel* lbSec;
    RadioGroup* rg11;
    RadioGroup* rg12;
    QGroupBox* gb1;
    QSpinBox* semin1;
    QSpinBox* sesec2;
    QLabel* lbmin1;
    QLabel* lbsec1;
    RadioGroup* rg13;
    QComboBox* cb1;
    QSlider* tb1;
    QLabel* plb1;
    QComboBox* cb2;
    QLabel* plb2;
    QLabel* plb3;
    QCheckBox* cbEachScreen; // a picture for each screen
};

// The text of the size-range label for a track-bar position ("100x75 <= Picture < 200x150").
QString SizeRangeLabel(int position, const QString& word);

} // namespace dw
