#pragma once
// Running the built melvarin-cli from a test: in a working folder, with a
// config folder of its own, bounded in time.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct TRun {
    int Status = -1;  // -1: it did not end in time (killed) or crashed
    QString Out;
    QString Err;
    QByteArray RawOut;  // the bytes of stdout, for names that are not UTF-8
    QByteArray RawErr;
};

// Runs Program with Args in WorkDir; XDG_CONFIG_HOME is ConfigHome, the
// messages are in the C locale, Extra adds to the environment.
inline TRun RunProgram(const QString& Program, const QStringList& Args, const QString& WorkDir,
                       const QString& ConfigHome, const QProcessEnvironment& Extra = {}) {
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigHome);
    Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    Env.insert(Extra);
    P.setProcessEnvironment(Env);
    P.setWorkingDirectory(WorkDir);
    P.start(Program, Args);
    TRun R;
    if (!P.waitForStarted(10000) || !P.waitForFinished(30000)) {
        P.kill();
        P.waitForFinished();
        return R;
    }
    R.Status = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    R.RawOut = P.readAllStandardOutput();
    R.RawErr = P.readAllStandardError();
    R.Out = QString::fromUtf8(R.RawOut);
    R.Err = QString::fromUtf8(R.RawErr);
    return R;
}

inline TRun RunCli(const QStringList& Args, const QString& WorkDir, const QString& ConfigHome,
                   const QProcessEnvironment& Extra = {}) {
    return RunProgram(QStringLiteral(MELVARIN_CLI), Args, WorkDir, ConfigHome, Extra);
}
