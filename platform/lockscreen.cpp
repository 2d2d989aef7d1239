/*
 * Captures, sets and restores the lock screen's own picture on desktops that have one, either
 * through a GSettings key or by editing KDE's configuration file line by line. LockScreenPictureOf
 * decides by desktop name, and LockScreenFor builds an object only when the answer is Own. Neither
 * class remembers the earlier state: capture() has to run before show(), and its JSON is what
 * restore() later works from, including the keys, groups or file that were not there. Failures are
 * raised with a text from LockScreenText that names the desktop.
 */
#include "platform/lockscreen.h"

#include "platform/desktops/desktoptexts.h"
#include "platform/env.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace dw {

// The built-in English serves when DesktopText has nothing for the slot. The first two templates
// take the desktop's title and the reason, the third only the title, the last nothing.
QString LockScreenText(int slot) {
    const QString t = DesktopText(slot);
    if (!t.isEmpty())
        return t;
    switch (slot) {
    case LsNotSet:
        return QStringLiteral("The lock screen of %1 did not take the picture: %2");
    case LsNotRestored:
        return QStringLiteral("The lock screen of %1 cannot be put back: %2");
    case LsFollowsDesktop:
        return QStringLiteral("The lock screen of %1 shows the desktop's wallpaper: it has no picture of "
                              "its own to set.");
    default:
        return QStringLiteral("This desktop has no lock screen whose picture Driftwall can set.");
    }
}

namespace {

// A lock screen with a picture setting of its own in GSettings: mate-screensaver's
// org.mate.screensaver picture-filename. A key the user never set is reset on restore rather than
// pinned to today's default.
class GSettingsLockScreen : public LockScreen {
public:
    GSettingsLockScreen(QString title, const char* schema, const char* key)
        : title_(std::move(title)), schema_(schema), key_(key) {}

    QString title() const override { return title_; }

    // The value alone cannot show whether the user chose it, because g_settings_get_string also
    // returns the schema's default; the separate "unset" list carries that.
    QJsonObject capture() override {
        Settings s(*this, LsNotSet);
        QJsonObject values;
        QJsonArray unset;
        values[QString::fromLatin1(key_)] = s.get(key_);
        if (!s.userSet(key_))
            unset << QString::fromLatin1(key_);
        return {{"lockscreen", schema_}, {"values", values}, {"unset", unset}};
    }
    void show(const QString& picture) override {
        Settings s(*this, LsNotSet);
        s.set(key_, picture, LsNotSet);
        // GSettings handles writes asynchronously, so the pending one is completed before the key
        // is read back and compared with the picture asked for.
        g_settings_sync();
        if (s.get(key_) != picture)
            raise(LockScreenText(LsNotSet).arg(title(), DesktopText(DtSettingRefused).arg(key_, picture)));
    }
    void restore(const QJsonObject& captured) override {
        Settings s(*this, LsNotRestored);
        const QJsonObject values = captured.value("values").toObject();
        const QJsonArray unset = captured.value("unset").toArray();
        // "unset" has to be tested first: capture() fills "values" for such a key too, so the
        // other branch would also match.
        if (unset.contains(QString::fromLatin1(key_)))
            s.reset(key_);
        else if (values.contains(key_))
            s.set(key_, values.value(key_).toString(), LsNotRestored);
        g_settings_sync();
    }

    // Looks in the parent schema sources too (TRUE). LockScreenPictureOf asks this before a MATE
    // lock screen is built.
    static bool Installed(const char* schema) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* found = source ? g_settings_schema_source_lookup(source, schema, TRUE) : nullptr;
        if (found)
            g_settings_schema_unref(found);
        return found;
    }

private:
    QString title_;
    // Both strings are held as bare pointers and must outlive the object; LockScreenFor passes
    // constants.
    const char* schema_;
    const char* key_;

    // Holds an opened schema and its GSettings object for the length of one call; capture(),
    // show() and restore() each make their own. It cannot be copied, since the destructor gives
    // back both references.
    class Settings {
    public:
        Settings(const GSettingsLockScreen& owner, int failSlot) : owner_(owner) {
            GSettingsSchemaSource* source = g_settings_schema_source_get_default();
            schema_ = source ? g_settings_schema_source_lookup(source, owner.schema_, TRUE) : nullptr;
            // The lookup comes before g_settings_new_full because GLib needs a valid schema there.
            // Raising at this point leaves nothing to release, although the destructor will not
            // run.
            if (!schema_)
                raise(
                    LockScreenText(failSlot).arg(owner.title(), DesktopText(DtNoSchema).arg(owner.schema_)));
            settings_ = g_settings_new_full(schema_, nullptr, nullptr);
        }
        ~Settings() {
            g_object_unref(settings_);
            g_settings_schema_unref(schema_);
        }
        Settings(const Settings&) = delete;
        Settings& operator=(const Settings&) = delete;

