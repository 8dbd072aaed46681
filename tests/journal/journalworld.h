#pragma once
// What the journal tests share: audio that never looks like a tag slot, tag
// slots, a folder with its journal and the tag store writing through it, and
// a planned write made by hand.

#include "changejournal.h"
#include "genres.h"
#include "journal.h"
#include "playerholder.h"
#include "tagstore.h"
#include "testutil.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace JournalWorld {

using TestUtil::ReadAll;
using TestUtil::WriteAll;

// The name of the file an open descriptor stands for (its last part), as
// a seam of the file-system layer sees only descriptors.
inline QString FileNameOf(int Fd) {
    char Link[64];
    std::snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
    char Target[4096];
    const ssize_t N = ::readlink(Link, Target, sizeof Target);
    return N > 0 ? QFileInfo(QString::fromLocal8Bit(Target, int(N))).fileName() : QString();
}

inline unsigned ModeOf(const QString& Path) {
    struct stat St {};
    return ::stat(QFile::encodeName(Path).constData(), &St) == 0 ? unsigned(St.st_mode & 07777) : 0;
}

// Audio of Size bytes that never looks like a tag slot, then optionally a tag.
inline QByteArray Audio(int Size, char Seed) {
    QByteArray A(Size, '\0');
    for (int i = 0; i < Size; ++i) {
        A[i] = char(0x80 | ((i * 7 + Seed) & 0x7f));
    }
    return A;
}

inline QByteArray Tag(const QByteArray& Title, const QByteArray& Artist = "Artist") {
    QByteArray S = "TAG" + Title.leftJustified(30, '\0', true) +
                   Artist.leftJustified(30, '\0', true) + QByteArray(30, '\0') +
                   QByteArray("1999") + QByteArray(28, '\0');
    S += QByteArray("\0\3", 2);
    S += char(255);  // no genre: a trim writes it back as it is
    return S;
}

// A fill or set of the artist alone.
inline TFieldMask ArtistOnly() {
    TFieldMask M;
    M.Artist = true;
    return M;
}

inline TSongInfo Song(const char* Title, const char* Artist = "Artist") {
    TSongInfo S;
    S.Title.setText(Title);
    S.Artist.setText(Artist);
    return S;
}

// A folder of files, the journal beside it, and the tag store writing through it.
struct TWorld {
    QTemporaryDir Dir;
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store{Genres, NoPlayer};
    std::unique_ptr<TJournal> Journal;
    QList<TJournalProblem> Warnings;

    TWorld() { Restart(); }
    QString JournalPath() const { return Dir.filePath(QStringLiteral("data/journal.sqlite")); }
    QString File(const QString& Name) const { return Dir.filePath(Name); }
    // A new journal object over the same file: what a new start of the program sees.
    void Restart(const QString& Path = {}) {
        Store.SetJournal(nullptr);
        Journal = std::make_unique<TJournal>(Path.isEmpty() ? JournalPath() : Path,
                                             QStringLiteral("test"));
        Journal->SetWarning([this](const TJournalProblem& P) { Warnings.append(P); });
        Store.SetJournal(Journal.get());
    }
    QString Make(const QString& Name, const QByteArray& Bytes) {
        const QString Path = File(Name);
        if (!WriteAll(Path, Bytes)) {
            qFatal("cannot write %s", qPrintable(Path));
        }
        return Path;
    }
};

inline TChange WriteChange(const QString& Path, qint64 At, const QByteArray& Old,
                           const QByteArray& New, qint64 NewSize) {
    TChange C;
    C.Kind = TChangeKind::Write;
    C.Path = Fs::EncodeName(Path);
    C.File = *Fs::StatOf(Path);
    C.At = At;
    C.Old = Old;
    C.New = New;
    C.NewSize = NewSize;
    return C;
}

}  // namespace JournalWorld
