#pragma once

#include <QDialog>
#include <QTimer>

namespace dw {

// The start-up banner: borderless, on top, centred, 326 x 65 (the banner and one row of the
// gradient below it). It closes itself after three seconds and takes no input.
class TfSplash : public QDialog {
    Q_OBJECT
public:
    explicit TfSplash(QWidget* parent = nullptr);

    // Shows the splash modally and returns when it has closed.
    static void Run();

    QTimer Timer1;

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish();
    bool closed_ = false;
};

} // namespace dw
