#pragma once
// What the ID3v2 tests share: the ID3v1 slot and record of a test's files,
// and a case with the tag store, a temporary folder per test and the audio
// of notag.mp3 that its files are built around.

#include "cp1251.h"
#include "genres.h"
#include "id3v2tag.h"
#include "id3v2util.h"
#include "tagstore.h"
#include "testutil.h"

#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace Id3v2Case {

inline QByteArray W(const QString& Text) {
    return Cp1251::EncodeLossy(Text);
}

// An ID3v1 slot for a record.
inline QByteArray Slot(const TTagStore& Store, const QString& Title, const QString& Artist = {}) {
    TSongInfo S;
    S.Title.setText(W(Title));
    S.Artist.setText(W(Artist));
    S.Album.setText(W(u"Альбом"_qs));
    S.Year.setText("2003");
    S.Track = 3;
    S.Genre = QStringLiteral("Rock");
    return Store.RenderTag(S);
}

inline TSongInfo Record(const QString& Title) {
    TSongInfo S;
    S.Title.setText(W(Title));
    S.Artist.setText(W(u"Группа"_qs));
    S.Album.setText(W(u"Альбом"_qs));
    S.Year.setText("2003");
    S.Comment.setText(W(u"Тест"_qs));
    S.Track = 3;
    S.Genre = QStringLiteral("Rock");
    return S;
}

// The tag store over the genres table, a temporary folder for each test
// (InitEach) and the audio the files are built around (InitCase).
struct TId3v2Case {
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    QScopedPointer<TTagStore> Store;
    QScopedPointer<QTemporaryDir> Dir;
    QByteArray AudioBytes;

    void InitCase() {
        Genres.LoadTable(QStringLiteral(MELVARIN_TEST_DATA "/../../data/GenresTable.ini"));
        QCOMPARE(Genres.GenreNumberToName(17), QStringLiteral("Rock"));
        AudioBytes = TestUtil::FixtureBytes("notag.mp3");
        QVERIFY(!AudioBytes.isEmpty());
        std::signal(SIGXFSZ, SIG_IGN);  // a write past a size limit fails, it does not kill
    }
    void InitEach() {
        Store.reset(new TTagStore(Genres, NoPlayer));
        Dir.reset(new QTemporaryDir);
        QVERIFY(Dir->isValid());
    }
    // A file: Tag, the audio of notag.mp3, and an ID3v1 tag (title "Песня").
    QString WithTag(const QString& Name, const QByteArray& Tag, bool V1 = true) {
        const QString Path = Dir->filePath(Name);
        const QByteArray Data = Tag + AudioBytes + (V1 ? Slot(*Store, u"Песня"_qs) : QByteArray());
        if (!TestUtil::WriteAll(Path, Data)) {
            qFatal("cannot write %s", qPrintable(Path));
        }
        return Path;
    }
    TId3v2Info Read(const QString& Path) {
        TSongInfo Song;
        TId3v2Info Info;
        Store->ReadSongInfo(Path, Song, Info);
        return Info;
    }
};

}  // namespace Id3v2Case
