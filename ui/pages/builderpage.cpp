/*
 * Lets the user put a theme together from a Flash movie, an optional picture, a colour, names and
 * a frame dragged over a small copy of the screen, then packs it into a theme package. The fields'
 * change handlers keep the preview and the Create button in step. Create checks the input, copies
 * it into a Packing and starts a worker thread; progress and the end of the thread come back to
 * the page's own thread, where the theme list is updated. A non-null packing_ means a pack is
 * running and blocks a second one. Create does nothing until setContext has supplied the language
 * and the theme list, and the labels stay empty until applyLanguage runs.
 */
#include "ui/pages/builderpage.h"

#include "core/desktop.h"
#include "core/options.h"
#include "core/picture.h"
#include "core/rowmodel.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "themes/advThemesUnit.h"
#include "themes/builder.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace dw {

namespace {

// The designed width of the builder's label column.
constexpr int kLabelWidth = 118;

} // namespace

// Builds the widgets with their starting values first and connects the signals last, so filling
// the quality list or setting the sizes to 50 runs no change handler on a half-built page.
BuilderPage::BuilderPage(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    p4articlelabel = new TitleLabel(this);
    v->addWidget(p4articlelabel);

    auto* body = new QWidget(this);
    auto* g = new QGridLayout(body);
    g->setContentsMargins(6, 6, 6, 6);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(3);
    v->addWidget(body, 1);

    lbffile = new QLabel(body);
    foeffile = new FileNameEdit(body);
    foeffile->setObjectName("foeffile");
    lbbgcolor = new QLabel(body);
    cebgcolor = new ColorBox(body);
    lbbgimg = new QLabel(body);
    fobgimg = new FileNameEdit(body);
    fobgimg->setObjectName("fobgimg");
    fobgimg->setFilter("JPG (JFIF JPEG)|*.jpg;*.jpeg");
    lbname = new QLabel(body);
    cebgcolor->setObjectName("cebgcolor");
    edname = new QLineEdit(body);
    edname->setObjectName("edname");
    lbauthor = new QLabel(body);
    edauthor = new QLineEdit(body);
    edauthor->setObjectName("edauthor");
    lbdescription = new QLabel(body);
    meDescription = new QPlainTextEdit(body);
    meDescription->setFixedHeight(44);
    // Tab moves on to the quality box instead of being typed into the description, which keeps the
    // tab order set further down usable from the keyboard.
    meDescription->setTabChangesFocus(true);
    lbquality = new QLabel(body);
    cbquality = new QComboBox(body);
    cbquality->setObjectName("cbquality");
    // The player's quality values; the names shown follow the language.
    for (const char* q : {"Low", "Autolow", "Autohigh", "Medium", "High", "Best"})
        cbquality->addItem(q, QString(q));
    lbw = new QLabel(body);
    // The boxes take what is typed; the change handler brings it back into 1 to 100.
    RxSpinEdit1 = new QSpinBox(body);
    RxSpinEdit1->setObjectName("RxSpinEdit1");
    RxSpinEdit1->setRange(0, 999);
    RxSpinEdit1->setValue(50);
    lbh = new QLabel(body);
    RxSpinEdit2 = new QSpinBox(body);
    RxSpinEdit2->setObjectName("RxSpinEdit2");
    RxSpinEdit2->setRange(0, 999);
    RxSpinEdit2->setValue(50);

    // Left: what the theme is made of.
    int r = 0;
    // Captures r by reference, so each call takes the next grid row. The description and the sizes
    // are placed by hand and advance r themselves, because they need another alignment or span.
    auto row = [&](QLabel* label, QWidget* field) {
        label->setWordWrap(true);
        label->setMaximumWidth(kLabelWidth);
        field->setMinimumWidth(140);
        g->addWidget(label, r, 0);
        g->addWidget(field, r, 1);
        ++r;
    };
    row(lbffile, foeffile);
    row(lbbgimg, fobgimg);
    row(lbbgcolor, cebgcolor);
    row(lbname, edname);
    row(lbauthor, edauthor);
    lbdescription->setWordWrap(true);
    lbdescription->setMaximumWidth(kLabelWidth);
    g->addWidget(lbdescription, r, 0, Qt::AlignTop);
    g->addWidget(meDescription, r++, 1);
    row(lbquality, cbquality);
    auto* sizes = new QHBoxLayout();
    sizes->addWidget(lbw);
    sizes->addWidget(RxSpinEdit1);
    sizes->addSpacing(8);
    sizes->addWidget(lbh);
    sizes->addWidget(RxSpinEdit2);
    sizes->addStretch(1);
    g->addLayout(sizes, r++, 0, 1, 2);

    // Right: the screen in small, with the movie's frame that the user drags.
    auto* right = new QVBoxLayout();
    Panel6 = new QFrame(body);
    Panel6->setObjectName("Panel6");
    Panel6->setFrameShape(QFrame::Panel);
    Panel6->setFrameShadow(QFrame::Sunken);
    // The frame's positions and percentages are measured against this area. Image1 fills it from
    // 0,0, so a point in the picture has the same coordinates as in the area; Panel7MouseMove
    // relies on that.
    Panel6->setFixedSize(221, 137);
    Panel6->setAutoFillBackground(true);
    Image1 = new QLabel(Panel6);
    Image1->setGeometry(0, 0, 221, 137);
    Image1->setScaledContents(true);
    panel7 = new QFrame(Panel6);
    panel7->setObjectName("panel7");
    setFrameColor(Qt::white);
    auto* pl = new QVBoxLayout(panel7);
    // One pixel is left free on each side so that the player does not cover the frame's red
    // border.
    pl->setContentsMargins(1, 1, 1, 1);
    ShockwaveFlash1 = new BuilderPlayer(panel7);
    ShockwaveFlash1->setObjectName("ShockwaveFlash1");
    // The pointer drags the frame even where the player covers it.
    ShockwaveFlash1->setAttribute(Qt::WA_TransparentForMouseEvents);
    ShockwaveFlash1->setFocusPolicy(Qt::NoFocus);
    pl->addWidget(ShockwaveFlash1);
    lbalign = new QLabel(body);
    lbminihelp = new QLabel(body);
    lbminihelp->setWordWrap(true);
    lbnote = new QLabel(body);
    lbnote->setWordWrap(true);
    right->addWidget(Panel6, 0, Qt::AlignHCenter);
    right->addWidget(lbalign);
    right->addWidget(lbminihelp);
    right->addWidget(lbnote);
    right->addStretch(1);
    // By now r counts the rows on the left: seven labelled fields and the sizes make 8. The
    // preview column spans rows 0 to 7, Create and the progress bar share row 8, and row 9 takes
    // the spare height.
    g->addLayout(right, 0, 2, r, 1);

    bcreate = new QPushButton(body);
    bcreate->setObjectName("bcreate");
    bcreate->setMinimumWidth(110);
    g->addWidget(bcreate, r, 2, Qt::AlignRight);
    packProgress = new QProgressBar(body);
    packProgress->setObjectName("packProgress");
    packProgress->setRange(0, 100);
    packProgress->hide();
    g->addWidget(packProgress, r, 0, 1, 2);
    g->setColumnStretch(1, 1);
    g->setRowStretch(r + 1, 1);
    // Reads both size boxes and resizes panel7 within Panel6, so it can only run once all of them
    // exist.
    sizeFrame();

    // The page in its visual order: the fields top to bottom, then Create.
    QWidget* order[] = {foeffile->lineEdit(),
                        foeffile->browseButton(),
                        fobgimg->lineEdit(),
                        fobgimg->browseButton(),
                        cebgcolor,
                        edname,
                        edauthor,
                        meDescription,
                        cbquality,
                        RxSpinEdit1,
                        RxSpinEdit2,
                        bcreate};
    // Links neighbours in pairs, so 12 entries give 11 calls; the test on i + 1 stops before
    // reading past the end. A new field has to be put into the array at its visual place.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    lbffile->setBuddy(foeffile->lineEdit());
    lbbgimg->setBuddy(fobgimg->lineEdit());
    lbbgcolor->setBuddy(cebgcolor);
    lbname->setBuddy(edname);
    lbauthor->setBuddy(edauthor);
    lbdescription->setBuddy(meDescription);
    lbquality->setBuddy(cbquality);
    lbw->setBuddy(RxSpinEdit1);
    lbh->setBuddy(RxSpinEdit2);

    connect(foeffile, &FileNameEdit::changed, this, [this] { Guarded([&] { foeffileChange(); }); });
    connect(edname, &QLineEdit::textChanged, this, [this] { Guarded([&] { foeffileChange(); }); });
    // Return in the name field acts as Create, but only while the button is enabled, so it cannot
    // get round the conditions in updateCreateEnabled.
    connect(edname, &QLineEdit::returnPressed, this, [this] {
        if (bcreate->isEnabled())
            Guarded([&] { bcreateClick(); });
    });
    connect(cbquality, &QComboBox::currentIndexChanged, this, [this] { cbqualityChange(); });
    connect(cebgcolor, &ColorBox::colorChosen, this, [this] { cebgcolorChange(); });
    connect(fobgimg, &FileNameEdit::changed, this, [this] { Guarded([&] { fobgimgChange(); }); });
    // Both size boxes share one handler, which checks the two values together and resizes the
    // frame once.
    connect(RxSpinEdit1, &QSpinBox::valueChanged, this, [this] { RxSpinEdit1Change(); });
    connect(RxSpinEdit2, &QSpinBox::valueChanged, this, [this] { RxSpinEdit1Change(); });
    connect(bcreate, &QPushButton::clicked, this, [this] { Guarded([&] { bcreateClick(); }); });
    // The area, its picture and the frame all report pointer moves to eventFilter, so a drag goes
    // on when the pointer leaves the frame or lies over the picture.
    for (QWidget* w :
         {static_cast<QWidget*>(Panel6), static_cast<QWidget*>(Image1), static_cast<QWidget*>(panel7)}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    // The question is a replaceable function, so a caller can answer it without a dialog. If it is
    // empty, bcreateClick takes that as a refusal.
    confirmReplace = [this](const QString& question) {
        return QMessageBox::question(this, CaptionDriftwall, question) == QMessageBox::Yes;
    };
}

// The worker uses both this page and the Packing, so it has to end before either goes away. The
// flag asks it to stop, wait blocks until it has returned, and only then may the QThread be
// deleted.
BuilderPage::~BuilderPage() {
    if (packing_) {
        packing_->stop = true;
        packing_->thread->wait();
        delete packing_->thread;
    }
}

// Only the pointers are kept, so the language and the theme list must outlive the page.
// finishBuild uses themes_ without a check, relying on bcreateClick having refused to start
// without it.
void BuilderPage::setContext(const TLanguage* lang, RowModel* themes, std::function<QSize()> screenSize,
                             std::function<void(int)> showPage) {
    lang_ = lang;
    themes_ = themes;
    screenSize_ = std::move(screenSize);
    showPage_ = std::move(showPage);
}

bool BuilderPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* m = static_cast<QMouseEvent*>(event);
        Panel7MouseMove(watched, m->position().toPoint(), m->buttons());
        // Handled once: passed on to the area, it would move the frame a second time.
        return true;
    }
    // Panel7MouseDown and Panel7MouseUp do nothing.
    return QWidget::eventFilter(watched, event);
}

void BuilderPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a chosen background the preview shows what the desktop shows now.
    if (fobgimg->text().isEmpty() && !Image1->pixmap().isNull())
        return;
    // Reached with no picture chosen and an empty preview: at the first show, or after the field
    // was cleared. Once loaded, the desktop picture is kept and not read again at later shows.
    if (fobgimg->text().isEmpty()) {
        const QString current = ReadWallpaperInForce(false).wallpaper;
        if (!current.isEmpty() && FileExists(current)) {
            try {
                Image1->setPixmap(QPixmap::fromImage(DecodePicture(current, Panel6->size()).image));
            } catch (const Error&) {
                // Only a courtesy: a desktop picture that cannot be read leaves the area plain.
            }
        }
    }
}

void BuilderPage::message(const QString& text) {
    MessageBox(text, CaptionDriftwall, MessageIcon::Error, window());
}

QColor BuilderPage::areaColor() const {
    return Panel6->palette().color(QPalette::Window);
}

QString BuilderPage::colourText() const {
    const QColor c = cebgcolor->color();
    return ThemeColourText(c.red(), c.green(), c.blue());
}

// Runs for changes to the name as well as to the movie. Comparing with the movie already loaded
// keeps it from being restarted at each letter of the name. When the path first names an existing
// file, the keyboard moves on to the name field.
void BuilderPage::foeffileChange() {
    updateCreateEnabled();
    const QString movie = foeffile->text();
    if (FileExists(movie)) {
        if (ShockwaveFlash1->movie() != movie)
            ShockwaveFlash1->setMovie(movie);
        edname->setFocus();
    }
}

