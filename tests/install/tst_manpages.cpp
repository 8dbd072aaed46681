// The manual pages against the programs' own --help: every command and every
// option it lists is named in the page (an option under the command that
// takes it, with its fixed values), and the pages tell the exit status, the
// files and the environment.

#include "helptext.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// A roff page reduced to its text: escapes of dashes and quotes resolved, font
// changes dropped. Macro lines keep their leading dot.
QStringList PageLines(const QString& Page) {
    QFile F(QStringLiteral(MELVARIN_SOURCE_DIR "/data/man/") + Page);
    if (!F.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString Text = QString::fromUtf8(F.readAll());
    Text.replace(QLatin1String("\\-"), QLatin1String("-"));
    Text.replace(QLatin1String("\\(dq"), QLatin1String("\""));
    Text.replace(QLatin1String("\\(aq"), QLatin1String("'"));
    Text.replace(QLatin1String("\\&"), QString());
    Text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return Text.split(QLatin1Char('\n'));
}

// A tagged paragraph (.TP): its tag line and the lines after it.
struct TItem {
    QString Tag;
    QStringList Body;
};

// The lines of the section ".SH Title".
QStringList SectionOf(const QStringList& Lines, const QString& Title) {
    QStringList Out;
    bool In = false;
    for (const QString& Line : Lines) {
        if (Line.startsWith(QLatin1String(".SH "))) {
            In = Line.mid(4).trimmed() == Title;
        } else if (In) {
            Out.append(Line);
        }
    }
    return Out;
}

QList<TItem> Items(const QStringList& Section) {
    QList<TItem> List;
    bool TagNext = false;
    for (const QString& Line : Section) {
        if (Line.startsWith(QLatin1String(".TP"))) {
            TagNext = true;
        } else if (TagNext) {
            List.append({Line, {}});
            TagNext = false;
        } else if (Line.startsWith(QLatin1String(".SS")) || Line.startsWith(QLatin1String(".PP"))) {
            if (!List.isEmpty()) {
                List.last().Body.append(QStringLiteral("."));  // ends nothing, marks a break
            }
        } else if (!List.isEmpty()) {
            List.last().Body.append(Line);
        }
    }
    return List;
}

bool HasWord(const QString& Text, const QString& Word) {
    return QRegularExpression(QStringLiteral("(^|[\\s\"(,])") + QRegularExpression::escape(Word) +
                              QStringLiteral("($|[\\s\",)|.;])"))
        .match(Text)
        .hasMatch();
}

// The commands an option's paragraph names: the words of its macro lines
// ("(name, rename)" is written as .RB ( name ", " rename )).
bool NamesCommand(const TItem& Item, const QString& Command) {
    for (const QString& Line : Item.Body) {
        if (Line.startsWith(QLatin1Char('.')) && HasWord(Line, Command)) {
            return true;
        }
    }
    return false;
}

}  // namespace

