/*
 * Answers environment lookups afresh on each call, caching nothing, so a variable changed at run
 * time takes effect.
 */
#include "platform/env.h"

#include <QDir>
#include <QFileInfo>

namespace dw::env {

QString value(const char* name) {
    return qEnvironmentVariable(name);
}

QString configHome() {
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty() || !QFileInfo(dir).isAbsolute())
        dir = QDir::homePath() + "/.config";
    return dir;
}

} // namespace dw::env
