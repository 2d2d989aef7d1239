/*
 * Drives Plasma by sending JavaScript to plasmashell over the session bus and parsing what the
 * script prints. The setters build a script that loops over the desktop containments, run it with
 * evaluateScript, then compare the reported state with the wanted one, since a script can run
 * without the setting taking hold. capture stores the output of the same read script, and restore
 * turns that JSON back into a script. In each script the plug-in and its config group are chosen
 * before any key is written, because writeConfig acts on the current group.
 */
#include "platform/desktops/kdedesktop.h"

#include "platform/desktops/desktoptexts.h"
#include "platform/errors.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace dw {

namespace {

// Plasma's FillMode values (Qt's Image.fillMode): 0 stretch, 3 tile, 6 centred.
int fillMode(WallpaperStyle style) {
    // None also gives 0, but setWallpaper does not use it for an empty path: that case selects the
    // colour plug-in.
    switch (style) {
    case WallpaperStyle::Tile:
        return 3;
    case WallpaperStyle::Centre:
        return 6;
    default:
        break;
    }
    return 0;
}

// A text as a script literal: JSON's string quoting is JavaScript's.
QString literal(const QString& text) {
    // The text is wrapped in an array and the brackets are cut off again: a"b becomes ["a\"b"],
    // then "a\"b". Quotes and backslashes in a path therefore cannot end the literal early.
    const QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// Prints one object per containment, in the order of desktops(). The group is that of the plug-in
// in use, so a missing key reads as an empty string. setWallpaper, setScreenWallpapers and capture
// rely on these field names.
const char* kReadScript = R"(var out = [];
var ds = desktops();
for (var i = 0; i < ds.length; ++i) {
    var d = ds[i];
    d.currentConfigGroup = ["Wallpaper", d.wallpaperPlugin, "General"];
    out.push({id: d.id, screen: d.screen, plugin: d.wallpaperPlugin,
              image: String(d.readConfig("Image") || ""), fill: String(d.readConfig("FillMode") || ""),
              color: String(d.readConfig("Color") || "")});
}
print(JSON.stringify(out));
)";

} // namespace

// Returns the script's printed text; each failure on the way throws, so callers need to judge just
// the content.
QString KdeDesktop::evaluateScript(const QString& script) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        unreachable(DesktopText(DtNoBus).arg(bus.lastError().message()));
    QDBusMessage m = QDBusMessage::createMethodCall("org.kde.plasmashell", "/PlasmaShell",
                                                    "org.kde.PlasmaShell", "evaluateScript");
    m.setArguments({script});
    // Blocks the calling thread until plasmashell answers, for at most 20 seconds.
    const QDBusMessage r = bus.call(m, QDBus::Block, 20000);
    if (r.type() == QDBusMessage::ErrorMessage) {
        // The generic Failed error means the service answered and turned the script down, so it is
        // reported as a refusal; other errors are reported as the service not answering.
        if (r.errorName() == "org.freedesktop.DBus.Error.Failed")
            fail(DesktopText(DtRefused).arg("plasmashell", r.errorMessage()));
        unreachable(DesktopText(DtNoService).arg("plasmashell", r.errorMessage()));
    }
    // A reply without arguments gives an empty string, which the callers' parsing turns into zero
    // or an empty array.
    return r.arguments().value(0).toString();
}

