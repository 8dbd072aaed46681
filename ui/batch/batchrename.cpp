#include "batch/batchrename.h"

#include "appsettings.h"
#include "filesystem.h"
#include "nameformat.h"
#include "platform/prompts.h"
#include "renaming.h"
#include "tagstore.h"

#include <memory>
#include <optional>

namespace {

const QString kCaption = QStringLiteral("Переименование");

QString NoSelectionText() {
    return QStringLiteral("Нет выбранных файлов");
}

QString NoTagText(const QString& Name) {
    return QStringLiteral("Файл \"") + Name + QStringLiteral("\" не имеет тега.\r") +
           QStringLiteral("Перед тем как переименовывать файл, заполните тег информацией.");
}

QString CannotOpenText(const QString& Name) {
    return QStringLiteral("Файл ") + Name + QStringLiteral("\rне открывается");
}

QString EmptyNamePrompt(const QString& Name) {
    return QStringLiteral("Новое имя файла \"") + Name + QStringLiteral("\"  пустое:");
}

QString ConfirmText(const QString& Caption, const QString& NewName) {
    return QStringLiteral("Переименование:\r") + Caption + QStringLiteral("\r->\r") + NewName;
}

QString EditNamePrompt(const QString& Name) {
    return QStringLiteral("\"") + Name + QStringLiteral("\" переименовать в");
}

QString RenameErrorText(const QString& Name, const QString& NewPath, const QString& Reason) {
    return QStringLiteral("Ошибка переименования:\r") + Name + QStringLiteral("\r->\r") + NewPath +
           QStringLiteral("\r") + QStringLiteral("Ошибка заключается в следующем:") +
           QStringLiteral("\r") + Reason + QStringLiteral("\r") +
           QStringLiteral("Попытаться еще раз?");
}

// Why a new name is refused before the file system sees it.
QString BadNameReason(TNameCheck Check) {
    // Ok has no reason and gives an empty string. There is no default case, so a compiler can warn
    // when a new TNameCheck value has no text here.
    switch (Check) {
        case TNameCheck::Ok:
            break;
        case TNameCheck::Empty:
            return QStringLiteral("Имя файла не может быть пустым");
        case TNameCheck::DotName:
            return QStringLiteral("Имя файла не может быть \".\" или \"..\"");
        case TNameCheck::HasSlash:
            return QStringLiteral("Имя файла не может содержать знак \"/\"");
        case TNameCheck::HasNul:
            return QStringLiteral("Имя файла не может содержать нулевой символ");
    }
    return {};
}

// The item's folder with a trailing separator, followed by NewName.
QString PathInFolder(const QString& Folder, const QString& NewName) {
    // "/music" and "/music/" both give "/music/a.mp3" for "a.mp3". An empty folder gives the bare
    // name, since a leading slash would point to the root.
    if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/'))) {
        return Folder + NewName;
    }
    return Folder + QLatin1Char('/') + NewName;
}

// The notice after a batch some of whose files the file system renamed in other
// letter case than asked: at most 20 names, then how many more.
QString CaseNotKeptNotice(const QStringList& Names) {
    constexpr int kMax = 20;
    QString Text = QStringLiteral(
        "Файловая система этого диска не сохраняет регистр букв в именах. Файлы "
        "переименованы, но их имена записаны так:");
    for (int i = 0; i < Names.size() && i < kMax; ++i) {
        Text += QStringLiteral("\r") + Names[i];
    }
    if (Names.size() > kMax) {
        Text += QStringLiteral("\rи ещё %1").arg(Names.size() - kMax);
    }
    return Text;
}

}  // namespace

QString TBatchRename::TrimErrorText(const QString& Text) {
    qsizetype End = Text.size();
    // Walks back from the end and stops at the first character to keep, so full stops inside the
    // text survive. "File exists." followed by a space and a line break becomes "File exists"; a
    // text made only of such characters becomes empty.
    while (End > 0) {
        const QChar C = Text.at(End - 1);
        if (C == QLatin1Char('.') || C == QLatin1Char(' ') || C == QLatin1Char('\t') ||
            C == QLatin1Char('\r') || C == QLatin1Char('\n')) {
            --End;
        } else {
            break;
        }
    }
    return Text.left(End);
}

void TBatchRename::Run(const TBatchSelection& Selection, TSongInfo& Work) {
    SelectName.clear();
    CaseNotKept.clear();
    FirstPath = Selection.IsEmpty() ? QString() : Selection.Items.first().Path;
    if (Selection.ListCount == 0) {
        return;
    }
    if (Selection.IsEmpty()) {
        Env.Prompts.Information(NoSelectionText());
    }
    const bool Many = Selection.Count() >= 2;
    bool YesToAll = false;

    // One operation of the journal. Renames that need no question are queued
    // and made a queue at a time (one commit of the journal for all); every
    // question waits for the queue first, so it comes where it always came.
    IChangeJournal* Journal = Env.Tags.ChangeJournal();
    TJournalOperation Operation(Journal, QStringLiteral("rename"), Selection.Count());
    TChangeQueue Queue(Journal);
    try {
        RunItems(Selection, Work, Queue, Many, YesToAll);
    } catch (...) {
        Queue.Flush();  // the renames made so far keep their names
        throw;
    }
    Queue.Flush();
    if (!CaseNotKept.isEmpty()) {
        Env.Prompts.Information(CaseNotKeptNotice(CaseNotKept));
    }

    Env.Callbacks.Refill(SelectName);
    Env.Callbacks.ShowInfo();
}

