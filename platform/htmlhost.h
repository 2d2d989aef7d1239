#pragma once

#include <QString>

namespace dw {

// Shows the Active Desktop item, the HTML wallpaper, on the real desktop. The desktop object calls
// it on ApplyChanges; the program registers the real host at start, and without one the item is
// only recorded.
class HtmlWallpaperHost {
public:
    virtual ~HtmlWallpaperHost() = default;
    // Shows the page (a local file) over the desktop's picture, replacing any page shown before.
    virtual void showPage(const QString& startPage) = 0;
    // Takes the page away; the desktop's own picture shows again.
    virtual void hidePage() = 0;
    // What the desktop shows for the page, in a few words ("the theme", "the classic wallpaper,
    // the theme stopped", ...); empty when no page is to be shown.
    virtual QString shownText() const { return QString(); }
    // How the page reaches the screen, in a word or two ("live", "still"); empty while none is shown.
    virtual QString shownAs() const { return {}; }
};

// The host in use, not owned; null for none.
void SetHtmlWallpaperHost(HtmlWallpaperHost* host);
HtmlWallpaperHost* CurrentHtmlWallpaperHost();

// Whether an Active Desktop wallpaper is a page the host shows (rather than a picture).
bool IsHtmlWallpaperPage(const QString& path);

} // namespace dw
