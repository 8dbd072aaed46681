// The real message and input boxes of TMessagePrompts: their standard buttons
// speak Russian (Qt's own translation, loaded by the application object), and
// the texts they show are plain, whatever a file name holds.
#include "modalbox.h"
#include "platform/application.h"
#include "platform/prompts.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

// Opens real modal boxes and reads their captions, texts and formats without a user. A test first
// queues an inspector with ModalBox::Next, then makes the call that opens the box; that call
// blocks until the inspector has noted what it needs and closed the box, and only then are the
// notes compared. Swapping the two steps would leave the box waiting. The captions depend on the
// translation that the application object loads, so translationIsLoaded comes first and names the
// likely cause when the others fail.
Q_DECLARE_METATYPE(IPrompts::TButton)

namespace {

// The captions of the box's visible buttons, without their access-key marks.
QStringList Captions(QWidget* Box) {
    QStringList Texts;
    for (const QAbstractButton* B : Box->findChildren<QAbstractButton*>()) {
        if (B->isVisible()) {
            Texts << B->text().remove(QLatin1Char('&'));
        }
    }
    Texts.sort();
    return Texts;
}

// The label that shows the message or the prompt.
QLabel* TextLabel(QWidget* Box) {
    // This is the object name Qt gives the text label of a QMessageBox. An input box has no such
    // label, so the first label with a text is taken there; null means that none was found.
    if (auto* L = Box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        return L;
    }
    for (QLabel* L : Box->findChildren<QLabel*>()) {
        if (!L->text().isEmpty()) {
            return L;
        }
    }
    return nullptr;
}

}  // namespace

class TMessageBoxesTest : public QObject {
    Q_OBJECT
  private slots:
    void translationIsLoaded();
    void buttonsReadRussian_data();
    void buttonsReadRussian();
    void inputBoxReadsRussian();
    void textsArePlain_data();
    void textsArePlain();
};

void TMessageBoxesTest::translationIsLoaded() {
    QVERIFY2(static_cast<TMelvarinApplication*>(qApp)->QtTranslationLoaded(),
             "qtbase_ru.qm not found in Qt's translations folder (qt6-translations-l10n)");
}

void TMessageBoxesTest::buttonsReadRussian_data() {
    QTest::addColumn<IPrompts::TButtons>("Buttons");
    QTest::addColumn<QStringList>("Expected");
    // Sorts the expected captions just as Captions does, so rows can list them in reading order.
    auto Row = [](const char* Name, IPrompts::TButtons Buttons, QStringList Expected) {
        Expected.sort();
        QTest::newRow(Name) << Buttons << Expected;
    };
    Row("yes, no", IPrompts::Yes | IPrompts::No, {QStringLiteral("Да"), QStringLiteral("Нет")});
    Row("OK, cancel", IPrompts::Ok | IPrompts::Cancel,
        {QStringLiteral("OK"), QStringLiteral("Отмена")});
    Row("abort, retry, ignore", IPrompts::Abort | IPrompts::Retry | IPrompts::Ignore,
        {QStringLiteral("Прервать"), QStringLiteral("Повторить"), QStringLiteral("Пропустить")});
    Row("yes to all", IPrompts::Yes | IPrompts::No | IPrompts::Cancel | IPrompts::YesToAll,
        {QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Отмена"),
         QStringLiteral("Да для всех")});
}

void TMessageBoxesTest::buttonsReadRussian() {
    QFETCH(IPrompts::TButtons, Buttons);
    QFETCH(QStringList, Expected);
    TMessagePrompts Real;
    QStringList Shown;
    ModalBox::Next([&](QWidget* Box) {
        Shown = Captions(Box);
        // Closes the box without pressing a button, so one inspector fits every set of buttons.
        // The answer of Confirmation is of no interest here.
        qobject_cast<QDialog*>(Box)->done(0);
    });
    Real.Confirmation(QStringLiteral("Удалить файл?"), Buttons);
    QCOMPARE(Shown, Expected);
}

void TMessageBoxesTest::inputBoxReadsRussian() {
    TMessagePrompts Real;
    QStringList Shown;
    ModalBox::Next([&](QWidget* Box) {
        Shown = Captions(Box);
        // The text has to be entered before OK is clicked, since the click ends the box and
        // InputBox then reads the edit.
        Box->findChild<QLineEdit*>()->setText(QStringLiteral("новое.mp3"));
        Box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // Passed in and out: it holds the old name going in and, after OK, the typed one.
    QString Value = QStringLiteral("старое.mp3");
    QVERIFY(Real.InputBox(QStringLiteral("Переименование"), QStringLiteral("Новое имя:"), Value));
    QCOMPARE(Value, QStringLiteral("новое.mp3"));
    // Written in sorted order by hand: the Latin letters of OK come before Cyrillic ones.
    QCOMPARE(Shown, QStringList({QStringLiteral("OK"), QStringLiteral("Отмена")}));
}

// Names that would look different if taken as rich text or if "&" were treated as a mark: tags
// would vanish and the entity would become "<".
void TMessageBoxesTest::textsArePlain_data() {
    QTest::addColumn<QString>("Name");
    QTest::newRow("tags") << QStringLiteral("<b>x</b>.mp3");
    QTest::newRow("entity") << QStringLiteral("a &lt; b.mp3");
    QTest::newRow("line break tag") << QStringLiteral("a<br>b.mp3");
    QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry.mp3");
}

// What the box shows is exactly the program's text: the label takes it as
// plain text, so no tag is obeyed and no entity decoded.
void TMessageBoxesTest::textsArePlain() {
    QFETCH(QString, Name);
    TMessagePrompts Real;
    const QString Message = QStringLiteral("Файл ") + Name + QStringLiteral("\rне открывается");
    // The program's carriage return is expected as a line feed; everything else must arrive
    // unchanged.
    const QString Shown = QStringLiteral("Файл ") + Name + QStringLiteral("\nне открывается");
    auto Look = [](QString& Text, Qt::TextFormat& Format) {
        // An inspector serves one box only, so Look is called again before each. The references
        // lead to the test's own variables, which are still alive when the box opens.
        ModalBox::Next([&Text, &Format](QWidget* Box) {
            const QLabel* L = TextLabel(Box);
            Text = L ? L->text() : QString();
            Format = L ? L->textFormat() : Qt::AutoText;
            qobject_cast<QDialog*>(Box)->done(0);
        });
    };

    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
    Look(Text, Format);
    Real.Information(Message);
    QCOMPARE(Text, Shown);
    // The text alone proves little, as a label returns its source string even when it draws it as
    // rich text. Only the format shows that tags are not obeyed.
    QCOMPARE(Format, Qt::PlainText);

    Look(Text, Format);
    Real.Confirmation(Message, IPrompts::Abort | IPrompts::Retry | IPrompts::Ignore);
    QCOMPARE(Text, Shown);
    QCOMPARE(Format, Qt::PlainText);

    Look(Text, Format);
    QString Value = Name;
    Real.InputBox(QStringLiteral("Переименование"), Message, Value);
    QCOMPARE(Text, Shown);
    QCOMPARE(Format, Qt::PlainText);
}

// The cast of qApp in translationIsLoaded is unchecked and needs an application object of this
// class.
int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TMessageBoxesTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_messageboxes.moc"
