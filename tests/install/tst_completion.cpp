// The bash completion of melvarin-cli, run in bash with bash-completion's
// helpers as an interactive shell would: its answers for commands, options,
// fixed values, folders and .mp3 files, and its lists against the tool's own
// --help.

#include "helptext.h"

#include <QFile>
#include <QTest>

class TestCompletion : public QObject {
    Q_OBJECT

    QTemporaryDir Work;

    // The words offered for a command line whose last word is being typed
    // (an empty last word: a Tab after a blank), in the order given, in
    // the work folder.
    QStringList Complete(const QStringList& Words) {
        QFile Script(Work.filePath(QStringLiteral("complete.sh")));
        if (!Script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return {QStringLiteral("<no script>")};
        }
        // bash splits "--option=value" into three words, "=" the middle one.
        QString Line = Words.join(QLatin1Char(' '));
        Line.replace(QLatin1String(" = "), QLatin1String("="));
        QString Array;
        for (const QString& W : Words) {
            Array += QStringLiteral(" '") + W + QLatin1Char('\'');
        }
        Script.write(QStringLiteral("source /usr/share/bash-completion/bash_completion\n"
                                    "source '%1'\n"
                                    "COMP_WORDS=(%2)\n"
                                    "COMP_CWORD=%3\n"
                                    "COMP_LINE='%4'\n"
                                    "COMP_POINT=${#COMP_LINE}\n"
                                    "COMPREPLY=()\n"
                                    "_melvarin_cli melvarin-cli \"${COMP_WORDS[COMP_CWORD]}\" "
                                    "\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                                    "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                         .arg(QStringLiteral(MELVARIN_SOURCE_DIR "/data/completion/melvarin-cli"),
                              Array, QString::number(Words.size() - 1), Line)
                         .toUtf8());
        Script.close();
        QProcess Bash;
        Bash.setWorkingDirectory(Work.path());
        Bash.start(QStringLiteral("bash"), {Script.fileName()});
        if (!Bash.waitForFinished(60000) || Bash.exitCode() != 0) {
            return {QStringLiteral("<bash failed: ") +
                    QString::fromUtf8(Bash.readAllStandardError()) + QLatin1Char('>')};
        }
        QStringList Out = QString::fromUtf8(Bash.readAllStandardOutput()).split(QLatin1Char('\n'));
        Out.removeAll(QString());
        Out.sort();
        return Out;
    }

    static QStringList Sorted(QStringList L) {
        L.sort();
        return L;
    }

  private slots:
    void initTestCase() {
        QVERIFY(QFile::exists(QStringLiteral("/usr/share/bash-completion/bash_completion")));
        QVERIFY(QDir(Work.path()).mkpath(QStringLiteral("Album")));
        for (const QString& Name : {QStringLiteral("a.mp3"), QStringLiteral("B.MP3"),
                                    QStringLiteral("notes.txt"), QStringLiteral("Album/c.mp3")}) {
            QFile F(Work.filePath(Name));
            QVERIFY(F.open(QIODevice::WriteOnly));
        }
    }

    // Every command --help lists is offered, and nothing else.
    void commands() {
        QStringList Wanted = HelpText::Commands();
        QVERIFY(!Wanted.isEmpty());
        Wanted.append(QStringLiteral("help"));
        QCOMPARE(Complete({QStringLiteral("melvarin-cli"), QString()}), Sorted(Wanted));
        // A start narrows them; "help" is followed by a command's name.
        QCOMPARE(Complete({QStringLiteral("melvarin-cli"), QStringLiteral("s")}),
                 Sorted(Wanted.filter(QRegularExpression(QStringLiteral("^s")))));
        Wanted.removeAll(QStringLiteral("help"));
        QCOMPARE(Complete({QStringLiteral("melvarin-cli"), QStringLiteral("help"), QString()}),
                 Sorted(Wanted));
        QCOMPARE(Complete({QStringLiteral("melvarin-cli"), QStringLiteral("-")}),
                 Sorted({QStringLiteral("--help"), QStringLiteral("--version")}));
    }

    // Each command's options are exactly those its --help lists, and "--";
    // each option with a fixed set of values is offered exactly that set.
    void commandOptions_data() {
        QTest::addColumn<QString>("command");
        for (const QString& C : HelpText::Commands()) {
            QTest::newRow(qPrintable(C)) << C;
        }
    }
    void commandOptions() {
        QFETCH(QString, command);
        const auto Options = HelpText::CommandOptions(command);
        QVERIFY(!Options.isEmpty());
        QStringList Names{QStringLiteral("--")};
        for (const auto& O : Options) {
            Names.append(O.Name);
        }
        QCOMPARE(Complete({QStringLiteral("melvarin-cli"), command, QStringLiteral("--")}),
                 Sorted(Names));
        for (const auto& O : Options) {
            if (!O.Values.isEmpty()) {
                QCOMPARE(Complete({QStringLiteral("melvarin-cli"), command, O.Name, QString()}),
                         Sorted(O.Values));
                // The "--option=value" spelling completes the same.
                QCOMPARE(
                    Complete({QStringLiteral("melvarin-cli"), command, O.Name, QStringLiteral("="),
                              O.Values.first().left(1)}),
                    Sorted(O.Values.filter(QRegularExpression(
                        QLatin1Char('^') + QRegularExpression::escape(O.Values.first().left(1))))));
            }
        }
    }

    // Fixed cases beyond what --help can tell: the files, a value that is
    // free text, the list of fields, a folder option, the end of options.
    void answers_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("offered");
        const QString Cli = QStringLiteral("melvarin-cli");
        QTest::newRow("mp3 files and folders, any letter case")
            << QStringList{Cli, QStringLiteral("show"), QString()}
            << QStringList{QStringLiteral("Album"), QStringLiteral("B.MP3"),
                           QStringLiteral("a.mp3")};
        QTest::newRow("into a folder")
            << QStringList{Cli, QStringLiteral("set"), QStringLiteral("--title"),
                           QStringLiteral("X"), QStringLiteral("Album/")}
            << QStringList{QStringLiteral("Album/c.mp3")};
        QTest::newRow("after --, a dash is a file's start")
            << QStringList{Cli, QStringLiteral("show"), QStringLiteral("--"), QStringLiteral("--")}
            << QStringList{};
        QTest::newRow("free text gets nothing")
            << QStringList{Cli, QStringLiteral("set"), QStringLiteral("--title"), QString()}
            << QStringList{};
        QTest::newRow("a field after a comma")
            << QStringList{Cli, QStringLiteral("fill"), QStringLiteral("--fields"),
                           QStringLiteral("title,a")}
            << QStringList{QStringLiteral("title,album"), QStringLiteral("title,artist")};
        QTest::newRow("config-dir takes folders only")
            << QStringList{Cli, QStringLiteral("name"), QStringLiteral("--config-dir"), QString()}
            << QStringList{QStringLiteral("Album")};
        QTest::newRow("history takes no files")
            << QStringList{Cli, QStringLiteral("history"), QString()} << QStringList{};
        QTest::newRow("the tool's --version takes no value")
            << QStringList{Cli, QStringLiteral("--version"), QString()} << QStringList{};
    }
    void answers() {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        QCOMPARE(Complete(words), Sorted(offered));
    }
};

QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