// Uses the item's data, such as "Autolow", and not its visible text, which applyLanguage replaces
// with a translated name.
void BuilderPage::cbqualityChange() {
    ShockwaveFlash1->setQuality2(cbquality->currentData().toString());
}

void BuilderPage::cebgcolorChange() {
    const QColor c = cebgcolor->color();
    if (!c.isValid())
        return;
    QPalette pal = Panel6->palette();
    pal.setColor(QPalette::Window, c);
    Panel6->setPalette(pal);
    // Inverting the red, green and blue bits gives the complementary colour: black 000000 gives
    // ffffff, and 336699 gives cc9966. The mask drops the alpha byte first. The area's palette
    // must already hold the new colour, since areaColor reads it from there.
    setFrameColor(QColor::fromRgb((areaColor().rgb() & 0xffffff) ^ 0xffffff));
    // The movie plays on the theme's colour, as it will on the desktop.
    ShockwaveFlash1->setBackgroundColour(c);
}

// An empty path clears the preview, while a path that names no file leaves the last picture
// standing. A picture that cannot be decoded throws out of here, so the signal's connection calls
// this inside Guarded.
void BuilderPage::fobgimgChange() {
    const QString path = fobgimg->text();
    if (path.isEmpty()) {
        Image1->clear();
        return;
    }
    // The name is typed a letter at a time: only a file that is there is read.
    if (!FileExists(path))
        return;
    Image1->setPixmap(QPixmap::fromImage(DecodePicture(path, Panel6->size()).image));
}

