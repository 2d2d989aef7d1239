/*
 * Reads and writes the backdrop properties of an xfconf channel with blocking D-Bus calls. To
 * apply a picture it lists the properties, works out from their keys which monitor and workspace
 * folders to write, sets the picture and then the style in each, and lists the channel again to
 * check that the pictures stuck. A capture turns the same listing into JSON; a restore writes that
 * back and resets the keys that are not in it. Each operation builds its own Xfconf, so nothing is
 * carried over between calls.
 */
#include "platform/desktops/xfcedesktop.h"

#include "platform/desktops/desktoptexts.h"
#include "platform/errors.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>

namespace dw {

namespace {

constexpr const char* kChannel = "xfce4-desktop";
const QString kService = QStringLiteral("org.xfce.Xfconf");

// The picture and style of one monitor and workspace: ".../workspace0/last-image".
const QRegularExpression& imageProperty() {
    // Group 1 is the folder that both properties share, which backdrops() relies on. Keys without
    // a workspace part, or with another last component, do not match and are left alone
    // throughout.
    static const QRegularExpression re(
        "^(/backdrop/screen\\d+/monitor[^/]+/workspace\\d+)/(last-image|image-style)$");
    return re;
}

// Stretch is the one style that depends on the setup: 3 with a single monitor, 6 with two or more.
// None, and a value outside the listed cases, gives 0.
int styleNumber(WallpaperStyle style) {
    switch (style) {
    case WallpaperStyle::Centre:
        return 1;
    case WallpaperStyle::Tile:
        return 2;
    case WallpaperStyle::Stretch:
        // One picture for the whole virtual screen spans the monitors instead of repeating on each.
        return MonitorCount() > 1 ? 6 : 3;
    case WallpaperStyle::None:
        break;
    }
    return 0;
}

// The bus side of an operation. A missing bus or service goes to the handler given at
// construction, while a refused set or reset comes back as text, so the caller chooses how to
// report it.
class Xfconf {
public:
    explicit Xfconf(const std::function<void(const QString&)>& unreachable)
        : bus_(QDBusConnection::sessionBus()) {
        // The parameter is called here, not the member, because unreachable_ is still empty until
        // the end of the constructor.
        if (!bus_.isConnected())
            unreachable(DesktopText(DtNoBus).arg(bus_.lastError().message()));
        unreachable_ = unreachable;
    }

    // Waits at most 10000 ms for the reply. Errors arrive as a reply of type ErrorMessage, not as
    // an exception, so each caller has to test the type.
    QDBusMessage call(const QString& method, const QVariantList& args) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(kService, "/org/xfce/Xfconf", "org.xfce.Xfconf", method);
        m.setArguments(args);
        return bus_.call(m, QDBus::Block, 10000);
    }

    // Every picture and style property now in the channel.
    QVariantMap images() {
        const QDBusMessage r = call("GetAllProperties", {QString(kChannel), QString("/backdrop")});
        if (r.type() == QDBusMessage::ErrorMessage) {
            // A channel nobody wrote yet has no properties: not an error of the desktop.
            if (r.errorName().startsWith("org.xfce.Xfconf.Error"))
                return {};
            unreachable_(DesktopText(DtNoService).arg("xfconfd", r.errorMessage()));
        }
        // The keys are full property paths. Values that are still wrapped in a QDBusVariant are
        // unwrapped, because the callers read them with toString() and toInt().
        QVariantMap out;
        const QVariantMap all = qdbus_cast<QVariantMap>(r.arguments().value(0));
        for (auto it = all.begin(); it != all.end(); ++it)
            if (imageProperty().match(it.key()).hasMatch())
                out.insert(it.key(), it.value().canConvert<QDBusVariant>()
                                         ? it.value().value<QDBusVariant>().variant()
                                         : it.value());
        return out;
    }

    // The error text of a refused set, empty when it was taken.
    QString set(const QString& property, const QVariant& value) {
        // The QDBusVariant wrapper makes the value travel as a D-Bus variant; a bare string or
        // integer would be sent under its own type and not fit the method's signature.
        const QDBusMessage r =
            call("SetProperty", {QString(kChannel), property, QVariant::fromValue(QDBusVariant(value))});
        return r.type() == QDBusMessage::ErrorMessage ? r.errorMessage() : QString();
    }
    QString reset(const QString& property) {
        // The final false asks for this property alone, without those below it.
        const QDBusMessage r = call("ResetProperty", {QString(kChannel), property, false});
        return r.type() == QDBusMessage::ErrorMessage ? r.errorMessage() : QString();
    }

private:
    QDBusConnection bus_;
    std::function<void(const QString&)> unreachable_;
};

// The monitor/workspace folders to set: those xfdesktop made, or on a fresh channel one per screen.
QStringList backdrops(const QVariantMap& images) {
    QStringList out;
    // A folder usually appears twice, once for last-image and once for image-style, and is listed
    // once.
    for (auto it = images.begin(); it != images.end(); ++it) {
        const QString base = imageProperty().match(it.key()).captured(1);
        if (!out.contains(base))
            out << base;
    }
    if (out.isEmpty()) {
        // The screen list needs a QGuiApplication; under a plain QCoreApplication the monitor0
        // fallback below is used. A screen without a name is numbered by its position, so a
        // nameless second screen becomes monitor1.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            for (QScreen* s : QGuiApplication::screens())
                out << QString("/backdrop/screen0/monitor%1/workspace0")
                           .arg(s->name().isEmpty() ? QString::number(out.size()) : s->name());
        if (out.isEmpty())
            out << "/backdrop/screen0/monitor0/workspace0";
    }
    return out;
}

} // namespace

