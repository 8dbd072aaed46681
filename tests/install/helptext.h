#pragma once
// What the programs' own --help lists, read at test time: the commands of
// melvarin-cli and the options of each, with the fixed values an option takes
// ("--id3v2 <never|update|always>", "--case <0..4>"). The manual pages and the
// shell completion are checked against it, so a command or option added to
// the programs makes those tests fail until the page and the completion know
// it.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace HelpText {

struct TOption {
    QString Name;        // "--id3v2"
    QStringList Values;  // the fixed set, empty when the value is free or none
};

inline QString BinDir() {
    return QStringLiteral(MELVARIN_BIN_DIR);
}

// Runs a program of the build with a home of its own (the CLI opens its
// journal at every start) and returns its standard output.
inline QString Run(const QString& Program, const QStringList& Args) {
    QTemporaryDir Home;
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
    Env.insert(QStringLiteral("HOME"), Home.path());
    P.setProcessEnvironment(Env);
    P.start(QDir(BinDir()).filePath(Program), Args);
    if (!P.waitForFinished(60000) || P.exitStatus() != QProcess::NormalExit || P.exitCode() != 0) {
        qWarning() << Program << Args << "failed:" << P.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(P.readAllStandardOutput());
}

// The lines of a "Title:" section, up to the next empty line.
inline QStringList Section(const QString& Help, const QString& Title) {
    QStringList Lines;
    bool In = false;
    for (const QString& Line : Help.split(QLatin1Char('\n'))) {
        if (!In) {
            In = Line == Title + QLatin1Char(':');
        } else if (Line.trimmed().isEmpty()) {
            break;
        } else {
            Lines.append(Line);
        }
    }
    return Lines;
}

inline QStringList Commands() {
    QStringList Names;
    for (const QString& Line :
         Section(Run(QStringLiteral("melvarin-cli"), {QStringLiteral("--help")}),
                 QStringLiteral("Commands"))) {
        Names.append(Line.trimmed().section(QLatin1Char(' '), 0, 0));
    }
    return Names;
}

// "0..4" becomes 0 1 2 3 4; "a|b|c" becomes a b c; anything else no set.
inline QStringList FixedValues(const QString& Value) {
    static const QRegularExpression Range(QStringLiteral("^(\\d+)\\.\\.(\\d+)$"));
    if (const auto M = Range.match(Value); M.hasMatch()) {
        QStringList Values;
        for (int i = M.captured(1).toInt(); i <= M.captured(2).toInt(); ++i) {
            Values.append(QString::number(i));
        }
        return Values;
    }
    return Value.contains(QLatin1Char('|')) ? Value.split(QLatin1Char('|')) : QStringList{};
}

// The long options of an "Options:" section (the option lines start with "-";
// the lines of a description that runs on start with blanks).
inline QList<TOption> Options(const QString& Help) {
    static const QRegularExpression Item(
        QStringLiteral("^  (?:-\\w, )?(--[a-z0-9-]*)(?: <([^>]*)>)?"));
    QList<TOption> List;
    for (const QString& Line : Section(Help, QStringLiteral("Options"))) {
        if (const auto M = Item.match(Line); M.hasMatch()) {
            List.append({M.captured(1), FixedValues(M.captured(2))});
        }
    }
    return List;
}

inline QList<TOption> CommandOptions(const QString& Command) {
    return Options(Run(QStringLiteral("melvarin-cli"), {Command, QStringLiteral("--help")}));
}

}  // namespace HelpText
