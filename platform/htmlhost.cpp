/*
 * Keeps the one registered page host in a global pointer it does not own, and recognises HTML
 * pages by extension, ignoring case.
 */
#include "platform/htmlhost.h"

#include <QFileInfo>

namespace dw {

namespace {
HtmlWallpaperHost* g_host = nullptr;
}

void SetHtmlWallpaperHost(HtmlWallpaperHost* host) {
    g_host = host;
}

HtmlWallpaperHost* CurrentHtmlWallpaperHost() {
    return g_host;
}

bool IsHtmlWallpaperPage(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toUpper();
    return ext == "HTM" || ext == "HTML";
}

} // namespace dw