void BuilderPage::RxSpinEdit1Change() {
    for (QSpinBox* box : {RxSpinEdit1, RxSpinEdit2}) {
        const int v = ClampThemePercent(box->value());
        if (v != box->value()) {
            // Without the blocker, setValue would emit valueChanged and enter this handler again
            // from within the loop. The box still shows the corrected number.
            const QSignalBlocker block(box);
            box->setValue(v);
        }
    }
    int left = panel7->x();
    int top = panel7->y();
    if (left + panel7->width() > Panel6->width())
        left = Panel6->width() - panel7->width();
    if (top + panel7->height() > Panel6->height())
        top = Panel6->height() - panel7->height();
    panel7->move(left, top);
    sizeFrame();
}

void BuilderPage::Panel7MouseMove(QObject* source, QPoint pos, Qt::MouseButtons buttons) {
    int x = pos.x();
    int y = pos.y();
    // Positions arrive relative to the widget under the pointer. Those from the frame are shifted
    // into the area's coordinates: with the frame at x = 40, a pointer at 10 inside it is at 50 in
    // the area.
    if (source == panel7) {
        x += panel7->x();
        y += panel7->y();
    }
    // Moves without the left button are no drag. Moving the frame under a resting pointer can
    // bring another move event for the same point of the area, and the comparison with
    // lastMousePos ends that chain.
    if (!(buttons & Qt::LeftButton) || QPoint(x, y) == lastMousePos)
        return;
    panel7->move(DraggedFrameEdge(x, Panel6->width(), panel7->width()),
                 DraggedFrameEdge(y, Panel6->height(), panel7->height()));
    lastMousePos = QPoint(x, y);
    if (lang_ && screenSize_) {
        const QSize screen = screenSize_();
        updateAlignLabel(*lang_, screen.width(), screen.height());
    }
}