void TBatchRename::RunItems(const TBatchSelection& Selection, TSongInfo& Work, TChangeQueue& Queue,
                            bool Many, bool& YesToAll) {
    IPrompts& Prompts = Env.Prompts;
    const TAppSettings& S = Env.Settings;
    IPlayerFileHolder& Player = Env.Tags.Player();
    // The files are read side by side ahead of the loop (batchcommon.h) and
    // taken here in list order. A read made before a question was answered,
    // one that did not find a tag, or one of the player's file is made again
    // here, through the window's own store: the file may have changed while
    // the question waited, the store tells why a file cannot be read, and
    // only it knows the player.
    const QString PlayersFile = Player.PlayerFileName();
    struct TRead {
        TSongInfo Song;
        Fs::TError Why;
        TReadFacts Facts;
        int AsksBefore = 0;  // the questions asked when the read was given out
        bool PlayersFile = false;
    };
    int Index = 0;
    ForEachSideBySide<TRead>(
        Env, Selection.Items,
        [&](const TFileItem& Item) -> std::function<TRead(const TTagStore&)> {
            return [Path = Item.Path, PlayersFile, Asks = Asks](const TTagStore& Reader) {
                TRead Read;
                Read.AsksBefore = Asks;
                Reader.ReadSongInfo(Path, Read.Song, &Read.Why, &Read.Facts);
                Read.PlayersFile = !PlayersFile.isEmpty() && Fs::SameFile(Path, PlayersFile);
                return Read;
            };
        },
        [&](const TFileItem& Item, TRead& Read, bool) {
            const QString Name = NamePart(Item.Path);
            const bool First = Index++ == 0;  // the first selected item is the one to select again
            if (First) {
                SelectName = Name;
            }
            Fs::TError& Why = Read.Why;
            TReadFacts& Facts = Read.Facts;
            Work = Read.Song;
            if (Read.AsksBefore != Asks || Read.PlayersFile || Work.Status != ssTagRead ||
                Player.PlayerFileName() != PlayersFile) {
                Why = {};
                Facts = {};
                Env.Tags.ReadSongInfo(Item.Path, Work, &Why, &Facts);
            }
            bool Asked = false;  // the user was asked since the read: the file may have changed
            if (Work.Status != ssTagRead && Work.Status != ssHeldByPlayer) {
                if (!Queue.Flush()) {
                    return TRunStep::Stop;
                }
                ++Asks;
                Prompts.Information(Work.Status == ssNoTag ? NoTagText(Name)
                                                           : CannotOpenText(Name) + CauseLine(Why));
                return TRunStep::Next;
            }

            // May throw EReplacementError: the command ends here, without the refill.
            QString NewName = FormatFileName(Work, S.WhatIsCaseType, S.CapAfter, S.RenameFileFormat,
                                             S.TrackNumFormat, Env.ReplFrom, Env.ReplTo);
            if (NewName.isEmpty()) {
                if (!Queue.Flush()) {
                    return TRunStep::Stop;
                }
                QString Typed;
                Asked = true;
                ++Asks;
                if (!Prompts.InputBox(kCaption, EmptyNamePrompt(Name), Typed)) {
                    return TRunStep::Next;
                }
                NewName = Typed;
            }
            NewName += QStringLiteral(".mp3");

            if (S.IsNeedConfirmRename) {
                IPrompts::TButton Answer = IPrompts::Yes;
                if (!YesToAll) {
                    if (!Queue.Flush()) {
                        return TRunStep::Stop;
                    }
                    const IPrompts::TButtons Buttons =
                        Many ? IPrompts::Yes | IPrompts::No | IPrompts::Cancel | IPrompts::YesToAll
                             : IPrompts::Yes | IPrompts::No;
                    Asked = true;
                    ++Asks;
                    Answer = Prompts.Confirmation(ConfirmText(Item.Caption(), NewName), Buttons);
                    if (Answer == IPrompts::Closed) {
                        Answer = Many ? IPrompts::Cancel : IPrompts::No;
                    }
                }
                if (Answer == IPrompts::Cancel) {
                    return TRunStep::Stop;
                }
                if (Answer == IPrompts::No) {
                    return TRunStep::Next;
                }
                if (Answer == IPrompts::YesToAll) {
                    YesToAll = true;
                }
            }

            if (S.IsCanEditName && !YesToAll) {
                if (!Queue.Flush()) {
                    return TRunStep::Stop;
                }
                QString Edited = NewName;
                Asked = true;
                ++Asks;
                if (!Prompts.InputBox(kCaption, EditNamePrompt(Name), Edited)) {
                    return TRunStep::Next;
                }
                NewName = Edited;
            }
            if (First) {
                SelectName = NewName;
            }

            return Attempt(Item, NewName, Work, Many, Queue, Asked ? std::nullopt : Facts.File) ==
                           TNext::Stop
                       ? TRunStep::Stop
                       : TRunStep::Next;
        },
        0,
        [&](const TFileItem& Item) {
            // A file the user skipped at the note that it does not answer:
            // told as a file that cannot be opened, and the rest goes on.
            const QString Name = NamePart(Item.Path);
            if (Index++ == 0) {
                SelectName = Name;
            }
            if (!Queue.Flush()) {
                return TRunStep::Stop;
            }
            ++Asks;
            Prompts.Information(CannotOpenText(Name) + StuckCauseLine());
            return TRunStep::Next;
        });
}

