#pragma once
// The commands of melvarin-cli, each over the core's operations: one run of one
// command over its files. Failures of single files go to stderr as
// "path: reason" and make the run's status 1.

#include "genres.h"
#include "playerholder.h"
#include "tagstore.h"

#include <QCommandLineParser>
#include <QString>
#include <QTextStream>

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A usage error found while a command reads its options (exit status 2).
struct TCliUsageError {
    QString Message;
};
// A failure that ends the whole command (exit status 1).
struct TCliFatalError {
    QString Message;
};

class TCliRun {
  public:
    TCliRun(QTextStream& Out, QTextStream& Err);

    int Show(const QCommandLineParser& P);
    int Set(const QCommandLineParser& P);
    int Remove(const QCommandLineParser& P);
    int Trim(const QCommandLineParser& P);
    int Name(const QCommandLineParser& P, bool Rename);
    int Parse(const QCommandLineParser& P);
    int Fill(const QCommandLineParser& P);

  private:
    // Reads Path; reports and returns false unless it is a readable MP3 file
    // (with a tag when NeedTag).
    bool ReadForWrite(const QString& Path, TSongInfo& Song, bool NeedTag);
    void Fail(const QString& Path, const QString& Reason);
    void Note(const QString& Text);
    int Result() const { return Failures > 0 ? kExitFailed : kExitOk; }

    QTextStream& Out;
    QTextStream& Err;
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store;
    int Failures = 0;
};
