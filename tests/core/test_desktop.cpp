/*
 * Drives the desktop calls against the emulated backend and checks each result at two places: the
 * list of states the backend was asked to show, and the current user's registry values saved
 * beside it. The functions under test write both, so a test that looked at one could miss a
 * half-done change. Faults are injected by call name, and the backend is chosen by an environment
 * variable once none is set.
 */
#include "core/desktop.h"
#include "platform/desktopobject.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"

using namespace dw;
using dw::test::EnvTest;

namespace {

// Tells three outcomes apart: a missing key, a key without the value, and a stored string, which
// may be empty. The key is opened without creating it, so looking changes nothing.
QString hkcu(const QString& key, const QString& name) {
    auto k = Registry::instance().openKey(RegRoot::CurrentUser, key, false);
    return k ? k->readString(name).value_or("<absent>") : "<no key>";
}

} // namespace

TEST_F(EnvTest, ActiveDesktopCallsReachTheDesktopAndItsSavedState) {
    ShowHtmlWallpaper("/w/123/index.htm");
    ASSERT_EQ(env.desktop().shown.size(), 1);
    EXPECT_TRUE(env.desktop().shown[0].activeDesktop);
    EXPECT_FALSE(env.desktop().shown[0].enableComponents);
    EXPECT_EQ(env.desktop().shown[0].htmlWallpaper, QString("/w/123/index.htm"));
    EXPECT_EQ(hkcu(kActiveDesktopGeneralKey, "Wallpaper"), QString("/w/123/index.htm"));
    EXPECT_EQ(ReadWallpaperInForce(true).wallpaper, QString("/w/123/index.htm"));

    // A fresh instance sees the saved state.
    ActiveDesktop ad;
    COMPONENTSOPT o{12, true, false};
    ad.GetDesktopItemOptions(o);
    EXPECT_TRUE(o.fActiveDesktop);
    EXPECT_FALSE(o.fEnableComponents);

    TurnActiveDesktopOff();
    ASSERT_EQ(env.desktop().shown.size(), 2);
    EXPECT_FALSE(env.desktop().shown[1].activeDesktop);
    ActiveDesktop ad2;
    // The options still hold true from the first instance, so false here proves that the call
    // filled them in again.
    ad2.GetDesktopItemOptions(o);
    EXPECT_FALSE(o.fActiveDesktop);
}

TEST_F(EnvTest, ClassicWallpaperWritesOnlyItsTwoValues) {
    auto k = Registry::instance().openKey(RegRoot::CurrentUser, kClassicDesktopKey, true);
    // Stored beforehand so that the check for "2" below shows the value was left untouched.
    k->writeString("WallpaperStyle", "2");
    k->close();
    ApplyClassicWallpaper("/p/wallpaper.bmp", "1");
    EXPECT_EQ(hkcu(kClassicDesktopKey, "Wallpaper"), QString("/p/wallpaper.bmp"));
    EXPECT_EQ(hkcu(kClassicDesktopKey, "TileWallpaper"), QString("1"));
    EXPECT_EQ(hkcu(kClassicDesktopKey, "WallpaperStyle"), QString("2"));
    ASSERT_EQ(env.desktop().shown.size(), 1);
    EXPECT_EQ(env.desktop().shown[0].wallpaper, QString("/p/wallpaper.bmp"));
    EXPECT_EQ(env.desktop().shown[0].tile, QString("1"));
    EXPECT_EQ(ReadWallpaperInForce(false).tile, QString("1"));

    ApplyClassicWallpaper("", "0");
    // An empty path is stored as an empty string; a removed value would read as "<absent>" here.
    EXPECT_EQ(hkcu(kClassicDesktopKey, "Wallpaper"), QString(""));
    EXPECT_EQ(env.desktop().shown.back().wallpaper, QString(""));
}

TEST_F(EnvTest, FailingDesktopCallsAbortTheOperation) {
    ActiveDesktop::SetFaultInjector([](const char* call) {
        if (QString(call) == "SetWallpaper")
            raise("Unspecified error");
    });
    EXPECT_THROW(ShowHtmlWallpaper("/x.htm"), Error);
    EXPECT_TRUE(env.desktop().shown.isEmpty());
    // The failed call comes before any saving: even the key was not created.
    EXPECT_EQ(hkcu(kActiveDesktopGeneralKey, "Wallpaper"), QString("<no key>"));
    ActiveDesktop ad;
    // The size field is 12 in the accepted calls; 8 makes the call throw, and the injector plays
    // no part because it raises for SetWallpaper alone.
    COMPONENTSOPT wrong{8, false, false};
    EXPECT_THROW(ad.GetDesktopItemOptions(wrong), Error);
}

TEST_F(EnvTest, AvailabilityProbesLookForTheComponents) {
    EXPECT_FALSE(IsActiveDesktopAvailable());
    EXPECT_FALSE(IsFlashAvailable());
    env.write("Driftwall/components.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{75048700-EF1F-11D0-9888-006097DEACF9}]\r\n");
    RegisterShippedComponents(env.home());
    EXPECT_TRUE(IsActiveDesktopAvailable());
    EXPECT_FALSE(IsFlashAvailable());
    Registry::instance()
        .openKey(RegRoot::ClassesRoot, "CLSID\\{d27cdb6e-ae6d-11CF-96b8-444553540000}", true)
        ->close();
    EXPECT_TRUE(IsFlashAvailable());
    // The probe answers from the registry at every call, so removing the class key turns it back
    // to false.
    Registry::instance().deleteKey(RegRoot::ClassesRoot, "CLSID\\" + CLSID_ActiveDesktop);
    EXPECT_FALSE(IsActiveDesktopAvailable());
}

TEST_F(EnvTest, UnknownDesktopBackendIsAClearError) {
    // With no backend set, the next CurrentDesktopBackend call picks one by the variable. A failed
    // pick is not remembered, as the valid name below works.
    SetDesktopBackend(nullptr);
    qputenv("DRIFTWALL_DESKTOP", "amiga");
    try {
        CurrentDesktopBackend();
        FAIL();
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("amiga"));
        EXPECT_TRUE(e.text().contains("emulated"));
    }
    qputenv("DRIFTWALL_DESKTOP", "emulated");
    EXPECT_EQ(CurrentDesktopBackend().name(), QString("emulated"));
}
