// The preview of the text repair: every row checked at first, "Записать"
// giving the rows left checked, "Отмена" and Esc giving nothing, and
// "Записать" disabled while no row is checked.

#include "dialogs/textfixform.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Two rows of six strings each, in the order the test reads them back as columns: index 4 of the
// second row is the repaired text, "Группа".
QList<IPrompts::TChangeRow> Rows() {
    return {{QStringLiteral("a.mp3"), QStringLiteral("ID3v1"), QStringLiteral("Название"),
             QStringLiteral("ъЧЕЪДБ"), QStringLiteral("Звезда"), QStringLiteral("KOI8-R")},
            {QStringLiteral("b.mp3"), QStringLiteral("ID3v2"), QStringLiteral("Альбом"),
             QStringLiteral("Ãðóïïà"), QStringLiteral("Группа"),
             QStringLiteral("Windows-1251 как Latin-1")}};
}

}  // namespace

class TestTextFixForm : public QObject {
    Q_OBJECT

  private slots:
    void rowsAndChecks() {
        TTextFixForm Form(QStringLiteral("Исправить кодировку…"), Rows());
        QCOMPARE(Form.windowTitle(), QStringLiteral("Исправить кодировку…"));
        QCOMPARE(Form.List->topLevelItemCount(), 2);
        QCOMPARE(Form.List->topLevelItem(1)->text(4), QStringLiteral("Группа"));
        QCOMPARE(Form.Checked(), (QList<bool>{true, true}));
        QVERIFY(Form.WriteBtn->isEnabled());
        // The flags come back in row order, one per row: clearing row 0 turns {true, true} into
        // {false, true}.
        Form.List->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(Form.Checked(), (QList<bool>{false, true}));
        Form.List->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QVERIFY(!Form.WriteBtn->isEnabled());
    }

    // The modal Choose, answered by its own buttons once it shows.
    void chooseWritesOrCancels_data() {
        QTest::addColumn<QString>("Button");
        QTest::addColumn<bool>("Chosen");
        QTest::newRow("write") << QStringLiteral("WriteBtn") << true;
        QTest::newRow("cancel") << QStringLiteral("CancelBtn") << false;
        QTest::newRow("esc") << QString() << false;
    }
    void chooseWritesOrCancels() {
        QFETCH(QString, Button);
        QFETCH(bool, Chosen);
        // Choose blocks in its own modal loop, so the answer has to be set up before the call; the
        // timer fires inside that loop.
        QTimer Poll;
        Poll.setInterval(10);
        connect(&Poll, &QTimer::timeout, this, [&] {
            auto* Form = qobject_cast<TTextFixForm*>(QApplication::activeModalWidget());
            // A tick before the dialog is the active modal widget finds nothing and leaves the
            // next try to the timer, 10 ms later.
            if (!Form) {
                return;
            }
            // Stopped before acting, so no later tick answers the same dialog twice.
            Poll.stop();
            // Makes the expected result {true, false}, distinct from the all-checked start.
            Form->List->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            if (Button.isEmpty()) {
                QTest::keyClick(Form, Qt::Key_Escape);
            } else {
                // Looked up by object name, so the names in the data rows must match those the
                // dialog gives its buttons.
                Form->findChild<QPushButton*>(Button)->click();
            }
        });
        Poll.start();
        QList<bool> Checked;
        QCOMPARE(TTextFixForm::Choose(nullptr, QStringLiteral("x"), Rows(), Checked), Chosen);
        // After a cancel or Esc the list stays empty, even though a row was unchecked.
        QCOMPARE(Checked, (Chosen ? QList<bool>{true, false} : QList<bool>{}));
    }
};

QTEST_MAIN(TestTextFixForm)
#include "tst_textfixform.moc"
