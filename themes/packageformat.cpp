#include "themes/advThemesUnit.h"

#include "core/lifecycle.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "themes/archive.h"
#include "themes/serving.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace dw {

QString QualityName(int index) {
    if (index < 0 || index >= int(QualityNames.size()))
        index = DefaultQuality;
    return QString::fromLatin1(QualityNames[size_t(index)]);
}

std::uint8_t ThemeStyleFromIndex(qint64 index) {
    const auto style = std::uint8_t(quint64(index) & 0xff);
    return style < ThemeStyleCount ? style : 0;
}

namespace {

QString optionsString(const char* name, const QString& def) {
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    const QString v = key ? key->readString(name).value_or(QString()) : QString();
    return v.isEmpty() ? def : v;
}

QSize desktopSize() {
    if (RAgent) {
        const auto [w, h] = RAgent->ScreenSize();
        return {w, h};
    }
    return VirtualScreenSize();
}

void line(QByteArray& out, const QByteArray& text) {
    out += text;
    out += "\r\n";
}

QByteArray bytes(const QString& s) {
    return s.toUtf8();
}

// Values from a package's theme.cfg go into the page as what they say, never as markup or script:
// each escaped for where it stands.

// A file name as a relative URL: what would end or change the path is percent-encoded, and a
// name that would read as a scheme ("javascript:...") is made a path.
QByteArray urlPath(const QString& name) {
    QByteArray out;
    for (const char c : bytes(name)) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || std::strchr("\"#%?'<>`()", c))
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    const qsizetype colon = out.indexOf(':');
    const auto schemeChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("+.-", c);
    };
    if (colon > 0 && std::isalpha(static_cast<unsigned char>(out[0])) &&
        std::all_of(out.begin(), out.begin() + colon, schemeChar))
        out.prepend("./");
    return out;
}

// Inside a quoted attribute.
QByteArray htmlAttribute(const QByteArray& value) {
    QByteArray out;
    for (const char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An attribute without quotes: anything but letters, digits and "#._-" as a character reference.
QByteArray bareAttribute(const QString& value) {
    QByteArray out;
    for (const QChar ch : value) {
        const char c = ch.toLatin1();
        if (ch.unicode() < 0x80 && c != 0 &&
            (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("#._-", c)))
            out += c;
        else
            out += "&#x" + QByteArray::number(ch.unicode(), 16) + ';';
    }
    return out;
}

// Part of a CSS token or string inside a style element: anything but letters, digits, "_" and "-"
// (and, in a string, other harmless ASCII) as a CSS escape, so nothing ends the string, the rule
// or the element.
QByteArray css(const QByteArray& value, bool inString) {
    QByteArray out;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' ||
                           (inString && u > 0x20 && u < 0x7f && !std::strchr("\"'\\<>&;{}", c));
        if (plain)
            out += c;
        else
            out += '\\' + QByteArray::number(u, 16) + ' ';
    }
    return out;
}

} // namespace

QString FlashDownloadLocation() {
    return optionsString("FlashDownloadLocation", DefaultFlashDownloadLocation);
}

QString FlashPluginPage() {
    return optionsString("FlashPluginPage", DefaultFlashPluginPage);
}

qint64 RoundHalfEven(long double value) {
    if (!std::isfinite(value))
        return 0;
    const long double r = std::nearbyint(value);
    constexpr long double lim = 9.0e18L;
    if (r >= lim)
        return qint64(lim);
    if (r <= -lim)
        return -qint64(lim);
    return qint64(r);
}

