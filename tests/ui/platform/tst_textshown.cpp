// Texts that come from files and tags show as they are and in full or marked
// as shortened: the elided label (the rename example, the fill dialog's file
// name), the player group's caption, hints, and the genre lists.
#include "platform/elidedlabel.h"
#include "platform/plainhint.h"
#include "platform/textroom.h"
#include "playback/playergroupwidget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTextDocument>

class TTextShownTest : public QObject {
    Q_OBJECT
  private slots:
    void elidedLabel_data();
    void elidedLabel();
    void playerCaption_data();
    void playerCaption();
    void plainHint_data();
    void plainHint();
    void dropDownListAsWideAsItsLongestItem();
};

void TTextShownTest::elidedLabel_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<int>("Width");
    QTest::addColumn<bool>("Whole");
    const QString Long =
        QStringLiteral("03. Группа - Очень длинное название песни (Альбом, 2003).mp3");
    QTest::newRow("fits") << QStringLiteral("01. Intro.mp3") << 300 << true;
    QTest::newRow("too long") << Long << 150 << false;
    QTest::newRow("far too long") << Long << 20 << false;
    QTest::newRow("markup fits") << QStringLiteral("<b>x</b>.mp3") << 300 << true;
    QTest::newRow("markup too long")
        << QStringLiteral("<b>x</b> a &lt; b and more.mp3") << 60 << false;
}

// The label shows the whole text, or its beginning ending in "…" within its
// width, never a letter cut in half; text() keeps the whole text, and markup
// is shown as typed.
void TTextShownTest::elidedLabel() {
    QFETCH(QString, Text);
    QFETCH(int, Width);
    QFETCH(bool, Whole);
    TElidedLabel Label(Text);
    Label.resize(Width, Label.sizeHint().height());
    Label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Label));
    const QString Shown = Label.ShownText();
    QCOMPARE(Label.text(), Text);
    QCOMPARE(Label.textFormat(), Qt::PlainText);
    QVERIFY(Label.fontMetrics().horizontalAdvance(Shown) <= Label.contentsRect().width());
    if (Whole) {
        QCOMPARE(Shown, Text);
    } else {
        QVERIFY2(Shown.endsWith(QChar(0x2026)), qPrintable(Shown));
        QVERIFY(Text.startsWith(Shown.chopped(1)));
    }
    // A layout may give it less room than its whole text asks for.
    QCOMPARE(Label.minimumSizeHint().width(), 0);
}

void TTextShownTest::playerCaption_data() {
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("Title");
    QTest::newRow("designed") << QStringLiteral("Проигрыватель") << QStringLiteral("Проигрыватель");
    QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry") << QStringLiteral("Tom && Jerry");
    QTest::newRow("markup") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
    QTest::newRow("too long") << QString(80, QChar(0x0416)) << QString();
}

// The group's title is the caption as it is ("&" is no access key), shortened
// with "…" where the group is too narrow; Caption() keeps the whole.
void TTextShownTest::playerCaption() {
    QFETCH(QString, Caption);
    QFETCH(QString, Title);
    TPlayerGroupWidget Panel;
    Panel.resize(285, 42);
    Panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Panel));
    Panel.SetCaption(Caption);
    QCOMPARE(Panel.Caption(), Caption);
    if (!Title.isEmpty()) {
        QCOMPARE(Panel.title(), Title);
    } else {
        QVERIFY(Panel.title().endsWith(QChar(0x2026)));
        QVERIFY(Caption.startsWith(Panel.title().chopped(1)));
    }
    // The title fits the group (its minimum width holds the title).
    QVERIFY2(Panel.minimumSizeHint().width() <= Panel.width(),
             qPrintable(QString::number(Panel.minimumSizeHint().width())));
    // A wider group shows more of a long caption.
    const QString Narrow = Panel.title();
    Panel.resize(600, 42);
    QVERIFY(Panel.title().size() >= Narrow.size());
}

void TTextShownTest::plainHint_data() {
    QTest::addColumn<QString>("Text");
    QTest::newRow("plain") << QStringLiteral("Песня - Группа\nФайл: /music/a.mp3");
    QTest::newRow("tags") << QStringLiteral("<b>x</b>.mp3");
    QTest::newRow("entity") << QStringLiteral("a &lt; b.mp3");
    QTest::newRow("tags on two lines") << QStringLiteral("<i>Песня</i>\nФайл: /m/<b>.mp3");
}

// What a hint shows, read as Qt reads a hint, is the text itself.
void TTextShownTest::plainHint() {
    QFETCH(QString, Text);
    const QString Hint = PlainHint(Text);
    QString Shown = Hint;
    if (Qt::mightBeRichText(Hint)) {
        QTextDocument Document;
        Document.setHtml(Hint);
        Shown = Document.toPlainText();
    }
    QCOMPARE(Shown, Text);
    if (!Qt::mightBeRichText(Text)) {
        QCOMPARE(Hint, Text);  // a plain text goes as it is
    }
}

void TTextShownTest::dropDownListAsWideAsItsLongestItem() {
    QComboBox Box;
    Box.setEditable(true);
    Box.addItems({QStringLiteral("Rock"), QStringLiteral("Contemporary Christian"),
                  QStringLiteral("Alternative Rock")});
    Box.setFixedWidth(60);
    FitPopupToItems(&Box);
    Box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Box));
    Box.showPopup();
    QAbstractItemView* View = Box.view();
    QTRY_VERIFY(View->isVisible());
    QVERIFY2(View->viewport()->width() >= View->sizeHintForColumn(0),
             qPrintable(QStringLiteral("%1 < %2")
                            .arg(View->viewport()->width())
                            .arg(View->sizeHintForColumn(0))));
    QCOMPARE(Box.width(), 60);
    Box.hidePopup();
}

QTEST_MAIN(TTextShownTest)
#include "tst_textshown.moc"
