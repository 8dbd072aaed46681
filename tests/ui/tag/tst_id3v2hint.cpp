// The hint of the tag panel's ID3v2 line names the fields the text repair
// finds mis-encoded, with the text meant, and says nothing of sane or Western
// text.

#include "tag/tagpanel.h"

#include <QTest>

// Each data row gives a title, an artist and the hint lines expected for them. The info is built
// by hand and passed to Id3v2Hint(), which is static, so neither a file nor a panel is needed.
class TestId3v2Hint : public QObject {
    Q_OBJECT

  private slots:
    void namesMisEncodedFields_data() {
        QTest::addColumn<QString>("Title");
        QTest::addColumn<QString>("Artist");
        QTest::addColumn<QStringList>("Lines");
        // The Cyrillic bytes of Windows-1251 are shown as Latin-1 letters: Р is 0xD0 and reads as
        // Ð, е is 0xE5 and reads as å. The artist is sane here, so one line is expected: the
        // fields are judged separately.
        QTest::newRow("cp1251 as latin-1")
            << QStringLiteral("Ðåàêöèÿ íà ôîíå ïîëèòèêè") << QStringLiteral("Кино")
            << QStringList{QStringLiteral("Похоже, название в кодировке Windows-1251 как "
                                          "Latin-1: «Реакция на фоне политики» (исправить "
                                          "кодировку)")};
        // З is D0 97 in UTF-8, and these bytes read as Ð and a long dash. Both fields are damaged,
        // and the title's line must come before the artist's.
        QTest::newRow("double utf-8")
            << QStringLiteral("Ð—Ð²ÐµÐ·Ð´Ð°") << QStringLiteral("ÐšÐ¸Ð½Ð¾")
            << QStringList{QStringLiteral("Похоже, название в кодировке UTF-8, закодированный "
                                          "дважды: «Звезда» (исправить кодировку)"),
                           QStringLiteral("Похоже, исполнитель в кодировке UTF-8, "
                                          "закодированный дважды: «Кино» (исправить кодировку)")};
        QTest::newRow("western") << QStringLiteral("Motörhead") << QStringLiteral("Björk")
                                 << QStringList{};
        QTest::newRow("sane") << QStringLiteral("Звезда") << QStringLiteral("Кино")
                              << QStringList{};
    }
    void namesMisEncodedFields() {
        QFETCH(QString, Title);
        QFETCH(QString, Artist);
        QFETCH(QStringList, Lines);
        TId3v2Info Info;
        Info.State = TId3v2State::Present;
        Info.Version = 3;
        Info.Title = Title;
        Info.Artist = Artist;
        QStringList Found;
        // Lines with another opening are left out, so the hint may say other things about the tag.
        // An empty hint splits into one empty line, which is skipped too, and Found stays empty as
        // the last two rows expect.
        for (const QString& Line : TTagPanel::Id3v2Hint(Info).split(u'\n')) {
            if (Line.startsWith(QStringLiteral("Похоже"))) {
                Found << Line;
            }
        }
        QCOMPARE(Found, Lines);
    }
};

QTEST_MAIN(TestId3v2Hint)
#include "tst_id3v2hint.moc"