QByteArray FormatGeneral(long double value, int digits) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0)
        return "0";
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*Le", digits - 1, value);
    const char* e = std::strchr(buf, 'e');
    const int exponent = e ? std::atoi(e + 1) : 0;
    auto trimZeros = [](QByteArray s) {
        if (s.contains('.')) {
            while (s.endsWith('0'))
                s.chop(1);
            if (s.endsWith('.'))
                s.chop(1);
        }
        return s;
    };
    if (exponent < digits && std::fabs(value) >= 0.00001L) {
        std::snprintf(buf, sizeof buf, "%.*Lf", std::max(0, digits - 1 - exponent), value);
        return trimZeros(QByteArray(buf));
    }
    QByteArray mantissa = trimZeros(QByteArray(buf, e ? qsizetype(e - buf) : qsizetype(std::strlen(buf))));
    return mantissa + 'E' + QByteArray::number(exponent);
}

void WriteMovieMarkup(QByteArray& out, const tTheme& theme, const QString& movie, double left, double top) {
    const QSize desk = desktopSize();
    const TFlashOptions& f = theme.Flash;
    // Pixel sizes are whole numbers; written as plain digits at any size, so a desktop wider than
    // 9999 pixels still gets a usable width attribute.
    const QByteArray W = QByteArray::number(RoundHalfEven(desk.width() * f.WidthPercent / 100));
    const QByteArray H = QByteArray::number(RoundHalfEven(desk.height() * f.HeightPercent / 100));
    const QByteArray q = bytes(QualityName(f.Quality));
    const QByteArray c = bareAttribute(f.BgColor);
    const QByteArray m = htmlAttribute(urlPath(movie));
    const QByteArray cab = bytes(FlashDownloadLocation()) + "#version=5,0,0,0";
    const QByteArray plug = bytes(FlashPluginPage());
    const QByteArray clsid = "clsid:D27CDB6E-AE6D-11cf-96B8-444553540000";

    if (theme.Name == "js") {
        line(out, "<script language=\"JavaScript\">");
        line(out, "<!--");
        line(out, "document.writeln('<object classid=\"" + clsid + "\" codebase=\"" + cab + "\"');");
        line(out, "WriteLT(" + QByteArray::number(RoundHalfEven(left)) + "," +
                      QByteArray::number(RoundHalfEven(top)) + ")");
        line(out, "WriteWH(" + FormatGeneral(f.WidthPercent) + "," + FormatGeneral(f.HeightPercent) + ")");
        line(out, "document.writeln('>');");
        line(out, "//-->");
        line(out, "</script>");
    } else {
        line(out, "<object ");
        line(out, "classid=\"" + clsid + "\"");
        line(out, "codebase=\"" + cab + "\"");
        line(out, "WIDTH=\"" + W + "\" HEIGHT=\"" + H + "\">");
    }
    const bool withColour = !c.isEmpty() && c != "000000";
    line(out, "<param name=movie value=\"" + m + "\">");
    line(out, "<param name=quality value=" + q + ">");
    line(out, "<param name=menu value=false>");
    if (withColour)
        line(out, "<param name=bgcolor value=" + c + ">");
    line(out, "<embed src=\"" + m + "\" quality=" + q + " menu=false");
    if (withColour)
        line(out, "bgcolor=" + c + " ");
    line(out, "pluginspage=\"" + plug + "\" type=\"application/x-shockwave-flash\" width=\"" + W +
                  "\" height=\"" + H + "\"></embed></object>");
}

QByteArray ConvertedStartPage(const tTheme& theme, const QString& cssFile, const QString& bgcolor,
                              const QString& movie) {
    QByteArray out;
    line(out, "<html>");
    line(out, "<head>");
    line(out, "<style>");
    line(out, "@import url(\"" + css(urlPath(cssFile), true) + "\");");
    line(out, "body{background-color:#" + css(bytes(bgcolor), false) + ";}");
    line(out, "</style>");
    line(out, "</head>");
    line(out, "<body>");
    WriteMovieMarkup(out, theme, movie, 0, 0);
    line(out, "</body>");
    line(out, "</html>");
    return out;
}

QString FindThemeCfg(const QString& folder) {
    return FindInsideCaseBlind(folder, "theme.cfg");
}