// Checks the input, copies it and starts the worker, then returns before the package exists; the
// outcome arrives in finishPacking. Each failed check shows one message and returns before
// packing_ is set, so the user can correct the field and try again.
void BuilderPage::bcreateClick() {
    if (!lang_ || !themes_ || packing_)
        return;
    const auto& t = lang_->LangText;
    const QString name = edname->text();
    switch (CheckThemeName(name)) {
    case ThemeNameProblem::None:
        break;
    case ThemeNameProblem::Empty:
        message(t[331]);
        return;
    case ThemeNameProblem::NotAFileName:
        message(QString(t[332]).replace("%1", name));
        return;
    case ThemeNameProblem::TooLong:
        message(t[333]);
        return;
    }
    ThemeBuild build;
    build.movie = foeffile->text();
    BackgroundPicture = fobgimg->text();
    build.picture = BackgroundPicture;
    // The movie is required. The picture is optional, so an empty path passes, but one that is
    // given must exist.
    if (!FileExists(build.movie) || (!build.picture.isEmpty() && !FileExists(build.picture))) {
        message("File not found.");
        return;
    }
    // A picture or any other file as the movie makes a theme that shows nothing but an error.
    switch (const MovieCheck movie = CheckFlashMovie(build.movie); movie.kind) {
    case MovieCheck::FlashMovie:
        break;
    case MovieCheck::Picture:
        message(QString(t[421]).replace("%1", build.movie).replace("%2", movie.pictureFormat));
        return;
    // Both cases share one message and differ in the reason put in for %2: text 423 for a missing
    // signature, 424 for a damaged header.
    case MovieCheck::NoSignature:
    case MovieCheck::DamagedHeader:
        message(QString(t[422])
                    .replace("%1", build.movie)
                    .replace("%2", t[movie.kind == MovieCheck::NoSignature ? 423 : 424]));
        return;
    }
    if (ThemeMediaNamesClash(build)) {
        message(t[334]);
        return;
    }
    const QString target = ThemePackagePath(name);
    // exists() follows links and returns false for a link whose target is gone. The second test
    // catches that case, so a dangling link under the theme's name also counts as something to
    // replace. The question comes after the other checks, so it is asked only when the build can
    // start.
    const bool replacing = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    if (replacing && !(confirmReplace && confirmReplace(QString(t[335]).replace("%1", name))))
        return;
    // The fields are read here, on the window's thread, because the worker may not touch widgets.
    // The copy also fixes what is built: the user can go on typing while it packs.
    build.name = name;
    build.author = edauthor->text();
    build.description = meDescription->toPlainText();
    build.quality = cbquality->currentIndex();
    build.widthPercent = RxSpinEdit1->value();
    build.heightPercent = RxSpinEdit2->value();
    build.colour = colourText();
    build.leftPercent = FrameEdgePercent(panel7->x(), Panel6->width(), build.widthPercent);
    build.topPercent = FrameEdgePercent(panel7->y(), Panel6->height(), build.heightPercent);
    // A large movie takes seconds to pack: the window and the command socket are served meanwhile.
    packing_ = std::make_unique<Packing>();
    packing_->build = build;
    packing_->replacing = replacing;
    // The worker holds this plain pointer and leaves packing_ alone. finishPacking moves the
    // unique_ptr, but the object it points to keeps its address.
    Packing* p = packing_.get();
    // This body runs on the worker thread. It writes result or failure, which finishPacking reads
    // only after the thread has ended, so the two need no lock.
    p->thread = QThread::create([this, p] {
        BuildMonitor monitor;
        monitor.stop = [p] {
            return p->stop.load();
        };
        // Starts below 0 so that the first 0 percent is sent too. After that only a changed whole
        // percent is posted: 0.501 and 0.509 both give 50, and the second is dropped, which keeps
        // the event queue short.
        int shown = -1;
        monitor.progress = [this, &monitor, &shown](double done) {
            // Called on the worker thread and for each step reported, before repeated percentages
            // are filtered out.
            if (onPackingStep)
                onPackingStep(done, monitor.stop);
            const int percent = int(done * 100);
            if (percent == shown)
                return;
            shown = percent;
            // The queued call carries the percentage over to the page's thread, where the progress
            // bar may be changed.
            QMetaObject::invokeMethod(
                this, [this, percent] { packingStepped(percent); }, Qt::QueuedConnection);
        };
        try {
            p->result = BuildTheme(p->build, monitor);
        } catch (...) {
            // An exception leaving the thread's function would end the program. It is stored here
            // and thrown again in finishPacking.
            p->failure = std::current_exception();
        }
    });
    // Connected before start, so even a very short build cannot finish unnoticed. With the page as
    // receiver, finishPacking runs on the page's thread.
    connect(p->thread, &QThread::finished, this, [this] { finishPacking(); });
    updateCreateEnabled();
    // The %2 of the text becomes %p, which QProgressBar itself replaces with the current
    // percentage, so the steps only have to set the value.
    packProgress->setFormat(QString(t[464]).replace("%1", name).replace("%2", "%p"));
    packProgress->setAccessibleName(QString(t[464]).replace("%1", name).replace("%2", "%p"));
    packProgress->setValue(0);
    packProgress->show();
    p->thread->start();
}

