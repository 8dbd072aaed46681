#include "filecheck.h"

#include <algorithm>

TStand WriteStand(Fs::TExclusiveFile& File, const TChange& Write) {
    const qint64 Size = File.SizeAtOpen();
    const qint64 OldSize = Write.File.Size;
    const qint64 NewSize = Write.NewSize;
    const qint64 Span = std::max(Write.Old.size(), Write.New.size());
    // The bytes the change covers, as far as the file reaches.
    const qint64 Readable = std::clamp<qint64>(Size - Write.At, 0, Span);
    QByteArray Bytes(Readable, '\0');
    if (Readable > 0 && File.ReadAt(Write.At, Bytes.data(), Readable) != Readable) {
        return TStand::Changed;
    }
    const auto Covers = [&Bytes](const QByteArray& Expected) {
        return Bytes.size() >= Expected.size() &&
               QByteArrayView(Bytes).first(Expected.size()) == QByteArrayView(Expected);
    };
    if (Size == NewSize && Covers(Write.New)) {
        return TStand::After;
    }
    if (Size == OldSize && Covers(Write.Old)) {
        return TStand::Before;
    }
    if (Size < std::min(OldSize, NewSize) || Size > std::max(OldSize, NewSize)) {
        return TStand::Changed;
    }
    for (qint64 i = 0; i < Readable; ++i) {
        const bool IsOld = i < Write.Old.size() && Bytes[i] == Write.Old[i];
        const bool IsNew = i < Write.New.size() && Bytes[i] == Write.New[i];
        if (!IsOld && !IsNew) {
            return TStand::Changed;
        }
    }
    return TStand::Torn;
}

TNameStand RenameStand(const TChange& Rename) {
    const std::optional<Fs::TStat> Old = Fs::StatOf(PathText(Rename.Path));
    const std::optional<Fs::TStat> New = Fs::StatOf(PathText(Rename.NewPath));
    const bool OldHolds = Old && Old->SameFileAs(Rename.File);
    const bool NewHolds = New && New->SameFileAs(Rename.File);
    if (OldHolds && NewHolds) {
        // Two names of one file: a link made for the rename (one name more
        // than the file had), or one name spelt two ways on a file system
        // that ignores letter case (no name more).
        return Old->Links > Rename.File.Links ? TNameStand::Both : TNameStand::After;
    }
    if (NewHolds) {
        return TNameStand::After;
    }
    if (OldHolds) {
        return TNameStand::Before;
    }
    return TNameStand::Neither;
}

QString PathText(const QByteArray& Path) {
    return Fs::DecodeName(Path);
}
