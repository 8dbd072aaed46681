// The real message boxes (TMessagePrompts, no fake): what Esc and the title
// bar's close box answer for every set of buttons the program asks with, and
// the trim's question answered that way going on with the next file.
#include "batch/batchtrim.h"
#include "batchtest.h"
#include "platform/application.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace BatchTest;
using B = IPrompts;

namespace {

// Answers the real boxes as they show, one step for each: Esc, the close box,
// or a click on one of its standard buttons. Notes the text of every box. A
// box that comes when no step is left is noted as unexpected and closed with
// Esc, so a test never waits for ever.
class TBoxDriver : public QObject {
  public:
    enum TAction { PressEsc, PressEnter, CloseBox, Click };
    struct TStep {
        TAction Action;
        QMessageBox::StandardButton Button = QMessageBox::NoButton;
    };

    explicit TBoxDriver(QList<TStep> Script) : Steps(std::move(Script)) {
        connect(&Timer, &QTimer::timeout, this, &TBoxDriver::Poll);
        Timer.start(5);
    }
    QStringList Seen;
    QList<QWidget*> Parents;  // the owner of each box answered

  private:
    void Poll() {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Box == nullptr || !Box->isVisible() || Box->property("answered").toBool()) {
            return;
        }
        Box->setProperty("answered", true);
        if (Steps.isEmpty()) {
            Seen << QStringLiteral("unexpected: ") + Box->text();
            QTest::keyClick(Box, Qt::Key_Escape);
            return;
        }
        Seen << Box->text();
        Parents << Box->parentWidget();
        const TStep Step = Steps.takeFirst();
        switch (Step.Action) {
            case PressEsc:
                QTest::keyClick(Box, Qt::Key_Escape);
                break;
            case PressEnter:
                QTest::keyClick(Box, Qt::Key_Return);
                break;
            case CloseBox:
                Box->close();
                break;
            case Click:
                Box->button(Step.Button)->click();
                break;
        }
    }

    QList<TStep> Steps;
    QTimer Timer;
};

}  // namespace

class TPromptsTest : public QObject {
    Q_OBJECT
  private slots:
    void escapeAndCloseBox_data();
    void escapeAndCloseBox();
    void trimQuestionAnsweredInTheRealBox_data();
    void trimQuestionAnsweredInTheRealBox();
    void enterOnADestructiveQuestion_data();
    void enterOnADestructiveQuestion();
    void boxIsOwnedByTheWindowTheUserIsAt();
};

void TPromptsTest::enterOnADestructiveQuestion_data() {
    QTest::addColumn<int>("Buttons");
    QTest::addColumn<int>("Answer");
    QTest::newRow("Yes, No: one file deleted, uninstall")
        << int(B::Yes | B::No | B::SafeDefault) << int(B::No);
    QTest::newRow("Yes, No, Cancel, Yes to All: several files deleted")
        << int(B::Yes | B::No | B::Cancel | B::YesToAll | B::SafeDefault) << int(B::No);
    QTest::newRow("OK, Cancel: tag removal")
        << int(B::Ok | B::Cancel | B::SafeDefault) << int(B::Cancel);
    QTest::newRow("Yes, No, not destructive") << int(B::Yes | B::No) << int(B::Yes);
}

// Enter on a destructive question answers its safe button, not the first one.
void TPromptsTest::enterOnADestructiveQuestion() {
    QFETCH(int, Buttons);
    QFETCH(int, Answer);
    TMessagePrompts Prompts;
    TBoxDriver Driver(QList<TBoxDriver::TStep>{{TBoxDriver::PressEnter}, {TBoxDriver::PressEnter}});
    QCOMPARE(int(Prompts.Confirmation(QStringLiteral("Вопрос"),
                                      B::TButtons::fromInt(unsigned(Buttons)))),
             Answer);
    QCOMPARE(int(Prompts.Warning(QStringLiteral("Предупреждение"),
                                 B::TButtons::fromInt(unsigned(Buttons)))),
             Answer);
}

// A box is owned by the open modal dialog (a progress box) when there is one,
// else by the owner given (the main window) when no window is active, so the
// window manager keeps it above them.
void TPromptsTest::boxIsOwnedByTheWindowTheUserIsAt() {
    QWidget Main;
    TMessagePrompts Prompts;
    Prompts.SetOwner(&Main);
    {
        TBoxDriver Driver(QList<TBoxDriver::TStep>{{TBoxDriver::PressEsc}});
        Prompts.Information(QStringLiteral("Нет окна"));
        QCOMPARE(Driver.Parents, QList<QWidget*>({&Main}));
    }
    Main.show();
    QDialog Progress(&Main);
    Progress.setWindowModality(Qt::WindowModal);
    Progress.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Progress));
    TBoxDriver Driver(QList<TBoxDriver::TStep>{{TBoxDriver::PressEsc}});
    Prompts.Information(QStringLiteral("Над прогрессом"));
    QCOMPARE(Driver.Parents, QList<QWidget*>({&Progress}));
}