// A step that arrives while no pack is running is dropped.
void BuilderPage::packingStepped(int percent) {
    if (packing_)
        packProgress->setValue(percent);
}

// Taking the Packing out of packing_ first marks the page as idle, so updateCreateEnabled can
// enable the button again. The finished signal is sent while the thread is still winding down;
// wait makes sure it has ended before it is deleted.
void BuilderPage::finishPacking() {
    std::unique_ptr<Packing> p = std::move(packing_);
    p->thread->wait();
    delete p->thread;
    packProgress->hide();
    updateCreateEnabled();
    // A failure from the worker is thrown again here, so it takes the same way through Guarded as
    // one raised on this thread. finishBuild is then skipped and the theme list stays as it was.
    Guarded([&] {
        if (p->failure)
            std::rethrow_exception(p->failure);
        finishBuild(*p);
    });
    // Sent after the bar and the button are back in their idle state, for a stopped or
    // unsuccessful build as well as for a finished one.
    emit packingEnded();
}

// Enters the finished package into the program. A stopped build ends silently and another
// unsuccessful one with a message, both before the list or the fields are touched.
void BuilderPage::finishBuild(const Packing& p) {
    if (p.result == BuildResult::Stopped)
        return;
    if (p.result != BuildResult::Built) {
        message("File not found.");
        return;
    }
    const QString target = ThemePackagePath(p.build.name);
    // The replaced package's old rows go before it is added again, or it would be listed twice.
    // Counting down matters because a removal shifts the later rows: with matches at 2 and 3,
    // counting up would remove 2, move 3 into its place and step past it.
    if (p.replacing)
        for (int i = themes_->count() - 1; i >= 0; --i)
            if (themes_->subItem(i, 1) == target)
                themes_->removeRowAt(i);
    AddThemePackage(*themes_, target);
    // What was typed while it packed is kept.
    if (foeffile->text() == p.build.movie)
        foeffile->setText(QString());
    if (edname->text() == p.build.name)
        edname->clear();
    cadvTheme = target;
    // The current theme is what the desktop shows while themes are on.
    if (Options.Enabled && Options.state == ThemeMode)
        ActivateTheme(target);
    // Only a user still looking at the builder is taken to the new theme.
    if (showPage_ && isVisible())
        showPage_(0);
}

// Create needs a movie path, a name and no running pack. Whether the file exists and the name is
// valid is left to bcreateClick. Code that sets or clears packing_ has to call this afterwards.
void BuilderPage::updateCreateEnabled() {
    bcreate->setEnabled(!packing_ && !foeffile->text().isEmpty() && !edname->text().isEmpty());
}

void BuilderPage::setFrameColor(const QColor& c) {
    frameColor_ = c;
    // The selector matches the object name given in the constructor, which keeps the border and
    // background on the frame itself and off the player inside it. Renaming the object would lose
    // both.
    panel7->setStyleSheet(QString("QFrame#panel7 { border: 1px solid red; background: %1; }").arg(c.name()));
}

// Turns the two percentages into pixels of the preview, the width against the area's width and the
// height against its height.
void BuilderPage::sizeFrame() {
    panel7->resize(FrameLength(RxSpinEdit1->value(), Panel6->width()),
                   FrameLength(RxSpinEdit2->value(), Panel6->height()));
}

