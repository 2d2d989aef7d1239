#include "frameview.h"

#include <QQmlExtensionPlugin>
#include <qqml.h>

class DriftwallFramesPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)
public:
    void registerTypes(const char* uri) override {
        // The package imports this folder by its path, which Qt turns into a name of its own
        // (and mangles where a folder's name holds a dot): the type has a fixed name instead.
        (void)uri;
        qmlRegisterType<dw::plasma::FrameView>("org.driftwall.frames", 1, 0, "FrameView");
    }
};

#include "plugin.moc"