void TPromptsTest::escapeAndCloseBox_data() {
    QTest::addColumn<int>("Buttons");
    QTest::addColumn<int>("Answer");
    QTest::newRow("Yes, No: exit, one file renamed or deleted, uninstall")
        << int(B::Yes | B::No) << int(B::No);
    QTest::newRow("Yes, No, Cancel, Yes to All: several files renamed or deleted")
        << int(B::Yes | B::No | B::Cancel | B::YesToAll) << int(B::Cancel);
    QTest::newRow("OK, Cancel: rename error of one file, tag removal")
        << int(B::Ok | B::Cancel) << int(B::Cancel);
    QTest::newRow("Yes, No, Cancel: rename error of several files")
        << int(B::Yes | B::No | B::Cancel) << int(B::Cancel);
    QTest::newRow("No, Cancel, Retry: failed delete")
        << int(B::No | B::Cancel | B::Retry) << int(B::Cancel);
    // The batch code reads Closed as "not Abort": the trim goes on, the fill stops.
    QTest::newRow("Abort, Ignore: trim") << int(B::Abort | B::Ignore) << int(B::Closed);
    QTest::newRow("Abort, Retry, Ignore: fill")
        << int(B::Abort | B::Retry | B::Ignore) << int(B::Closed);
    QTest::newRow("OK: a warning") << int(B::Ok) << int(B::Ok);
}

void TPromptsTest::escapeAndCloseBox() {
    QFETCH(int, Buttons);
    QFETCH(int, Answer);
    TMessagePrompts Prompts;
    for (const TBoxDriver::TAction Action : {TBoxDriver::PressEsc, TBoxDriver::CloseBox}) {
        TBoxDriver Driver(QList<TBoxDriver::TStep>{{Action}});
        QCOMPARE(int(Prompts.Confirmation(QStringLiteral("Вопрос"),
                                          B::TButtons::fromInt(unsigned(Buttons)))),
                 Answer);
        QCOMPARE(int(Prompts.Warning(QStringLiteral("Предупреждение"),
                                     B::TButtons::fromInt(unsigned(Buttons)))),
                 Answer);
        QCOMPARE(Driver.Seen, QStringList({"Вопрос", "unexpected: Предупреждение"}));
    }
}

void TPromptsTest::trimQuestionAnsweredInTheRealBox_data() {
    QTest::addColumn<int>("Action");
    QTest::addColumn<int>("Button");
    QTest::addColumn<bool>("RestTrimmed");
    QTest::addColumn<QString>("Closing");
    QTest::newRow("Esc") << int(TBoxDriver::PressEsc) << 0 << true << "Выполнено";
    QTest::newRow("close box") << int(TBoxDriver::CloseBox) << 0 << true << "Выполнено";
    QTest::newRow("Ignore") << int(TBoxDriver::Click) << int(QMessageBox::Ignore) << true
                            << "Выполнено";
    QTest::newRow("Abort") << int(TBoxDriver::Click) << int(QMessageBox::Abort) << false
                           << "Операция отменена";
}

// Three files, the second missing: the question for it, with its cause, is
// answered in the real box; only Abort leaves the third file untouched.
void TPromptsTest::trimQuestionAnsweredInTheRealBox() {
    QFETCH(int, Action);
    QFETCH(int, Button);
    QFETCH(bool, RestTrimmed);
    QFETCH(QString, Closing);
    TFixture F;
    QStringList Paths;
    for (int i = 1; i <= 3; ++i) {
        Paths << F.MakeFile(QStringLiteral("%1.mp3").arg(i), Song(" t "));
    }
    QFile::remove(Paths[1]);

    TMessagePrompts Real;
    TBatchEnv Env = F.Env();
    TBatchEnv RealEnv{Env.Settings, Env.ReplFrom, Env.ReplTo, Real, Env.Tags, Env.Callbacks};
    TBoxDriver Driver(
        QList<TBoxDriver::TStep>{{TBoxDriver::TAction(Action), QMessageBox::StandardButton(Button)},
                                 {TBoxDriver::Click, QMessageBox::Ok}});
    TBatchTrim(RealEnv).Run(TFixture::Select(Paths));

    QCOMPARE(Driver.Seen, QStringList({QStringLiteral("Файл ") + Paths[1] +
                                           QStringLiteral(" недоступен.\nПричина: Файл не "
                                                          "существует\nОтменить (Abort), "
                                                          "Продолжить (Ignore)?"),
                                       Closing}));
    QCOMPARE(Text(F.Read(Paths[0]).Title.text()), QStringLiteral("t"));
    QCOMPARE(Text(F.Read(Paths[2]).Title.text()),
             RestTrimmed ? QStringLiteral("t") : QStringLiteral(" t "));
}

int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TPromptsTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_prompts.moc"
