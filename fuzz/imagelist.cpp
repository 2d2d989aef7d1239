// Image lists: a list keeps its lines through a save and a read, byte for byte.

#include "fuzz/fuzzing.h"
#include "imagelists/ilists.h"
#include "platform/textcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QVector<QByteArray> lines = dw::SplitListLines(dw::fuzz::bytesOf(data, size));
    for (const QByteArray& line : lines) {
        DW_FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'));
        dw::PictureRow(line);
        // The path handed to the file system is the line's own bytes.
        const qsizetype q = line.indexOf('?');
        if (q >= 0)
            DW_FUZZ_CHECK(dw::EncodePath(dw::LinePath(line)) == line.left(q));
        dw::LineSize(line);
    }
    const QString file = dw::fuzz::freshFolder("imagelist") + "/x.lst";
    dw::WriteListLines(file, lines);
    DW_FUZZ_CHECK(dw::ReadListLines(file) == lines);
    DW_FUZZ_CHECK(dw::SplitListLines(dw::JoinListLines(lines)) == lines);
    return 0;
}