void KdeDesktop::setWallpaper(const Wallpaper& w) {
    const QString url =
        w.path.isEmpty() ? QString() : QUrl::fromLocalFile(w.path).toString(QUrl::FullyEncoded);
    // Plasma has no spanning mode: each screen's containment gets the whole picture.
    QString script = "var ds = desktops();\nfor (var i = 0; i < ds.length; ++i) {\n    var d = ds[i];\n";
    // Without a picture the containments switch to the plain colour plug-in, set to black, instead
    // of keeping an image plug-in with an empty image.
    if (w.path.isEmpty())
        script += "    d.wallpaperPlugin = \"org.kde.color\";\n"
                  "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.color\", \"General\"];\n"
                  "    d.writeConfig(\"Color\", \"0,0,0\");\n";
    else
        script += QString("    d.wallpaperPlugin = \"org.kde.image\";\n"
                          "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                          "    d.writeConfig(\"Image\", %1);\n"
                          "    d.writeConfig(\"FillMode\", %2);\n")
                      .arg(literal(url))
                      .arg(fillMode(w.style));
    // The printed count lets the caller tell a script that changed nothing from one that worked.
    script += "}\nprint(ds.length);\n";
    // Output that is not a number converts to 0, so it fails here too.
    if (evaluateScript(script).trimmed().toInt() < 1)
        fail(DesktopText(DtRefused).arg("plasmashell", "no desktop containment"));
    if (w.path.isEmpty())
        return;
    // Reads the setting back from every containment; one that holds another image makes the whole
    // change fail. The comparison is by exact text, so url must be the string that was written.
    const QJsonArray now = QJsonDocument::fromJson(evaluateScript(kReadScript).toUtf8()).array();
    for (const QJsonValue& v : now)
        if (v.toObject().value("image").toString() != url)
            fail(DesktopText(DtSettingRefused).arg("Image", url));
}

// Each value is written as a string literal; a setting that is not a JSON string would arrive as
// an empty text.
void KdeDesktop::setPlugin(const QString& plugin, const QJsonObject& settings) {
    QString script = QString("var ds = desktops();\nvar out = [];\nfor (var i = 0; i < ds.length; ++i) {\n"
                             "    var d = ds[i];\n    d.wallpaperPlugin = %1;\n"
                             "    d.currentConfigGroup = [\"Wallpaper\", %1, \"General\"];\n")
                         .arg(literal(plugin));
    for (auto it = settings.begin(); it != settings.end(); ++it)
        script +=
            QString("    d.writeConfig(%1, %2);\n").arg(literal(it.key()), literal(it.value().toString()));
    // The plug-in name is read back from the containment, not echoed from the argument, so a
    // containment that kept another one shows up in the check below.
    script += "    out.push(d.wallpaperPlugin);\n}\nprint(JSON.stringify(out));\n";
    const QJsonArray now = QJsonDocument::fromJson(evaluateScript(script).toUtf8()).array();
    if (now.isEmpty())
        fail(DesktopText(DtRefused).arg("plasmashell", "no desktop containment"));
    for (const QJsonValue& v : now)
        if (v.toString() != plugin)
            fail(DesktopText(DtSettingRefused).arg("wallpaperPlugin", plugin));
}

void KdeDesktop::setScreenWallpapers(const QVector<ScreenPicture>& screens) {
    // Plasma numbers its screens its own way; a containment takes the picture of the screen at its
    // screen's position, else the one of its number.
    QJsonArray pictures;
    // The url and fill mode are prepared here, so the script just has to pick an entry by
    // position.
    for (const ScreenPicture& s : screens)
        pictures.append(
            QJsonObject{{"x", s.rect.x()},
                        {"y", s.rect.y()},
                        {"url", QUrl::fromLocalFile(s.wallpaper.path).toString(QUrl::FullyEncoded)},
                        {"fill", fillMode(s.wallpaper.style)}});
    // JSON is valid as a JavaScript value, so the list is pasted in unquoted. If no position
    // matches, the screen number is clamped to the list: with two pictures, screen -1 takes entry
    // 0 and screen 5 takes entry 1. The list must not be empty, or pick would be undefined;
    // showScreens ensures that.
    const QString script =
        "var pics = " + QString::fromUtf8(QJsonDocument(pictures).toJson(QJsonDocument::Compact)) +
        ";\n"
        R"(var ds = desktops();
var out = [];
for (var i = 0; i < ds.length; ++i) {
    var d = ds[i];
    var pick = null;
    if (d.screen >= 0) {
        var g = screenGeometry(d.screen);
        for (var j = 0; j < pics.length; ++j)
            if (g && pics[j].x == g.x && pics[j].y == g.y)
                pick = pics[j];
    }
    if (!pick)
        pick = pics[Math.min(Math.max(d.screen, 0), pics.length - 1)];
    d.wallpaperPlugin = "org.kde.image";
    d.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
    d.writeConfig("Image", pick.url);
    d.writeConfig("FillMode", pick.fill);
    out.push(pick.url);
}
print(JSON.stringify(out));
)";
    // The script prints the url chosen for each containment, because the choice is made inside
    // plasmashell and is not known here.
    const QJsonArray wanted = QJsonDocument::fromJson(evaluateScript(script).toUtf8()).array();
    if (wanted.isEmpty())
        fail(DesktopText(DtRefused).arg("plasmashell", "no desktop containment"));
    const QJsonArray now = QJsonDocument::fromJson(evaluateScript(kReadScript).toUtf8()).array();
    // Both scripts walk desktops() in order, so equal indexes mean the same containment; if the
    // counts differ, just the common part is compared.
    for (int i = 0; i < now.size() && i < wanted.size(); ++i)
        if (now[i].toObject().value("image").toString() != wanted[i].toString())
            fail(DesktopText(DtSettingRefused).arg("Image", wanted[i].toString()));
}

