// The replacement-list text format and the list files.

#include "repllist.h"

#include "appsettings.h"
#include "cp1251.h"
#include "filesystem.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// UTF-8, or Windows-1251 when the bytes are not valid UTF-8 (lists written by
// an older program in the Windows code page still load). A UTF-8 byte-order
// mark is dropped.
QString DecodeListBytes(QByteArrayView Data) {
    if (Data.startsWith("\xEF\xBB\xBF")) {
        Data = Data.sliced(3);
    }
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString Text = Utf8.decode(Data);
    if (Utf8.hasError()) {
        return Cp1251::Decode(Data);
    }
    return Text;
}

}  // namespace

QStringList ParseListText(const QByteArray& Data) {
    const QString Text = DecodeListBytes(Data);
    QStringList List;
    qsizetype Start = 0;
    qsizetype i = 0;
    while (i < Text.size()) {
        const QChar Ch = Text.at(i);
        if (Ch == u'\r' || Ch == u'\n') {
            List.append(Text.mid(Start, i - Start));
            if (Ch == u'\r' && i + 1 < Text.size() && Text.at(i + 1) == u'\n') {
                ++i;
            }
            Start = i + 1;
        }
        ++i;
    }
    // A last line without a terminator is an entry too; a terminator at the
    // very end does not start an empty one.
    if (Start < Text.size()) {
        List.append(Text.mid(Start));
    }
    return List;
}

QByteArray RenderListText(const QStringList& List) {
    QByteArray Data;
    for (const QString& Entry : List) {
        Data += Entry.toUtf8();
        Data += "\r\n";
    }
    return Data;
}

namespace ReplList {

std::optional<QStringList> ReadListFile(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray Data = File.readAll();
    if (File.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return ParseListText(Data);
}

bool WriteListFile(const QString& Path, const QStringList& List, Fs::TError* Error) {
    return Fs::SaveFileAtomically(Path, RenderListText(List), Error);
}

}  // namespace ReplList
