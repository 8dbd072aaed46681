#pragma once
// The application's shared state, created by main (the composition root) and
// handed to every window: the settings and replacement lists, their store, the
// genre table and the genre box items, the tag store, the player seen as a file
// holder, the prompts, the command line and the five windows.

#include "appsettings.h"
#include "genres.h"
#include "journal.h"
#include "playerholder.h"
#include "tagstore.h"

#include <QStringList>

#include <memory>

class IMediaDevice;
class IPrompts;
class TMainForm;
class TSettingsForm;
class TFillForm;
class TAboutBox;
class TAnketaForm;
struct TSettingsHost;

// The file holder the tag store talks to. It forwards to the player once main
// has made one (SetPlayer); until then nothing is held.
class TPlayerRelay final : public IPlayerFileHolder {
  public:
    void SetTarget(IPlayerFileHolder* Target) { Holder = Target; }
    IPlayerFileHolder* Target() const { return Holder; }
    QString PlayerFileName() const override {
        return Holder ? Holder->PlayerFileName() : QString();
    }
    TSongInfo PlayingSong() const override { return Holder ? Holder->PlayingSong() : TSongInfo(); }
    bool HoldsPlayerFile() const override { return Holder && Holder->HoldsPlayerFile(); }
    qint32 ReleasePlayerFile() override { return Holder ? Holder->ReleasePlayerFile() : 0; }
    void PlayFile(qint32 Position, const QString& FileName) override {
        if (Holder) {
            Holder->PlayFile(Position, FileName);
        }
    }

  private:
    IPlayerFileHolder* Holder = nullptr;
};

class TAppContext {
  public:
    TAppContext(TSettingsStore& Store, IPrompts& Prompts)
        : Store(Store), Prompts(Prompts), Tags(GenreTable, PlayerRelay) {}
    TAppContext(const TAppContext&) = delete;
    TAppContext& operator=(const TAppContext&) = delete;

    TSettingsStore& Store;
    IPrompts& Prompts;

    TAppSettings Settings;
    QStringList ReplFrom;
    QStringList ReplTo;

    TGenreTable GenreTable;
    QStringList GenreItems;  // the items of the genre boxes (Genres.ini)
    // Where Genres.ini and GenresTable.ini are read from; empty: beside the
    // executable or in the installed data folder (DataFiles::DirOf).
    QString GenreDir;

    TPlayerRelay PlayerRelay;
    IPlayerFileHolder& Player() { return PlayerRelay; }
    void SetPlayer(IPlayerFileHolder* Player) { PlayerRelay.SetTarget(Player); }
    // The player's media device; null: the main window makes the real one (tests set a fake).
    IMediaDevice* MediaDevice = nullptr;

    TTagStore Tags;

    // The journal of changes, made by main (none: nothing is recorded and
    // nothing can be undone). The tag store plans its writes in it.
    TJournal* Journal = nullptr;
    void SetJournal(TJournal* J) {
        Journal = J;
        Tags.SetJournal(J);
    }

    // The command-line arguments, without the program's name.
    QStringList Arguments;

    // The windows, set by main as it creates them.
    TMainForm* MainForm = nullptr;
    TSettingsForm* SettingsForm = nullptr;
    TFillForm* FillForm = nullptr;
    TAboutBox* AboutBox = nullptr;
    TAnketaForm* AnketaForm = nullptr;

    // What the settings dialog changes on the main window: left here by the
    // main window as it is made, taken by the dialog at its creation.
    std::shared_ptr<const TSettingsHost> SettingsHost;
};