class TestManPages : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY2(!HelpText::Commands().isEmpty(), "melvarin-cli --help lists no command");
        QVERIFY(!PageLines(QStringLiteral("melvarin-cli.1")).isEmpty());
        QVERIFY(!PageLines(QStringLiteral("melvarin.1")).isEmpty());
    }

    // Each command of "melvarin-cli --help" has its paragraph under COMMANDS.
    void commandInPage_data() {
        QTest::addColumn<QString>("command");
        for (const QString& C : HelpText::Commands()) {
            QTest::newRow(qPrintable(C)) << C;
        }
    }
    void commandInPage() {
        QFETCH(QString, command);
        const auto Listed = Items(
            SectionOf(PageLines(QStringLiteral("melvarin-cli.1")), QStringLiteral("COMMANDS")));
        const bool Found = std::any_of(Listed.begin(), Listed.end(), [&](const TItem& I) {
            return I.Tag.section(QLatin1Char(' '), 1, 1) == command;
        });
        QVERIFY2(Found, qPrintable(command + QStringLiteral(" is not under COMMANDS")));
    }

    // Each option of each command (and of the tool itself, and of melvarin):
    // a paragraph under OPTIONS whose tag names it with its fixed values, and,
    // for a command's option, whose command list names the command.
    void optionInPage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("values");
        const QString Cli = QStringLiteral("melvarin-cli.1");
        for (const auto& O : HelpText::Options(
                 HelpText::Run(QStringLiteral("melvarin-cli"), {QStringLiteral("--help")}))) {
            QTest::addRow("melvarin-cli %s", qPrintable(O.Name))
                << Cli << QString() << O.Name << O.Values;
        }
        for (const QString& C : HelpText::Commands()) {
            for (const auto& O : HelpText::CommandOptions(C)) {
                if (O.Name != QLatin1String("--help")) {
                    QTest::addRow("%s %s", qPrintable(C), qPrintable(O.Name))
                        << Cli << C << O.Name << O.Values;
                }
            }
        }
        const auto Gui = HelpText::Options(
            HelpText::Run(QStringLiteral("melvarin"), {QStringLiteral("--help")}));
        QVERIFY(!Gui.isEmpty());
        for (const auto& O : Gui) {
            QTest::addRow("melvarin %s", qPrintable(O.Name))
                << QStringLiteral("melvarin.1") << QString() << O.Name << O.Values;
        }
    }
    void optionInPage() {
        QFETCH(QString, page);
        QFETCH(QString, command);
        QFETCH(QString, option);
        QFETCH(QStringList, values);
        const auto Listed = Items(SectionOf(PageLines(page), QStringLiteral("OPTIONS")));
        QList<TItem> Named;
        for (const TItem& I : Listed) {
            if (HasWord(I.Tag, option)) {
                Named.append(I);
            }
        }
        QVERIFY2(!Named.isEmpty(), qPrintable(option + QStringLiteral(" is not under OPTIONS")));
        if (!command.isEmpty()) {
            const auto It = std::find_if(Named.begin(), Named.end(),
                                         [&](const TItem& I) { return NamesCommand(I, command); });
            QVERIFY2(It != Named.end(),
                     qPrintable(option + QStringLiteral(" is not told for ") + command));
            for (const QString& V : values) {
                QVERIFY2(HasWord(It->Tag, V),
                         qPrintable(option + QStringLiteral(": the value ") + V +
                                    QStringLiteral(" is not in ") + It->Tag));
            }
        }
    }

    // The header names the version the program reports, and the sections a
    // user looks for are there with what they must tell.
    void pageTells_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("text");
        for (const QString& P : {QStringLiteral("melvarin.1"), QStringLiteral("melvarin-cli.1")}) {
            const QList<std::pair<QString, QString>> Wanted = {
                {QStringLiteral("EXIT STATUS"), QStringLiteral("0")},
                {QStringLiteral("ENVIRONMENT"), QStringLiteral("XDG_CONFIG_HOME")},
                {QStringLiteral("ENVIRONMENT"), QStringLiteral("XDG_DATA_HOME")},
                {QStringLiteral("FILES"), QStringLiteral("~/.config/Melvarin/Melvarin.ini")},
                {QStringLiteral("FILES"), QStringLiteral("~/.config/Melvarin/ReplF.txt")},
                {QStringLiteral("FILES"), QStringLiteral("~/.config/Melvarin/ReplT.txt")},
                {QStringLiteral("FILES"), QStringLiteral("~/.local/share/Melvarin/journal.sqlite")},
            };
            for (const auto& [Section, Text] : Wanted) {
                QTest::addRow("%s %s %s", qPrintable(P), qPrintable(Section), qPrintable(Text))
                    << P << Section << Text;
            }
        }
        const QString Cli = QStringLiteral("melvarin-cli.1");
        QTest::newRow("cli status 1")
            << Cli << QStringLiteral("EXIT STATUS") << QStringLiteral("1");
        QTest::newRow("cli status 2")
            << Cli << QStringLiteral("EXIT STATUS") << QStringLiteral("2");
    }
    void pageTells() {
        QFETCH(QString, page);
        QFETCH(QString, section);
        QFETCH(QString, text);
        const QStringList Lines = SectionOf(PageLines(page), section);
        QVERIFY2(!Lines.isEmpty(), qPrintable(page + QStringLiteral(": no section ") + section));
        QVERIFY2(
            HasWord(Lines.join(QLatin1Char('\n')), text),
            qPrintable(page + QStringLiteral(": ") + section + QStringLiteral(" lacks ") + text));
    }

    void versionInHeader_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("melvarin") << QStringLiteral("melvarin");
        QTest::newRow("melvarin-cli") << QStringLiteral("melvarin-cli");
    }
    void versionInHeader() {
        QFETCH(QString, program);
        const QString Version = HelpText::Run(program, {QStringLiteral("--version")})
                                    .trimmed()
                                    .section(QLatin1Char(' '), 1);
        QVERIFY(!Version.isEmpty());
        const QStringList Lines = PageLines(program + QStringLiteral(".1"));
        const auto Th = std::find_if(Lines.begin(), Lines.end(), [](const QString& L) {
            return L.startsWith(QLatin1String(".TH "));
        });
        QVERIFY(Th != Lines.end());
        QVERIFY2(Th->contains(QStringLiteral("\"Melvarin ") + Version + QLatin1Char('"')),
                 qPrintable(*Th + QStringLiteral(" does not name version ") + Version));
    }
};

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
