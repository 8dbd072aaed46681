// The tag store's writer of repaired text: the ID3v1 bytes it puts down (a
// comment beside a track number keeps the track), a field changed since the
// judgement refusing the whole file, and an ID3v2 tag that cannot be parsed
// left alone.

#include "genres.h"
#include "id3v2util.h"
#include "mojibake.h"
#include "tagstore.h"
#include "testutil.h"
#include "textfixfields.h"

#include <QTest>

using namespace TestUtil;

namespace {

QByteArray Field(const QByteArray& B, int Width = 30) {
    return B.left(Width) + QByteArray(Width - qMin<qsizetype>(B.size(), Width), '\0');
}

QByteArray Koi8(const QString& Text) {
    return *Mojibake::Encode("KOI8-R", Text);
}

}  // namespace

class TestTextFixWrite : public QObject {
    Q_OBJECT

    TGenreTable Genres;
    TNoPlayer Player;
    QTemporaryDir Dir;

    QString File(const QString& Name, const QByteArray& Head, const QByteArray& Slot) {
        const QString Path = Dir.filePath(Name);
        WriteAll(Path, Head + QByteArray(1000, '\x55') + Slot);
        return Path;
    }
    QList<TextFix::TProposal> Judge(TTagStore& Store, const QString& Path) {
        TSongInfo Song;
        TId3v2Info Id3v2;
        Store.ReadSongInfo(Path, Song, Id3v2);
        return TextFix::JudgeFile(TextFix::FieldsOf(Song, Id3v2));
    }

  private slots:
    void commentKeepsItsTrack() {
        TTagStore Store(Genres, Player);
        const QByteArray Slot = "TAG" + Field(Koi8(QStringLiteral("Прощание славянки"))) +
                                Field("Band") + Field({}) + "1999" +
                                Field(Koi8(QStringLiteral("Оркестр штаба округа")), 28) +
                                QByteArray("\0\x09\x11", 3);
        const QString Path = File(QStringLiteral("a.mp3"), {}, Slot);
        const auto Fixes = Judge(Store, Path);
        QCOMPARE(Fixes.size(), 2);
        QCOMPARE(Store.WriteTextFixes(Path, Fixes, 3), TTextFixResult::Written);
        const QByteArray After = ReadAll(Path).right(128);
        QCOMPARE(After,
                 "TAG" + Field(Cp1251::Encode(QStringLiteral("Прощание славянки")).value()) +
                     Field("Band") + Field({}) + "1999" +
                     Field(Cp1251::Encode(QStringLiteral("Оркестр штаба округа")).value(), 28) +
                     QByteArray("\0\x09\x11", 3));
        QCOMPARE(Store.ReadSongInfo(Path).Track, 9);
    }

    // Another program (or the user) changed the title between the preview and
    // the write: nothing of the file is written, not even the artist.
    void changedSinceRefusesTheFile() {
        TTagStore Store(Genres, Player);
        const QString Path = File(QStringLiteral("b.mp3"), {},
                                  "TAG" + Field(Koi8(QStringLiteral("Звезда"))) +
                                      Field(Koi8(QStringLiteral("Кино"))) + Field({}) + "1999" +
                                      QByteArray(31, '\0'));
        const auto Fixes = Judge(Store, Path);
        QCOMPARE(Fixes.size(), 2);
        QByteArray Changed = ReadAll(Path);
        Changed.replace(Changed.size() - 125, 4, "Ktxt");
        WriteAll(Path, Changed);
        QCOMPARE(Store.WriteTextFixes(Path, Fixes, 3), TTextFixResult::Stale);
        QCOMPARE(ReadAll(Path), Changed);
    }

    // The ID3v2 title's frame claims more bytes than the tag holds: the tag is
    // left alone, and so is the ID3v1 change of the same file.
    void unreadableId3v2LeftAlone() {
        TTagStore Store(Genres, Player);
        const QByteArray Good = Id3v2Util::RawTag(
            3,
            {{"TIT2", Id3v2Util::Utf16Text(QString::fromLatin1(
                          Cp1251::Encode(QStringLiteral("Группа крови")).value()))}},
            16);
        const QString Path = File(QStringLiteral("c.mp3"), Good,
                                  "TAG" + Field(Koi8(QStringLiteral("Группа крови"))) +
                                      Field("Kino") + Field({}) + "1999" + QByteArray(31, '\0'));
        const auto Fixes = Judge(Store, Path);
        QCOMPARE(Fixes.size(), 2);
        QByteArray Broken = ReadAll(Path);
        Broken[10 + 7] = char(0x7F);  // the frame's size past the tag's end
        WriteAll(Path, Broken);
        QVERIFY(Store.WriteTextFixes(Path, Fixes, 3) != TTextFixResult::Written);
        QCOMPARE(ReadAll(Path), Broken);
    }
};

QTEST_GUILESS_MAIN(TestTextFixWrite)
#include "tst_textfixwrite.moc"