// An empty path changes the style alone and leaves last-image as it is. The style is sent only
// after the picture was accepted, so err holds the first refusal for the folder.
void XfceDesktop::setWallpaper(const Wallpaper& w) {
    Xfconf x([this](const QString& what) { unreachable(what); });
    const QVariantMap before = x.images();
    for (const QString& base : backdrops(before)) {
        QString err;
        if (!w.path.isEmpty())
            err = x.set(base + "/last-image", w.path);
        if (err.isEmpty())
            err = x.set(base + "/image-style", styleNumber(w.style));
        if (!err.isEmpty())
            fail(DesktopText(DtRefused).arg("xfconfd", err));
    }
    if (w.path.isEmpty())
        return;
    // The folders are worked out afresh, so one that appeared during the change is checked too and
    // must also show the picture.
    const QVariantMap after = x.images();
    for (const QString& base : backdrops(after))
        if (after.value(base + "/last-image").toString() != w.path)
            fail(DesktopText(DtSettingRefused).arg(base + "/last-image", w.path));
}

void XfceDesktop::setScreenWallpapers(const QVector<ScreenPicture>& screens) {
    Xfconf x([this](const QString& what) { unreachable(what); });
    const QVariantMap before = x.images();
    QStringList set;
    for (const ScreenPicture& s : screens) {
        // The slash at the end keeps one name from matching the start of another: "/monitorDP-1/"
        // is not found in ".../monitorDP-10/workspace0".
        const QString monitor = "/monitor" + s.screen + '/';
        QStringList bases;
        for (const QString& base : backdrops(before))
            if (base.contains(monitor))
                bases << base;
        // The channel knows other monitors but not this one, so its first workspace is created by
        // writing to it.
        if (bases.isEmpty())
            bases << "/backdrop/screen0/monitor" + s.screen + "/workspace0";
        // A picture drawn for this screen alone is stretched over it, never spanned.
        const int style = s.wallpaper.style == WallpaperStyle::Stretch ? 3 : styleNumber(s.wallpaper.style);
        for (const QString& base : bases) {
            QString err = x.set(base + "/last-image", s.wallpaper.path);
            if (err.isEmpty())
                err = x.set(base + "/image-style", style);
            if (!err.isEmpty())
                fail(DesktopText(DtRefused).arg("xfconfd", err));
            set << base;
        }
    }
    // Unlike setWallpaper, this checks only the folders written above, each against the picture of
    // the screen its path names.
    const QVariantMap after = x.images();
    for (const ScreenPicture& s : screens)
        for (const QString& base : set)
            if (base.contains("/monitor" + s.screen + '/') &&
                after.value(base + "/last-image").toString() != s.wallpaper.path)
                fail(DesktopText(DtSettingRefused).arg(base + "/last-image", s.wallpaper.path));
}

QJsonObject XfceDesktop::capture() {
    Xfconf x([this](const QString& what) { unreachable(what); });
    const QVariantMap images = x.images();
    QJsonObject values;
    // Becomes true when at least one captured picture is a copy of ours; the "ours" key is left
    // out otherwise.
    bool ours = false;
    for (auto it = images.begin(); it != images.end(); ++it) {
        if (it.key().endsWith("/last-image")) {
            values[it.key()] = it.value().toString();
            ours = ours || isOurCopy(it.value().toString());
        } else {
            // The pattern behind images() lets through two kinds of key, so what is not a
            // last-image is an image-style number.
            values[it.key()] = it.value().toInt();
        }
    }
    QJsonObject out{{"desktop", name()}, {"values", values}};
    if (ours)
        out["ours"] = true;
    return out;
}

void XfceDesktop::restore(const QJsonObject& captured) {
    Xfconf x([this](const QString& what) { unreachable(what); });
    const QJsonObject values = captured.value("values").toObject();
    QString keep;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const bool image = it.key().endsWith("/last-image");
        // JSON holds numbers as doubles; toInt() gives the style back its integer type before it
        // is sent.
        const QString err =
            x.set(it.key(), image ? QVariant(it.value().toString()) : QVariant(it.value().toInt()));
        if (!err.isEmpty())
            notRestored(DesktopText(DtRefused).arg("xfconfd", err));
        if (image && isOurCopy(it.value().toString()))
            keep = it.value().toString();
    }
    // Monitors that had no picture of their own at the start go back to xfdesktop's default.
    const QVariantMap now = x.images();
    // The loop walks a snapshot, so the resets do not disturb it. If nothing was captured, each
    // picture and style property found now is reset.
    for (auto it = now.begin(); it != now.end(); ++it)
        if (!values.contains(it.key())) {
            const QString err = x.reset(it.key());
            if (!err.isEmpty())
                notRestored(DesktopText(DtRefused).arg("xfconfd", err));
        }
    // Comes after the last write, with the captured copy of ours that was seen last, or an empty
    // string when there was none.
    forgetCopies(keep);
}

} // namespace dw