        QString get(const char* key) const {
            gchar* v = g_settings_get_string(settings_, key);
            const QString out = QString::fromUtf8(v ? v : "");
            g_free(v);
            return out;
        }
        // True when the user has a value of their own for the key. The pointer is only tested for
        // null after the unref, not read.
        bool userSet(const char* key) const {
            GVariant* v = g_settings_get_user_value(settings_, key);
            if (v)
                g_variant_unref(v);
            return v;
        }
        void reset(const char* key) { g_settings_reset(settings_, key); }
        void set(const char* key, const QString& value, int failSlot) {
            GSettingsSchemaKey* k = g_settings_schema_get_key(schema_, key);
            // A new GVariant is floating; sinking it gives this method its own reference, so the
            // value lasts through both calls below and is released exactly once.
            GVariant* v = g_variant_ref_sink(g_variant_new_string(value.toUtf8().constData()));
            // The range check runs first, so a value the schema does not allow never reaches
            // g_settings_set_value, which itself returns false for a key that is not writable. The
            // error is raised only after both references are dropped.
            const bool ok =
                g_settings_schema_key_range_check(k, v) && g_settings_set_value(settings_, key, v);
            g_variant_unref(v);
            g_settings_schema_key_unref(k);
            if (!ok)
                raise(LockScreenText(failSlot).arg(owner_.title(),
                                                   DesktopText(DtSettingRefused).arg(key, value)));
        }

    private:
        const GSettingsLockScreen& owner_;
        GSettingsSchema* schema_ = nullptr;
        GSettings* settings_ = nullptr;
    };
};

constexpr const char* kMateScreensaver = "org.mate.screensaver";

// KDE Plasma's screen locker reads its configuration file each time it locks: the greeter's
// wallpaper plug-in and the picture of the image plug-in. Lines are kept as they are; only the
// values named change, and a value that was not there is taken out again on restore.
class KdeLockScreen : public LockScreen {
public:
    QString title() const override { return QStringLiteral("KDE Plasma"); }

    // A key missing from "values" was absent, which differs from one with an empty value; "groups"
    // and "file" do the same for the headers and the file itself.
    QJsonObject capture() override {
        const QStringList lines = read(LsNotSet);
        QJsonObject values;
        QJsonArray groups;
        for (const Entry& e : kEntries) {
            const int at = find(lines, e.group, e.key);
            if (at >= 0)
                values[e.key] = lines[at].mid(lines[at].indexOf('=') + 1);
            if (groupLine(lines, e.group) >= 0)
                groups << e.group;
        }
        return {{"lockscreen", "kde"},
                {"values", values},
                {"groups", groups},
                {"file", QFileInfo::exists(file())}};
    }
    void show(const QString& picture) override {
        QStringList lines = read(LsNotSet);
        // The Image entry belongs to the org.kde.image plug-in, so that plug-in has to be selected
        // as well.
        put(lines, kEntries[0], "org.kde.image");
        put(lines, kEntries[1], QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded));
        write(lines, LsNotSet);
    }
    void restore(const QJsonObject& captured) override {
        const QJsonObject values = captured.value("values").toObject();
        QStringList lines = read(LsNotRestored);
        for (const Entry& e : kEntries) {
            if (values.contains(e.key)) {
                put(lines, e, values.value(e.key).toString());
            } else {
                const int at = find(lines, e.group, e.key);
                if (at >= 0)
                    lines.removeAt(at);
            }
        }
        // A group that only we brought goes again once it is empty.
        const QJsonArray had = captured.value("groups").toArray();
        // If show() started without a file, the lines here are [Greeter], a blank, the long header
        // and a final blank. Both headers go, with the blank before the second, and only blank
        // text remains, so the file is deleted below.
        for (const Entry& e : kEntries) {
            const int at = groupLine(lines, e.group);
            if (at < 0 || had.contains(QString::fromLatin1(e.group)))
                continue;
            const bool empty = at + 1 >= lines.size() || lines[at + 1].trimmed().isEmpty() ||
                               lines[at + 1].trimmed().startsWith('[');
            if (!empty)
                continue;
            lines.removeAt(at);
            // Takes out the blank line that put() places before a group it appends.
            if (at > 0 && at - 1 < lines.size() && lines[at - 1].trimmed().isEmpty())
                lines.removeAt(at - 1);
        }
        const bool nothing =
            std::all_of(lines.begin(), lines.end(), [](const QString& l) { return l.trimmed().isEmpty(); });
        // A capture without "file" counts as one where the file existed, so the file is deleted
        // only on a recorded false.
        if (nothing && !captured.value("file").toBool(true)) {
            DeleteFileIfExists(file());
            return;
        }
        write(lines, LsNotRestored);
    }

    static QString file() { return env::configHome() + "/kscreenlockerrc"; }

