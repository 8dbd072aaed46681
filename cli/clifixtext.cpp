// melvarin-cli fix-text: the repair of Cyrillic text stored in the wrong
// encoding, over the detector of textfix.h and the store's WriteTextFixes.
//
// The files are read one at a time; the consecutive files of one folder are
// judged together (an album shares one encoding), so a folder's files are
// held until the next folder begins, and never more than one folder.
// Each change is printed before it is written; a file whose write fails is
// reported on stderr and is as it was. The whole run is one operation of the
// journal of changes, undone as one by "undo".

#include "clicommands.h"
#include "clitext.h"
#include "journal.h"
#include "textfixfields.h"

#include <QFileInfo>

struct TCliRun::TFixFile {
    QString Path;
    TextFix::TFileTexts Texts;
};

namespace {

// A text in the plain output: in double quotes, control characters (mis-read
// text often holds C1 controls) as \uXXXX so that the terminal shows them.
QString Quoted(const QString& Text) {
    QString Out = QStringLiteral("\"");
    for (QChar Ch : Text) {
        if (Ch.category() == QChar::Other_Control || Ch == u'"' || Ch == u'\\') {
            Out += Ch == u'"' ? QStringLiteral("\\\"")
                   : Ch == u'\\'
                       ? QStringLiteral("\\\\")
                       : QStringLiteral("\\u%1").arg(Ch.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            Out += Ch;
        }
    }
    return Out + QLatin1Char('"');
}

QString TagName(TextFix::TSide Side) {
    return Side == TextFix::TSide::Id3v1 ? QStringLiteral("id3v1") : QStringLiteral("id3v2");
}

QString PlainChange(const QString& Path, const TextFix::TProposal& P) {
    return QStringLiteral("%1: %2 %3: %4 -> %5 (%6)")
        .arg(CliText::QuotedName(Path), TagName(P.Side).toUpper().replace(u'V', u'v'),
             TextFix::FieldName(P.Field), Quoted(P.Old), Quoted(P.New), TextFix::KindName(P.Kind));
}

QString JsonChange(const QString& Path, const TextFix::TProposal& P) {
    QString Out = QStringLiteral("{\"path\":") + CliText::JsonString(Path);
    if (const QString Bytes = CliText::NameBytes(Path); !Bytes.isEmpty()) {
        Out += QStringLiteral(",\"path_bytes\":") + CliText::JsonString(Bytes);
    }
    Out += QStringLiteral(",\"tag\":") + CliText::JsonString(TagName(P.Side)) +
           QStringLiteral(",\"field\":") + CliText::JsonString(TextFix::FieldName(P.Field)) +
           QStringLiteral(",\"old\":") + CliText::JsonString(P.Old) + QStringLiteral(",\"new\":") +
           CliText::JsonString(P.New) + QStringLiteral(",\"kind\":") +
           CliText::JsonString(TextFix::KindId(P.Kind)) + QLatin1Char('}');
    return Out;
}

}  // namespace

void TCliRun::FixFolder(QList<TFixFile>& Files, bool DryRun, bool Json, quint8 Version) {
    QList<TextFix::TFileTexts> Texts;
    Texts.reserve(Files.size());
    for (const TFixFile& F : Files) {
        Texts.append(F.Texts);
    }
    const QList<QList<TextFix::TProposal>> Proposals = TextFix::JudgeFolder(Texts);
    for (qsizetype i = 0; i < Files.size(); ++i) {
        const QList<TextFix::TProposal>& Fixes = Proposals[i];
        if (Fixes.isEmpty()) {
            continue;
        }
        const QString& Path = Files[i].Path;
        for (const TextFix::TProposal& P : Fixes) {
            Out << (Json ? JsonChange(Path, P) : PlainChange(Path, P)) << '\n';
        }
        if (DryRun) {
            continue;
        }
        Fs::TError Why;
        QList<int> MovedToId3v2;
        switch (Store.WriteTextFixes(Path, Fixes, Version, &Why, &MovedToId3v2)) {
            case TTextFixResult::Written:
            case TTextFixResult::Unchanged:
                for (int Field : MovedToId3v2) {
                    Note(QStringLiteral("%1: the repaired %2 holds characters Windows-1251 lacks; "
                                        "it is written to the ID3v2 tag only")
                             .arg(CliText::QuotedName(Path), TextFix::FieldName(Field)));
                }
                break;
            case TTextFixResult::Stale:
                Fail(Path, QStringLiteral("the tag changed while it was judged; nothing written"));
                break;
            case TTextFixResult::Unreadable:
                Fail(Path, QStringLiteral("the ID3v2 tag cannot be read; nothing written"));
                break;
            case TTextFixResult::NotMp3:
            case TTextFixResult::CannotOpen:
                FailUnopened(Path, Why);
                break;
            case TTextFixResult::WriteFailed:
                Fail(Path, Fs::CauseTextEnglish(Why).isEmpty()
                               ? QStringLiteral("the tag could not be written (the file is "
                                                "unchanged)")
                               : QStringLiteral("the tag could not be written (the file is "
                                                "unchanged): ") +
                                     Fs::CauseTextEnglish(Why));
                break;
        }
    }
    Files.clear();
}

int TCliRun::FixText(const QCommandLineParser& P) {
    const bool DryRun = P.isSet(QStringLiteral("dry-run"));
    const bool Json = P.isSet(QStringLiteral("json"));
    const quint8 Version = NewId3v2Version(P);
    std::optional<TJournalOperation> Operation;
    if (!DryRun) {
        Operation.emplace(Journal, QStringLiteral("fix-text"), GivenFiles(P));
    }
    QList<TFixFile> Folder;
    QString FolderPath;
    ForEachFile(P, [&](const QString& Path) {
        TSongInfo Song;
        TId3v2Info Id3v2;
        Fs::TError Why;
        Store.ReadSongInfo(Path, Song, Id3v2, &Why);
        if (Song.Status != ssTagRead && Song.Status != ssNoTag) {
            Fail(Path, CliText::StatusReason(Path, Song.Status, Why));
            return;
        }
        const QString Dir = QFileInfo(Path).path();
        if (Dir != FolderPath) {
            FixFolder(Folder, DryRun, Json, Version);
            FolderPath = Dir;
        }
        Folder.append({Path, TextFix::FieldsOf(Song, Id3v2)});
    });
    FixFolder(Folder, DryRun, Json, Version);
    return Result();
}