IniFile LoadThemeCfg(const QString& path) {
    if (QFileInfo(path).size() > MaxThemeCfgBytes)
        raise(QString("The file \"%1\" is larger than %2 bytes and cannot be a theme.cfg.")
                  .arg(path)
                  .arg(MaxThemeCfgBytes));
    return IniFile::load(path);
}

namespace {

// A file named by the package's theme.cfg, inside the work folder only, found as the package's
// case-blind file system would have found it.
QString fileInside(const QString& folder, const QString& value, QString& memberName) {
    const QString path = FindInsideCaseBlind(folder, value);
    if (!path.isEmpty())
        memberName = ExtractFileName(path);
    return path;
}

std::int32_t toInt32(qint64 v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return -1;
    return std::int32_t(v);
}

} // namespace

bool ConvertOldPackage(const QString& path) {
    const QString workDir = ThemeWorkDir();
    ForceDirectories(workDir);
    const QString folder = CreateTickFolder(workDir);
    // The unpacked copy is only needed while the new package is made; a folder of old packages
    // converted one after another would otherwise fill the disk until exit.
    struct RemoveFolder {
        QString folder;
        ~RemoveFolder() {
            DeleteFolderTree(folder);
            ::rmdir(QFile::encodeName(folder).constData());
        }
    } removeFolder{folder};
    const QDateTime written = QFileInfo(path).lastModified();
    RunServingEvents([&](const std::atomic<bool>& cancel) { UnpackPackage(path, folder, {}, &cancel); });

    // The catalogue read a theme.cfg at the root; without it here, converting would lose it.
    const QString cfg = FindThemeCfg(folder);
    if (cfg.isEmpty())
        return false;
    IniFile ini = LoadThemeCfg(cfg);
    ini.writeString("Style", "index", "0");
    ini.writeString("Files", "startup", "\\velliq.htm");
    ini.save(cfg);

    tTheme theme;
    theme.Name = ini.readString("Name", "ThemeName", "Nameless");
    theme.Author = ini.readString("Author", "ThemeAuthor", "Unknown");
    theme.Description = ini.readString("Description", "Description", "None");
    theme.Flash.WidthPercent = ini.readInteger("FlashFile", "DefaultWidth(in percents)", 100);
    theme.Flash.HeightPercent = ini.readInteger("FlashFile", "DefaultHeight(in percents)", 100);
    theme.Flash.Quality = toInt32(ini.readInteger("FlashFile", "Quality", DefaultQuality));
    theme.Flash.BgColor = ini.readString("FlashFile", "bgcolor", "000000");
    const QString movie = ini.readString("Files", "FlashMovie", "NoneFile");
    const QString css = ini.readString("Files", "css", "NoneFile");
    WriteFileAtomic(folder + "/velliq.htm", ConvertedStartPage(theme, css, theme.Flash.BgColor, movie));

    QString cssName, movieName;
    const QString cssFile = fileInside(folder, css, cssName);
    const QString movieFile = fileInside(folder, movie, movieName);
    try {
        RunServingEvents([&](const std::atomic<bool>&) {
            QVector<ArchiveMember> members;
            QSet<QString> names;
            auto add = [&](const QString& file, const QString& name) {
                if (file.isEmpty() || names.contains(name.toCaseFolded()))
                    return;
                names.insert(name.toCaseFolded());
                members.push_back(
                    {name, ReadWholeFile(file), QFileInfo(file).lastModified().toSecsSinceEpoch()});
            };
            add(cfg, "theme.cfg");
            add(folder + "/velliq.htm", "velliq.htm");
            add(cssFile, cssName);
            add(movieFile, movieName);
            // Written beside the old package and renamed over it: the old one survives any failure.
            WriteFileAtomic(path, BuildArchive(members));
        });
    } catch (const Error&) {
        return false;
    }
    // The package is still the one its author made: its date stays.
    if (written.isValid())
        SetFileModificationTime(path, written);
    return true;
}

} // namespace dw
