#include "filecheck.h"

#include <algorithm>

namespace {

// One region a write covers: its offset, its old and its new bytes, and what
// the file holds there now (as far as the file reaches).
struct TRegion {
    qint64 At = 0;
    const QByteArray* Old = nullptr;
    const QByteArray* New = nullptr;
    QByteArray Now;
    bool Read(Fs::TExclusiveFile& File, qint64 Size) {
        const qint64 Span = std::max(Old->size(), New->size());
        const qint64 Readable = std::clamp<qint64>(Size - At, 0, Span);
        Now = QByteArray(Readable, '\0');
        return Readable == 0 || File.ReadAt(At, Now.data(), Readable) == Readable;
    }
    bool Holds(const QByteArray& Expected) const {
        return Now.size() >= Expected.size() &&
               QByteArrayView(Now).first(Expected.size()) == QByteArrayView(Expected);
    }
    // Each byte there is the old or the new byte of its place.
    bool OldOrNew() const {
        for (qint64 i = 0; i < Now.size(); ++i) {
            const bool IsOld = i < Old->size() && Now[i] == Old->at(i);
            const bool IsNew = i < New->size() && Now[i] == New->at(i);
            if (!IsOld && !IsNew) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

TStand WriteStand(Fs::TExclusiveFile& File, const TChange& Write) {
    const qint64 Size = File.SizeAtOpen();
    const qint64 OldSize = Write.File.Size;
    const qint64 NewSize = Write.NewSize;
    TRegion Regions[] = {{Write.At, &Write.Old, &Write.New, {}},
                         {0, &Write.StartOld, &Write.StartNew, {}}};
    for (TRegion& R : Regions) {
        if (!R.Read(File, Size)) {
            return TStand::Changed;
        }
    }
    const auto All = [&Regions](auto Test) { return Test(Regions[0]) && Test(Regions[1]); };
    if (Size == NewSize && All([](const TRegion& R) { return R.Holds(*R.New); })) {
        return TStand::After;
    }
    if (Size == OldSize && All([](const TRegion& R) { return R.Holds(*R.Old); })) {
        return TStand::Before;
    }
    if (Size < std::min(OldSize, NewSize) || Size > std::max(OldSize, NewSize)) {
        return TStand::Changed;
    }
    return All([](const TRegion& R) { return R.OldOrNew(); }) ? TStand::Torn : TStand::Changed;
}

TStand ReplaceStand(Fs::TExclusiveFile& File, const TChange& Replace) {
    const Fs::TStat& Now = File.StatAtOpen();
    const qint64 Size = File.SizeAtOpen();
    const auto Holds = [&File, Size](qint64 At, const QByteArray& Expected) {
        if (At < 0 || At + Expected.size() > Size) {
            return false;
        }
        QByteArray Bytes(Expected.size(), '\0');
        return File.ReadAt(At, Bytes.data(), Bytes.size()) == Bytes.size() && Bytes == Expected;
    };
    if (Now.SameFileAs(Replace.File)) {
        return Size == Replace.File.Size && Holds(0, Replace.StartOld) &&
                       Holds(Replace.At, Replace.Old)
                   ? TStand::Before
                   : TStand::Changed;
    }
    if (Replace.NewFile.Inode != 0 && !Now.SameFileAs(Replace.NewFile)) {
        return TStand::Changed;
    }
    return Size == Replace.NewSize && Holds(0, Replace.StartNew) &&
                   Holds(Replace.NewAt(), Replace.New)
               ? TStand::After
               : TStand::Changed;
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
