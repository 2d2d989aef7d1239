/*
 * Writes, reads back and restores a wallpaper through GIO's GSettings for the desktops that differ
 * just in their Schema. Each operation opens a short-lived Settings object, which first proves
 * that the schema exists and that values can leave this process. Writes are then synced, and
 * setWallpaper reads the picture key again to confirm it. capture and restore exchange a JSON
 * object whose "values" are keyed by the setting names themselves.
 */
#include "platform/desktops/gsettingsdesktop.h"

#include "platform/desktops/desktoptexts.h"
#include "platform/errors.h"

#include <QJsonObject>
#include <QUrl>

// GIO names a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

#include <memory>

namespace dw {

namespace {

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

// Takes ownership of s and frees it with g_free; null becomes an empty string.
QString fromG(gchar* s) {
    const GText owned(s);
    return QString::fromUtf8(s ? s : "");
}

// One schema's settings, opened on the default backend after checking that the values can reach
// the desktop at all.
class Settings {
public:
    // The callback must throw: after it returns, the constructor would go on with a null or
    // released schema.
    Settings(const char* id, const std::function<void(const QString&)>& unreachable) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        // TRUE also searches the parent sources. The lookup comes first because creating GSettings
        // for a schema that is not installed aborts the program.
        schema_ = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
        if (!schema_)
            unreachable(DesktopText(DtNoSchema).arg(QString::fromLatin1(id)));
        GSettingsBackend* backend = g_settings_backend_get_default();
        const QString kind = QString::fromLatin1(G_OBJECT_TYPE_NAME(backend));
        // The type name is already copied into kind, so the backend can be released here.
        g_object_unref(backend);
        // Without dconf GLib keeps values in memory: a set "succeeds" and the desktop never sees it.
        if (kind == "GMemorySettingsBackend" || kind == "GNullSettingsBackend") {
            // A constructor that throws never runs its destructor, so the schema is released by
            // hand before the callback, here and in the bus check below.
            g_settings_schema_unref(schema_);
            unreachable(
                "GSettings keeps its values only in this program's memory here (dconf is not installed).");
        }
        // dconf writes through the session bus and drops the value silently when there is none.
        if (kind.startsWith("DConf")) {
            GError* err = nullptr;
            // The connection is just a probe: it is released at once, and what counts is whether
            // it could be made.
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
            if (!bus) {
                const QString text = QString::fromUtf8(err ? err->message : "");
                g_clear_error(&err);
                g_settings_schema_unref(schema_);
                unreachable(DesktopText(DtNoBus).arg(text));
            }
            g_object_unref(bus);
        }
        settings_ = g_settings_new_full(schema_, nullptr, nullptr);
    }
    ~Settings() {
        g_object_unref(settings_);
        g_settings_schema_unref(schema_);
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Accepts a null key, so a schema without a dark key needs no test of its own at the callers.
    bool has(const char* key) const { return key && g_settings_schema_has_key(schema_, key); }
    QString get(const char* key) const { return fromG(g_settings_get_string(settings_, key)); }

    // A string or enum value; false when the schema refuses it.
    bool set(const char* key, const QString& value) {
        // GLib treats asking for a key the schema lacks as a programming error, so it is ruled out
        // before the key is fetched.
        if (!has(key))
            return false;
        GSettingsSchemaKey* k = g_settings_schema_get_key(schema_, key);
        // A new GVariant has a floating reference; sinking it makes it ours, so it outlives
        // g_settings_set_value and is released exactly once below.
        GVariant* v = g_variant_ref_sink(g_variant_new_string(value.toUtf8().constData()));
        // The range check comes first because GLib does not allow setting a value outside the
        // key's range. The second half is false when the key is not writable.
        const bool ok = g_settings_schema_key_range_check(k, v) && g_settings_set_value(settings_, key, v);
        g_variant_unref(v);
        g_settings_schema_key_unref(k);
        return ok;
    }
    // Blocks until the pending writes have been handed to the backend; without it a short-lived
    // process could end before they are out.
    void sync() { g_settings_sync(); }

private:
    GSettingsSchema* schema_ = nullptr;
    GSettings* settings_ = nullptr;
};

constexpr const char* kOptionsKey = "picture-options";

QString optionsFor(WallpaperStyle style) {
    switch (style) {
    case WallpaperStyle::Tile:
        return "wallpaper";
    case WallpaperStyle::Centre:
        return "centered";
    case WallpaperStyle::Stretch:
        // A picture drawn for the whole virtual screen goes over every monitor, not onto each one.
        return MonitorCount() > 1 ? "spanned" : "stretched";
    case WallpaperStyle::None:
        break;
    }
    return "none";
}

} // namespace

void GSettingsDesktop::setWallpaper(const Wallpaper& w) {
    const Schema sc = schema();
    Settings s(sc.id, [this](const QString& what) { unreachable(what); });
    const QString picture = w.path.isEmpty()  ? QString()
                            : sc.pictureIsUri ? QUrl::fromLocalFile(w.path).toString(QUrl::FullyEncoded)
                                              : w.path;
    const auto set = [&](const char* key, const QString& value) {
        if (!s.set(key, value))
            fail(DesktopText(DtSettingRefused).arg(QString::fromLatin1(key), value));
    };
    // Without a "none" value (MATE) the options key is left alone when there is no picture, and
    // the empty picture key alone clears it.
    if (!w.path.isEmpty() || sc.optionsHaveNone)
        set(kOptionsKey, optionsFor(w.style));
    set(sc.pictureKey, picture);
    // The dark style gets the same picture, so switching between light and dark does not bring
    // back another wallpaper.
    if (s.has(sc.darkKey))
        set(sc.darkKey, picture);
    s.sync();
    // What a setter wrote is what the desktop reads: anything else means it went elsewhere.
    if (s.get(sc.pictureKey) != picture)
        fail(DesktopText(DtSettingRefused).arg(QString::fromLatin1(sc.pictureKey), picture));
}

// Stores the keys the schema really has, as plain strings, so restore can write them back without
// knowing their meaning.
QJsonObject GSettingsDesktop::capture() {
    const Schema sc = schema();
    Settings s(sc.id, [this](const QString& what) { unreachable(what); });
    QJsonObject values;
    for (const char* key : {sc.pictureKey, sc.darkKey, kOptionsKey})
        if (s.has(key))
            values[QString::fromLatin1(key)] = s.get(key);
    const QString picture = values.value(sc.pictureKey).toString();
    const QString path = sc.pictureIsUri ? QUrl(picture).toLocalFile() : picture;
    QJsonObject out{{"desktop", name()}, {"values", values}};
    // Marks a state in which the desktop already shows a copy from our folder, not a wallpaper of
    // the user's own.
    if (isOurCopy(path))
        out["ours"] = true;
    return out;
}

void GSettingsDesktop::restore(const QJsonObject& captured) {
    const Schema sc = schema();
    Settings s(sc.id, [this](const QString& what) { unreachable(what); });
    const QJsonObject values = captured.value("values").toObject();
    // The first refused key throws, so later keys are not written and the copies are not cleaned
    // up.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QByteArray key = it.key().toLatin1();
        if (!s.set(key.constData(), it.value().toString()))
            notRestored(DesktopText(DtSettingRefused).arg(it.key(), it.value().toString()));
    }
    s.sync();
    const QString picture = values.value(sc.pictureKey).toString();
    // If the restored picture is itself one of our copies it must survive; for any other picture
    // the whole copies folder is emptied of files.
    forgetCopies(sc.pictureIsUri ? QUrl(picture).toLocalFile() : picture);
}

} // namespace dw
