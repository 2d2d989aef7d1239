/*
 * Shows the desktop's current picture on the lock screen while the setting is on and puts the
 * earlier state back afterwards. showPicture and showImage remember what they are given even while
 * inactive, so that apply has something to show once the setting goes on; when active, they write
 * a new copy into Folder() and pass it to put. The state to restore is captured before our first
 * picture is shown and is held both in memory and in the registry. After a failed capture or
 * display, failed_ stops apply from activating this object again.
 */
#include "core/lockscreenmirror.h"

#include "core/options.h"
#include "platform/env.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace dw {

namespace {

QJsonObject storedCapture() {
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    const QString text = key ? key->readString(kCapturedLockScreenValue).value_or(QString()) : QString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

void storeCapture(const QJsonObject& captured) {
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, true);
    // An empty object removes the value. restore uses this, so that a later start does not take an
    // old capture for the user's own state.
    if (captured.isEmpty())
        key->deleteValue(kCapturedLockScreenValue);
    else
        key->writeString(kCapturedLockScreenValue,
                         QString::fromUtf8(QJsonDocument(captured).toJson(QJsonDocument::Compact)));
    key->close();
}

// Whether a captured lock screen shows one of our pictures (a run that ended without its restore).
bool showsOurs(const QJsonObject& captured) {
    // A value may hold a file URL or a plain path, so both forms are compared. The slash at the
    // end keeps a neighbouring folder such as "lockscreen-old" from matching.
    const QString ours = QUrl::fromLocalFile(LockScreenMirror::Folder() + '/').toString(QUrl::FullyEncoded);
    const QJsonObject values = captured.value("values").toObject();
    return std::any_of(values.begin(), values.end(), [&](const QJsonValue& v) {
        return v.toString().startsWith(ours) || v.toString().startsWith(LockScreenMirror::Folder() + '/');
    });
}

} // namespace

LockScreenMirror::LockScreenMirror(std::unique_ptr<LockScreen> lock) : lock_(std::move(lock)) {}

LockScreenMirror::~LockScreenMirror() = default;

QString LockScreenMirror::Folder() {
    return env::configHome() + "/driftwall/lockscreen";
}

void LockScreenMirror::apply() {
    if (!lock_)
        return;
    if (Options.advLockScreen && !active_ && !failed_) {
        try {
            QJsonObject now = lock_->capture();
            const QJsonObject stored = storedCapture();
            // With nothing stored there is no better state to go back to, so what was just read is
            // used even when it is ours.
            if (showsOurs(now) && !stored.isEmpty())
                now = stored;
            captured_ = now;
            storeCapture(captured_);
            active_ = true;
        } catch (const Error& e) {
            failed_ = true;
            ReportError(e.text());
            return;
        }
        // At most one of the two is set, because showPicture and showImage each clear the other's.
        if (!lastImage_.isNull())
            showImage(lastImage_);
        else if (!lastPicture_.isEmpty())
            showPicture(lastPicture_);
    } else if (!Options.advLockScreen && active_) {
        restore();
    }
}

QString LockScreenMirror::copyName(const QString& suffix) const {
    // Takes the highest number in use plus one: with lockscreen-7.png and lockscreen-12.jpg in the
    // folder the next is lockscreen-13, and in an empty folder it is lockscreen-1. Names with more
    // than nine digits do not match, which keeps the number far from overflow.
    static const QRegularExpression re("^lockscreen-(\\d{1,9})\\.");
    qint64 newest = 0;
    for (const FindEntry& e : FindEntries(Folder(), "*"))
        if (const auto m = re.match(e.name); m.hasMatch())
            newest = std::max(newest, m.captured(1).toLongLong());
    return QString("%1/lockscreen-%2.%3").arg(Folder()).arg(newest + 1).arg(suffix);
}

void LockScreenMirror::showPicture(const QString& path) {
    lastPicture_ = path;
    lastImage_ = QImage();
    if (!active_ || path.isEmpty())
        return;
    try {
        ForceDirectories(Folder());
        // The desktop's picture is rewritten under its name; the lock screen reads its own copy
        // whenever it locks, under a name that changes with each picture.
        const QString suffix = QFileInfo(path).suffix().isEmpty() ? "bmp" : QFileInfo(path).suffix();
        const QString copy = copyName(suffix);
        CopyFileReplacing(path, copy);
        put(copy);
    } catch (const Error& e) {
        failed_ = true;
        active_ = false;
        ReportError(e.text());
    }
}

void LockScreenMirror::showImage(const QImage& image) {
    lastImage_ = image;
    lastPicture_.clear();
    if (!active_ || image.isNull())
        return;
    try {
        ForceDirectories(Folder());
        const QString copy = copyName("png");
        QSaveFile out(copy);
        // QSaveFile puts the file under its final name only on commit, so put never hands over a
        // half-written picture.
        if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
            raise(QString("I/O error: %1: %2").arg(copy, out.errorString()));
        put(copy);
    } catch (const Error& e) {
        failed_ = true;
        active_ = false;
        ReportError(e.text());
    }
}

void LockScreenMirror::put(const QString& picture) {
    try {
        // The new picture is shown before the old ones are deleted. If that throws, only the new
        // copy goes and the earlier picture keeps its file.
        lock_->show(picture);
    } catch (...) {
        DeleteFileIfExists(picture);
        throw;
    }
    for (const FindEntry& e : FindEntries(Folder(), "*"))
        if (!e.isDirectory && Folder() + '/' + e.name != picture)
            DeleteFileIfExists(Folder() + '/' + e.name);
}

void LockScreenMirror::restore() {
    if (!active_)
        return;
    // Cleared first, so a second call does nothing, even after a failure.
    active_ = false;
    try {
        lock_->restore(captured_);
        // Reached only when the restore did not throw; otherwise the stored capture and the
        // pictures stay for a later start to find.
        storeCapture({});
        for (const FindEntry& e : FindEntries(Folder(), "*"))
            if (!e.isDirectory)
                DeleteFileIfExists(Folder() + '/' + e.name);
    } catch (const Error& e) {
        ReportError(e.text());
    }
}

} // namespace dw
