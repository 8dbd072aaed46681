// The progress box of the long commands (TProgressDialog): it shows at a step
// once the run has lasted, never while the command waits in a question that
// came before its first step, and its stop button stops the run.
#include "platform/progress.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

QProgressDialog* ShownProgress() {
    for (QWidget* W : QApplication::topLevelWidgets()) {
        if (auto* P = qobject_cast<QProgressDialog*>(W); P && P->isVisible()) {
            return P;
        }
    }
    return nullptr;
}

}  // namespace

class TProgressTest : public QObject {
    Q_OBJECT
  private slots:
    void aQuestionBeforeTheFirstStepKeepsTheBoxHidden();
    void theBoxShowsAtAStepAndStops();
};

// The first file brings a question at once; the user takes longer than the
// box's delay to answer. Meanwhile the box stays hidden (it would cover the
// question, at 0 %, and take its focus); the step after the answer shows it.
void TProgressTest::aQuestionBeforeTheFirstStepKeepsTheBoxHidden() {
    QWidget Main;
    Main.show();
    TProgressDialog Progress(&Main);
    Progress.Start(QStringLiteral("Заполнить ID3v1 из ID3v2"), 3);

    bool ShownDuringQuestion = false;
    QMessageBox Question(QMessageBox::Question, QStringLiteral("Melvarin"),
                         QStringLiteral("Обрезать?"), QMessageBox::Yes | QMessageBox::No, &Main);
    QTimer::singleShot(0, &Question, [&] {
        // The question's own event loop runs here, past the box's delay.
        ShownDuringQuestion = QTest::qWaitFor([] { return ShownProgress() != nullptr; },
                                              TProgressDialog::kShowAfterMs * 3);
        Question.done(QMessageBox::No);
    });
    Question.exec();
    QVERIFY(!ShownDuringQuestion);

    QVERIFY(Progress.Step(1));
    QVERIFY(ShownProgress() != nullptr);
    QCOMPARE(ShownProgress()->value(), 1);
    Progress.Finish();
    QVERIFY(ShownProgress() == nullptr);
}

void TProgressTest::theBoxShowsAtAStepAndStops() {
    QWidget Main;
    Main.show();
    TProgressDialog Progress(&Main);
    Progress.Start(QStringLiteral("Исправить кодировку"), 10);
    QVERIFY(Progress.Step(1));
    QTest::qWait(TProgressDialog::kShowAfterMs + 100);
    QVERIFY(Progress.Step(2));
    QProgressDialog* Box = ShownProgress();
    QVERIFY(Box != nullptr);
    QVERIFY(Box->windowModality() == Qt::WindowModal);
    auto* Stop = Box->findChild<QPushButton*>();
    QVERIFY(Stop != nullptr);
    QCOMPARE(Stop->text(), QStringLiteral("Остановить"));
    Stop->click();
    QVERIFY(!Progress.Step(3));
    Progress.Finish();
}

QTEST_MAIN(TProgressTest)
#include "tst_progress.moc"