// Keeps the read script's array as it is, including each containment's id, which restore uses to
// find it again.
QJsonObject KdeDesktop::capture() {
    const QString printed = evaluateScript(kReadScript);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(printed.toUtf8(), &err);
    if (!doc.isArray())
        raise(DesktopText(DtNotCaptured).arg(title(), err.errorString()));
    QJsonObject out{{"desktop", name()}, {"containments", doc.array()}};
    // One containment showing our copy or our own plug-in is enough to mark the whole captured
    // state as ours.
    for (const QJsonValue& v : doc.array())
        if (isOurCopy(QUrl(v.toObject().value("image").toString()).toLocalFile()) ||
            v.toObject().value("plugin").toString() == ThemePlugin)
            out["ours"] = true;
    return out;
}

// Builds one script with an if block per captured id. A containment that no longer exists is
// skipped, and one added since the capture is left as it is.
void KdeDesktop::restore(const QJsonObject& captured) {
    QString script = "var ds = desktops();\nfor (var i = 0; i < ds.length; ++i) {\n    var d = ds[i];\n";
    QString keep;
    for (const QJsonValue& v : captured.value("containments").toArray()) {
        const QJsonObject c = v.toObject();
        const QString plugin = c.value("plugin").toString();
        script += QString("    if (d.id == %1) {\n        d.wallpaperPlugin = %2;\n"
                          "        d.currentConfigGroup = [\"Wallpaper\", %2, \"General\"];\n")
                      .arg(c.value("id").toInt())
                      .arg(literal(plugin));
        const std::pair<const char*, const char*> keys[] = {
            {"Image", "image"}, {"FillMode", "fill"}, {"Color", "color"}};
        for (const auto& [key, field] : keys) {
            const QString value = c.value(QString::fromLatin1(field)).toString();
            // An empty value was absent at capture, so it is not written and the containment keeps
            // what it has under that key.
            if (!value.isEmpty())
                script += QString("        d.writeConfig(\"%1\", %2);\n").arg(key, literal(value));
        }
        script += "    }\n";
        const QString path = QUrl(c.value("image").toString()).toLocalFile();
        // One path is remembered; with several of our copies in the captured state, the last one
        // wins.
        if (isOurCopy(path))
            keep = path;
    }
    script += "}\n";
    try {
        // The failure is reworded as one of restoring. notRestored throws, so the copies below are
        // kept when the script did not run.
        evaluateScript(script);
    } catch (const Error& e) {
        notRestored(e.text());
    }
    forgetCopies(keep);
}

} // namespace dw