// Shows where the frame's top left corner will lie on the real screen, converted from preview
// pixels. For 480 and 270 the label ends in ": X=480  Y=270".
void BuilderPage::updateAlignLabel(const TLanguage& lang, int screenWidth, int screenHeight) {
    const int x = FrameEdgeOnScreen(panel7->x(), Panel6->width(), screenWidth, RxSpinEdit1->value());
    const int y = FrameEdgeOnScreen(panel7->y(), Panel6->height(), screenHeight, RxSpinEdit2->value());
    lbalign->setText(lang.LangText[170] + ": X=" + QString::number(x) + "  Y=" + QString::number(y));
}

// Fills in the texts and also puts the colour back to black. cebgcolorChange is called directly,
// so the area, the frame and the player follow without depending on a signal from the colour box.
// The label texts must be set before the column is measured and before setAccessibleNames copies
// them.
void BuilderPage::applyLanguage(const TLanguage& lang, int screenWidth, int screenHeight) {
    const auto& t = lang.LangText;
    p4articlelabel->setText(":: " + t[61] + "::");
    // The preview starts black with a frame in the complementary colour.
    cebgcolor->setColor(Qt::black);
    cebgcolor->setCustomText(t[336]);
    cebgcolorChange();
    sizeFrame();

    lbffile->setText(t[168]);
    lbbgcolor->setText(t[169]);
    lbquality->setText(t[171]);
    lbdescription->setText(t[172]);
    lbname->setText(t[173]);
    lbauthor->setText(t[174]);
    lbminihelp->setText(t[175]);
    bcreate->setText(NoAccel(t[176]));
    bcreate->setToolTip(t[176]);
    lbw->setText(t[177]);
    lbh->setText(t[178]);
    lbnote->setText(t[179]);
    lbbgimg->setText(t[180]);
    // The entries keep their order and values; only their names follow the language.
    for (int i = 0; i < cebgcolor->count() && i < 16; ++i)
        cebgcolor->setItemText(i, t[360 + i]);
    // Item i takes text 376 + i, so "Autohigh" at index 2 shows text 378. The order must match the
    // constructor's list, because bcreateClick stores the index as the theme's quality.
    for (int i = 0; i < cbquality->count() && i < 6; ++i)
        cbquality->setItemText(i, t[376 + i]);
    foeffile->setFilter(t[105] + " (*.swf)|*.swf");
    // The label column is as wide as its longest label needs, up to the designed limit, so a
    // caption wraps only where it must.
    if (auto* grid = qobject_cast<QGridLayout*>(lbffile->parentWidget()->layout())) {
        // A widest text of 90 pixels gives a column of 92, and one of 150 is held at 118 and
        // wraps. The two size labels are left out because they sit in a row of their own across
        // both columns.
        int widest = 0;
        for (QLabel* l : {lbffile, lbbgimg, lbbgcolor, lbname, lbauthor, lbdescription, lbquality})
            widest = std::max(widest, l->fontMetrics().horizontalAdvance(l->text()) + 2);
        grid->setColumnMinimumWidth(0, std::min(widest, kLabelWidth));
    }
    updateAlignLabel(lang, screenWidth, screenHeight);
    setAccessibleNames(lang);
}

// Gives screen readers the names that sighted users take from the labels beside the fields. It
// reads the labels' current texts, so it has to run after they are translated. The two browse
// buttons add their field's label to text 337, which tells them apart.
void BuilderPage::setAccessibleNames(const TLanguage& lang) {
    const auto& t = lang.LangText;
    foeffile->lineEdit()->setAccessibleName(lbffile->text());
    foeffile->browseButton()->setAccessibleName(lbffile->text() + ": " + t[337]);
    fobgimg->lineEdit()->setAccessibleName(lbbgimg->text());
    fobgimg->browseButton()->setAccessibleName(lbbgimg->text() + ": " + t[337]);
    cebgcolor->setAccessibleName(lbbgcolor->text());
    edname->setAccessibleName(lbname->text());
    edauthor->setAccessibleName(lbauthor->text());
    meDescription->setAccessibleName(lbdescription->text());
    cbquality->setAccessibleName(lbquality->text());
    RxSpinEdit1->setAccessibleName(lbw->text());
    RxSpinEdit2->setAccessibleName(lbh->text());
    bcreate->setAccessibleName(bcreate->toolTip());
    Panel6->setAccessibleName(t[338]);
    panel7->setAccessibleName(t[339]);
    ShockwaveFlash1->setAccessibleName(t[339]);
}

} // namespace dw