private:
    struct Entry {
        const char* group;
        const char* key;
    };
    // show() relies on this order: index 0 is the plug-in, index 1 the picture. The key names must
    // differ, because "values" is indexed by key without its group.
    static constexpr Entry kEntries[] = {
        {"[Greeter]", "WallpaperPlugin"},
        {"[Greeter][Wallpaper][org.kde.image][General]", "Image"},
    };

    // A missing file reads as no lines rather than as a failure. Anything over 1 << 20 bytes (1
    // MiB), or not a regular file, is raised with the caller's slot.
    QStringList read(int failSlot) const {
        if (!QFileInfo::exists(file()))
            return {};
        try {
            return QString::fromUtf8(ReadRegularFile(file(), 1 << 20, "a configuration file")).split('\n');
        } catch (const Error& e) {
            raise(LockScreenText(failSlot).arg(title(), e.text()));
        }
    }
    void write(QStringList lines, int failSlot) const {
        // Splitting "a\n" gives "a" and an empty string; without this trimming, each read and
        // write would add another blank line at the end.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        try {
            ForceDirectories(QFileInfo(file()).path());
            WriteFileAtomic(file(), (lines.join('\n') + '\n').toUtf8());
        } catch (const Error& e) {
            raise(LockScreenText(failSlot).arg(title(), e.text()));
        }
    }
    // The whole trimmed line must match, so [Greeter] does not find the longer header that begins
    // with it.
    static int groupLine(const QStringList& lines, const QString& group) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].trimmed() == group)
                return i;
        return -1;
    }
    // The line of `key` in `group`, -1 when there is none.
    static int find(const QStringList& lines, const QString& group, const QString& key) {
        // True while the scan is inside the wanted group; each header line sets it afresh, so the
        // same key under another group is passed over.
        bool in = false;
        for (int i = 0; i < lines.size(); ++i) {
            const QString l = lines[i].trimmed();
            if (l.startsWith('['))
                in = l == group;
            else if (in && l.section('=', 0, 0).trimmed() == key && l.contains('='))
                return i;
        }
        return -1;
    }
    // Replaces the key's line where it exists, otherwise inserts it right under the group's
    // header, otherwise appends the group and the line at the end. Other lines keep their text and
    // order.
    static void put(QStringList& lines, const Entry& e, const QString& value) {
        const QString line = QString::fromLatin1(e.key) + '=' + value;
        const int at = find(lines, e.group, e.key);
        if (at >= 0) {
            lines[at] = line;
            return;
        }
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed() != QLatin1String(e.group))
                continue;
            lines.insert(i + 1, line);
            return;
        }
        if (!lines.isEmpty() && !lines.last().isEmpty())
            lines << QString();
        lines << QString::fromLatin1(e.group) << line;
    }
};

} // namespace

LockScreenPicture LockScreenPictureOf(const QString& desktop) {
    if (desktop == "kde")
        return LockScreenPicture::Own;
    // mate-screensaver draws its own picture; a MATE without it locks with something else.
    if (desktop == "mate")
        return GSettingsLockScreen::Installed(kMateScreensaver) ? LockScreenPicture::Own
                                                                : LockScreenPicture::None;
    // GNOME Shell since 3.36 blurs the desktop's background behind its unlock dialog and leaves
    // org.gnome.desktop.screensaver's picture unread; cinnamon-screensaver draws
    // org.cinnamon.desktop.background.
    if (desktop == "gnome" || desktop == "cinnamon")
        return LockScreenPicture::Desktop;
    // Any desktop name not handled above ends here, an empty one included.
    return LockScreenPicture::None;
}

// Past this check only "kde" and a "mate" with its schema installed remain, which is why the last
// return needs no test. Another desktop answering Own would need a branch here.
std::unique_ptr<LockScreen> LockScreenFor(const QString& desktop) {
    if (LockScreenPictureOf(desktop) != LockScreenPicture::Own)
        return nullptr;
    if (desktop == "kde")
        return std::make_unique<KdeLockScreen>();
    return std::make_unique<GSettingsLockScreen>(QStringLiteral("MATE"), kMateScreensaver,
                                                 "picture-filename");
}

QString LockScreenNote(const QString& desktop, const std::function<QString(int)>& text) {
    // `text` may be an empty function or return nothing for a slot; both cases fall back to
    // LockScreenText.
    const auto words = [&](int slot) {
        const QString t = text ? text(slot) : QString();
        return t.isEmpty() ? LockScreenText(slot) : t;
    };
    switch (LockScreenPictureOf(desktop)) {
    case LockScreenPicture::Own:
        return QString();
    case LockScreenPicture::Desktop:
        return words(LsFollowsDesktop)
            .arg(desktop == "cinnamon" ? QStringLiteral("Cinnamon") : QStringLiteral("GNOME"));
    case LockScreenPicture::None:
        break;
    }
    return words(LsNothingToSet);
}

} // namespace dw