TBatchRename::TNext TBatchRename::Attempt(const TFileItem& Item, const QString& NewName,
                                          const TSongInfo& Song, bool Many, TChangeQueue& Queue,
                                          const std::optional<Fs::TStat>& Seen) {
    IPlayerFileHolder& Player = Env.Tags.Player();
    const QString NewPath = PathInFolder(Item.Folder(), NewName);
    const bool Held = Song.Status == ssHeldByPlayer;

    // The common case, queued: a name the check passes, a file nobody holds.
    std::optional<TChange> Change;
    if (!Held && CheckNewName(NewName) == TNameCheck::Ok && NewPath != Item.Path) {
        Change = RenameChange(Item.Path, NewPath, Seen);
    }
    if (Change) {
        auto Result = std::make_shared<TRenameResult>();
        Queue.Add(
            std::move(*Change),
            [Result, Path = Item.Path, NewName, Through = Fs::DecodeName(Change->New)] {
                *Result = RenameInFolder(Path, NewName, false, Through);
                return Result->Ok();
            },
            [this, Result, Path = Item.Path, NewPath, Many](bool Made, const Fs::TError&) {
                if (Made) {
                    NoteCaseNotKept(Path, *Result);
                    return TChangeQueue::TAfter::Next;
                }
                switch (AskAfterFailure(NamePart(Path), NewPath, FailureReason(*Result), Many)) {
                    case TNext::Retry:
                        return TChangeQueue::TAfter::Retry;
                    case TNext::NextItem:
                        return TChangeQueue::TAfter::Next;
                    case TNext::Stop:
                        break;
                }
                return TChangeQueue::TAfter::Stop;
            });
        return Queue.Stopped() ? TNext::Stop : TNext::NextItem;
    }

    // The rest one by one, after the queue: the player's file (taken over for
    // the rename and handed back under its new name), a refused name.
    if (!Queue.Flush()) {
        return TNext::Stop;
    }
    bool Released = false;
    qint32 Position = 0;
    for (;;) {
        QString Reason;
        const TNameCheck Check = CheckNewName(NewName);
        if (Check != TNameCheck::Ok) {
            Reason = BadNameReason(Check);
        } else {
            if (Held && !Released) {
                Position = Player.ReleasePlayerFile();
                Released = true;
            }
            const TRenameResult R = RenameInFolder(Item.Path, NewName, Env.Tags.ChangeJournal());
            if (R.Ok()) {
                NoteCaseNotKept(Item.Path, R);
                if (Held) {
                    Player.PlayFile(Position, R.NewPath);
                }
                return TNext::NextItem;
            }
            Reason = FailureReason(R);
        }
        const TNext Next = AskAfterFailure(NamePart(Item.Path), NewPath, Reason, Many);
        if (Next != TNext::Retry) {
            return Next;
        }
    }
}

void TBatchRename::NoteCaseNotKept(const QString& Path, const TRenameResult& Result) {
    if (Result.Outcome != TRenameOutcome::CaseNotKept) {
        return;
    }
    const QString Listed = NamePart(Result.NewPath);
    if (Path == FirstPath) {
        SelectName = Listed;
    }
    CaseNotKept.append(Listed);
}

// A refused name comes first, then a system error, and the plain error text is the last resort.
// Trailing marks are cut because the question puts its own line break after the reason.
QString TBatchRename::FailureReason(const TRenameResult& R) {
    // The cause in the program's Russian words (the system's text for a cause
    // the program has no words of its own for).
    return TrimErrorText(R.Outcome == TRenameOutcome::BadName ? BadNameReason(R.Check)
                         : R.Error.Failed()                   ? Fs::CauseText(R.Error)
                                                              : R.ErrorText);
}

TBatchRename::TNext TBatchRename::AskAfterFailure(const QString& Name, const QString& NewPath,
                                                  const QString& Reason, bool Many) {
    const IPrompts::TButtons Buttons =
        Many ? IPrompts::Yes | IPrompts::No | IPrompts::Cancel : IPrompts::Ok | IPrompts::Cancel;
    ++Asks;
    const IPrompts::TButton Answer =
        Env.Prompts.Confirmation(RenameErrorText(Name, NewPath, Reason), Buttons);
    if (Answer == IPrompts::Yes || Answer == IPrompts::Ok) {
        return TNext::Retry;
    }
    if (Answer == IPrompts::No) {
        return TNext::NextItem;
    }
    return TNext::Stop;  // Cancel, or the box closed
}
