// Registry hives: a hive that is read is written back so that reading and writing it again gives
// the same file, and a hive that is not read is set aside unchanged, never overwritten.

#include "platform/registry.h"
#include "fuzz/fuzzing.h"

namespace {

bool reported = false;

// Loads the hive of `folder`, sets the marker value and saves; false when the hive was set aside.
bool loadMarkSave(const QString& folder, quint32 mark) {
    reported = false;
    dw::Registry registry(folder);
    auto key = registry.openKey(dw::RegRoot::CurrentUser, "Software\\Fuzz", true);
    if (reported)
        return false;
    key->writeDword("mark", mark);
    key->close();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        dw::Registry::setProblemReporter([](const QString&) { reported = true; });
        return true;
    }();
    (void)once;
    const QByteArray bytes = dw::fuzz::bytesOf(data, size);
    const QString folder = dw::fuzz::freshFolder("registry");
    const QString hive = folder + "/HKCU.reg";
    dw::fuzz::writeFile(hive, bytes);
    if (!loadMarkSave(folder, 1)) {
        const QStringList aside = QDir(folder).entryList({"HKCU.reg.unreadable-*"});
        DW_FUZZ_CHECK(aside.size() == 1);
        DW_FUZZ_CHECK(dw::fuzz::readFile(folder + '/' + aside[0]) == bytes);
        return 0;
    }
    const QByteArray first = dw::fuzz::readFile(hive);
    DW_FUZZ_CHECK(loadMarkSave(folder, 2)); // what we wrote we can read
    DW_FUZZ_CHECK(loadMarkSave(folder, 1));
    DW_FUZZ_CHECK(dw::fuzz::readFile(hive) == first);
    return 0;
}
