// Fuzz target of the file-name codec: any bytes as a name. Checks: decoding
// then encoding gives the very bytes back; a name that is valid UTF-8 decodes
// as UTF-8; the decoded text is never longer than the name; and the input read
// as UTF-16 text encodes to a name that decodes and encodes to itself again.

#include "filesystem.h"
#include "fuzzinput.h"

#include <QUtf8StringView>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Raw(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const QString Name = Fs::DecodeName(Raw);
    FUZZ_CHECK(Fs::EncodeName(Name) == Raw);
    FUZZ_CHECK(Name.size() <= Raw.size());
    if (QUtf8StringView(Raw).isValidUtf8()) {
        FUZZ_CHECK(Name == QString::fromUtf8(Raw));
    }

    // Any text, lone surrogates included, as the program might hold it.
    const QString Text(reinterpret_cast<const QChar*>(Raw.constData()), Raw.size() / 2);
    const QByteArray Encoded = Fs::EncodeName(Text);
    FUZZ_CHECK(Fs::EncodeName(Fs::DecodeName(Encoded)) == Encoded);
    return 0;
}
